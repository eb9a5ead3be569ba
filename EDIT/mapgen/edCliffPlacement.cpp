/*
 * Lines chains of grid cells with cliff objects fitted to the terrain. The walk scans the interior
 * for unvisited cells and follows each chain from neighbour to neighbour, looking at every step
 * for a cliff cell next to the far area and a third cell that completes a triangle. From that
 * triangle come the object's position, facing and tilt; its spots then decide its scale and final
 * place. The scale feeds back into the walk, since it sets how many of the following cells are
 * skipped before the next cliff.
 */
#include "EDIT/mapgen/edCliffPlacement.h"

#include "KGE/map/grids/geFloatGrid.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crDirection.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace KGE {

namespace {

// A uniform pick among the nine weighs the five classes 4:1:1:1:2.
const char* const kCliffClasses[9] = {"Cliffs_01", "Cliffs_01", "Cliffs_01", "Cliffs_01", "Cliffs_02",
                                      "Cliffs_03", "Cliffs_04", "Cliffs_05", "Cliffs_05"};
// Also the value that closes a cell from the start: the visited grid begins as a copy of the
// directions, so cells whose direction is -1 are never walked.
constexpr float kVisited = -1.0f;
constexpr int32_t kWorldPerCell = 200;
// A settling that has not come to rest after this many passes is left where it is.
constexpr int kMaxSettlePasses = 1000;

struct Cell {
    int32_t x = 0, y = 0;
};

// The result lies in -180 < d <= 180: 270 becomes -90, -190 becomes 170 and -180 becomes 180.
// Differences of angles need this before std::abs can compare them.
int32_t Wrap180(int32_t degrees)
{
    degrees %= 360;
    if (degrees > 180)
        degrees -= 360;
    else if (degrees <= -180)
        degrees += 360;
    return degrees;
}

// Without a generator each draw is 0, which gives the first class, the smallest random scale and a
// push of one unit.
int32_t Draw(int32_t n)
{
    return KSL::g_pRandom ? KSL::g_pRandom->Below(n) : 0;
}

class CliffWalk {
public:
    CliffWalk(const FloatGrid& cliffs, const FloatGrid& directions, FloatGrid& marks, Terrain& terrain)
        : m_cliffs(cliffs),
          m_directions(directions),
          m_marks(marks),
          m_terrain(terrain),
          m_visited(directions.data, directions.data + size_t(cliffs.side) * size_t(cliffs.side))
    {}

    // Chains start two cells in from the border, at 2 .. 7 on a side of 10, though a chain may run
    // on to the edge. A side below 5 has no starting cell.
    void Run()
    {
        const int32_t s = m_cliffs.side;
        // Cells once visited stay visited, so each chain's start is searched from the last one on.
        for (int32_t y = 2; y <= s - 3; ++y)
            for (int32_t x = 2; x <= s - 3; ++x)
                if (!IsVisited(x, y))
                    WalkChain({x, y});
    }

private:
    // Cells outside the grid count as visited and unmarked.
    bool IsVisited(int32_t x, int32_t y) const { return !m_cliffs.Inside(x, y) || Visited(x, y) == kVisited; }
    float& Visited(int32_t x, int32_t y) { return m_visited[size_t(x) + size_t(m_cliffs.side) * size_t(y)]; }
    float Visited(int32_t x, int32_t y) const { return m_visited[size_t(x) + size_t(m_cliffs.side) * size_t(y)]; }
    float Mark(int32_t x, int32_t y) const { return m_cliffs.Inside(x, y) ? m_cliffs.Get(x, y) : 0.0f; }

    int32_t HeightAt(const KSL::Point& at) const
    {
        return int32_t(m_terrain.InterpolateGrid(at, Terrain::kHeightCell, m_terrain.VisibleHeights(),
                                                 m_terrain.PointsAcross(), m_terrain.PointsDown()));
    }
    KSL::Point World(const Cell& c) const
    {
        // The flat point is built first because the height is looked up at it. Cell (3, 5) lies at
        // (600, 1000).
        const KSL::Point at(c.x * kWorldPerCell, c.y * kWorldPerCell, 0);
        return KSL::Point(at.x, at.y, HeightAt(at));
    }

