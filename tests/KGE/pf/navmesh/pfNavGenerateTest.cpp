#include "ClipperOracle.h"
#include "GridGround.h"
#include "KGE/pf/navmesh/pfNavGenerate.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "NavMeshFixture.h"

using namespace KGE;

using NavGenerateTest = NavMeshTest;

namespace {

double WorkingArea()
{
    double area = 0;
    for (NavPolygonList& tile : g_RealmNavMesh.tiles)
        for (NavPolygon& poly : tile)
            area += NavGeom::Area2D(poly);
    return area;
}

// Whether any working polygon covers the point in x/y.
bool Walkable(float x, float y)
{
    for (NavPolygonList& tile : g_RealmNavMesh.tiles)
        for (NavPolygon& poly : tile)
            if (NavGeom::PointInConvexPolygon(poly, {x, y, 0}))
                return true;
    return false;
}

} // namespace

TEST_F(NavGenerateTest, SteepTrianglesByTheirHeightSpread)
{
    // A 400-unit cell whose first corner stands 301 (then 300) above the other three.
    for (uint16_t rise : {301, 300}) {
        g_PointPool.Clear(); // else the second corner welds to the first
        GridGround ground(5, 5);
        ground.SetHeight(0, 0, rise);
        NavPolygonList steep;
        TerrainTriangles(ground, 0, {0, 0, 0, 10, 10, 0}, steep, IsSteepTriangle);
        EXPECT_EQ(steep.size(), rise > 300 ? 2u : 0u) << rise;
        NavPolygonList all;
        TerrainTriangles(ground, 0, {0, 0, 0, 10, 10, 0}, all, nullptr);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].id, -3);
        EXPECT_TRUE(NavGeom::IsCounterClockwise(all[0]));
        EXPECT_TRUE(NavGeom::IsCounterClockwise(all[1]));
    }
    // The cell range is clamped to the grid: a margin around the last cell adds nothing beyond it.
    GridGround ground(5, 5);
    NavPolygonList all;
    TerrainTriangles(ground, 3, {0, 0, 0, 10000, 10000, 0}, all, nullptr);
    EXPECT_EQ(all.size(), 8u);
}

TEST_F(NavGenerateTest, WaterCellsAreCutOutUnlessTheirCornerIsDry)
{
    GridGround ground(33, 33);
    SetCurrentNavGround(&ground);
    // Cell (2, 2) under water; cell (5, 5) holds water but its first corner stands above the level.
    ground.SetWater(2, 2, 40);
    ground.SetWater(5, 5, 40);
    ground.SetHeight(20, 20, 60);
    g_RealmNavMesh.GenerateMeshes(ground, false);
    EXPECT_NEAR(WorkingArea(), 6600.0 * 6600 - 800 * 800, 1);
    EXPECT_FALSE(Walkable(2000, 2000));
    EXPECT_TRUE(Walkable(4100, 4100));
    EXPECT_TRUE(Walkable(1500, 1500));
    for (NavPolygonList& tile : g_RealmNavMesh.tiles)
        for (NavPolygon& poly : tile)
            EXPECT_TRUE(NavGeom::IsConvex(poly));
    // Base and working meshes agree after generation.
    for (int32_t t = 0; t < 256; ++t)
        EXPECT_EQ(g_RealmNavMesh.tiles[t].size(), g_RealmNavMesh.baseTiles[t].size());
}

TEST_F(NavGenerateTest, SteepTerrainIsCutOutGrownByTheRadius)
{
    GridGround ground(33, 33);
    SetCurrentNavGround(&ground);
    // A spike at height point (16, 16): of the four cells around (3200, 3200), the two on the
    // diagonal turn steep whole and the other two by one triangle each.
    ground.SetHeight(16, 16, 2000);
    g_RealmNavMesh.GenerateMeshes(ground, true);
    NavPolygonList steep;
    TerrainTriangles(ground, 0, {0, 0, 0, 6600, 6600, 0}, steep, IsSteepTriangle);
    ASSERT_EQ(steep.size(), 6u);
    ClipperLib::Paths steepPaths;
    for (const NavPolygon& triangle : steep)
        steepPaths.push_back(oracle::ToPath(triangle));
    ClipperLib::Paths walkable;
    for (NavPolygonList& tile : g_RealmNavMesh.tiles)
        for (NavPolygon& poly : tile)
            walkable.push_back(oracle::ToPath(poly));
    EXPECT_LT(oracle::Area(oracle::Execute(ClipperLib::ctIntersection, walkable, steepPaths)), 1);
    EXPECT_FALSE(g_RealmNavMesh.footprints.empty());
    EXPECT_FALSE(Walkable(3000, 3000));
    EXPECT_FALSE(Walkable(3600 + 50, 3400)); // inside the 70-unit growth
    EXPECT_TRUE(Walkable(3600 + 100, 3400));
    double cut = 6600.0 * 6600 - WorkingArea();
    EXPECT_GT(cut, 480000 + 70 * 2400);
    EXPECT_LT(cut, 480000 + 100 * 3400);
}

TEST_F(NavGenerateTest, TinyRadiusCutsTheOutlinesAsTheyAre)
{
    GridGround ground(33, 33);
    SetCurrentNavGround(&ground);
    ground.SetHeight(16, 16, 2000);
    g_RealmNavMesh.GenerateMeshes(ground, false);
    g_RealmNavMesh.radius = 0.0001f;
    g_RealmNavMesh.SubtractTerrainSlope(ground);
    double area = 0;
    for (NavPolygonList& tile : g_RealmNavMesh.baseTiles)
        for (NavPolygon& poly : tile)
            area += NavGeom::Area2D(poly);
    EXPECT_NEAR(6600.0 * 6600 - area, 480000, 1);
}
