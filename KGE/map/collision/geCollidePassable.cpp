/*
 * Follows a straight move in steps about one grid cell long and stops at the last sample before
 * impassable land. It works on distances along the line, so the result is a point of the line and
 * not a cell centre. The target gets a test of its own at the end.
 */
#include "KGE/map/collision/geCollidePassable.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KSL/math/crIntTrig.h"

#include <algorithm>
#include <cstdlib>

namespace KGE {

namespace {

constexpr int32_t kCell = Terrain::kPassCell;

struct Cell {
    int32_t x, y;
};

// Division rounds toward zero, so coordinates just below zero share cell 0 with those just above
// it.
Cell CellOf(const KSL::Point& p)
{
    return {p.x / kCell, p.y / kCell};
}

// pos + delta * m / length, with the height only when both have one.
KSL::Point Along(const KSL::Point& pos, const KSL::Point& delta, int64_t m, int64_t length)
{
    const bool height = pos.HasHeight() && delta.HasHeight();
    return KSL::Point(static_cast<int32_t>(pos.x + int64_t(delta.x) * m / length),
                      static_cast<int32_t>(pos.y + int64_t(delta.y) * m / length),
                      height ? static_cast<int32_t>(pos.z + int64_t(delta.z) * m / length) : KSL::Point::NoHeight);
}

} // namespace

KSL::Point CollidePassable(const Terrain& terrain, const KSL::Point& pos, const KSL::Point& delta)
{
    const KSL::Point target = pos + delta;
    const Cell from = CellOf(pos), to = CellOf(target);
    const bool sameLevel = !(pos.HasHeight() && target.HasHeight()) || pos.z / kCell == target.z / kCell;
    if (from.x == to.x && from.y == to.y && sameLevel)
        return target;

    const int64_t dx = std::abs(int64_t(delta.x)), dy = std::abs(int64_t(delta.y));
    const int64_t major = std::max(dx, dy), minor = std::min(dx, dy);
    // Unsigned: two squares of the least integer's magnitude fill all 64 bits.
    const int64_t length = KSL::ISqrt64(static_cast<uint64_t>(dx) * dx + static_cast<uint64_t>(dy) * dy);
    // A move in height alone has no way across the grid to walk.
    if (major > 0 && length > 0) {
        // The step is the stretch of line that spans one cell along the longer axis. With 50-unit
        // cells a move of (100, 50) has across 25, step 55 and length 111, so samples fall at 55
        // and 110.
        const int64_t across = kCell * minor / major;
        const int64_t step = std::max<int64_t>(1, KSL::ISqrt64(static_cast<uint64_t>(across * across + kCell * kCell)));
        Cell previous = from;
        for (int64_t m = step; m <= length; m += step) {
            const KSL::Point q = Along(pos, delta, m, length);
            const Cell cell = CellOf(q);
            bool passable = terrain.IsLandPassable(q);
            // Both indices changed, so the line went past a cell corner. One of the two cells
            // beside that corner has to be passable.
            if (passable && cell.x != previous.x && cell.y != previous.y)
                passable =
                    terrain.IsPassableCell(cell.y, previous.x, 1) || terrain.IsPassableCell(previous.y, cell.x, 1);
            // Goes back one sample; when the first one fails, that is pos itself.
            if (!passable)
                return Along(pos, delta, m - step, length);
            previous = cell;
        }
    }
    // The last sample can fall short of the target, 110 of 111 in the case above, so the target is
    // tested separately.
    return terrain.IsLandPassable(target) ? target : pos;
}

} // namespace KGE
