#include "KGE/pf/grid/pfGridSmoothing.h"

#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfLegCells.h"
#include "KGE/pf/grid/pfPathfindSettings.h"

#include "KGE/map/terrain/geTerrain.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace KGE {

namespace {

int32_t Chebyshev(const PFCell& a, const PFCell& b)
{
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The cell tests of a line trace, read straight from the terrain's bit grids: the same answers as
// the settings' IsCellPassable and CellCost, without a call per cell.
class CellTest {
public:
    explicit CellTest(const PathfindSettings& settings)
        : m_land(settings.terrain->GetGrid(Terrain::kLandPassable)),
          m_water(settings.terrain->GetGrid(Terrain::kWaterPassable)),
          m_road(settings.terrain->GetGrid(Terrain::kRoad)),
          m_across(settings.terrain->PassCellsAcross()),
          m_down(settings.terrain->PassCellsDown()),
          m_flags(settings.Class(settings.currentClass).passFlags & 3u),
          m_roadCost(settings.costTable[PathfindSettings::kRoadRow].hor),
          m_terrainCost(settings.costTable[PathfindSettings::kTerrainRow].hor)
    {}

    bool Passable(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= m_across || y >= m_down)
            return m_flags == 0;
        if ((m_flags & 1) && !m_land->Get(uint32_t(y), uint32_t(x)))
            return false;
        return !(m_flags & 2) || m_water->Get(uint32_t(y), uint32_t(x));
    }
    // Cells off the grid are off the road grid too.
    int32_t Cost(int32_t x, int32_t y) const
    {
        const bool inside = x >= 0 && y >= 0 && x < m_across && y < m_down;
        return inside && m_road->Get(uint32_t(y), uint32_t(x)) ? m_roadCost : m_terrainCost;
    }
    bool Good(int32_t x, int32_t y, int32_t cost) const
    {
        return Passable(x, y) && (m_roadCost == m_terrainCost || Cost(x, y) == cost);
    }

private:
    const KSL::HierarchicalBitGrid64* m_land;
    const KSL::HierarchicalBitGrid64* m_water;
    const KSL::HierarchicalBitGrid64* m_road;
    int32_t m_across;
    int32_t m_down;
    uint32_t m_flags;
    int32_t m_roadCost;
    int32_t m_terrainCost;
};

// One integer line walk in progress.
struct LineWalk {
    int32_t sx, sy, major, minor, d;
    bool xMajor;

    LineWalk(const PFCell& from, const PFCell& to)
    {
        const int32_t dx = std::abs(to.x - from.x);
        const int32_t dy = std::abs(to.y - from.y);
        sx = to.x > from.x ? 1 : -1;
        sy = to.y > from.y ? 1 : -1;
        xMajor = dx > dy;
        major = xMajor ? dx : dy;
        minor = xMajor ? dy : dx;
        d = 2 * minor - major;
    }
    void Step(PFCell& cell)
    {
        if (xMajor)
            cell.x += sx;
        else
            cell.y += sy;
        if (d >= 0) {
            if (xMajor)
                cell.y += sy;
            else
                cell.x += sx;
            d += 2 * minor - 2 * major;
        } else {
            d += 2 * minor;
        }
    }
};

// Walks the rest of a trace whose walk has reached `cell` after `taken` steps, every cell so far good.
LineTrace FinishTrace(const CellTest& test, LineWalk& walk, PFCell cell, int32_t taken, int32_t cost, const PFCell& to)
{
    for (; taken < walk.major; ++taken) {
        walk.Step(cell);
        if (!test.Good(cell.x, cell.y, cost))
            return LineTrace{cell == to, cell};
    }
    return LineTrace{true, kNoCell};
}

LineTrace Trace(const CellTest& test, const PFCell& from, const PFCell& to)
{
    if (!test.Passable(from.x, from.y))
        return LineTrace{from == to, from};
    LineWalk walk(from, to);
    return FinishTrace(test, walk, from, 0, test.Cost(from.x, from.y), to);
}

// The line walks from an anchor that share their first `steps` cells with a walk that stopped at
// its last one: the same octant and a band of slopes minor / major in [lo, hi). After i steps a
// walk has moved floor((2 i minor + major) / (2 major)) cells along its minor axis.
struct StoppedWalk {
    bool valid = false;
    bool xMajor = false;
    int32_t sx = 0, sy = 0, steps = 0;
    PFCell stop;
    int64_t loNum = 0, loDen = 1, hiNum = 2, hiDen = 1;

