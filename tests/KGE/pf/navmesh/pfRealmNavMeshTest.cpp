#include "GridGround.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "NavMeshFixture.h"

using namespace KGE;

namespace {

// A flat dry map of 33 x 33 height points: 6600 units square, tiles 412.5 units wide.
class RealmNavMeshTest : public NavMeshTest {
protected:
    void SetUp() override
    {
        NavMeshTest::SetUp();
        SetCurrentNavGround(&m_ground);
        g_RealmNavMesh.GenerateMeshes(m_ground, false);
    }

    GridGround m_ground{33, 33};
};

int32_t TileOf(float x, float y)
{
    int32_t tile = -1;
    g_RealmNavMesh.FindTileOfPoint(x, y, tile);
    return tile;
}

} // namespace

TEST_F(RealmNavMeshTest, FlatDryMapIsOneRectanglePerTile)
{
    ASSERT_EQ(g_NavTileRects.size(), 256u);
    EXPECT_EQ(g_RealmNavMesh.index.size(), 256u);
    EXPECT_EQ(g_RealmNavMesh.radius, 70);
    for (int32_t t = 0; t < 256; ++t) {
        ASSERT_EQ(g_RealmNavMesh.tiles[t].size(), 1u);
        ASSERT_EQ(g_RealmNavMesh.baseTiles[t].size(), 1u);
        EXPECT_EQ(g_RealmNavMesh.tiles[t][0].id, t);
        EXPECT_EQ(g_RealmNavMesh.tiles[t][0].ring.size(), 4u);
    }
    // An inner tile links to its four neighbours, a corner tile to two.
    NavPolygon* inner = g_RealmNavMesh.GetContainingPolygon(5 * 412.5f + 10, 5 * 412.5f + 10, 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->id, 5 * 16 + 5);
    EXPECT_EQ(inner->neighbourEdge.size(), 4u);
    EXPECT_EQ(g_RealmNavMesh.GetPolygonByIndex(0)->neighbourEdge.size(), 2u);
    EXPECT_FALSE(g_NavNeighbourhoodDirty);
}

TEST_F(RealmNavMeshTest, TileAndPolygonLookups)
{
    EXPECT_EQ(TileOf(412.5f, 10), 0); // on the border of tiles 0 and 16: the lower index
    EXPECT_EQ(TileOf(413, 10), 16);
    EXPECT_EQ(TileOf(-1, 10), -1);
    EXPECT_EQ(g_RealmNavMesh.GetContainingPolygon(7000, 10, 0), nullptr);

    // Overlapping polygons: the surface nearest in height wins, the earlier one on a tie.
    NavPolygonList list{Square(0, 0, 100, 100, 0, 1), Square(0, 0, 100, 100, 40, -1), Square(10, 10, 90, 90, 0, 2)};
    EXPECT_EQ(g_RealmNavMesh.FindPolygonInTile(50, 50, 0, list)->id, 1);
    EXPECT_EQ(g_RealmNavMesh.FindPolygonInTile(50, 50, 35, list)->id, -1);
    EXPECT_EQ(g_RealmNavMesh.FindPolygonInTile(500, 50, 0, list), nullptr);

    // A point on the edge two polygons share, the first edge of both, lies in one of them.
    NavPolygonList sharing{Square(0, 0, 100, 100, 0, 1), Poly({{100, 0, 0}, {0, 0, 0}, {0, -100, 0}, {100, -100, 0}}, 2)};
    NavPolygon* onEdge = g_RealmNavMesh.FindPolygonInTile(50, 0, 0, sharing);
    ASSERT_NE(onEdge, nullptr);
    EXPECT_EQ(onEdge->id, 1);
}

TEST_F(RealmNavMeshTest, CompactionKeepsCoordinatesAndWaitsForGrowth)
{
    int32_t kept = g_PointPool.Count();
    ASSERT_EQ(static_cast<uint32_t>(kept), g_NavCompactedCount);
    std::vector<std::vector<KSL::VecF>> before;
    for (NavPolygonList& tile : g_RealmNavMesh.tiles)
        before.push_back(Corners(tile[0]));

    // Loose points far from anything, then a forced compaction drops them all.
    for (int32_t i = 0; i < 1999; ++i)
        P(10000.0f + 10 * static_cast<float>(i), 50000);
    g_RealmNavMesh.CompactPoints(false);
    EXPECT_EQ(g_PointPool.Count(), kept + 1999); // not grown by 2000 yet
    P(0, 60000);
    g_RealmNavMesh.CompactPoints(false);
    EXPECT_EQ(g_PointPool.Count(), kept);
    for (int32_t t = 0; t < 256; ++t)
        EXPECT_EQ(Corners(g_RealmNavMesh.tiles[t][0]), before[static_cast<size_t>(t)]);
    // New points weld to the compacted ones.
    EXPECT_EQ(P(0.5f, 0.5f), g_NavGroundPolygon.ring[0]);
}

TEST_F(RealmNavMeshTest, RestoreBaseMeshesUndoesEdits)
{
    g_RealmNavMesh.tiles[3].clear();
    g_RealmNavMesh.footprints.push_back(Square(0, 0, 10, 10));
    g_RealmNavMesh.RestoreBaseMeshes();
    EXPECT_EQ(g_RealmNavMesh.tiles[3].size(), 1u);
    EXPECT_TRUE(g_RealmNavMesh.footprints.empty());
    EXPECT_TRUE(g_NavNeighbourhoodDirty);
}

