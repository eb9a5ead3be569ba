/*
 * Blends the four samples around a point, first along x in two rows and then along y between them.
 */
#include "KGE/map/geTerrain.h"

#include <algorithm>

namespace KGE {

int32_t Terrain::GetHeight(const KSL::Point& point) const
{
    if (heights.empty() || heightColumns <= 0 || heightStep <= 0)
        return 0;
    const int32_t rows = int32_t(heights.size()) / heightColumns;
    const int64_t maxX = int64_t(heightColumns - 1) * heightStep, maxY = int64_t(rows - 1) * heightStep;
    const int64_t x = std::clamp<int64_t>(point.x, 0, maxX), y = std::clamp<int64_t>(point.y, 0, maxY);
    const int32_t column = int32_t(x / heightStep), row = int32_t(y / heightStep);
    // On the last column or row the neighbour is the sample itself, so nothing past the grid is
    // read.
    const int32_t column1 = std::min(column + 1, heightColumns - 1), row1 = std::min(row + 1, rows - 1);
    const int64_t fx = x - int64_t(column) * heightStep, fy = y - int64_t(row) * heightStep;
    auto sample = [&](int32_t c, int32_t r) { return int64_t(heights[size_t(r) * size_t(heightColumns) + size_t(c)]); };
    const int64_t top = sample(column, row) * (heightStep - fx) + sample(column1, row) * fx;
    const int64_t bottom = sample(column, row1) * (heightStep - fx) + sample(column1, row1) * fx;
    // The weights add up to heightStep squared. With step 100, fx 30 and samples 10 and 20 in both
    // rows, each row gives 1300 and the result is 13.
    return int32_t((top * (heightStep - fy) + bottom * fy) / (int64_t(heightStep) * heightStep));
}

} // namespace KGE
