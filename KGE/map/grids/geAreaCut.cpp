/*
 * Divides the non-zero part of a grid into numbered areas in two ways. CutAreas floods outwards
 * from a seed through a priority queue, taking the cells closest in value to the seed first, and
 * starts another area when a rotated bounding box is full. CutAreasFast makes one pass and assigns
 * cells to shifted square blocks by arithmetic. Both write area numbers into a new grid that the
 * caller must delete, and both draw rotations from the shared random generator, so the order in
 * which areas are handled affects the result.
 */
#include "KGE/map/grids/geAreaCut.h"

#include "KSL/math/crRandom.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace KGE {

namespace {

constexpr float kUnassigned = 1000000.0f;
constexpr float kPi = 3.14159265358979f;

// The threshold lies a little below the marker kUnassigned; area numbers share the same cells and
// must stay under it to count as assigned.
bool Unassigned(float v)
{
    return v >= 999999.0f;
}

struct QueueEntry {
    float priority;
    int32_t area; // index into the area array
    int32_t x, y;
};

// A binary min-heap on priority; its order among equal priorities is part of the result.
class EntryHeap {
public:
    bool Empty() const { return m_items.empty(); }
    void Push(const QueueEntry& entry)
    {
        m_items.push_back(entry);
        size_t i = m_items.size() - 1;
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            // Strict comparison, as in Pop, leaves an entry below a parent of equal priority.
            // Loosening it would change the order of ties and with it the shape of the areas.
            if (!(m_items[i].priority < m_items[parent].priority))
                break;
            std::swap(m_items[i], m_items[parent]);
            i = parent;
        }
    }
    // The heap must not be empty. The last entry replaces the root and sinks towards the smaller
    // child; when both children are equal the left one is taken.
    QueueEntry Pop()
    {
        const QueueEntry top = m_items.front();
        m_items.front() = m_items.back();
        m_items.pop_back();
        size_t i = 0;
        for (;;) {
            const size_t left = 2 * i + 1, right = left + 1;
            size_t least = i;
            if (left < m_items.size() && m_items[left].priority < m_items[least].priority)
                least = left;
            if (right < m_items.size() && m_items[right].priority < m_items[least].priority)
                least = right;
            if (least == i)
                break;
            std::swap(m_items[i], m_items[least]);
            i = least;
        }
        return top;
    }

private:
    std::vector<QueueEntry> m_items;
};

// The first unassigned cell on square rings around (c, r), the cell itself first.
bool FindSeed(const FloatGrid& out, int32_t& c, int32_t& r)
{
    const int32_t n = out.side;
    const auto at = [&](int32_t x, int32_t y) { return out.data[x + int64_t{n} * y]; };
    if (Unassigned(at(c, r)))
        return true;
    // Ring k consists of the rows r - k and r + k and the columns c - k and c + k, clipped to the
    // grid.
    for (int32_t k = 1;; ++k) {
        bool anySide = false;
        const int32_t x0 = std::max(c - k, 0), x1 = std::min(c + k, n - 1);
        const int32_t y0 = std::max(r - k, 0), y1 = std::min(r + k, n - 1);
        for (const int32_t y : {r - k, r + k}) {
            if (y < 0 || y >= n)
                continue;
            anySide = true;
            for (int32_t x = x0; x <= x1; ++x)
                if (Unassigned(at(x, y))) {
                    c = x, r = y;
                    return true;
                }
        }
        for (const int32_t x : {c - k, c + k}) {
            if (x < 0 || x >= n)
                continue;
            anySide = true;
            for (int32_t y = y0; y <= y1; ++y)
                if (Unassigned(at(x, y))) {
                    c = x, r = y;
                    return true;
                }
        }
        // Once all four sides lie outside the grid, larger rings do too, so no unassigned cell is
        // left. The position passed in is then unchanged.
        if (!anySide)
            return false;
    }
}

// A new area's box starts inverted, with its minimum above its maximum; its negative extent counts
// as 0.
int32_t ExtentOf(int32_t lo, int32_t hi)
{
    return std::max(hi - lo, 0);
}

