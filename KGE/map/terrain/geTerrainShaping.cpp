#include "KGE/map/terrain/geAxisSamples.h"
#include "KGE/map/terrain/geScanConvert.h"
#include "KGE/map/terrain/geSpanFill.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace KGE {

namespace {

uint16_t ClampHeight(int64_t value)
{
    return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xffff));
}

// The water points as a grid of visited marks, indexed like the water array, for floods a limit may
// stop. Such floods can come many times per frame, so the marks and the queue are kept between them
// (one set per thread; the operations never nest): a mark counts when it holds the current visit's
// stamp, so the grid is cleared only when the stamp wraps.
class WaterVisits {
public:
    using Cell = std::pair<int32_t, int32_t>;

    WaterVisits(int32_t a, int32_t d) : across(a), down(d), m_scratch(Scratch())
    {
        const size_t count = size_t(a) * size_t(d);
        if (m_scratch.stamps.size() < count || ++m_scratch.stamp == 0) {
            m_scratch.stamps.assign(std::max(count, m_scratch.stamps.size()), 0);
            m_scratch.stamp = 1;
        }
        m_scratch.queue.clear();
    }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < across && y < down; }
    size_t Index(int32_t x, int32_t y) const { return size_t(y) * size_t(across) + size_t(x); }
    bool Marked(size_t index) const { return m_scratch.stamps[index] == m_scratch.stamp; }
    void Mark(size_t index) { m_scratch.stamps[index] = m_scratch.stamp; }

    // First in, first out: the order decides which points a limited flood reaches.
    void Push(int32_t x, int32_t y) { m_scratch.queue.emplace_back(x, y); }
    bool Empty() const { return m_head == m_scratch.queue.size(); }
    Cell Pop() { return m_scratch.queue[m_head++]; }

    const int32_t across, down;

private:
    struct Buffers {
        std::vector<uint8_t> stamps;
        uint8_t stamp = 0;
        std::vector<Cell> queue;
    };
    static Buffers& Scratch()
    {
        thread_local Buffers buffers;
        return buffers;
    }

    Buffers& m_scratch;
    size_t m_head = 0;
};

