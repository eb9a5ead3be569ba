#include "KGE/pf/grid/pfGridSmoothing.h"

#include "KGE/pf/grid/pfAStarPathfinder.h"
#include "KGE/pf/grid/pfGridCellTest.h"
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
    // Without a branch on d: which steps move the minor axis follows no pattern a predictor learns.
    void Step(PFCell& cell)
    {
        const int32_t moves = -int32_t(d >= 0); // all ones when the minor axis moves
        if (xMajor) {
            cell.x += sx;
            cell.y += sy & moves;
        } else {
            cell.y += sy;
            cell.x += sx & moves;
        }
        d += 2 * minor - (2 * major & moves);
    }
    // `steps` steps at once, of which `moves` move the minor axis.
    void Advance(PFCell& cell, int32_t steps, int32_t moves)
    {
        cell.x += sx * (xMajor ? steps : moves);
        cell.y += sy * (xMajor ? moves : steps);
        d += 2 * steps * minor - 2 * major * moves;
    }
};

// How a walk ends: at its end, on a cell that is not good, or on the cell past a diagonal step
// between two cells that are not good (a wall closed diagonally, which a unit cannot pass at the
// corner). A walk that stops on its end cell gets through, unless it passed such a corner on the way.
enum class Stop { kNone, kOnCell, kPastCorner };

bool ClosedCorner(GridCellTest::Walk& cells, const PFCell& from, const PFCell& to)
{
    return from.x != to.x && from.y != to.y && !cells.Good(to.x, from.y) && !cells.Good(from.x, to.y);
}

// Walks the rest of a trace whose walk has reached `cell` after `taken` steps, every cell so far
// good, with `cell` where it stops. The answer comes back in registers: the trace runs hundreds of
// times per anchor.
Stop StopsOnTheWay(const GridCellTest& test, LineWalk& walk, PFCell& cell, int32_t taken, int32_t cost)
{
    GridCellTest::Walk cells(test, cost);
    for (; taken < walk.major; ++taken) {
        const PFCell before = cell;
        walk.Step(cell);
        if (ClosedCorner(cells, before, cell))
            return Stop::kPastCorner;
        if (!cells.Good(cell.x, cell.y))
            return Stop::kOnCell;
    }
    return Stop::kNone;
}

bool GetsThrough(Stop stop, const PFCell& cell, const PFCell& to)
{
    return stop == Stop::kNone || (stop == Stop::kOnCell && cell == to);
}

LineTrace Trace(const GridCellTest& test, const PFCell& from, const PFCell& to)
{
    if (!test.Passable(from.x, from.y))
        return LineTrace{from == to, from};
    LineWalk walk(from, to);
    PFCell cell = from;
    const Stop stop = StopsOnTheWay(test, walk, cell, 0, test.Cost(from.x, from.y));
    return LineTrace{GetsThrough(stop, cell, to), stop == Stop::kNone ? kNoCell : cell};
}

// Traces from one anchor cell to many targets. The look-ahead of a winding route traces from each
// anchor to hundreds of cells and most of those traces stop within a few steps, so the cells
// around the anchor are tested once for all of them; the walk reads the grid only beyond them.
class AnchorTracer {
public:
    explicit AnchorTracer(const GridCellTest& test) : m_test(test) {}

