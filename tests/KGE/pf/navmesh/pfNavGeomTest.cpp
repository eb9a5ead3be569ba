#include <algorithm>
#include <cmath>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "NavMeshFixture.h"

using namespace KGE;
using namespace KGE::NavGeom;

using NavGeomTest = NavMeshTest;

TEST_F(NavGeomTest, OrientationDeadBandHoldsAtRealmCoordinates)
{
    // Cross products of 0.00005 fall in the dead band.
    EXPECT_EQ(Orient2D({0, 0, 0}, {1, 0, 0}, {0.5f, 0.00005f, 0}), 0);
    EXPECT_FALSE(IsLeftOf({0.5f, -0.00005f, 0}, {0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(Orient2D({0, 0, 0}, {1, 0, 0}, {0.5f, 0.001f, 0}), 1);
    // Far from the origin float products would drown a one-unit offset; double ones do not.
    KSL::VecF a{150000, 150000, 0}, b{150400, 150400, 0}, left{150000, 150001, 0};
    EXPECT_EQ(Orient2D(a, b, left), 1);
    EXPECT_EQ(Orient2D(b, a, left), -1);
    EXPECT_TRUE(IsLeftOf(left, b, a));
}

TEST_F(NavGeomTest, SegmentTests)
{
    KSL::VecF p;
    EXPECT_TRUE(SegmentsMeet({0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}, p));
    EXPECT_EQ(p, (KSL::VecF{5, 0, 0}));
    EXPECT_FALSE(SegmentsMeet({0, 0, 0}, {10, 0, 0}, {15, -5, 0}, {15, 5, 0}, p));
    EXPECT_FALSE(IntersectLines2D({0, 0, 0}, {10, 0, 0}, {0, 5, 0}, {10, 5, 0}, p));
    // The line tests measure half the distance: an end 5 units off the other line counts as on it
    // (2.5 < 3), so it does not intersect but touches; 7 units off it is clear.
    EXPECT_FALSE(SegmentsIntersect({0, 0, 0}, {10, 0, 0}, {5, -5, 0}, {5, 5, 0}));
    EXPECT_TRUE(SegmentsTouch({0, 0, 0}, {10, 0, 0}, {5, 5, 0}, {5, 10, 0}));
    EXPECT_TRUE(SegmentsIntersect({0, 0, 0}, {20, 0, 0}, {10, -10, 0}, {10, 10, 0}));
    EXPECT_FALSE(SegmentsTouch({0, 0, 0}, {10, 0, 0}, {5, 7, 0}, {5, 10, 0}));
    EXPECT_TRUE(PointOnSegment({5, 1, 0}, {0, 0, 0}, {10, 0, 0}, 3));
    EXPECT_FALSE(NearLine({0, 0, 0}, {1, 1, 0}, {0, 0, 0}, 3));
    EXPECT_TRUE(WithinSpan3D({0, 0, 0}, {5, 0, 5}, {10, 0, 10}));
    EXPECT_FALSE(WithinSpan3D({0, 0, 0}, {5, 0, 11}, {10, 0, 10}));
}

TEST_F(NavGeomTest, SegmentsCrossNeedsClearanceFromEndsAndAgreeingHeights)
{
    double ta = 0, tb = 0;
    EXPECT_TRUE(SegmentsCross({0, 0, 0}, {20, 0, 0}, {10, -10, 0}, {10, 10, 0}, ta, tb));
    EXPECT_NEAR(ta, 0.5, 1e-9);
    EXPECT_NEAR(tb, 0.5, 1e-9);
    // The crossing lies 2 units from one segment's end.
    EXPECT_FALSE(SegmentsCross({0, 0, 0}, {20, 0, 0}, {18, -10, 0}, {18, 10, 0}, ta, tb));
    // Heights at the crossing differ by 4.
    EXPECT_FALSE(SegmentsCross({0, 0, 0}, {20, 0, 0}, {10, -10, 4}, {10, 10, 4}, ta, tb));
}

TEST_F(NavGeomTest, WedgeClassification)
{
    KSL::VecF apex{0, 0, 0}, left{-10, 10, 0}, right{10, 10, 0};
    EXPECT_EQ(ClassifyAgainstWedge(apex, left, right, {0, 10, 0}), 0);
    // The rays' order does not matter.
    EXPECT_EQ(ClassifyAgainstWedge(apex, right, left, {0, 10, 0}), 0);
    int beyondLeft = ClassifyAgainstWedge(apex, left, right, {-20, 5, 0});
    int beyondRight = ClassifyAgainstWedge(apex, left, right, {20, 5, 0});
    EXPECT_NE(beyondLeft, 0);
    EXPECT_NE(beyondRight, 0);
    EXPECT_NE(beyondLeft * beyondRight, 1);
}

TEST_F(NavGeomTest, MeasuresOfASquare)
{
    NavPolygon square = Square(0, 0, 10, 10);
    EXPECT_DOUBLE_EQ(Area2D(square), 100);
    EXPECT_TRUE(IsCounterClockwise(square));
    EXPECT_EQ(Centroid(square), (KSL::VecF{5, 5, 0}));
    NavPolygon shuffled = Poly({{10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}});
    EXPECT_EQ(LowestVertex(shuffled), 2);
    EXPECT_EQ(LeftmostVertex(shuffled), 1);
    int32_t i = -1, j = -1;
    FarthestVertexPair(Poly({{0, 0, 0}, {10, 0, 0}, {10, 10, 50}}), i, j);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 2);
    NavBox box = square.GetBox();
    EXPECT_EQ(box.minX, 0);
    EXPECT_EQ(box.maxY, 10);
}

TEST_F(NavGeomTest, ConvexityAndContainment)
{
    NavPolygon square = Square(0, 0, 10, 10);
    EXPECT_TRUE(IsConvex(square));
    EXPECT_TRUE(IsConvex(NavPolygon()));
    // A corner a hair inside an edge's line stays within the dead band; a clear dent does not.
    EXPECT_TRUE(IsConvex(Poly({{0, 0, 0}, {5, 0.000005f, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})));
    EXPECT_FALSE(IsConvex(Poly({{0, 0, 0}, {5, 4, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}})));

    struct Case {
        KSL::VecF p;
        bool inside;
    } cases[] = {
        {{5, 5, 0}, true},   {{0, 5, 0}, true},   {{10, 5, 0}, true}, {{15, 5, 0}, false},
        // The first edge (0, 0)-(10, 0) is boundary like the others; its line beyond it is not.
        {{5, 0, 0}, true},   {{0, 0, 0}, true},   {{15, 0, 0}, false}, {{-5, 0, 0}, false},
        {{5, -0.5f, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInConvexPolygon(square, c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST_F(NavGeomTest, RingCleanups)
{
    std::vector<int32_t> ring{5, 5, 7, 7, 5};
    RemoveRepeatedIndices(ring);
    EXPECT_EQ(ring, (std::vector<int32_t>{7, 5}));
    ring = {4, 4, 4};
    RemoveRepeatedIndices(ring);
    EXPECT_EQ(ring, (std::vector<int32_t>{4}));

    // The middle of an edge goes at equal heights and stays when its height differs.
    NavPolygon flat = Poly({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    RemoveCollinearVertices(flat.ring);
    EXPECT_EQ(flat.ring.size(), 4u);
    NavPolygon bent = Poly({{0, 0, 0}, {5, 0, 10}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    RemoveCollinearVertices(bent.ring);
    EXPECT_EQ(bent.ring.size(), 5u);
}

TEST_F(NavGeomTest, PlanesFromNewell)
{
    NavPolygon square = Square(0, 0, 10, 10, 7);
    const NavPlane& plane = GetPlane(square);
    EXPECT_FLOAT_EQ(plane.nz, 1);
    EXPECT_FLOAT_EQ(plane.d, 7);
    EXPECT_EQ(square.centroid, (KSL::VecF{5, 5, 7}));
    EXPECT_EQ(PlaneSide(plane, {0, 0, 7.9f}), 0);
    EXPECT_EQ(PlaneSide(plane, {0, 0, 8.5f}), 1);
    EXPECT_EQ(PlaneSide(plane, {0, 0, 5}), -1);
    EXPECT_TRUE(IsPlanar(square));

    // A ramp rising along x: its normal leans back against the rise.
    NavPolygon ramp = Poly({{0, 0, 0}, {100, 0, 100}, {100, 100, 100}, {0, 100, 0}}, -1);
    const NavPlane& rampPlane = GetPlane(ramp);
    EXPECT_NEAR(rampPlane.nx, -std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(rampPlane.nz, std::sqrt(0.5), 1e-6);

    KSL::VecF r;
    double t = 0;
    EXPECT_TRUE(IntersectSegmentPlane({5, 5, 17}, {5, 5, -3}, r, plane, t));
    EXPECT_NEAR(t, 0.5, 1e-9);
    EXPECT_EQ(r, (KSL::VecF{5, 5, 7}));
    EXPECT_FALSE(IntersectSegmentPlane({0, 0, 7}, {10, 0, 7}, r, plane, t));

    NavLine line;
    NavPlane wall;
    wall.nx = 1;
    wall.d = 5;
    EXPECT_TRUE(IntersectPlanes(line, plane, wall));
    EXPECT_NEAR(line.point.x, 5, 1e-5);
    EXPECT_NEAR(line.point.z, 7, 1e-5);
    EXPECT_FALSE(IntersectPlanes(line, plane, plane));
}

TEST_F(NavGeomTest, Coplanarity)
{
    // Corners apart from the base's, so that no corner welds to another.
    NavPolygon base = Square(0, 0, 100, 100, 0);
    NavPolygon near = Square(10, 10, 90, 90, 0.9f);
    NavPolygon far = Square(20, 20, 80, 80, 1.1f);
    EXPECT_TRUE(AreCoplanar(base, near));
    EXPECT_FALSE(AreCoplanar(base, far));
    NavPolygon reversed(0, std::vector<int32_t>(base.ring.rbegin(), base.ring.rend()));
    EXPECT_FALSE(AreCoplanar(base, reversed));
}

TEST_F(NavGeomTest, AlignPlanesCarriesOnePlaneOntoTheOther)
{
    NavPolygon ground = Square(0, 0, 100, 100, 0, 0);
    NavPolygon tile = Square(0, 0, 100, 100, 500, 3);
    plat::Matrix m = AlignPlanesMatrix(ground, tile);
    EXPECT_EQ(TransformPoint(m, {1, 2, 3}), (KSL::VecF{1, 2, 3}));

    // A raised level square comes down by the difference of heights.
    NavPolygon raised = Square(0, 0, 100, 100, 40, -1);
    m = AlignPlanesMatrix(ground, raised);
    EXPECT_EQ(TransformPoint(m, {10, 10, 40}), (KSL::VecF{10, 10, 0}));

    // A ramp from the ground's edge is turned down onto the ground about their common line.
    NavPolygon ramp = Poly({{100, 0, 0}, {200, 0, 100}, {200, 100, 100}, {100, 100, 0}}, -1);
    m = AlignPlanesMatrix(ground, ramp);
    KSL::VecF top = TransformPoint(m, {200, 50, 100});
    EXPECT_NEAR(top.z, 0, 0.05);
    EXPECT_NEAR(top.x, 100 + 100 * std::sqrt(2.0), 0.05);
    EXPECT_NEAR(top.y, 50, 0.05);
    KSL::VecF hinge = TransformPoint(m, {100, 50, 0});
    EXPECT_NEAR(hinge.x, 100, 0.05);
    EXPECT_NEAR(hinge.z, 0, 0.05);

    // Two pieces of one slope: their centres differ in height, yet neither moves off the slope.
    NavPolygon lower = Poly({{300, 0, 0}, {400, 0, 50}, {400, 100, 50}, {300, 100, 0}}, -1);
    NavPolygon upper = Poly({{400, 0, 50}, {500, 0, 100}, {500, 100, 100}, {400, 100, 50}}, -1);
    m = AlignPlanesMatrix(lower, upper);
    EXPECT_EQ(TransformPoint(m, {450, 50, 75}), (KSL::VecF{450, 50, 75}));
}

TEST_F(NavGeomTest, RingStepsCrossProductsAnglesGroupBoundsAndSets)
{
    EXPECT_EQ(RingNext(3, 4), 0);
    EXPECT_EQ(RingNext(0, 4), 1);
    EXPECT_EQ(RingPrev(0, 4), 3);
    // (b.y - a.y)(c.x - a.x) - (c.y - a.y)(b.x - a.x): b east of a, c north gives -100.
    EXPECT_EQ(Cross2D({0, 0, 0}, {10, 0, 0}, {0, 10, 0}), -100.0);
    EXPECT_EQ(Cross2D({0, 0, 0}, {0, 10, 0}, {10, 0, 0}), 100.0);
    EXPECT_NEAR(AngleBetweenNormals({0, 0, 1}, {1, 0, 0}), M_PI / 2, 1e-9);
    // Normals a rounding step past parallel still give an angle, not NaN.
    EXPECT_EQ(AngleBetweenNormals({0, 0, 1.0000001f}, {0, 0, 1.0000001f}), 0.0);
    std::vector<NavVolume> volumes(2);
    volumes[0].polygons.push_back(Square(0, 0, 10, 10));
    volumes[1].polygons.push_back(Square(20, -5, 30, 5, 7));
    volumes[1].box.MarkNotComputed();
    const NavBox box = BoundsOfGroups(volumes);
    EXPECT_EQ(box.minX, 0);
    EXPECT_EQ(box.minY, -5);
    EXPECT_EQ(box.maxX, 30);
    EXPECT_EQ(box.maxY, 10);
    EXPECT_EQ(box.maxZ, 7);
    EXPECT_TRUE(volumes[1].box.IsComputed()) << "each volume's box is made valid first";
    EXPECT_TRUE(SetContains({1, 5, 9}, 5));
    EXPECT_FALSE(SetContains({1, 5, 9}, 4));
}
