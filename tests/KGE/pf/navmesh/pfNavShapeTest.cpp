#include <cmath>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfNavShape.h"
#include "NavMeshFixture.h"

using namespace KGE;
using namespace KGE::NavGeom;

using NavShapeTest = NavMeshTest;

TEST_F(NavShapeTest, MergeAdjacentJoinsConvexUnionsOfEqualIds)
{
    NavPolygonList pair{Square(0, 0, 10, 10, 0, 4), Square(10, 0, 20, 10, 0, 4)};
    NavPolygonList out;
    MergeAdjacent(pair, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ring.size(), 4u);
    EXPECT_DOUBLE_EQ(Area2D(out[0]), 200);

    NavPolygonList mixed{Square(0, 0, 10, 10, 0, 4), Square(10, 0, 20, 10, 0, 5)};
    MergeAdjacent(mixed, out);
    EXPECT_EQ(out.size(), 2u);

    // An L of three squares: the L is not convex, so one rectangle and one square remain.
    NavPolygonList ell{Square(0, 0, 10, 10), Square(10, 0, 20, 10), Square(0, 10, 10, 20)};
    MergeAdjacent(ell, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_DOUBLE_EQ(Area2D(out[0]) + Area2D(out[1]), 300);

    // A strip of eight squares becomes one rectangle over several passes.
    NavPolygonList strip;
    for (int i = 0; i < 8; ++i)
        strip.push_back(Square(10.0f * i, 0, 10.0f * (i + 1), 10));
    MergeAdjacent(strip, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ring.size(), 4u);
}

TEST_F(NavShapeTest, ConvexHullReplacesCollinearPointsAndIgnoresHeight)
{
    NavPolygon cloud = Poly({{10, 10, 0}, {5, 0, 0}, {0, 10, 0}, {10, 0, 0}, {0, 0, 0}, {4, 5, 0}});
    NavPolygon hull;
    ConvexHull2D(cloud, hull);
    EXPECT_EQ(Corners(hull), (std::vector<KSL::VecF>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));

    // Heights that vary a lot must not reorder the corners by a 3D angle.
    NavPolygon steep = Poly({{0, 0, 0}, {100, 10, 5000}, {60, 100, 0}, {-40, 90, 3000}, {30, 50, 100}});
    ConvexHull2D(steep, hull);
    ASSERT_EQ(hull.ring.size(), 4u);
    EXPECT_TRUE(IsConvex(hull));
    EXPECT_TRUE(IsCounterClockwise(hull));
}

TEST_F(NavShapeTest, GrowPolygonBevelsCorners)
{
    // Grown by more than the weld distance, so that the new corners stay apart from the old.
    NavPolygon square = Square(0, 0, 100, 100, 0, 9);
    NavPolygon grown;
    GrowPolygon(grown, square, 20);
    ASSERT_EQ(grown.ring.size(), 12u);
    EXPECT_EQ(grown.id, 9);
    EXPECT_EQ(grown.Corner(3), (KSL::VecF{100, -20, 0}));
    EXPECT_NEAR(grown.Corner(4).x, 114.142, 0.001);
    EXPECT_NEAR(grown.Corner(4).y, -14.142, 0.001);
    EXPECT_EQ(grown.Corner(5), (KSL::VecF{120, 0, 0}));
    EXPECT_TRUE(IsConvex(grown));
}

TEST_F(NavShapeTest, HeightsAndTilts)
{
    NavPolygon raised = Square(0, 0, 100, 100, 40, -1);
    NavPolygon projected;
    ProjectToHeight(raised, 500, projected);
    EXPECT_EQ(projected.ring, raised.ring);
    NavPolygon ground = Square(0, 0, 100, 100, 0, 2);
    ProjectToHeight(ground, 500, projected);
    EXPECT_EQ(projected.Corner(0), (KSL::VecF{0, 0, 500}));
    EXPECT_EQ(projected.id, 2);

    NavPolygon reference = Square(-1000, -1000, 1000, 1000, 50, 0);
    NavPolygon tilted;
    TiltToSegment({0, 0, 50}, {100, 0, 50}, reference, tilted);
    EXPECT_EQ(tilted.ring, reference.ring);
    // Uphill and downhill segments both give a plane that holds the segment.
    for (float rise : {50.0f, -50.0f}) {
        KSL::VecF a{-100, 0, 50 - rise}, b{100, 0, 50 + rise};
        TiltToSegment(a, b, reference, tilted);
        const NavPlane& plane = GetPlane(tilted);
        EXPECT_NEAR(PlaneDistance(plane, a), 0, 1.0) << rise;
        EXPECT_NEAR(PlaneDistance(plane, b), 0, 1.0) << rise;
    }
}

TEST_F(NavShapeTest, ReferenceInPlaneOfATiltedPolygon)
{
    g_NavGroundPolygon = Square(0, 0, 1000, 1000, 0, 0);
    NavPolygon ramp = Poly({{100, 100, 0}, {300, 100, 100}, {300, 300, 100}, {100, 300, 0}}, -1);
    NavPolygon reference;
    ReferenceInPlaneOf(ramp, reference);
    ASSERT_EQ(reference.ring.size(), 4u);
    const NavPlane& rampPlane = GetPlane(ramp);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(PlaneDistance(rampPlane, reference.Corner(i)), 0, 1.0);
    EXPECT_TRUE(IsCounterClockwise(reference));

    NavPolygon flat = Square(100, 100, 300, 300, 0, 0);
    ReferenceInPlaneOf(flat, reference);
    EXPECT_EQ(Corners(reference), Corners(g_NavGroundPolygon));
}

TEST_F(NavShapeTest, EdgeWingsLeanAwayWhereverThePolygonLies)
{
    // Far from the world origin the side test must still see which side the polygon is on.
    for (float origin : {0.0f, 50000.0f, -3000.0f}) {
        NavPolygonList list{Square(origin, origin, origin + 100, origin + 100, 0, 3),
                            Square(origin + 100, origin, origin + 200, origin + 100, 0, 3)};
        NavPolygonList wings;
        BuildEdgeWings(list, 140, wings);
        ASSERT_EQ(wings.size(), 6u) << origin; // the shared edge gets none
        for (NavPolygon& wing : wings) {
            EXPECT_EQ(wing.id, 3);
            KSL::VecF outer = wing.Corner(1);
            EXPECT_NEAR(outer.z, -140 * std::sqrt(0.5), 0.01) << origin;
            bool outside =
                outer.x < origin - 1 || outer.x > origin + 201 || outer.y < origin - 1 || outer.y > origin + 101;
            EXPECT_TRUE(outside) << origin << ": " << outer.x << ", " << outer.y;
        }
    }
}
