/*
 * Checks how navigation polygons are split, subtracted, classified and intersected, using small
 * shapes whose results can be worked out by hand. Inputs are mostly axis-aligned squares from the
 * fixture, with ramps where height matters. Results come back through output polygons, lists or
 * points and are judged by their corners, area in the xy plane, bounding boxes and ids. Where
 * `out` is reused between calls, the tests often clear it first, so that a count covers one call
 * only.
 */
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "NavMeshFixture.h"

using namespace KGE;
using namespace KGE::NavGeom;

using NavSplitTest = NavMeshTest;

namespace {

// The normal points along +x, so the front of the plane is the side with larger x. Only nx and d
// are set; the other components keep their defaults.
NavPlane PlaneX(float x)
{
    NavPlane plane;
    plane.nx = 1;
    plane.d = x;
    return plane;
}

} // namespace

TEST_F(NavSplitTest, SplitByPlaneSharesCrossingPoints)
{
    NavPolygon square = Square(0, 0, 10, 10, 0, 5);
    NavPolygon front, back;
    SplitByPlane(square, PlaneX(5), front, back);
    EXPECT_EQ(Corners(front), (std::vector<KSL::VecF>{{5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {5, 10, 0}}));
    EXPECT_EQ(Corners(back), (std::vector<KSL::VecF>{{0, 0, 0}, {5, 0, 0}, {5, 10, 0}, {0, 10, 0}}));
    // Ring entries are compared here, not coordinates: both halves must refer to the same two
    // crossing points, (5, 0) and (5, 10), so that they still join along the cut.
    EXPECT_EQ(front.ring[0], back.ring[1]);
    EXPECT_EQ(front.ring[3], back.ring[2]);
    EXPECT_EQ(front.id, 5);
    EXPECT_EQ(back.id, 5);
}

TEST_F(NavSplitTest, SplitByPlaneBandKeepsOnPlaneCornersInFront)
{
    // x = 10.5: the corners at x = 10 lie in the band, so the front gets only two and collapses.
    NavPolygon square = Square(0, 0, 10, 10);
    NavPolygon front, back;
    SplitByPlane(square, PlaneX(10.5f), front, back);
    EXPECT_TRUE(front.ring.empty());
    // Corners in the band count for both sides, so the back still gets all four and equals the
    // input.
    EXPECT_EQ(Corners(back), Corners(square));
}

TEST_F(NavSplitTest, OverlapCases)
{
    NavPolygon big = Square(0, 0, 100, 100);
    NavPolygon same = Square(0, 0, 100, 100);
    NavPolygon inner = Square(20, 20, 80, 80);
    NavPolygon nearEdge = Square(2, 30, 50, 60);
    NavPolygon apart = Square(200, 0, 300, 100);
    NavPolygon across = Square(50, 50, 150, 150);
    // The order of arguments matters: 3 means the first polygon lies within the second, equal
    // shapes included, and 2 means the second lies well inside the first.
    EXPECT_EQ(ClassifyOverlap(big, same), 3);
    EXPECT_EQ(ClassifyOverlap(big, inner), 2);
    EXPECT_EQ(ClassifyOverlap(inner, big), 3);
    // This square is inside the big one, but its left edge is only 2 units from the border, so it
    // counts as a partial overlap, unlike the inner square with its 20-unit margin.
    EXPECT_EQ(ClassifyOverlap(big, nearEdge), 1);
    EXPECT_EQ(ClassifyOverlap(big, apart), 0);
    EXPECT_EQ(ClassifyOverlap(big, across), 1);
}

TEST_F(NavSplitTest, SubtractConvex2DCases)
{
    NavPolygon square = Square(0, 0, 100, 100, 0, 7);
    NavPolygon cover = Square(-10, -10, 110, 110);
    NavPolygon apart = Square(200, 0, 300, 100);
    NavPolygon rightHalf = Square(50, -10, 110, 110);
    NavPolygonList out;
    SubtractConvex2D(square, cover, out);
    EXPECT_TRUE(out.empty());
    SubtractConvex2D(square, apart, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ring, square.ring);
    out.clear();
    SubtractConvex2D(square, rightHalf, out);
    ASSERT_EQ(out.size(), 1u);
    // The cutter overhangs the square in y and on the right, so only its edge at x = 50 cuts,
    // leaving 50 x 100.
    EXPECT_DOUBLE_EQ(Area2D(out[0]), 5000);
    EXPECT_EQ(out[0].id, 7);
}

TEST_F(NavSplitTest, SubtractCoplanarWorksInATiltedPlane)
{
    g_NavGroundPolygon = Square(0, 0, 1000, 1000, 0, 0);
    // A ramp rising 1 in 2 along x, and a cutter in the same plane over its middle.
    auto onRamp = [](float x, float y) { return KSL::VecF{x, y, x * 0.5f}; };
    NavPolygon ramp = Poly({onRamp(100, 100), onRamp(300, 100), onRamp(300, 300), onRamp(100, 300)}, -1);
    NavPolygon hole = Poly({onRamp(150, 50), onRamp(250, 50), onRamp(250, 350), onRamp(150, 350)}, -2);
    NavPolygonList out;
    SubtractCoplanar(ramp, hole, out);
    // The cutter overhangs the ramp in y and covers x from 150 to 250, which leaves two separate
    // strips, x 100 to 150 and x 250 to 300.
    ASSERT_EQ(out.size(), 2u);
    double area = 0;
    for (NavPolygon& piece : out) {
        EXPECT_EQ(piece.id, -1);
        area += Area2D(piece);
        for (size_t i = 0; i < piece.ring.size(); ++i)
            EXPECT_NEAR(piece.Corner(i).z, piece.Corner(i).x * 0.5, 1.5);
    }
    // Area2D ignores the slope, so the expected 20000 uses lengths in the xy plane.
    EXPECT_NEAR(area, 200.0 * 200 - 100.0 * 200, 50);

    // Not coplanar: the polygon comes back unchanged.
    NavPolygon flat = Square(150, 50, 250, 350, 0, -2);
    out.clear();
    SubtractCoplanar(ramp, flat, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ring, ramp.ring);
}

TEST_F(NavSplitTest, CutByBox)
{
    NavBox box{100, 0, 0, 200, 100, 0};
    NavPolygonList list{Square(50, 20, 150, 80)};
    NavPolygonList out;
    // Only the box side at x = 100 crosses the square, giving parts from 50 to 100 and from 100 to
    // 150; with true, just the inside part is expected.
    CutByBox(list, box, true, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].GetBox().minX, 100);
    CutByBox(list, box, false, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].GetBox().minX, 100); // the inside part first
    EXPECT_EQ(out[1].GetBox().maxX, 100);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(NavSplitTest, CutByBoxWithMargin)
{
    NavBox box{100, 100, 0, 200, 200, 0};
    NavPolygon far = Square(500, 500, 600, 600);
    // A neighbour link is set so that the check below can show that even an uncut polygon comes
    // out without its links.
    far.neighbourEdge[3] = 1;
    NavPolygonList out;
    CutByBoxWithMargin(out, far, box);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ring, far.ring);
    EXPECT_TRUE(out[0].neighbourEdge.empty());
    // Straddling only the line 20 units left of the box.
    NavPolygon straddle = Square(60, 120, 90, 180);
    out.clear();
    CutByBoxWithMargin(out, straddle, box);
    ASSERT_EQ(out.size(), 2u);
    // The cut is at 100 - 20 = 80, and the part nearer the box comes first.
    EXPECT_EQ(out[0].GetBox().minX, 80);
    EXPECT_EQ(out[1].GetBox().maxX, 80);
}

