// The grid path's stepping, states and route access, the smoothing's kept corners, the cell
// conversions and the straight-line pathfinder's distance band.
#include "GridFixture.h"

#include "KGE/pf/grid/pfGridPath.h"
#include "KGE/pf/grid/pfGridSmoothing.h"
#include "KGE/pf/grid/pfStraightLinePF.h"
#include "support/ExtremeInts.h"

#include <gmpxx.h>

namespace {

using KSL::Point;
using pftest::Grid;

// Checks the path code in two ways: by small cases worked out by hand, and by generated cases
// compared with models in unbounded GMP integers. A route goes in goal first; GetNextPoint then
// hands out a position and a time per call until it reports finished or failed. StepModel carries
// its position from call to call, so it has to advance in lockstep with the path it is compared
// with. The models restate the formulas of the tested code, rounding included, so a rule changed
// on one side must change on the other. The smoothing tests also depend on order: the cost table
// is rebuilt after a class cost changes.
TEST(PathCells, CentresAndCellsKeepTheMarkers)
{
    EXPECT_EQ(KGE::PFCellCenter(KGE::PFCell{0, 0}), Point(25, 25));
    EXPECT_TRUE(KGE::IsNoPoint(KGE::PFCellCenter(KGE::kNoCell)));
    EXPECT_EQ(KGE::PFPointToCell(Point(99, 149, 7)), (KGE::PFCell{1, 2}));
    EXPECT_EQ(KGE::PFPointToCell(KGE::kNoPoint), KGE::kNoCell);
    EXPECT_EQ(KGE::PFPointToCell(Point(INT32_MIN, 100, 0)).y, 2);
}

// A path over a route given back to front, made by a pathfinder with no terrain.
std::unique_ptr<KGE::CPath> Route(std::vector<Point> backToFront, bool partial = false)
{
    // The front point is both the goal and the first entry of the route. Its copy is made before
    // make_unique runs, while std::move only passes a reference, so the order in which the
    // arguments are evaluated does not matter.
    return std::make_unique<KGE::CPath>(nullptr, 100, 1000, 0, 0, 0, 0, std::vector<Point>{backToFront.front()},
                                        std::move(backToFront), partial);
}

TEST(GridPath, StepsOneLengthOrOntoAPointWithinOneAndAHalf)
{
    Point next;
    int32_t time = -1;
    EXPECT_EQ(Route({Point(10, 10)})->GetNextPoint(next, time), KGE::pfFinished);

    // 150 is exactly one and a half steps of 100, so a single call lands on the goal and charges
    // 150 * 1000 / 100 = 1500.
    auto exact = Route({Point(150, 0), Point(0, 0)});
    EXPECT_EQ(exact->GetState(), KGE::pfNotStarted);
    EXPECT_EQ(exact->GetPoint(0), Point(0, 0));
    ASSERT_EQ(exact->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_EQ(next, Point(150, 0));
    EXPECT_EQ(time, 1500);
    EXPECT_EQ(exact->GetNextPoint(next, time), KGE::pfFinished);

    // One unit past the limit of 150, so the mover takes a plain step of 100 instead of landing.
    auto longer = Route({Point(151, 0, 300), Point(0, 0, 0)});
    ASSERT_EQ(longer->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_EQ(next, Point(100, 0)); // the grid path hands out points without height
    EXPECT_EQ(time, 1000);
    EXPECT_EQ(longer->GetPoint(0), Point(151, 0, 300));
    std::vector<Point> points{Point(1, 1)};
    bool partial = true;
    longer->GetPoints(points, partial); // started: nothing changes
    EXPECT_EQ(points.size(), 1u);
    // Ignored once the walk has begun, so the partial flag passed here must not show up.
    longer->SetPoints({Point(5, 5)}, true);
    EXPECT_FALSE(longer->IsPartial());

    // The length is 500, so a step of 100 covers a fifth of each delta: 300 / 5 = 60 and 400 / 5 =
    // 80.
    auto diagonal = Route({Point(300, 400), Point(0, 0)});
    ASSERT_EQ(diagonal->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_EQ(next, Point(60, 80));
}

TEST(GridPath, APartialRouteWithoutAPathfinderFailsAtItsEnd)
{
    // The end is only 50 away, so the first call reaches it. The second would need a new route,
    // which a null pathfinder cannot give, and the failure then stays.
    auto path = Route({Point(50, 0), Point(0, 0)}, true);
    Point next;
    int32_t time = 0;
    ASSERT_EQ(path->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_TRUE(path->NeedsRecompute());
    EXPECT_EQ(path->GetNextPoint(next, time), KGE::pfFailed);
    EXPECT_EQ(path->GetNextPoint(next, time), KGE::pfFailed);
    EXPECT_EQ(path->GetState(), KGE::pfFailed);
}

TEST(GridPath, SegmentsAgainstBoxes)
{
    const KSL::Box box(Point(100, 100), Point(200, 200));
    EXPECT_TRUE(KGE::SegmentIntersectsBox(Point(0, 150), Point(300, 150), box));
    // Rejected by the bounding rectangles alone: the segment ends at x = 90, short of the box's
    // 100.
    EXPECT_FALSE(KGE::SegmentIntersectsBox(Point(0, 0), Point(90, 300), box));
    // The rectangles overlap here, so the corner signs decide. L is 250 * (x + y - 250), which
    // gives -62500, -37500, -12500 and -37500: all four corners lie on one side.
    EXPECT_FALSE(KGE::SegmentIntersectsBox(Point(0, 250), Point(250, 0), KSL::Box(Point(0, 0), Point(100, 100))));
    EXPECT_FALSE(KGE::SegmentIntersectsBox(Point(0, 200), Point(300, 200), box)); // along an edge
}

// The Part's formula in unbounded integers: the bounding rectangle overlaps the box strictly, and
// L(c) = (c.y - q.y)(q.x - p.x) + (c.x - q.x)(p.y - q.y) does not keep one sign over the four corners.
bool SegmentMeetsBoxModel(const Point& p, const Point& q, const KSL::Box& box)
{
    if (!(std::min(p.x, q.x) < box.max.x && std::min(p.y, q.y) < box.max.y && box.min.x < std::max(p.x, q.x) &&
          box.min.y < std::max(p.y, q.y)))
        return false;
    // The operands are widened before subtracting, as a difference of two int32 values can
    // overflow. The explicit return type forces evaluation; with a deduced one, GMP would return
    // an expression that refers to dead temporaries.
    const auto L = [&](int32_t x, int32_t y) -> mpz_class {
        return (mpz_class(y) - q.y) * (mpz_class(q.x) - p.x) + (mpz_class(x) - q.x) * (mpz_class(p.y) - q.y);
    };
    const mpz_class c1 = L(box.min.x, box.min.y), c2 = L(box.max.x, box.min.y), c3 = L(box.max.x, box.max.y),
                    c4 = L(box.min.x, box.max.y);
    // c1 is the reference sign and a zero product counts as no change. A line through the first
    // corner therefore answers false, as does a segment whose ends coincide, where L is zero
    // throughout.
    return !(c1 * c2 >= 0 && c1 * c3 >= 0 && c1 * c4 >= 0);
}

Point AnyPoint(testsupport::ExtremeInts& ints, bool height = false)
{
    return Point(ints.Any(), ints.Any(), height && ints.Below(2) == 0 ? ints.Any() : Point::NoHeight);
}

TEST(GridPath, SegmentsMeetBoxesAsTheExactModelOverTheWholeRange)
{
    testsupport::ExtremeInts ints(12102);
    // Crossing the box from one end of the range to the other; its products overflowed 64 bits.
    EXPECT_TRUE(KGE::SegmentIntersectsBox(Point(INT32_MIN, 0), Point(INT32_MAX, 1),
                                          KSL::Box(Point(-10, -10), Point(10, 10))));
    // Near the origin this line runs at about y = x - 20, so at x = 10 it is still at -10, below
    // the box's lower bound of 10.
    EXPECT_FALSE(KGE::SegmentIntersectsBox(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX - 40),
                                           KSL::Box(Point(-10, 10), Point(10, 20))));
    for (int i = 0; i < testsupport::Cases(100000); ++i) {
        const Point p = AnyPoint(ints), q = ints.Below(10) == 0 ? p : AnyPoint(ints), c = AnyPoint(ints);
        // Added in 64 bits and capped, so a corner near INT32_MAX does not wrap.
        const auto near = [&](int32_t v) { return int32_t(std::min<int64_t>(INT32_MAX, int64_t(v) + int64_t(ints.Below(100)))); };
        const KSL::Box box(c, ints.Below(3) == 0 ? Point(near(c.x), near(c.y)) : AnyPoint(ints));
        const bool expected = SegmentMeetsBoxModel(p, q, box);
        ASSERT_EQ(KGE::SegmentIntersectsBox(p, q, box), expected)
            << "SegmentIntersectsBox (" << p.x << ", " << p.y << ")-(" << q.x << ", " << q.y << ") box (" << box.min.x
            << ", " << box.min.y << ")-(" << box.max.x << ", " << box.max.y << ")";
    }
}

// The Part's step in unbounded integers: delta = target - current, len its 2D length by the
// foundation's 64-bit root; farther than one and a half step lengths the mover goes step x delta /
// len, else onto the target; the time is moved x step time / step length, held to 32 bits.
struct StepModel {
    Point current, target;
    int64_t step, stepTime, moved = 0;

    // Quarters n until it fits 32 bits, takes the floor root and shifts it back, so long lengths
    // lose low bits. For 25000000000, two quarterings leave 1562500000, whose root 39528 becomes
    // 158112, while the true root is about 158113.9.
    static int64_t Root(mpz_class n)
    {
        int k = 0;
        for (; n >= mpz_class(1) << 32; n >>= 2)
            ++k;
        return int64_t(mpz_class(sqrt(n)).get_ui()) << k;
    }
    void Step()
    {
        const mpz_class dx = mpz_class(target.x) - current.x, dy = mpz_class(target.y) - current.y;
        const int64_t len = Root(dx * dx + dy * dy);
        if (len > step + step / 2) {
            // Division truncates toward zero. As len exceeds one and a half steps, each part is
            // under two thirds of its delta, so the new position stays between current and target
            // and fits int32.
            const mpz_class mx = step * dx / len, my = step * dy / len;
            current.x = int32_t(mpz_class(current.x + mx).get_si());
            current.y = int32_t(mpz_class(current.y + my).get_si());
            if (target.HasHeight() && current.HasHeight())
                current.z = int32_t(mpz_class(current.z + step * (mpz_class(target.z) - current.z) / len).get_si());
            // Measured from the truncated move, not taken as step. Toward (200, 100) with step
            // 100, len is 223, the move is (89, 44) and moved is 99, so a step time of 1000 yields
            // 990.
            moved = Root(mx * mx + my * my);
        } else {
            current = target;
            moved = len;
        }
    }
    int32_t Time() const
    {
        // Multiplied before dividing to keep precision; the product can pass 64 bits. A negative
        // step time is what makes the lower bound necessary.
        const mpz_class t = mpz_class(moved) * stepTime / step;
        return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : int32_t(t.get_si());
    }
};

TEST(GridPath, StepsAsTheExactModelOverTheWholeRange)
{
    testsupport::ExtremeInts ints(1210);
    for (int i = 0; i < testsupport::Cases(100000); ++i) {
        const Point start = AnyPoint(ints, true), end = ints.Below(10) == 0 ? start : AnyPoint(ints, true);
        int32_t step = ints.Below(2) == 0 ? 1 + int32_t(ints.Below(400)) : ints.NonNegative();
        // The model divides by the step length, so zero is replaced.
        step = step == 0 ? 1 : step;
        const int32_t stepTime = ints.Any();
        KGE::CPath path(nullptr, step, stepTime, 0, 0, 0, 0, {end}, {end, start}, false);
        StepModel model{start, end, step, stepTime};
        for (int call = 0; call < 3; ++call) {
            const auto where = ::testing::Message() << "GetNextPoint " << call << " from (" << start.x << ", " << start.y
                                                    << ", " << start.z << ") to (" << end.x << ", " << end.y << ", "
                                                    << end.z << ") step " << step << " time " << stepTime;
            Point next;
            int32_t time = 0;
            const int32_t state = path.GetNextPoint(next, time);
            // Tested before the model steps: a mover already on the target must report finished,
            // even on the first call.
            if (model.current == model.target) {
                ASSERT_EQ(state, KGE::pfFinished) << where;
                break;
            }
            model.Step();
            ASSERT_EQ(state, KGE::pfInProgress) << where;
            ASSERT_EQ(next, Point(model.current.x, model.current.y)) << where;
            ASSERT_EQ(time, model.Time()) << where;
            ASSERT_EQ(path.GetDestination(), model.target) << where;
        }
    }
}

TEST(Smoothing, StaircasesStraightenAndRoadEdgesStay)
{
    Grid grid({"", "", "", "", "", "", "", "", "", "", "", "", "...RRRRRRRRR"});
    KGE::UpdateCostTable(grid.settings, 0, &grid.terrain);
    std::vector<KGE::PFCell> one{{4, 4}};
    KGE::SmoothGridPath(grid.settings, one);
    EXPECT_EQ(one.size(), 1u);

    std::vector<KGE::PFCell> stairs;
    for (int32_t i = 0; i < 6; ++i) {
        stairs.push_back({i, i});
        stairs.push_back({i + 1, i});
    }
    KGE::SmoothGridPath(grid.settings, stairs);
    EXPECT_EQ(stairs, (std::vector<KGE::PFCell>{{0, 0}, {6, 5}}));

    // Road cells cost more than open land here: the cell where the cost changes is kept.
    grid.settings.classes[0].road0 = 3;
    // Costs are read from the table, so the new road cost has no effect until it is rebuilt.
    KGE::UpdateCostTable(grid.settings, 0, &grid.terrain);
    std::vector<KGE::PFCell> road;
    for (int32_t x = 0; x < 10; ++x)
        road.push_back({x, 12});
    KGE::SmoothGridPath(grid.settings, road);
    EXPECT_NE(std::find(road.begin(), road.end(), KGE::PFCell{3, 12}), road.end());
    EXPECT_EQ(road.front(), (KGE::PFCell{0, 12}));
    EXPECT_EQ(road.back(), (KGE::PFCell{9, 12}));

    grid.Block(5, 5);
    EXPECT_TRUE(KGE::TraceGridLine(grid.settings, {0, 5}, {5, 5}).through); // only the end is blocked
    const KGE::LineTrace stopped = KGE::TraceGridLine(grid.settings, {0, 5}, {8, 5});
    EXPECT_FALSE(stopped.through);
    // The stop is the blocking cell itself, not the last free one before it.
    EXPECT_EQ(stopped.stop, (KGE::PFCell{5, 5}));
    EXPECT_EQ(KGE::StepAlongLine({0, 0}, {6, 3}, 2), (KGE::PFCell{2, 1}));
}

TEST(StraightLine, WalksStraightAndStopsInsideTheBand)
{
    Grid grid({"", "", "###"});
    KGE::StraightLinePF pf(nullptr, &grid.terrain);
    EXPECT_FALSE(pf.FindPathTo(Point(-5, 0), Point(100, 100), 100, 1000, 0, 0, 0, 0));
    const Point outside[] = {Point(99999, 0), Point(-1, 4)};
    EXPECT_FALSE(pf.FindPath(Point(5, 5), outside, outside + 2, 100, 1000, 0, 0, 0, 0));

    // Through the blocked row, within the band 100..300 of the destination.
    std::unique_ptr<KGE::IPath> path(pf.FindPathTo(Point(25, 25), Point(25, 1025), 100, 1000, 0, 0, 300, 100));
    ASSERT_TRUE(path);
    Point next;
    int32_t time = 0;
    int32_t state;
    int steps = 0;
    while ((state = path->GetNextPoint(next, time)) == KGE::pfInProgress)
        ++steps;
    EXPECT_EQ(state, KGE::pfFinished);
    // Seven steps would end at y = 725, exactly 300 away; the walk goes on for one more.
    EXPECT_EQ(steps, 8); // at 825 units the mover is 200 from the destination
    EXPECT_EQ(next, Point(25, 825, next.z));
    EXPECT_EQ(path->GetMaxDistance(), 0);
}

} // namespace