    StoppedWalk() = default;
    StoppedWalk(const LineWalk& walk, int32_t stepCount, const PFCell& stopCell)
        : valid(true), xMajor(walk.xMajor), sx(walk.sx), sy(walk.sy), steps(stepCount), stop(stopCell)
    {
        const int64_t major = walk.major, minor = walk.minor;
        // moved and rest: the quotient and remainder of (2 i minor + major) / (2 major), stepped
        // along with i; 2 minor never exceeds 2 major, so one subtraction carries.
        int64_t moved = 0, rest = major;
        for (int64_t i = 1; i <= steps; ++i) {
            rest += 2 * minor;
            if (rest >= 2 * major) {
                rest -= 2 * major;
                ++moved;
            }
            if ((2 * moved - 1) * loDen > loNum * 2 * i) {
                loNum = 2 * moved - 1;
                loDen = 2 * i;
            }
            if ((2 * moved + 1) * hiDen < hiNum * 2 * i) {
                hiNum = 2 * moved + 1;
                hiDen = 2 * i;
            }
        }
    }
    // Whether the walk takes the same first steps and goes on past them.
    bool Shares(const LineWalk& walk) const
    {
        return valid && walk.major > steps && walk.xMajor == xMajor && walk.sx == sx && walk.sy == sy &&
               int64_t(walk.minor) * loDen >= loNum * walk.major && int64_t(walk.minor) * hiDen < hiNum * walk.major;
    }
};

// Traces from one anchor cell to many targets. Most traces of a winding route stop at the first
// step, so the anchor's eight neighbours are tested once for all of them; most of the others aim
// far along nearly the direction of the trace before and stop where it stopped.
class AnchorTracer {
public:
    explicit AnchorTracer(const CellTest& test) : m_test(test) {}

    // Whether the trace from the anchor to `to` stops where the last one that stopped did.
    bool StopsAsLast(const PFCell& anchor, const PFCell& to) const
    {
        return anchor == m_anchor && m_last.Shares(LineWalk(anchor, to));
    }
    const PFCell& LastStop() const { return m_last.stop; }

    LineTrace From(const PFCell& anchor, const PFCell& to)
    {
        if (!(anchor == m_anchor))
            Anchor(anchor);
        if (!m_passable)
            return LineTrace{anchor == to, anchor};
        LineWalk walk(anchor, to);
        if (walk.major == 0)
            return LineTrace{true, kNoCell};
        // A walk that shares the first steps of an earlier stopped one from this anchor stops
        // where it did, as the trace would.
        for (size_t k = 0; k < std::min(m_stoppedCount, m_stopped.size()); ++k)
            if (m_stopped[k].Shares(walk)) {
                m_last = m_stopped[k];
                return LineTrace{false, m_last.stop};
            }
        const LineWalk start = walk;
        PFCell cell = anchor;
        walk.Step(cell);
        const LineTrace trace = (m_neighbours >> NeighbourBit(cell) & 1u)
                                    ? FinishTrace(m_test, walk, cell, 1, m_cost, to)
                                    : LineTrace{cell == to, cell};
        if (!trace.through) {
            m_last = StoppedWalk(start, Chebyshev(anchor, trace.stop), trace.stop);
            m_stopped[m_stoppedCount++ % m_stopped.size()] = m_last;
        }
        return trace;
    }

private:
    uint32_t NeighbourBit(const PFCell& cell) const
    {
        return uint32_t((cell.y - m_anchor.y + 1) * 3 + (cell.x - m_anchor.x + 1));
    }
    void Anchor(const PFCell& anchor)
    {
        m_anchor = anchor;
        m_last = StoppedWalk();
        m_stoppedCount = 0;
        m_passable = m_test.Passable(anchor.x, anchor.y);
        m_cost = m_test.Cost(anchor.x, anchor.y);
        m_neighbours = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
                if (m_test.Good(anchor.x + dx, anchor.y + dy, m_cost))
                    m_neighbours |= 1u << NeighbourBit(PFCell{anchor.x + dx, anchor.y + dy});
    }

