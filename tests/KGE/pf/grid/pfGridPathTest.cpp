// The grid path's stepping, states and route access, the smoothing's kept corners, the cell
// conversions and the straight-line pathfinder's distance band.
#include "GridFixture.h"

#include "KGE/pf/grid/pfGridPath.h"
#include "KGE/pf/grid/pfGridSmoothing.h"
#include "KGE/pf/grid/pfStraightLinePF.h"

namespace {

using KSL::Point;
using pftest::Grid;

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
    return std::make_unique<KGE::CPath>(nullptr, 100, 1000, 0, 0, 0, 0, std::vector<Point>{backToFront.front()},
                                        std::move(backToFront), partial);
}

TEST(GridPath, StepsOneLengthOrOntoAPointWithinOneAndAHalf)
{
    Point next;
    int32_t time = -1;
    EXPECT_EQ(Route({Point(10, 10)})->GetNextPoint(next, time), KGE::pfFinished);

    auto exact = Route({Point(150, 0), Point(0, 0)});
    EXPECT_EQ(exact->GetState(), KGE::pfNotStarted);
    EXPECT_EQ(exact->GetPoint(0), Point(0, 0));
    ASSERT_EQ(exact->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_EQ(next, Point(150, 0));
    EXPECT_EQ(time, 1500);
    EXPECT_EQ(exact->GetNextPoint(next, time), KGE::pfFinished);

    auto longer = Route({Point(151, 0, 300), Point(0, 0, 0)});
    ASSERT_EQ(longer->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_EQ(next, Point(100, 0)); // the grid path hands out points without height
    EXPECT_EQ(time, 1000);
    EXPECT_EQ(longer->GetPoint(0), Point(151, 0, 300));
    std::vector<Point> points{Point(1, 1)};
    bool partial = true;
    longer->GetPoints(points, partial); // started: nothing changes
    EXPECT_EQ(points.size(), 1u);
    longer->SetPoints({Point(5, 5)}, true);
    EXPECT_FALSE(longer->IsPartial());

    auto diagonal = Route({Point(300, 400), Point(0, 0)});
    ASSERT_EQ(diagonal->GetNextPoint(next, time), KGE::pfInProgress);
    EXPECT_EQ(next, Point(60, 80));
}

TEST(GridPath, APartialRouteWithoutAPathfinderFailsAtItsEnd)
{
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
    EXPECT_FALSE(KGE::SegmentIntersectsBox(Point(0, 0), Point(90, 300), box));
    EXPECT_FALSE(KGE::SegmentIntersectsBox(Point(0, 250), Point(250, 0), KSL::Box(Point(0, 0), Point(100, 100))));
    EXPECT_FALSE(KGE::SegmentIntersectsBox(Point(0, 200), Point(300, 200), box)); // along an edge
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
    EXPECT_EQ(steps, 8); // at 825 units the mover is 200 from the destination
    EXPECT_EQ(next, Point(25, 825, next.z));
    EXPECT_EQ(path->GetMaxDistance(), 0);
}

} // namespace