TEST_F(NavSplitTest, CollectInBoxCountsTouching)
{
    NavPolygonList list{Square(0, 0, 10, 10), Square(20, 0, 30, 10), Square(50, 0, 60, 10)};
    NavPolygonList out;
    // The box spans x 10 to 20, so it only shares an edge with each of the first two squares; the
    // third starts at 50 and is left out.
    CollectInBox({10, 0, 0, 20, 10, 0}, list, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST_F(NavSplitTest, IntersectPolygons)
{
    NavPolygon ground = Square(0, 0, 100, 100, 0, 0);
    // A ramp rising along x through height 0 at x = 50.
    NavPolygon ramp = Poly({{20, 20, -30}, {80, 20, 30}, {80, 80, 30}, {20, 80, -30}}, -1);
    KSL::VecF p, q;
    ASSERT_TRUE(IntersectPolygons(ground, ramp, p, q));
    EXPECT_NEAR(p.x, 50, 0.01);
    EXPECT_NEAR(q.x, 50, 0.01);
    // The crossing runs from y = 20 to y = 80; taking the absolute value leaves the order of p and
    // q open.
    EXPECT_NEAR(std::abs(p.y - q.y), 60, 0.01);
    NavPolygon coplanar = Square(10, 10, 60, 60, 0, 0);
    // Overlapping polygons in one plane have no single crossing line, so the result is false.
    EXPECT_FALSE(IntersectPolygons(ground, coplanar, p, q));
}