    const CellTest& m_test;
    PFCell m_anchor{INT32_MIN, INT32_MIN};
    bool m_passable = false;
    int32_t m_cost = 0;
    uint32_t m_neighbours = 0;
    StoppedWalk m_last;
    // The anchor's latest stopped walks: a winding route's look-ahead aims again and again along
    // the few directions its walls leave open.
    std::array<StoppedWalk, 8> m_stopped;
    size_t m_stoppedCount = 0;
};

} // namespace

PFCell StepAlongLine(const PFCell& from, const PFCell& to, int32_t steps)
{
    PFCell reached = from;
    LineWalk walk(from, to);
    for (int32_t i = 0; i < steps && i < walk.major; ++i)
        walk.Step(reached);
    return reached;
}

LineTrace TraceGridLine(const PathfindSettings& settings, const PFCell& from, const PFCell& to)
{
    return Trace(CellTest(settings), from, to);
}

int32_t AStarPathfinder::SkipSameCostRun(const PathfindSettings& settings, const std::vector<PFCell>& cells,
                                         int32_t pos)
{
    const int32_t n = int32_t(cells.size());
    const int32_t cost = settings.CellCost(cells[size_t(pos)].x, cells[size_t(pos)].y);
    ++pos;
    while (pos < n && settings.CellCost(cells[size_t(pos)].x, cells[size_t(pos)].y) == cost)
        ++pos;
    return pos == n ? n - 1 : pos;
}

void AStarPathfinder::SubdivideStep(std::vector<PFCell>& cells, uint32_t step, PFCell& cur, int32_t& w, int32_t& l)
{
    if (uint32_t(Chebyshev(cells[size_t(w)], cells[size_t(l)])) > step) {
        cur = StepAlongLine(cells[size_t(w)], cells[size_t(l)], int32_t(step));
        return;
    }
    cells[size_t(w) + 1] = cells[size_t(l)];
    ++w;
    ++l;
    cur = cells[size_t(w)];
}

