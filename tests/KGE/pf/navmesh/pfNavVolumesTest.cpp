#include "ClipperOracle.h"
#include "GridGround.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfNavVolumes.h"
#include "NavMeshFixture.h"

using namespace KGE;

namespace {

// A flat dry map of 33 x 33 height points: 6600 units square, tiles 412.5 units wide.
class NavVolumesTest : public NavMeshTest {
protected:
    void SetUp() override
    {
        NavMeshTest::SetUp();
        SetCurrentNavGround(&m_ground);
        g_RealmNavMesh.GenerateMeshes(m_ground, false);
    }

    // An upright box standing from z0 to z1: its four walls, top and bottom.
    static NavVolume Box(float x0, float y0, float x1, float y1, float z0, float z1, int32_t owner)
    {
        NavVolume volume;
        volume.ownerId = owner;
        volume.polygons = {Poly({{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, -7),
                           Poly({{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, -7),
                           Poly({{x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}}, -7),
                           Poly({{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}}, -7),
                           Poly({{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, -7),
                           Poly({{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}, -7)};
        return volume;
    }

    static double Area(const NavPolygonList& list)
    {
        double sum = 0;
        for (const NavPolygon& poly : list)
            sum += NavGeom::Area2D(poly);
        return sum;
    }

    static double TilesArea(bool raised)
    {
        double sum = 0;
        for (NavPolygonList& tile : g_RealmNavMesh.tiles)
            for (NavPolygon& poly : tile)
                if (poly.IsGround() != raised)
                    sum += NavGeom::Area2D(poly);
        return sum;
    }

    GridGround m_ground{33, 33};
};

} // namespace

TEST_F(NavVolumesTest, VolumesCutPolygonsExceptTheirOwn)
{
    NavVolume box = Box(1000, 1000, 1200, 1200, -50, 300, 42);
    NavPolygon deck = Square(900, 900, 1400, 1400, 100, -3);
    NavPolygonList out;
    CutVolumeFromPolygon(deck, box, out);
    EXPECT_NEAR(Area(out), 500.0 * 500 - 200 * 200, 1);
    ClipperLib::Paths hole{{{100000, 100000}, {120000, 100000}, {120000, 120000}, {100000, 120000}}};
    ClipperLib::Paths pieces;
    for (const NavPolygon& piece : out)
        pieces.push_back(oracle::ToPath(piece));
    EXPECT_LT(oracle::Area(oracle::Execute(ClipperLib::ctIntersection, pieces, hole)), 1);

    NavPolygon own = Square(900, 900, 1400, 1400, 100, 42);
    out.clear();
    CutVolumeFromPolygon(own, box, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ring, own.ring);

    // A deck above the box is not cut.
    NavPolygon high = Square(900, 900, 1400, 1400, 500, -3);
    out.clear();
    CutVolumeFromPolygon(high, box, out);
    EXPECT_EQ(out.size(), 1u);
}

TEST_F(NavVolumesTest, ApplyVolumesCutsTheGroundOutlineOverTheAreaBox)
{
    NavVolume box = Box(1000, 1000, 1200, 1200, -50, 300, 42);
    box.areaKey = 9;
    g_NavAreaBoxes[9] = {1000, 1000, 0, 1200, 1200, 0};
    g_RealmNavMesh.volumes.push_back(box);
    double before = TilesArea(false);
    g_RealmNavMesh.ApplyAllObjects();
    EXPECT_NEAR(before - TilesArea(false), 200.0 * 200, 50);
    EXPECT_FALSE(g_RealmNavMesh.footprints.empty());
    EXPECT_EQ(g_RealmNavMesh.GetContainingPolygon(1100, 1100, 0), nullptr);
    EXPECT_TRUE(g_NavNeighbourhoodDirty);

    // Without an area box a volume cuts no ground.
    g_RealmNavMesh.RestoreBaseMeshes();
    g_RealmNavMesh.volumes[0].areaKey = 0;
    g_RealmNavMesh.ApplyAllObjects();
    EXPECT_NEAR(TilesArea(false), before, 1);
}

TEST_F(NavVolumesTest, SurfaceAboveTheGroundGoesInWhole)
{
    // A deck 300 above the ground across tiles 2 and 3, not reaching the ground.
    NavPolygonList deck{Square(500, 900, 800, 1500, 300, -2)};
    double ground = TilesArea(false);
    g_RealmNavMesh.InsertSurfaces(deck, {}, false, false);
    EXPECT_NEAR(TilesArea(true), 300.0 * 600, 1);
    EXPECT_NEAR(TilesArea(false), ground, 1);
    EXPECT_TRUE(g_RealmNavMesh.footprints.empty());
    EXPECT_EQ(g_RealmNavMesh.GetContainingPolygon(600, 1000, 300)->id, -2);
    EXPECT_EQ(g_RealmNavMesh.GetContainingPolygon(600, 1000, 0)->id, 16 + 2);

    // Restricted to a filter that leaves its tiles out, nothing goes in.
    g_RealmNavMesh.RestoreBaseMeshes();
    g_RealmNavMesh.InsertSurfaces(deck, {0, 1}, true, false);
    EXPECT_NEAR(TilesArea(true), 0, 1);
}

TEST_F(NavVolumesTest, RampReachingTheGroundEndsAtAGroundWing)
{
    // A ramp rising from height 0 at x = 1000 to 200 at x = 1400, dipping below the ground before.
    NavPolygonList ramp{Poly({{900, 1000, -50}, {1400, 1000, 200}, {1400, 1200, 200}, {900, 1200, -50}}, -2)};
    double ground = TilesArea(false);
    g_RealmNavMesh.InsertSurfaces(ramp, {}, false, false);
    // The part under the ground is dropped; a 100-unit flat wing along the ground line cuts the
    // ground below the ramp's foot.
    double raised = TilesArea(true);
    EXPECT_NEAR(raised, 400.0 * 200, 200);
    EXPECT_NEAR(ground - TilesArea(false), 100.0 * 200, 200);
    EXPECT_FALSE(g_RealmNavMesh.footprints.empty());
}

TEST_F(NavVolumesTest, CoplanarSurfaceReplacesTheOverlapOfARaisedTilePolygon)
{
    g_RealmNavMesh.tiles[0].push_back(Square(50, 50, 250, 250, 300, -5));
    NavPolygonList surface{Square(150, 100, 350, 200, 300, -6)};
    g_RealmNavMesh.InsertSurfaces(surface, {}, false, false);
    double old = 0, added = 0;
    for (NavPolygon& poly : g_RealmNavMesh.tiles[0]) {
        if (poly.id == -5)
            old += NavGeom::Area2D(poly);
        if (poly.id == -6)
            added += NavGeom::Area2D(poly);
    }
    EXPECT_NEAR(old, 200.0 * 200 - 100 * 100, 1);
    EXPECT_NEAR(added, 200.0 * 100, 1);
}

TEST_F(NavVolumesTest, WingQuadsLieInTheirPlaneAwayFromTheOther)
{
    NavPlane ground;
    ground.nz = 1;
    NavPlane wall;
    wall.nx = 1;
    wall.d = 1000;
    NavPolygon wing;
    MakeWingQuad(ground, wall, {1000, 0, 0}, {1000, 300, 0}, wing, false);
    ASSERT_EQ(wing.ring.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(wing.Corner(i).z, 0, 0.01);
        EXPECT_LE(wing.Corner(i).x, 1000.01);
    }
    EXPECT_NEAR(NavGeom::Area2D(wing), 100.0 * 300, 1);
}

TEST_F(NavVolumesTest, TryWingsJoinARaisedPlatformToTheGround)
{
    // On flat ground every wing leans into the ground and is dropped.
    g_RealmNavMesh.TryWings();
    EXPECT_FALSE(g_NavNeighbourhoodDirty);
    EXPECT_EQ(g_RealmNavMesh.index.size(), 256u);

    // A platform 50 above the ground inside tile 5 * 16 + 5: its wings reach down to the ground.
    float x0 = 5 * 412.5f + 100, y0 = 5 * 412.5f + 100;
    g_RealmNavMesh.InsertSurfaces({Square(x0, y0, x0 + 200, y0 + 200, 50, -2)}, {}, false, false);
    g_RealmNavMesh.TryWings();
    EXPECT_FALSE(g_NavNeighbourhoodDirty);
    int wings = 0;
    for (NavPolygonList& tile : g_RealmNavMesh.tiles)
        for (NavPolygon& poly : tile)
            if (poly.id == -2 && NavGeom::GetPlane(poly).nz < 0.99f)
                ++wings;
    EXPECT_EQ(wings, 4);
    NavPolygon* platform = g_RealmNavMesh.GetContainingPolygon(x0 + 100, y0 + 100, 50);
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->id, -2);
    EXPECT_FALSE(platform->neighbourEdge.empty());
}