struct CellBox {
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    void Add(int32_t x, int32_t y)
    {
        if (x1 < x0) {
            x0 = x1 = x;
            y0 = y1 = y;
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    KSL::Box World() const
    {
        if (x1 < x0)
            return KSL::Box();
        return KSL::Box(KSL::Point(x0 * Terrain::kWaterCell, y0 * Terrain::kWaterCell),
                        KSL::Point(x1 * Terrain::kWaterCell, y1 * Terrain::kWaterCell));
    }
};

void Unite(KSL::Box& total, const KSL::Box& part)
{
    if (part.IsEmpty())
        return;
    if (total.IsEmpty())
        total = part;
    else
        total.AddBox(part);
}

} // namespace

Terrain::AreaHeights Terrain::GetAreaHeights(const KSL::Point& centre, int32_t half, bool withWater) const
{
    const AxisSamples xs(int64_t(centre.x) - half, int64_t(centre.x) + half, m_width, centre.x);
    const AxisSamples ys(int64_t(centre.y) - half, int64_t(centre.y) + half, m_height, centre.y);
    if (xs.Count() == 0 || ys.Count() == 0)
        return {0, 0, 0};
    // An area far beyond the map counts up to 2^51 samples of up to 2^16 each.
    __extension__ using Wide = unsigned __int128;
    uint32_t lowest = 0xFFFF, highest = 0;
    Wide sum = 0;
    ys.ForEach([&](int32_t y, int64_t rows, int64_t) {
        xs.ForEach([&](int32_t x, int64_t columns, int64_t) {
            const KSL::Point p(x, y);
            const uint32_t h = GetHeight(p);
            const uint32_t w = withWater ? GetWaterHeight(p) : 0;
            lowest = std::min(lowest, h);
            highest = std::max({highest, h, w});
            sum += Wide(uint64_t(rows) * uint64_t(columns)) * std::max(h, w);
        });
    });
    const Wide samples = Wide(uint64_t(xs.Count())) * uint64_t(ys.Count());
    return {static_cast<uint16_t>(lowest), static_cast<uint16_t>(highest), static_cast<uint16_t>(sum / samples)};
}

void Terrain::HeightCircle(uint16_t* grid, const KSL::Point& centre, int32_t r1, int32_t r2, int32_t e)
{
    const bool water = grid == m_water;
    const int32_t cell = water ? kWaterCell : kHeightCell;
    const int32_t across = water ? m_waterAcross : m_pointsAcross;
    const int32_t lastColumn = m_width / cell - 1, lastRow = m_height / cell - 1;
    const int64_t reach = int64_t(r2) + cell;
    const auto first = [cell](int64_t v, int32_t last) {
        return static_cast<int32_t>(std::clamp<int64_t>(v / cell, 0, last));
    };
    const int32_t i0 = first(centre.x - reach, lastColumn), i1 = first(centre.x + reach, lastColumn);
    const int32_t j0 = first(centre.y - reach, lastRow), j1 = first(centre.y + reach, lastRow);
    // Squares in 128 bits: a centre at the ends of the coordinate range lies 2^31 from a point.
    const KSL::SquaredDistance inner2 = KSL::SquareOf(r1), outer2 = KSL::SquareOf(r2);
    for (int32_t j = j0; j <= j1; ++j) {
        for (int32_t i = i0; i <= i1; ++i) {
            const int64_t dx = int64_t(cell) * i - centre.x, dy = int64_t(cell) * j - centre.y;
            const KSL::SquaredDistance d2 = KSL::SquareOf(dx) + KSL::SquareOf(dy);
            uint16_t& v = grid[size_t(j) * size_t(across) + size_t(i)];
            if (d2 <= inner2) {
                v = ClampHeight(e);
            } else if (d2 <= outer2) {
                const float t = float(int64_t(KSL::ISqrt64(uint64_t(d2))) - r1) / float(int64_t(r2) - r1);
                v = ClampHeight(static_cast<int64_t>(float(e) + float(int64_t(v) - e) * t));
            }
        }
    }
    InvalidateHeightRect(KSL::Box(KSL::Point(KSL::ClampToInt32(centre.x - int64_t(r2)), KSL::ClampToInt32(centre.y - int64_t(r2))),
                                  KSL::Point(KSL::ClampToInt32(centre.x + int64_t(r2)), KSL::ClampToInt32(centre.y + int64_t(r2)))));
}

void Terrain::SetHeightsToTriangle(const KSL::Point triangle[3], int flags)
{
    ScanConverter scan;
    scan.Convert(triangle[0], triangle[1], triangle[2], kHeightCell);

    // The plane through the corners scaled to hundredths, with a unit normal.
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
        p[k][0] = triangle[k].x * 0.01;
        p[k][1] = triangle[k].y * 0.01;
        p[k][2] = triangle[k].z * 0.01;
    }
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0)
        for (double& c : n)
            c /= length;
    const double d = -(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2]);

    for (int32_t j = scan.FirstRow(); j <= scan.LastRow() && j < m_pointsDown; ++j) {
        const ScanConverter::Row& row = scan.At(j);
        if (row.IsEmpty())
            continue;
        const int32_t i0 = std::max(row.minColumn, 0), i1 = std::min(row.maxColumn, m_pointsAcross - 1);
        for (int32_t i = i0; i <= i1; ++i) {
            const size_t index = size_t(j) * size_t(m_pointsAcross) + size_t(i);
            if (flags == 0) {
                m_visibleHeights[index] = m_heights[index];
                continue;
            }
            double height = 0;
            if (std::fabs(n[2]) > 0.0001)
                height = -((200.0 * j * n[1] + 200.0 * i * n[0]) * 0.01 + d) / n[2] * 100.0;
            const uint16_t value = height < 0 ? 0 : ClampHeight(static_cast<int64_t>(std::min(height, 65535.0)));
            if (flags & 1)
                m_heights[index] = value;
            if (flags & 2)
                m_visibleHeights[index] = value;
        }
    }
    KSL::Box box(triangle[0], triangle[0]);
    box.min.z = box.max.z = KSL::Point::NoHeight;
    for (int k = 1; k < 3; ++k)
        box.AddPoint(KSL::Point(triangle[k].x, triangle[k].y));
    box.Inflate(kHeightCell, kHeightCell, 0);
    InvalidateHeightRect(box);
}

void Terrain::SetHeightsToTriangles(size_t count, const KSL::Point* triangles)
{
    for (size_t k = 0; k < count; ++k)
        SetHeightsToTriangle(triangles + 3 * k, 2);
}