namespace {

// m / (2 s), unsigned, by a multiply for the small s of most look-aheads: the quotient sits on
// the look-ahead's chain of dependent steps, where a division stalls it. Exact while m * 2s < 2^40.
uint32_t HalfQuotient(uint32_t m, uint32_t s)
{
    constexpr uint32_t kSmall = 64;
    static constexpr auto kReciprocals = [] {
        std::array<uint64_t, kSmall + 1> r{};
        for (uint32_t k = 1; k <= kSmall; ++k)
            r[k] = (uint64_t(1) << 40) / (2 * k) + 1;
        return r;
    }();
    if (s <= kSmall && m < (1u << 20))
        return uint32_t((uint64_t(m) * kReciprocals[s]) >> 40);
    return m / (2 * s);
}

void SmoothInPlace(const PathfindSettings& settings, const CellTest& test, std::vector<PFCell>& cells)
{
    const int32_t n = int32_t(cells.size());
    if (n == 0)
        return;
    AnchorTracer tracer(test);
    int32_t w = 0;
    int32_t l = 1;
    PFCell cur = cells[0];
    int32_t r = AStarPathfinder::SkipSameCostRun(settings, cells, 0);
    PFCell target = cells[size_t(r)];
    int32_t c = r + 1;
    for (;;) {
        if (cells[size_t(w)] == cells[size_t(r)]) {
            if (r == n - 1) {
                cells.resize(size_t(w) + 1);
                return;
            }
            r = AStarPathfinder::SkipSameCostRun(settings, cells, r);
            target = cells[size_t(r)];
            c = r + 1;
        }
        // Traces that stop change only the look-ahead's aim, so they repeat here with w, l, r and
        // cur held, while the run's end still differs from the last kept cell.
        const bool runGoesOn = !(cells[size_t(w)] == cells[size_t(r)]);
        int32_t s = std::max(Chebyshev(cur, target), 1);
        bool through = false;
        for (;;) {
            const int32_t m = Chebyshev(cur, cells[size_t(c) - 1]);
            c = c - 1 - int32_t(HalfQuotient(uint32_t(m), uint32_t(s)));
            if (c <= l)
                break;
            if (tracer.StopsAsLast(cur, cells[size_t(c)])) {
                if (!runGoesOn) {
                    target = tracer.LastStop();
                    break;
                }
                if (!(target == tracer.LastStop())) {
                    target = tracer.LastStop();
                    s = std::max(Chebyshev(cur, target), 1);
                }
                continue;
            }
            const LineTrace trace = tracer.From(cur, cells[size_t(c)]);
            through = trace.through;
            if (through)
                break;
            target = trace.stop;
            if (!runGoesOn)
                break;
            s = std::max(Chebyshev(cur, target), 1);
        }
        if (through) {
            if (!(cur == cells[size_t(w)]))
                cells[size_t(++w)] = cur;
            l = c;
            AStarPathfinder::SubdivideStep(cells, uint32_t(s), cur, w, l);
            target = cells[size_t(r)];
            c = r + 1;
        } else if (c <= l) {
            const int32_t a = Chebyshev(cells[size_t(w)], cur);
            const int32_t b = Chebyshev(cur, target);
            AStarPathfinder::SubdivideStep(cells, uint32_t(a + b), cur, w, l);
            target = cells[size_t(r)];
            c = r + 1;
        }
    }
}

// Every leg, walked from its goal end, must still cross only passable cells of the first cell's cost.
bool LegsHold(const CellTest& test, const std::vector<PFCell>& cells)
{
    for (size_t i = 0; i + 1 < cells.size(); ++i)
        if (!Trace(test, cells[i], cells[i + 1]).through)
            return false;
    return true;
}

// Whether the straight leg between two points enters no impassable cell but those holding its ends.
bool LegIsClear(const CellTest& test, const KSL::Point& a, const KSL::Point& b)
{
    const PFCell from = PFPointToCell(a), to = PFPointToCell(b);
    return ForEachLegCell(a, b, [&](const PFCell& c) { return c == from || c == to || test.Passable(c.x, c.y); });
}

// The integer walk that kept a leg differs with the direction of the walk, and a unit walks the
// straight line between the cell centres: a leg whose line clips a blocked cell is split at cells
// of its walk, each piece as long as its straight line stays clear. Neighbouring cells always are.
void ClearLegs(const CellTest& test, std::vector<PFCell>& cells)
{
    std::vector<PFCell> out;
    out.reserve(cells.size());
    std::vector<PFCell> walked;
    for (size_t i = 0; i + 1 < cells.size(); ++i) {
        out.push_back(cells[i]);
        if (LegIsClear(test, PFCellCenter(cells[i]), PFCellCenter(cells[i + 1])))
            continue;
        walked.clear();
        LineWalk walk(cells[i], cells[i + 1]);
        for (PFCell cell = cells[i]; int32_t(walked.size()) < walk.major;) {
            walk.Step(cell);
            walked.push_back(cell);
        }
        PFCell anchor = cells[i];
        for (size_t next = 0;;) {
            size_t reach = walked.size() - 1;
            while (reach > next && !LegIsClear(test, PFCellCenter(anchor), PFCellCenter(walked[reach])))
                --reach;
            if (reach == walked.size() - 1)
                break;
            anchor = walked[reach];
            out.push_back(anchor);
            next = reach + 1;
        }
    }
    out.push_back(cells.back());
    cells = std::move(out);
}

} // namespace

bool GridLegIsClear(const PathfindSettings& settings, const KSL::Point& a, const KSL::Point& b)
{
    return LegIsClear(CellTest(settings), a, b);
}

void SmoothGridPath(const PathfindSettings& settings, std::vector<PFCell>& cells)
{
    // The look-ahead keeps anchors part-way along traced lines, and a line walk to such an anchor
    // is not always the prefix of the traced walk: a kept leg can then clip an impassable corner.
    // Such a route keeps its staircase, which is always walkable.
    const CellTest test(settings);
    // The look-ahead never gets past an anchor on an impassable cell, so a route through one (a goal
    // inside a blocked cell) keeps its staircase too rather than hanging.
    for (const PFCell& cell : cells)
        if (!test.Passable(cell.x, cell.y))
            return;
    std::vector<PFCell> smoothed = cells;
    SmoothInPlace(settings, test, smoothed);
    if (!LegsHold(test, smoothed))
        return;
    ClearLegs(test, smoothed);
    cells = std::move(smoothed);
}

} // namespace KGE
