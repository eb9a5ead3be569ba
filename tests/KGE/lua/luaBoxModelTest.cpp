#include "KSL/math/ExactGeometryModel.h"
#include "ScriptModelFixture.h"

namespace {

using namespace model;

const Box& B(const Row& row)
{
    return std::get<Box>(row[0]);
}

// An extent is exact, 0 when negative, refused when the script's integers cannot hold it.
bool Extent(int32_t lo, int32_t hi, int32_t& out)
{
    const Int128 extent = Int128(hi) - lo;
    out = extent < 0 ? 0 : static_cast<int32_t>(extent);
    return extent <= INT32_MAX;
}

bool Size(const Box& b, Point& out)
{
    bool fits = Extent(b.min.x, b.max.x, out.x) && Extent(b.min.y, b.max.y, out.y);
    out.z = kNoHeight;
    if (b.min.HasHeight() && b.max.HasHeight())
        fits = fits && Extent(b.min.z, b.max.z, out.z);
    return fits;
}

std::vector<Row> BoxRows(uint64_t seed)
{
    Values values(seed);
    std::vector<Row> rows;
    for (int i = 0; i < kRandomCases; ++i) {
        const Point lo = values.Any();
        const Point hi = values.Chance(2) ? values.Near(lo) : values.Any();
        rows.push_back(Row{Box(lo, hi.HasHeight() == lo.HasHeight() ? hi : lo), values.Int()});
    }
    rows.push_back(Row{Box(Point(-2000000000, 0, 0), Point(2000000000, 10, 10)), 500});
    rows.push_back(Row{Box(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX)), 1000});
    return rows;
}

TEST_F(ScriptModelTest, BoxSizesAgreeWithTheExactModel)
{
    const std::vector<Row> rows = BoxRows(31);
    Compare("function(b) return b:size() end", rows, [](const Row& row) {
        Point size;
        return Size(B(row), size) ? Answer(size) : kError;
    });
    Compare("function(b) return b:sizex() end", rows, [](const Row& row) {
        int32_t extent = 0;
        return Extent(B(row).min.x, B(row).max.x, extent) ? Answer(extent) : kError;
    });
    // Per mille of the size from the min corner, the product and the corner the script's 32-bit
    // values, which wrap.
    Compare("ScaleBox", rows, [](const Row& row) {
        const Box& b = B(row);
        Point size;
        if (!Size(b, size))
            return kError;
        const int32_t s = std::get<int32_t>(row[1]);
        const auto scaled = [s](int32_t from, int32_t extent) {
            return Low32(from + Quot(Low32(Int128(extent) * s), 1000));
        };
        const bool solid = b.min.HasHeight() && b.max.HasHeight();
        const Point lo(b.min.x, b.min.y, solid ? b.min.z : kNoHeight);
        return Answer(Box(lo, Point(scaled(b.min.x, size.x), scaled(b.min.y, size.y),
                                    solid ? scaled(b.min.z, size.z) : kNoHeight)));
    });
}

// The centre of a box always lies inside the coordinate range.
TEST_F(ScriptModelTest, BoxCentreAgreesWithTheExactModel)
{
    Compare("function(b) return b:Center() end", BoxRows(32),
            [](const Row& row) { return Answer(ExactModel::BoxCenter(B(row))); });
}

} // namespace