bool Terrain::ScaleHeights(int32_t numerator, int32_t denominator)
{
    if (denominator == 0 || (numerator < 0) != (denominator < 0))
        return false;
    const auto scale = [&](uint16_t* values, size_t count) {
        for (size_t k = 0; k < count; ++k)
            values[k] = ClampHeight(int64_t(values[k]) * numerator / denominator);
    };
    scale(m_heights, HeightCount());
    scale(m_visibleHeights, HeightCount());
    scale(m_water, WaterCount());
    InvalidateHeightRect(KSL::Box(KSL::Point(0, 0), KSL::Point(m_width, m_height)));
    return true;
}

int32_t Terrain::FloodFillWater(const KSL::Point& start, KSL::Box& changed, int32_t limit, uint16_t level)
{
    const int32_t sx = start.x / kWaterCell, sy = start.y / kWaterCell;
    const int32_t lastX = m_waterAcross - 1, lastY = m_waterDown - 1;
    const auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x <= lastX && y <= lastY; };
    CellBox box;
    box.Add(sx, sy);
    changed = box.World();
    if (!inside(sx, sy) || GetHeight(start) > level)
        return 0;
    // A water point inside the map lies on a height point (800 = 4 x 200), where the interpolation
    // gives that point's height; only points on or past the far edges need the clamping of GetHeight.
    constexpr int32_t kStride = kWaterCell / kHeightCell;
    // The walks below call these for every point they meet: they hold their own copies of what they
    // read, so nothing is fetched again through a pointer after each write of water.
    const auto ground = [this, heights = m_visibleHeights, rowLength = size_t(m_pointsAcross), width = m_width,
                         height = m_height](int32_t x, int32_t y) {
        if (x * kWaterCell < width && y * kWaterCell < height)
            return heights[size_t(y * kStride) * rowLength + size_t(x * kStride)];
        return GetHeight(KSL::Point(x * kWaterCell, y * kWaterCell));
    };
    int32_t count = 0;
    // Each point is counted once at most, so a limit of the whole grid cannot stop the flood; then
    // the points it changes do not depend on the order it reaches them, and it goes a row span at a
    // time. The water it writes is its mark: a point at the level is never taken again.
    if (size_t(std::max(limit, 0)) >= WaterCount()) {
        const auto at = [water = m_water, across = size_t(m_waterAcross)](int32_t x, int32_t y) -> uint16_t& {
            return water[size_t(y) * across + size_t(x)];
        };
        // The shore is every point beside or diagonal to a span whose ground holds the water. The walk
        // asks about each side neighbour of every span, so the shore is wetted as it is asked about;
        // only the four diagonal corners of a span are looked at apart.
        const auto wet = [&](uint16_t& shore, int32_t x, int32_t y) {
            shore = level;
            box.Add(x, y);
            ++count;
        };
        const auto joins = [at, ground, level, &wet](int32_t x, int32_t y) {
            uint16_t& point = at(x, y);
            if (point == level)
                return false;
            if (ground(x, y) < level)
                return true;
            wet(point, x, y);
            return false;
        };
        FillSpans(sx, sy, 0, 0, lastX, lastY, joins, [&](int32_t y, int32_t first, int32_t last) {
            std::fill(&at(first, y), &at(last, y) + 1, level);
            count += last - first + 1;
            box.Add(first, y);
            box.Add(last, y);
            for (const int32_t x : {first - 1, last + 1})
                for (const int32_t row : {y - 1, y + 1})
                    if (inside(x, row))
                        if (uint16_t& shore = at(x, row); shore != level && ground(x, row) >= level)
                            wet(shore, x, row);
        });
        changed = box.World();
        return count;
    }
    WaterVisits visits(m_waterAcross, m_waterDown);
    visits.Push(sx, sy);
    static constexpr int kSteps[8][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    while (!visits.Empty() && count < limit) {
        const auto [x, y] = visits.Pop();
        uint16_t& water = m_water[visits.Index(x, y)];
        if (water == level && !(x == sx && y == sy))
            continue;
        water = level;
        visits.Mark(visits.Index(x, y));
        box.Add(x, y);
        ++count;
        for (int k = 0; k < 8; ++k) {
            const int32_t nx = x + kSteps[k][0], ny = y + kSteps[k][1];
            if (!visits.Inside(nx, ny))
                continue;
            const size_t index = visits.Index(nx, ny);
            if (visits.Marked(index))
                continue;
            if (ground(nx, ny) < level) {
                if (k < 4) {
                    visits.Mark(index);
                    visits.Push(nx, ny);
                }
            } else if (uint16_t& shore = m_water[index]; shore != level) {
                shore = level;
                visits.Mark(index);
                box.Add(nx, ny);
                ++count;
            }
        }
    }
    changed = box.World();
    return count;
}

