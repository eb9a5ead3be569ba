// Construction shape geometry: simplification, placing a shape in the world, height ranges,
// finalising and snapping to height cells.
#include "Src/construction/ConstructionShape.h"

#include <gtest/gtest.h>

namespace {

using KSL::Point;
// Checks the in-place geometry steps on small polygons whose results can be worked out by hand.
// Each test builds its own shape or point list, runs one function on it and compares the changed
// data, so no state passes between tests. Points written with two coordinates carry no height, and
// the expected values depend on that marker surviving or being skipped.
constexpr int32_t kNone = Point::NoHeight;

TEST(ConstructionShape, SimplifyKeepsAnAreaForEveryPolygon)
{
    // A pair is shifted by one across its longer axis and its midpoint by one the other way:
    // (0,0,4) and (10,2,6) have midpoint (5,1,5), which becomes (5,0,5).
    struct Case {
        const char* name;
        Polygon in, out;
    } cases[] = {
        {"repeats dropped, closing point too",
         {{0, 0, 1}, {0, 0, 1}, {9, 0}, {9, 9}, {0, 0, 1}},
         {{0, 0, 1}, {9, 0}, {9, 9}}},
        {"flat pair: thickened in y", {{0, 0, 4}, {10, 2, 6}}, {{0, 1, 4}, {10, 3, 6}, {5, 0, 5}}},
        {"steep pair: thickened in x", {{0, 0}, {2, 10, 6}}, {{1, 0}, {3, 10, 6}, {0, 5}}},
        {"equal z differing only by height", {{3, 3, 1}, {3, 3, 2}}, {{4, 3, 1}, {4, 3, 2}, {2, 3, 1}}},
        {"one point: a 2 x 2 triangle", {{5, 5, 7}, {5, 5, 7}}, {{4, 4}, {6, 4}, {6, 6}}},
        {"empty stays empty", {}, {}},
    };
    for (Case& c : cases) {
        SimplifyPolygon(c.in);
        EXPECT_EQ(c.in, c.out) << c.name;
    }
}

TEST(ConstructionShape, TransformScalesTurnsAndMovesEachList)
{
    ConstructionShape shape;
    // Point (100,0,10) doubles to (200,0,20), half-turns to (-200,0), turns to (0,-200) and lands
    // at (1000,1800,70). The third point has no height and must stay without one.
    shape.footprint = {{{100, 0, 10}, {100, 100, 10}, {0, 100}}};
    shape.service = {{{100, 0, 10}, {100, 100, 10}, {0, 100}}};
    shape.stateBox = {{200, 0, 0}};
    TransformShape(shape, Point(1000, 2000, 50), 90, Point(0, 0, 4096), 200, true);
    // Scaled to 200 %, the footprint alone half-turned, then turned by 90 degrees and moved.
    EXPECT_EQ(shape.footprint[0], (Polygon{{1000, 1800, 70}, {1200, 1800, 70}, {1200, 2000}}));
    EXPECT_EQ(shape.service[0], (Polygon{{1000, 2200, 70}, {800, 2200, 70}, {800, 2000}}));
    EXPECT_EQ(shape.stateBox, (Polygon{{1000, 2400, 50}}));
}

TEST(ConstructionShape, HeightRangeSpansTheFirstThreeListsAndANoHeightPointRaisesTheTop)
{
    ConstructionShape shape;
    shape.footprint = {{{0, 0, 30}, {1, 0, 10}, {1, 1, 20}}};
    shape.walk = {{{0, 0, 40}, {1, 0, 5}, {1, 1, 40}}};
    // Heights of -100 and 900 lie outside the expected 5 to 40, so reading this list would fail
    // the test.
    shape.terrainPolys = {{{0, 0, -100}, {1, 0, 900}, {1, 1}}};
    ComputeHeightRange(shape);
    EXPECT_EQ(shape.zMin, 5);
    EXPECT_EQ(shape.zMax, 40);
    shape.service = {{{0, 0, 15}, {1, 0}, {1, 1, 15}}};
    ComputeHeightRange(shape);
    // The service point without height raises zMax to the marker; the walk's first point resets it.
    EXPECT_EQ(shape.zMin, 5);
    EXPECT_EQ(shape.zMax, 40);
    // With no walk point left to reset the top, the marker from the service list remains.
    shape.walk.clear();
    ComputeHeightRange(shape);
    EXPECT_EQ(shape.zMax, kNone);
}

TEST(ConstructionShape, FinalizeMovesStateBoxAndTerrainIntoTheFootprint)
{
    ConstructionShape shape;
    shape.stateBox = {{0, 0}, {0, 50}, {50, 50}, {50, 0}};
    shape.terrainPolys = {{{100, 100}, {100, 150}, {150, 150}}};
    FinalizeSurfaceShape(shape);
    ASSERT_EQ(shape.footprint.size(), 2u);
    EXPECT_EQ(shape.bounds.axis.min, Point(0, 0));
    EXPECT_EQ(shape.bounds.axis.max, Point(150, 150));

    // Even a shape without surfaces must end with a four-point footprint and usable bounds.
    ConstructionShape empty;
    FinalizeSurfaceShape(empty);
    ASSERT_EQ(empty.footprint.size(), 1u);
    EXPECT_EQ(empty.footprint[0].size(), 4u);
    EXPECT_FALSE(empty.bounds.IsEmpty());
}

TEST(ConstructionShape, SnapCoversTheCentresOfTheTouchedHeightCells)
{
    Polygon p = {{250, 250}, {450, 250}, {450, 350}};
    SnapPolygonToCells(0, p);
    // x 250 .. 450 touches the cells centred at 300 and 500 (and 100 on the low side of 250).
    EXPECT_EQ(OctBounds::OfPolygon(p).axis, KSL::Box(Point(100, 100), Point(500, 500)));
    // The margin widens x to 150 .. 550 and y to 150 .. 450; rounding outward to centres gives 700
    // in x but still 500 in y.
    Polygon grown = {{250, 250}, {450, 250}, {450, 350}};
    SnapPolygonToCells(100, grown);
    EXPECT_EQ(OctBounds::OfPolygon(grown).axis, KSL::Box(Point(100, 100), Point(700, 500)));
}

} // namespace