    // Visits one new cell per round, so it ends at the latest when the grid is used up. With the
    // gap at 0 the first cell that has a segment always gets a cliff, whatever the counter holds.
    void WalkChain(Cell p)
    {
        // Each chain spaces its cliffs by its own scale; the counter of cells since the last cliff
        // runs on across chains.
        m_gap = 0;
        for (;;) {
            Visited(p.x, p.y) = kVisited;
            bool hasNext = false;
            Cell next;
            int best = 0;
            bool hasSegment = false;
            Cell q, v;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const Cell n{p.x + dx, p.y + dy};
                    if (!IsVisited(n.x, n.y)) {
                        // The last unvisited neighbour in scan order wins. Branches passed over
                        // stay unvisited, and Run can start from them later.
                        next = n;
                        hasNext = true;
                    }
                    if (Mark(n.x, n.y) != 1.0f)
                        continue;
                    const int count = FarCellsAround(n);
                    Cell side;
                    // Starting from a best of 0, a neighbour needs at least one far cell around
                    // it, and on a tie the earlier one stays.
                    if (count > best && SideCell(p, n, side)) {
                        best = count;
                        q = n;
                        v = side;
                        hasSegment = true;
                    }
                }
            // Placed before the end check below, so the last cell of a chain can get a cliff too.
            if (hasSegment && v.x > 0)
                Place(p, q, v);
            if (!hasNext)
                return;
            p = next;
        }
    }

    int FarCellsAround(const Cell& q) const
    {
        int count = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                count += Mark(q.x + dx, q.y + dy) == 2.0f;
        return count;
    }

    // The cliff cell beside the step from p to q that closes the segment's triangle.
    bool SideCell(const Cell& p, const Cell& q, Cell& v) const
    {
        Cell first, second;
        if (q.x == p.x) {
            first = {p.x - 1, std::min(p.y, q.y)};
            second = {p.x + 1, std::max(p.y, q.y)};
        } else if (q.y == p.y) {
            first = {std::min(p.x, q.x), p.y - 1};
            second = {std::max(p.x, q.x), p.y + 1};
        } else {
            first = {p.x, q.y};
            second = {q.x, p.y};
        }
        if (Mark(first.x, first.y) == 1.0f)
            v = first;
        else if (Mark(second.x, second.y) == 1.0f)
            v = second;
        else
            return false;
        return true;
    }

    void Place(const Cell& p, const Cell& q, const Cell& v)
    {
        int32_t alpha = int32_t(m_directions.Get(p.x, p.y)) + 90;
        // The direction comes in minutes of arc, 21600 to the full turn. It is made positive
        // first, because adding 30 and dividing by 60 rounds to the nearest degree only for
        // positive values.
        int32_t minutes = KSL::DirectionOf(int64_t(v.y) - p.y, int64_t(v.x) - p.x);
        if (minutes < 0)
            minutes += 21600;
        if (std::abs(Wrap180((minutes + 30) / 60 - alpha)) < 90)
            alpha += 180; // the cliff faces away from its side cell
        // Skips a cell while the run is short and straight. The angle is compared with the last
        // placed cliff, not the last cell, so a slow bend adds up: at 15 degrees a cell, the first
        // is skipped and the second, 30 degrees off, gets its own cliff.
        const bool sameRun = m_sinceLast < m_gap && std::abs(Wrap180(m_prevAlpha - alpha)) < 20;
        if (sameRun) {
            ++m_sinceLast;
            return;
        }
        // The mark is set before the object is created, so it is there even when the class yields
        // no object.
        m_marks.Set(v.x, v.y, 1.0f);
        m_sinceLast = 0;
        const KSL::Point wp = World(p), wq = World(q), wv = World(v);
        m_prevAlpha = alpha;
        const char* className = kCliffClasses[Draw(9)];
        const KSL::Point pos((wp.x + wq.x) / 2, (wp.y + wq.y) / 2, (wp.z + wq.z) / 2);
        // A class the game does not define places nothing.
        GameObject* object = GameObject::Create(KSL::StrID(className), pos);
        if (!object)
            return;
        object->SetOrientation(Tilt(wp, wq, wv), alpha, 0);
        const Entity* entity = object->GetEntity();
        if (!entity)
            return;
        PutTopOver(*object, *entity, pos);
        FitOutline(*object, *entity, alpha);
    }

    // The ground's normal over the triangle p, q, v, pointing up, 4096 long.
    static KSL::Point Tilt(const KSL::Point& p, const KSL::Point& q, const KSL::Point& v)
    {
        const double u[3] = {(p.x - q.x) * 0.01, (p.y - q.y) * 0.01, (p.z - q.z) * 0.01};
        const double w[3] = {(v.x - q.x) * 0.01, (v.y - q.y) * 0.01, (v.z - q.z) * 0.01};
        // The edges were divided by 100 each, so this leaves ten times the cross product in world
        // units, enough to keep slight slopes when cut to integers. SetLen then brings it to its
        // final length.
        const auto scaled = [](double c) { return int32_t(c * 1000.0 * 100.0 + 0.1); };
        KSL::Point axis(scaled(u[1] * w[2] - u[2] * w[1]), scaled(u[2] * w[0] - u[0] * w[2]),
                        scaled(u[0] * w[1] - u[1] * w[0]));
        // The sign of the cross product depends on which side of the step v lies, so a normal
        // pointing down is turned over.
        if (axis.z < 0)
            axis = KSL::Point(-axis.x, -axis.y, -axis.z);
        axis.SetLen(4096);
        return axis;
    }