// Widens the area's box to take the rotated cell; false when the box is full in a direction it
// would have to grow in (the widening done before stays).
bool Extend(AreaCut& area, float u, float v, int32_t limit)
{
    // Fullness is judged before the cell is added, so the last widening may pass the limit. With
    // limit 10, a box from 0 to 9 is not yet full and still takes a cell at 12.3, growing to 13.
    const bool fullU = ExtentOf(area.minU, area.maxU) >= limit;
    const bool fullV = ExtentOf(area.minV, area.maxV) >= limit;
    const auto grow = [](int32_t& bound, int32_t value, bool below, bool full) {
        if (below ? value < bound : value > bound) {
            if (full)
                return false;
            bound = value;
        }
        return true;
    };
    return grow(area.minU, static_cast<int32_t>(std::floor(u)), true, fullU) &&
           grow(area.maxU, static_cast<int32_t>(std::ceil(u)), false, fullU) &&
           grow(area.minV, static_cast<int32_t>(std::floor(v)), true, fullV) &&
           grow(area.maxV, static_cast<int32_t>(std::ceil(v)), false, fullV);
}

} // namespace

// The source value kept here is that of the cell the area starts from; growth compares later cells
// with it, not with their direct neighbours.
AreaCut::AreaCut(int32_t areaNumber, float sourceValue)
    : number(areaNumber), rotation(KSL::g_pRandom ? KSL::g_pRandom->Range(0, 359) : 0), value(sourceValue)
{
    const float radians = static_cast<float>(rotation) * kPi / 180.0f;
    sine = std::sin(radians);
    cosine = std::cos(radians);
}

AreaCutResult CutAreas(const FloatGrid& source, int32_t limit)
{
    AreaCutResult result;
    FloatGrid* out = FloatGrid::Create(source.side);
    if (!out)
        return result;
    result.numbers = out;
    for (int64_t i = 0; i < source.count; ++i)
        out->data[i] = source.data[i] == 0 ? 0.0f : kUnassigned;

    const int32_t n = source.side, h = n / 2;
    const auto src = [&](int32_t x, int32_t y) { return source.data[x + int64_t{n} * y]; };
    std::vector<AreaCut> areas;
    EntryHeap heap;
    int32_t seedX = h, seedY = h;
    // The seed position carries over between rounds: the first search rings the centre, later ones
    // ring the previous seed. The loop ends because every round assigns at least its own seed.
    while (limit >= 0 && FindSeed(*out, seedX, seedY)) {
        areas.emplace_back(static_cast<int32_t>(areas.size()) + 1, src(seedX, seedY));
        heap.Push({0.0f, static_cast<int32_t>(areas.size()) - 1, seedX, seedY});
        while (!heap.Empty()) {
            const QueueEntry entry = heap.Pop();
            const int32_t x = entry.x, y = entry.y;
            float& cell = out->data[x + int64_t{n} * y];
            // A cell is queued once for each assigned neighbour; the first entry popped decides
            // its area and the others are dropped here.
            if (!Unassigned(cell))
                continue;
            int32_t area = entry.area;
            {
                AreaCut& a = areas[static_cast<size_t>(area)];
                const float dx = static_cast<float>(x - h), dy = static_cast<float>(y - h);
                // Rotates the offset from the centre into the area's frame. At 90 degrees, dx 3
                // and dy 0 become u 0 and v -3.
                const float u = a.cosine * dx + a.sine * dy, v = a.cosine * dy - a.sine * dx;
                if (!Extend(a, u, v, limit)) {
                    // The full area passes this cell to a new one, which also spreads from here.
                    // Entries still queued for the old area stay and are tested against its box
                    // when popped.
                    areas.emplace_back(static_cast<int32_t>(areas.size()) + 1, src(x, y));
                    area = static_cast<int32_t>(areas.size()) - 1;
                }
            }
            // Looked up again by index, since emplace_back may have moved the array and the area
            // may have changed.
            const AreaCut& a = areas[static_cast<size_t>(area)];
            cell = static_cast<float>(a.number);
            const int32_t nx[] = {x, x + 1, x, x - 1}, ny[] = {y - 1, y, y + 1, y};
            for (int i = 0; i < 4; ++i)
                if (out->Inside(nx[i], ny[i]) && src(nx[i], ny[i]) != 0)
                    heap.Push({std::fabs(a.value - src(nx[i], ny[i])), area, nx[i], ny[i]});
        }
    }

    for (const AreaCut& a : areas) {
        const int32_t uc = (a.minU + a.maxU) / 2, vc = (a.minV + a.maxV) / 2;
        // The inverse rotation: cos(-r) = cos r, sin(-r) = -sin r.
        const float fu = static_cast<float>(uc), fv = static_cast<float>(vc), fh = static_cast<float>(h);
        // Turns the box's midpoint back into grid coordinates: at 90 degrees, u 0 and v -3 return
        // to column h + 3 and row h.
        const int32_t column = static_cast<int32_t>(fu * a.cosine - fv * a.sine + fh);
        const int32_t row = static_cast<int32_t>(fv * a.cosine + fu * a.sine + fh);
        result.areas.push_back({column * kAreaCutCellSize, row * kAreaCutCellSize, a.rotation});
    }
    return result;
}