TEST_F(RealmNavMeshTest, LocalLinksNeedSharedIndices)
{
    NavPolygonList pair{Poly({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}), Poly({{100, 0, 0}, {100, 100, 0}, {0, 100, 0}})};
    LinkPolygonNeighbours(pair);
    EXPECT_EQ(pair[0].neighbourEdge[1], 1);
    EXPECT_EQ(pair[1].neighbourEdge[0], 2);
    // Corners 5 units apart do not weld and do not link.
    NavPolygonList apart{Poly({{1000, 0, 0}, {1100, 0, 0}, {1000, 100, 0}}),
                         Poly({{1105, 0, 0}, {1105, 100, 0}, {1005, 100, 0}})};
    LinkPolygonNeighbours(apart);
    EXPECT_TRUE(apart[0].neighbourEdge.empty());
    EXPECT_EQ(AppendPolygonNumbered(apart[0], pair), 2);
    EXPECT_EQ(pair.back().index, 2);
}

TEST_F(RealmNavMeshTest, RebuildConformsTJunctionsAcrossTiles)
{
    // Tile 0 holds one big square; tile 16, beside it in x, two small ones whose shared corner lies
    // on the big square's right edge.
    g_RealmNavMesh.tiles[0] = {Square(0, 0, 412.5f, 412.5f, 0, 0)};
    g_RealmNavMesh.tiles[16] = {Square(412.5f, 0, 825, 200, 0, 16), Square(412.5f, 200, 825, 412.5f, 0, 16)};
    g_NavNeighbourhoodDirty = true;
    g_RealmNavMesh.RebuildNeighbourhood();
    NavPolygon* big = g_RealmNavMesh.GetContainingPolygon(100, 100, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->ring.size(), 5u);
    NavPolygon* lower = g_RealmNavMesh.GetContainingPolygon(600, 100, 0);
    NavPolygon* upper = g_RealmNavMesh.GetContainingPolygon(600, 300, 0);
    EXPECT_TRUE(big->neighbourEdge.count(lower->index));
    EXPECT_TRUE(big->neighbourEdge.count(upper->index));
    EXPECT_TRUE(lower->neighbourEdge.count(big->index));
    EXPECT_TRUE(upper->neighbourEdge.count(big->index));
    EXPECT_NE(big->neighbourEdge[lower->index], big->neighbourEdge[upper->index]);
    // A rebuild without a change leaves everything as it is.
    big->neighbourEdge.clear();
    g_RealmNavMesh.RebuildNeighbourhood();
    EXPECT_TRUE(big->neighbourEdge.empty());
}

TEST_F(RealmNavMeshTest, RaisedLinksMustMeetTheGroundInHeight)
{
    for (float lift : {50.0f, 150.0f}) {
        g_RealmNavMesh.tiles[0] = {Square(0, 0, 200, 400, 0, 0), Square(200, 0, 400, 400, lift, -1)};
        g_NavNeighbourhoodDirty = true;
        g_RealmNavMesh.RebuildNeighbourhood();
        NavPolygon& ground = g_RealmNavMesh.tiles[0][0];
        NavPolygon& raised = g_RealmNavMesh.tiles[0][1];
        // The corners share x and y, so the two are near in 2D; the height check decides.
        EXPECT_EQ(ground.neighbourEdge.count(raised.index), lift < 100 ? 1u : 0u) << lift;
    }
}

TEST_F(RealmNavMeshTest, RaisedNeighboursMustShareTheirCorners)
{
    auto raised = [](float x0, float x1, bool ownCorners) {
        NavPolygon poly(-1);
        for (KSL::VecF c :
             {KSL::VecF{x0, 0, 60}, KSL::VecF{x1, 0, 60}, KSL::VecF{x1, 400, 60}, KSL::VecF{x0, 400, 60}}) {
            int32_t welded = g_PointPool.AddPoint(c);
            // Closer than 3 but a point of its own, as an unwelded append leaves it.
            poly.ring.push_back(
                ownCorners && g_PointPool[welded].x == c.x && c.x == 200
                    ? g_PointPool.AppendToBucket({c.x + 1, c.y, c.z}, PointPool::HashCell(20, PointPool::CellOf(c.y)))
                    : welded);
        }
        return poly;
    };
    for (bool ownCorners : {false, true}) {
        g_RealmNavMesh.tiles[0] = {raised(0, 200, false), raised(200, 400, ownCorners)};
        g_NavNeighbourhoodDirty = true;
        g_RealmNavMesh.RebuildNeighbourhood();
        EXPECT_EQ(g_RealmNavMesh.tiles[0][0].neighbourEdge.size(), ownCorners ? 0u : 1u) << ownCorners;
    }
}

// A neighbour's corner on the square's left edge, 1.5 units above the square's corner: it lies near
// the bottom edge's line too, and inserted there it would fold the ring back over that corner.
TEST_F(RealmNavMeshTest, EdgeVerticesGoOntoTheEdgeThatHoldsThem)
{
    NavPolygonList tile{Square(412.5f, 412.5f, 825, 825)};
    const KSL::VecF near{412.5f, 414, 0};
    const int32_t v =
        g_PointPool.AppendToBucket(near, PointPool::HashCell(PointPool::CellOf(near.x), PointPool::CellOf(near.y)));
    NavPolygon neighbour = Poly({{0, 412.5f, 0}, {412.5f, 412.5f, 0}});
    neighbour.ring.push_back(v);
    NavPolygonList border{neighbour};
    g_RealmNavMesh.InsertEdgeVertices(tile, border);
    ASSERT_EQ(tile[0].ring.size(), 5u);
    EXPECT_EQ(tile[0].ring[4], v);
    EXPECT_TRUE(NavGeom::IsConvex(tile[0]));
}