    // How far from the anchor the trace to `to` stops, in steps of its walk (the stop cell's
    // distance), or -1 when it gets through. Most traces of a winding route stop within the square
    // of tested cells; which of its cells a walk crosses follows from its direction alone.
    int32_t StopDistance(const PFCell& anchor, const PFCell& to)
    {
        if (!(anchor == m_anchor))
            Anchor(anchor);
        if (!m_passable)
            return anchor == to ? -1 : 0;
        const int32_t dx = to.x - anchor.x, dy = to.y - anchor.y;
        const int32_t adx = std::abs(dx), ady = std::abs(dy);
        const bool xMajor = adx > ady;
        const int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
        int32_t moves;
        const int32_t near = NearStop(dx, dy, xMajor, major, minor, moves);
        if (near < 2 * kReach) {
            // A walk that stops on `to` itself gets through, unless past a closed corner.
            const int32_t step = near / 2 + 1;
            return step < major || (step == major && near % 2 == 0) ? step : -1;
        }
        if (major <= kReach)
            return -1;
        LineWalk walk(anchor, to);
        PFCell stop = anchor;
        walk.Advance(stop, kReach, moves);
        return GetsThrough(Beyond(walk, stop, kReach), stop, to) ? -1 : Chebyshev(anchor, stop);
    }

private:
    // The steps of a walk that stay inside the square of tested cells around the anchor.
    static constexpr int32_t kReach = 3;
    static constexpr int32_t kSide = 2 * kReach + 1;

    uint32_t AroundBit(const PFCell& cell) const
    {
        return uint32_t((cell.y - m_anchor.y + kReach) * kSide + (cell.x - m_anchor.x + kReach));
    }
    void Anchor(const PFCell& anchor)
    {
        m_anchor = anchor;
        m_passable = m_test.Passable(anchor.x, anchor.y);
        m_cost = m_test.Cost(anchor.x, anchor.y);
        m_windowKnown = 0;
        m_around = 0;
        for (int32_t dy = -kReach; dy <= kReach; ++dy)
            m_around |= m_test.GoodBits(anchor.x - kReach, anchor.y + dy, kSide, m_cost)
                        << AroundBit(PFCell{anchor.x - kReach, anchor.y + dy});
    }

    // Where a walk from the anchor stops within its first kReach steps, as 2k - 2 when step k (1 to
    // kReach) passes a closed corner and 2k - 1 when its cell is not good; 2 kReach + 1 when it goes
    // on. Where its first kReach steps go follows from its direction alone: by step k the minor axis
    // has moved j times where 2k minor >= (2j - 1) major.
    // `moves` says how often the minor axis moves in those steps.
    int32_t NearStop(int32_t dx, int32_t dy, bool xMajor, int32_t major, int32_t minor, int32_t& moves) const
    {
        // How far a step along x and one along y move a cell's bit in m_around.
        const int32_t alongX = dx > 0 ? 1 : -1, alongY = dy > 0 ? kSide : -kSide;
        const int32_t alongMajor = xMajor ? alongX : alongY, alongMinor = xMajor ? alongY : alongX;
        const int32_t moved1 = int32_t(2 * minor >= major);
        const int32_t moved2 = int32_t(4 * minor >= major) + int32_t(4 * minor >= 3 * major);
        const int32_t moved3 = int32_t(6 * minor >= major) + moved1 + int32_t(6 * minor >= 5 * major);
        static_assert(kReach == 3, "the near steps are spelled out");
        constexpr int32_t kCentre = kReach * kSide + kReach;
        const uint64_t bad = ~m_around;
        const auto badAt = [&](int32_t k, int32_t moved) {
            return bad >> (kCentre + k * alongMajor + moved * alongMinor) & 1u;
        };
        // Step k moves the minor axis too: it passes between the cell ahead of step k - 1 and the one
        // beside it.
        const auto closedAt = [&](int32_t k, int32_t movedBefore, int32_t moved) {
            return uint64_t(moved - movedBefore) & badAt(k, movedBefore) & badAt(k - 1, movedBefore + 1);
        };
        // In walk order: the corner of each step comes before its cell.
        const uint64_t stops = closedAt(1, 0, moved1) | badAt(1, moved1) << 1 | closedAt(2, moved1, moved2) << 2 |
                               badAt(2, moved2) << 3 | closedAt(3, moved2, moved3) << 4 | badAt(3, moved3) << 5 |
                               uint64_t(1) << (2 * kReach + 1);
        moves = moved3;
        return __builtin_ctzll(stops);
    }