AreaCutResult CutAreasFast(const FloatGrid& source, int32_t k)
{
    struct Block {
        float columns = 0, rows = 0;
        int32_t count = 0;
        float number = -1;
    };
    AreaCutResult result;
    // Here `numbers` stays null although no allocation failed.
    if (k < 1)
        return result;
    const int32_t n = source.side;
    k = std::min(k, n);
    const int64_t c = n / k;
    // The row shift (at most 4) and a side that k does not divide reach past c * c blocks.
    const int64_t lastIndex = int64_t{(n - 1) / k} * c + (n - 1 + 4) / k;
    std::vector<Block> blocks(static_cast<size_t>(std::max(c * c + 1, lastIndex + 1)));
    FloatGrid* out = FloatGrid::Create(n);
    if (!out)
        return result;
    result.numbers = out;
    float next = 1.0f;
    for (int32_t y = 0; y < n; ++y) {
        // The shift depends on the row and on how many areas exist when the row starts: row 3 with
        // next at 7 gives (9 + 7) % 5 = 1.
        const int64_t j = (int64_t{y} * y + static_cast<int64_t>(next)) % 5;
        for (int32_t x = 0; x < n; ++x) {
            const int64_t cell = x + int64_t{n} * y;
            // Negative cells count as empty here, whereas CutAreas leaves out only cells equal to
            // 0.
            if (source.data[cell] <= 0) {
                out->data[cell] = 0;
                continue;
            }
            // With side 10 and k 4, c is 2; the cell x 9, y 5 with shift 3 lands in block 2 + 3 =
            // 5. The highest index possible is 7, which the array's size allows for.
            Block& block = blocks[static_cast<size_t>(int64_t{y / k} * c + (x + j) / k)];
            // Numbering a block at its first filled cell leaves no gaps for empty blocks, so the
            // number less 1 can index `areas`.
            if (block.count == 0)
                block.number = next++;
            block.columns += static_cast<float>(x);
            block.rows += static_cast<float>(y);
            ++block.count;
            out->data[cell] = block.number;
        }
    }
    result.areas.resize(static_cast<size_t>(next) - 1);
    for (const Block& block : blocks)
        if (block.count > 0) {
            const float count = static_cast<float>(block.count);
            // The centre is the mean of the block's cells, scaled before truncation: a mean column
            // of 2.5 gives 500 units.
            result.areas[static_cast<size_t>(block.number) - 1] = {
                static_cast<int32_t>(block.columns / count * kAreaCutCellSize),
                static_cast<int32_t>(block.rows / count * kAreaCutCellSize),
                KSL::g_pRandom ? KSL::g_pRandom->Below(360) : 0};
        }
    return result;
}

} // namespace KGE