    // False for a missing or empty range. Callers start both ends at -1, so a range left unset
    // counts as missing.
    static bool SpotRange(const GameObject& object, const Entity& entity, const char* type, int32_t& first,
                          int32_t& end)
    {
        entity.GetSpotRange(object.state, Entity::SpotTypeId(KSL::StrID(type)), first, end);
        return first >= 0 && end > first;
    }

    // Moves the object so that its Top spot comes over the placement point.
    void PutTopOver(GameObject& object, const Entity& entity, const KSL::Point& pos)
    {
        int32_t first = -1, end = -1;
        if (!SpotRange(object, entity, "Top", first, end))
            return;
        const KSL::Point top = object.GetSpotPos(first);
        const int32_t ground = HeightAt(pos);
        // Moves the object by the distance from its Top spot to pos. With pos.x 1000 and the spot
        // at 1030 the object goes to 970. This holds only while the object still stands at pos, so
        // it must come before other moves.
        object.SetPosImmediate(KSL::Point(2 * pos.x - top.x, 2 * pos.y - top.y, 2 * ground - top.z));
    }

    // Scales the object to the ground's rise under its Outline spots, then pushes it away from the
    // face and lowers it until no Outline spot stands above the ground.
    void FitOutline(GameObject& object, const Entity& entity, int32_t alpha)
    {
        int32_t first = -1, end = -1;
        if (!SpotRange(object, entity, "Outline", first, end))
            return;
        int32_t zmin = INT32_MAX, zmax = INT32_MIN, gmin = INT32_MAX, gmax = INT32_MIN;
        for (int32_t spot = first; spot < end; ++spot) {
            const KSL::Point at = object.GetSpotPos(spot);
            const int32_t ground = HeightAt(at);
            zmin = std::min(zmin, at.z);
            zmax = std::max(zmax, at.z);
            gmin = std::min(gmin, ground);
            gmax = std::max(gmax, ground);
        }
        // Spots all at one height give no rise to scale by.
        const int32_t rise = zmax > zmin ? int32_t(int64_t(gmax - gmin) * 100 / (zmax - zmin)) : 0;
        const int32_t scale = std::clamp(Draw(35) + 5 + rise, 100, 255);
        object.SetScale(scale);
        // Scale 100 skips up to 8 cells of a run and 255 up to 20.
        m_gap = scale * 8 / 100;

        const int32_t r = Draw(3) + 1;
        // One to three units against the facing; the division takes out the 4096 scale of the sine
        // and cosine. With alpha 0 and r 2 the step is (-2, 0).
        const KSL::Point step(r * KSL::CosDeg(alpha + 180) / 4096, r * KSL::SinDeg(alpha + 180) / 4096, 0);
        int moves = 0;
        for (int pass = 0; pass < kMaxSettlePasses; ++pass) {
            bool above = false;
            for (int32_t spot = first; spot < end; ++spot) {
                const KSL::Point at = object.GetSpotPos(spot);
                const int32_t ground = HeightAt(at);
                if (at.z <= ground)
                    continue;
                above = true;
                KSL::Point pos = object.GetVisualPos();
                // Five pushes are followed by one drop, by just the height of the spot at hand.
                // The count runs on across spots and passes, and the positions are read anew each
                // time because the object has moved since.
                if (moves < 5) {
                    ++moves;
                    pos = KSL::Point(pos.x + step.x, pos.y + step.y, pos.z);
                } else {
                    moves = 0;
                    pos.z -= at.z - ground;
                }
                object.SetPosImmediate(pos);
            }
            if (!above)
                return;
        }
    }

    const FloatGrid& m_cliffs;
    const FloatGrid& m_directions;
    FloatGrid& m_marks;
    Terrain& m_terrain;
    std::vector<float> m_visited;
    // Cells with a segment that were skipped since the last placement.
    int32_t m_sinceLast = 0;
    int32_t m_gap = 0;
    int32_t m_prevAlpha = 0;
};

} // namespace

void PlaceCliffs(const FloatGrid& cliffs, const FloatGrid& directions, FloatGrid& marks, Terrain& terrain)
{
    CliffWalk(cliffs, directions, marks, terrain).Run();
}

} // namespace KGE
