/*
 * Checks the convex decomposer at two levels: one test hands diagonals straight to MergeTriangles,
 * the others run DecomposeConvex on whole rings. Corners live in the global point pool and rings
 * hold only indices into it, so a ring can be read only until the pool is cleared. Hand-made cases
 * compare exact corner positions, while random and very long rings are judged by convexity, area
 * or piece count, with CGAL giving the reference count.
 */
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Partition_traits_2.h>
#include <CGAL/partition_2.h>

#include <cmath>
#include <list>
#include <random>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfPolygonDecompose.h"
#include "NavMeshFixture.h"

using namespace KGE;
using namespace KGE::NavGeom;
using KGE::pfPolygon::ConvexDecomposer;

using PolygonDecomposeTest = NavMeshTest;

namespace {

// Ring positions of each piece, read back through the source ring.
std::vector<std::vector<int32_t>> Positions(const NavPolygon& source, const NavPolygonList& pieces)
{
    // A point missing from the source ring gets the position one past its end, so a foreign corner
    // shows up as a mismatch.
    std::vector<std::vector<int32_t>> out;
    for (const NavPolygon& piece : pieces) {
        std::vector<int32_t> positions;
        for (int32_t point : piece.ring)
            positions.push_back(
                static_cast<int32_t>(std::find(source.ring.begin(), source.ring.end(), point) - source.ring.begin()));
        out.push_back(positions);
    }
    return out;
}

// Hertel and Mehlhorn's partition, CGAL's anchor for the number of convex pieces.
size_t ApproxPartitionCount(const NavPolygon& ring)
{
    using Traits = CGAL::Partition_traits_2<CGAL::Exact_predicates_inexact_constructions_kernel>;
    // CGAL requires a simple, counter-clockwise polygon here, so callers must pass rings wound
    // that way.
    Traits::Polygon_2 polygon;
    for (size_t i = 0; i < ring.ring.size(); ++i)
        polygon.push_back(Traits::Point_2(ring.Corner(i).x, ring.Corner(i).y));
    std::list<Traits::Polygon_2> parts;
    CGAL::approx_convex_partition_2(polygon.vertices_begin(), polygon.vertices_end(), std::back_inserter(parts));
    return parts.size();
}

NavPolygon Hexagon()
{
    NavPolygon hex(8);
    for (int k = 0; k < 6; ++k)
        hex.ring.push_back(g_PointPool.AddPoint(
            {static_cast<float>(100 * std::cos(k * M_PI / 3)), static_cast<float>(100 * std::sin(k * M_PI / 3)), 0}));
    return hex;
}

} // namespace

TEST_F(PolygonDecomposeTest, SplitsAlongKeptDiagonals)
{
    NavPolygon hex = Hexagon();
    // Two diagonals leave three pieces and none leaves the ring whole. Order of pieces and
    // starting corner both count in the comparison.
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> diagonals;
        std::vector<std::vector<int32_t>> pieces;
    } cases[] = {
        {{{0, 2}, {0, 4}}, {{0, 4, 5}, {0, 2, 3, 4}, {0, 1, 2}}},
        {{{0, 3}, {3, 5}}, {{0, 3, 5}, {0, 1, 2, 3}, {3, 4, 5}}},
        {{}, {{0, 1, 2, 3, 4, 5}}},
    };
    for (const Case& c : cases) {
        ConvexDecomposer decomposer;
        decomposer.BuildRingList(hex);
        for (auto [a, b] : c.diagonals)
            decomposer.Diagonals().push_back({true, a, false, b, true});
        NavPolygonList out;
        decomposer.MergeTriangles(hex, out);
        EXPECT_EQ(Positions(hex, out), c.pieces);
        for (const NavPolygon& piece : out)
            EXPECT_EQ(piece.id, 8);
    }
}

TEST_F(PolygonDecomposeTest, ConvexRingsStayWhole)
{
    NavPolygonList out;
    pfPolygon::DecomposeConvex(Poly({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}), out);
    pfPolygon::DecomposeConvex(Square(200, 0, 300, 100), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].ring.size(), 3u);
    EXPECT_EQ(out[1].ring.size(), 4u);
    // The second call appends to the same list, and the new piece's index is its position there.
    EXPECT_EQ(out[1].index, 1);
}

TEST_F(PolygonDecomposeTest, StarShapedRingsBecomeConvexPiecesCoveringThem)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> corners(5, 60);
    std::uniform_real_distribution<double> radius(300, 2000);
    int reflexRings = 0;
    // Both counts are summed over all rings, so a single ring may exceed the bound checked at the
    // end.
    size_t pieces = 0, anchor = 0;
    for (int k = 0; k < 400; ++k) {
        // Without this, corners could weld onto points left from earlier rings.
        g_PointPool.Clear();
        int n = corners(rng);
        NavPolygon ring(4);
        for (int i = 0; i < n; ++i) {
            // Rising angles round one centre keep the ring simple. Even with 60 corners at radius
            // 300, neighbours lie about 31 units apart, far beyond the weld distance.
            double a = 2 * M_PI * i / n, r = radius(rng);
            ring.ring.push_back(g_PointPool.AddPoint(
                {static_cast<float>(5000 + r * std::cos(a)), static_cast<float>(5000 + r * std::sin(a)), 0}));
        }
        if (!IsConvex(ring))
            ++reflexRings;
        NavPolygonList out;
        pfPolygon::DecomposeConvex(ring, out);
        double area = 0;
        for (const NavPolygon& piece : out) {
            EXPECT_TRUE(IsConvex(piece)) << "ring " << k;
            EXPECT_GT(Area2D(piece), 0) << "ring " << k;
            area += Area2D(piece);
        }
        EXPECT_NEAR(area, Area2D(ring), 1e-6 * Area2D(ring)) << "ring " << k;
        pieces += out.size();
        anchor += ApproxPartitionCount(ring);
    }
    // Guards against a run of mostly convex rings, which would prove little.
    EXPECT_GT(reflexRings, 300);
    // Dropping only the diagonals cut between two convex corners stays within half again of the
    // partition that drops every diagonal it can.
    EXPECT_LT(pieces, anchor * 3 / 2);
}

TEST_F(PolygonDecomposeTest, LongRingsFitWithoutAFixedTable)
{
    NavPolygon ring(1);
    const int n = 1500;
    for (int i = 0; i < n; ++i) {
        // Alternating radii make all 750 inner corners reflex; n must stay even for the pattern to
        // close.
        double a = 2 * M_PI * i / n, r = (i % 2) ? 90000 : 100000;
        ring.ring.push_back(
            g_PointPool.AddPoint({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0}));
    }
    NavPolygonList out;
    pfPolygon::DecomposeConvex(ring, out);
    double area = 0;
    for (const NavPolygon& piece : out)
        area += Area2D(piece);
    // The area is about 2.8e10, so the tolerance is roughly 28,000 square units.
    EXPECT_NEAR(area, Area2D(ring), 1e-6 * Area2D(ring));
}