    // The rest of a walk past the tested square, which has reached `cell` after `taken` steps:
    // through the rows of the window around the anchor, which long traces across open ground read
    // again and again, then on the grid once it leaves them; `cell` where it stops.
    Stop Beyond(LineWalk& walk, PFCell& cell, int32_t taken)
    {
        // Steps one at a time up to step `end`: true when the walk stopped (`stops` says how) or left
        // the window, where the grid walk has the answer.
        Stop stops = Stop::kNone;
        auto stepTo = [&](int32_t end) {
            uint64_t previous = WindowRow(cell.y - m_anchor.y);
            for (; taken < end; ++taken) {
                const PFCell before = cell;
                walk.Step(cell);
                const int32_t bit = cell.x - m_anchor.x + kWindowHalf, dy = cell.y - m_anchor.y;
                if (uint32_t(bit) >= 64u || dy < -kWindowHalf || dy > kWindowHalf) {
                    GridCellTest::Walk cells(m_test, m_cost);
                    stops = ClosedCorner(cells, before, cell) ? Stop::kPastCorner
                            : !cells.Good(cell.x, cell.y)     ? Stop::kOnCell
                                                              : StopsOnTheWay(m_test, walk, cell, taken + 1, m_cost);
                    return true;
                }
                const uint64_t row = WindowRow(dy);
                // The cells beside a diagonal step are the new column in the old row and the old
                // column in the new row; tested without a branch on whether the step was diagonal.
                const uint64_t beside = previous >> bit | row >> (before.x - m_anchor.x + kWindowHalf);
                if (int32_t(before.x != cell.x) & int32_t(before.y != cell.y) & ~int32_t(beside)) {
                    stops = Stop::kPastCorner;
                    return true;
                }
                if (!(row >> bit & 1u)) {
                    stops = Stop::kOnCell;
                    return true;
                }
                previous = row;
            }
            return false;
        };
        // Across open ground a stretch of steps is taken at once when the box that holds it is all
        // good. A walk shows by its first steps that it crosses open ground, and through cluttered
        // ground, where the boxes keep failing, it goes on one step at a time.
        if (stepTo(std::min(walk.major, kOpenGround)))
            return stops;
        bool stretches = true;
        while (taken < walk.major) {
            int32_t steps = std::min(kStretch, walk.major - taken);
            if (stretches && Stretch(walk, cell, steps)) {
                taken += steps;
                continue;
            }
            stretches = stretches && steps < kShortestStretch; // a box failed on a cell that is not good
            if (stepTo(stretches ? taken + std::max(steps, 1) : walk.major))
                return stops;
        }
        return Stop::kNone;
    }
    // Takes the next `steps` steps of the walk at once when they stay in the window and the box from
    // `cell` to where they end is all good; `steps` shrinks to what the window holds. The minor axis
    // moves as often as keeps the walk's decision value within [2 minor - 2 major, 2 minor), where
    // every step leaves it.
    bool Stretch(LineWalk& walk, PFCell& cell, int32_t& steps)
    {
        const int32_t bit = cell.x - m_anchor.x + kWindowHalf, dy = cell.y - m_anchor.y;
        const int32_t roomX = walk.sx > 0 ? 63 - bit : bit;
        const int32_t roomY = walk.sy > 0 ? kWindowHalf - dy : kWindowHalf + dy;
        steps = std::min({steps, roomX, roomY});
        if (steps < kShortestStretch)
            return false;
        // Within 32 bits: a walk is shorter than the grid's side, under 2^16 cells.
        const uint32_t twiceMajor = 2 * uint32_t(walk.major);
        const auto moves = int32_t(uint32_t(walk.d + 2 * (steps - 1) * walk.minor + int32_t(twiceMajor)) / twiceMajor);
        const int32_t alongY = walk.xMajor ? moves : steps;
        // The box's columns past the walk's own column when it moves along x first, else from it.
        const int32_t first = walk.xMajor ? 1 : 0;
        const int32_t width = walk.xMajor ? steps : moves + 1;
        const int32_t low = walk.sx > 0 ? bit + first : bit - first - width + 1;
        const uint64_t columns = (width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1) << low;
        for (int32_t row = walk.xMajor ? 0 : 1; row <= alongY; ++row)
            if ((WindowRow(dy + walk.sy * row) & columns) != columns)
                return false;
        walk.Advance(cell, steps, moves);
        return true;
    }
    uint64_t WindowRow(int32_t dy)
    {
        const uint64_t known = uint64_t(1) << (dy + kWindowHalf);
        if (!(m_windowKnown & known)) {
            m_window[dy + kWindowHalf] = m_test.GoodBits(m_anchor.x - kWindowHalf, m_anchor.y + dy, 64, m_cost);
            m_windowKnown |= known;
        }
        return m_window[dy + kWindowHalf];
    }