int32_t Terrain::DrainWater(const KSL::Point& start, KSL::Box& changed, const KSL::Box& limit)
{
    changed = KSL::Box();
    int32_t x0 = 0, y0 = 0, x1 = m_waterAcross - 1, y1 = m_waterDown - 1;
    if (!(limit.min.x == 0 && limit.min.y == 0 && limit.max.x == 0 && limit.max.y == 0)) {
        x0 = std::max(x0, limit.min.x / kWaterCell);
        y0 = std::max(y0, limit.min.y / kWaterCell);
        x1 = std::min(x1, limit.max.x / kWaterCell);
        y1 = std::min(y1, limit.max.y / kWaterCell);
    }
    const int32_t sx = start.x / kWaterCell, sy = start.y / kWaterCell;
    if (start.x < 0 || start.y < 0 || sx < x0 || sx > x1 || sy < y0 || sy > y1)
        return 0;
    // Drained points hold no water, which is how the walk knows it has been there.
    uint16_t* const water = m_water;
    const size_t across = size_t(m_waterAcross);
    const uint16_t level = water[size_t(sy) * across + size_t(sx)];
    if (level == 0)
        return 0;
    CellBox box;
    int32_t count = 0;
    FillSpans(
        sx, sy, x0, y0, x1, y1, [&](int32_t x, int32_t y) { return water[size_t(y) * across + size_t(x)] == level; },
        [&](int32_t y, int32_t first, int32_t last) {
            std::fill(water + size_t(y) * across + size_t(first), water + size_t(y) * across + size_t(last) + 1,
                      uint16_t(0));
            count += last - first + 1;
            box.Add(first, y);
            box.Add(last, y);
        });
    changed = box.World();
    return count;
}

void Terrain::RecomputeWaterInRect(KSL::Box& box, const std::function<void()>& edit)
{
    const int32_t x0 = std::max(0, box.min.x / kWaterCell), y0 = std::max(0, box.min.y / kWaterCell);
    const int32_t x1 = std::min(m_waterAcross - 1, box.max.x / kWaterCell + 1);
    const int32_t y1 = std::min(m_waterDown - 1, box.max.y / kWaterCell + 1);
    struct Recorded {
        int32_t x, y;
        uint16_t level;
    };
    std::vector<Recorded> recorded;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x)
            if (const uint16_t w = m_water[size_t(y) * size_t(m_waterAcross) + size_t(x)])
                recorded.push_back({x, y, w});
    // Every recorded body of water is drained once: a point an earlier drain already cleared is
    // passed over, so the edit works on dry ground.
    KSL::Box result;
    for (const Recorded& r : recorded) {
        if (m_water[size_t(r.y) * size_t(m_waterAcross) + size_t(r.x)] == r.level) {
            KSL::Box drained;
            DrainWater(KSL::Point(r.x * kWaterCell, r.y * kWaterCell), drained, box);
            Unite(result, drained);
        }
    }
    if (edit)
        edit();
    const auto all = static_cast<int32_t>(WaterCount());
    for (const Recorded& r : recorded) {
        KSL::Box filled;
        FloodFillWater(KSL::Point(r.x * kWaterCell, r.y * kWaterCell), filled, all, r.level);
        Unite(result, filled);
    }
    box = result;
}

void Terrain::CopyTypeRow(int32_t row, int32_t first, int32_t last)
{
    if (row < 0 || row >= m_typesDown)
        return;
    first = std::max(first, 0);
    last = std::min(last, m_typesAcross - 1);
    const size_t base = size_t(row) * size_t(m_typesAcross);
    for (int32_t column = first; column <= last; ++column)
        m_visibleTypes[base + size_t(column)] = m_types[base + size_t(column)];
}

} // namespace KGE
