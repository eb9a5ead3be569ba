// The span rasteriser: which cells a point, an edge and a triangle cover.
#include "Src/construction/SpanRaster.h"

#include "KSL/math/crPoly2D.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

namespace {

using KSL::Point;
using Cells = std::set<std::pair<int32_t, int32_t>>;

// Collects the covered cells as (x, row) pairs, counting xMax as part of the span. The set drops
// repeats, so a cell reported twice goes unnoticed.
Cells Walk(SpanRaster& raster)
{
    Cells cells;
    raster.ForEachSpan([&](int32_t row, int32_t xMin, int32_t xMax) {
        for (int32_t x = xMin; x <= xMax; ++x)
            cells.insert({x, row});
        return true;
    });
    return cells;
}

// With a spacing of 200, 450 lies between vertices 2 and 3 and takes both, while 400 lies on
// vertex 2 and takes it alone. For y 1990 the upper row would be 10, one past the last.
TEST(SpanRaster, VertexCoverTakesTheCornersOfTheCellHoldingThePoint)
{
    struct Case {
        Point p;
        Cells cells;
    } cases[] = {
        {{400, 400}, {{2, 2}}},
        {{450, 400}, {{2, 2}, {3, 2}}},
        {{400, 450}, {{2, 2}, {2, 3}}},
        {{450, 450}, {{2, 2}, {3, 2}, {2, 3}, {3, 3}}},
        // Rows outside the raster are ignored.
        {{450, 1990}, {{2, 9}, {3, 9}}},
    };
    for (const Case& c : cases) {
        SpanRaster raster(200);
        raster.Resize(10);
        raster.AddVertexCover(c.p);
        EXPECT_EQ(Walk(raster), c.cells) << c.p.x << ", " << c.p.y;
    }
}

TEST(SpanRaster, TrianglesAreFilledAndEarlierOnesDoNotShow)
{
    // One raster serves all the triangles with no reset here, so spans left by an earlier one
    // could fail the box checks below. Coordinates run from 200 to 4199, which is rows 4 to 83 of
    // the 100.
    SpanRaster raster(50);
    raster.Resize(100);
    std::mt19937 random(3);
    for (int i = 0; i < 200; ++i) {
        Point v[3];
        for (Point& p : v)
            p = Point(int32_t(random() % 4000) + 200, int32_t(random() % 4000) + 200);
        // Random corners come in either winding, so the inside test is tried with both orders.
        const Point reversed[3] = {v[2], v[1], v[0]};
        for (bool cover : {false, true}) {
            raster.AddTriangle(v[0], v[1], v[2], cover);
            const Cells cells = Walk(raster);
            // Every cell whose centre lies inside the triangle is in it (the edges are sampled every
            // quarter cell, so a cell the triangle only grazes may be missed), and nothing far
            // outside the triangle's box is.
            for (int32_t y = 0; y < 100; ++y)
                for (int32_t x = 0; x < 100; ++x) {
                    const Point centre(x * 50 + 25, y * 50 + 25);
                    const bool inside =
                        KSL::IsPointInsidePoly2D(3, v, centre) || KSL::IsPointInsidePoly2D(3, reversed, centre);
                    if (inside) {
                        EXPECT_TRUE(cells.count({x, y})) << i << " " << x << ", " << y;
                    }
                }
            for (const auto& [x, y] : cells) {
                // The slack is two cells: for a triangle from x 1000 to 2000, columns 18 to 42
                // pass.
                EXPECT_GE(x * 50, std::min({v[0].x, v[1].x, v[2].x}) - 100);
                EXPECT_LE(x * 50, std::max({v[0].x, v[1].x, v[2].x}) + 100);
                EXPECT_GE(y * 50, std::min({v[0].y, v[1].y, v[2].y}) - 100);
                EXPECT_LE(y * 50, std::max({v[0].y, v[1].y, v[2].y}) + 100);
            }
        }
    }
}

TEST(SpanRaster, EdgesOfCellsAndDegenerateSegments)
{
    SpanRaster raster(200);
    raster.Resize(10);
    // The line enters column 1 at y 166, row 1 at x 250, column 2 at y 300, row 2 at x 550 and
    // column 3 at y 433, hence the six cells.
    raster.AddEdgeCells(Point(100, 100), Point(700, 500));
    EXPECT_EQ(Walk(raster), (Cells{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}}));
    SpanRaster same(200);
    same.Resize(10);
    // A segment of no length adds nothing, whereas AddVertexCover takes four vertices for this
    // same point.
    same.AddEdgeVertices(Point(450, 450), Point(450, 450));
    EXPECT_TRUE(Walk(same).empty());
}

} // namespace