    // Stretches of a walk taken at once: longer ones fail more often on a blocked cell in their box.
    static constexpr int32_t kStretch = 12;
    static constexpr int32_t kShortestStretch = 4;
    static constexpr int32_t kOpenGround = 8;
    // The window: rows of 64 cells from kWindowHalf cells left of the anchor, kWindowHalf rows either side.
    static constexpr int32_t kWindowHalf = 31;

    const GridCellTest& m_test;
    PFCell m_anchor{INT32_MIN, INT32_MIN};
    bool m_passable = false;
    int32_t m_cost = 0;
    uint64_t m_around = 0; // Good cells within kReach steps of the anchor
    uint64_t m_window[2 * kWindowHalf + 1];
    uint64_t m_windowKnown = 0; // bit kWindowHalf + dy once row dy is read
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
    return Trace(GridCellTest(settings), from, to);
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

// m / (2 s), unsigned, without a division: the quotient sits on the look-ahead's chain of
// dependent steps, where a division stalls it. Most traces of a winding route stop one to three
// steps away; their quotients are picked from shifts and a multiply, the others looked up.
uint32_t HalfQuotient(uint32_t m, uint32_t s)
{
    if (s <= 3) {
        const uint32_t bySix = uint32_t((uint64_t(m) * ((uint64_t(1) << 40) / 6 + 1)) >> 40); // exact for 32 bits
        const uint32_t byTwoOrFour = s == 1 ? m >> 1 : m >> 2;
        return s == 3 ? bySix : byTwoOrFour;
    }
    // Exact while m * 2s < 2^40.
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

// The route's cells past the look-ahead's lower bound, which the smoothing never rewrites, as its
// candidates read them: each of those reads waits on the one before, so a route whose coordinates
// fit in 16 bits is read from a copy of half the bytes.
class RouteReads {
public:
    explicit RouteReads(const std::vector<PFCell>& cells) : m_cells(cells)
    {
        for (const PFCell& cell : cells)
            if (uint32_t(cell.x) > 0xffffu || uint32_t(cell.y) > 0xffffu)
                return;
        m_packed.reserve(cells.size());
        for (const PFCell& cell : cells)
            m_packed.push_back(uint32_t(cell.x) | uint32_t(cell.y) << 16);
    }
    PFCell operator[](int32_t i) const
    {
        if (m_packed.empty())
            return m_cells[size_t(i)];
        const uint32_t packed = m_packed[size_t(i)];
        return PFCell{int32_t(packed & 0xffffu), int32_t(packed >> 16)};
    }

private:
    const std::vector<PFCell>& m_cells;
    std::vector<uint32_t> m_packed;
};

void SmoothInPlace(const PathfindSettings& settings, const GridCellTest& test, std::vector<PFCell>& cells)
{
    const int32_t n = int32_t(cells.size());
    if (n == 0)
        return;
    AnchorTracer tracer(test);
    const RouteReads ahead(cells);
    int32_t w = 0;
    int32_t l = 1;
    PFCell cur = cells[0];
    int32_t r = AStarPathfinder::SkipSameCostRun(settings, cells, 0);
    int32_t c = r + 1;
    // What the look-ahead aims at is the run's end, or where the last trace from cur stopped; only
    // its distance from cur counts: -1 for the run's end, else the stop's distance.
    int32_t stopped = -1;
    auto aimDistance = [&] { return stopped < 0 ? Chebyshev(cur, cells[size_t(r)]) : stopped; };
    for (;;) {
        if (cells[size_t(w)] == cells[size_t(r)]) {
            if (r == n - 1) {
                cells.resize(size_t(w) + 1);
                return;
            }
            r = AStarPathfinder::SkipSameCostRun(settings, cells, r);
            stopped = -1;
            c = r + 1;
        }
        // Traces that stop change only the look-ahead's aim, so they repeat here with w, l, r and
        // cur held, while the run's end still differs from the last kept cell.
        const bool runGoesOn = !(cells[size_t(w)] == cells[size_t(r)]);
        int32_t s = std::max(aimDistance(), 1);
        bool through = false;
        for (;;) {
            const int32_t m = Chebyshev(cur, ahead[c - 1]);
            c = c - 1 - int32_t(HalfQuotient(uint32_t(m), uint32_t(s)));
            if (c <= l)
                break;
            const int32_t stop = tracer.StopDistance(cur, ahead[c]);
            through = stop < 0;
            if (through)
                break;
            stopped = stop;
            if (!runGoesOn)
                break;
            s = std::max(stopped, 1);
        }
        if (through) {
            if (!(cur == cells[size_t(w)]))
                cells[size_t(++w)] = cur;
            l = c;
            AStarPathfinder::SubdivideStep(cells, uint32_t(s), cur, w, l);
            stopped = -1;
            c = r + 1;
        } else if (c <= l) {
            const int32_t a = Chebyshev(cells[size_t(w)], cur);
            const int32_t b = aimDistance();
            AStarPathfinder::SubdivideStep(cells, uint32_t(a + b), cur, w, l);
            stopped = -1;
            c = r + 1;
        }
    }
}

// Every leg, walked from its goal end, must still cross only passable cells of the first cell's cost.
bool LegsHold(const GridCellTest& test, const std::vector<PFCell>& cells)
{
    for (size_t i = 0; i + 1 < cells.size(); ++i)
        if (!Trace(test, cells[i], cells[i + 1]).through)
            return false;
    return true;
}

// Whether the straight leg between two points enters no impassable cell but those holding its ends,
// and passes no corner between two impassable cells.
bool LegIsClear(const GridCellTest& test, const KSL::Point& a, const KSL::Point& b)
{
    const PFCell from = PFPointToCell(a), to = PFPointToCell(b);
    return ForEachLegCell(
        a, b, [&](const PFCell& c) { return c == from || c == to || test.Passable(c.x, c.y); },
        [&](const PFCell& one, const PFCell& other) {
            return test.Passable(one.x, one.y) || test.Passable(other.x, other.y);
        });
}

// The integer walk that kept a leg differs with the direction of the walk, and a unit walks the
// straight line between the cell centres: a leg whose line clips a blocked cell is split at cells
// of its walk, each piece as long as its straight line stays clear. Neighbouring cells of the walk
// always are: the trace that kept the leg stops at a closed corner.
void ClearLegs(const GridCellTest& test, std::vector<PFCell>& cells)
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
    return LegIsClear(GridCellTest(settings), a, b);
}

bool GridLegIsClear(const GridCellTest& test, const KSL::Point& a, const KSL::Point& b)
{
    return LegIsClear(test, a, b);
}

void SmoothGridPath(const PathfindSettings& settings, std::vector<PFCell>& cells)
{
    SmoothGridPath(settings, GridCellTest(settings), cells);
}

void SmoothGridPath(const PathfindSettings& settings, const GridCellTest& test, std::vector<PFCell>& cells)
{
    // The look-ahead keeps anchors part-way along traced lines, and a line walk to such an anchor
    // is not always the prefix of the traced walk: a kept leg can then clip an impassable corner.
    // Such a route keeps its staircase, which is always walkable.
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
