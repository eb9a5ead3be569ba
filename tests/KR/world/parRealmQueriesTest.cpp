// The particles' answers from the current realm, as the boot installs them, and the strategy
// camera's ground: the terrain and water grids, the walkable surfaces over them and an owner's
// script polyline.
#include "KGE/obj/WorldFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KR/world/cameras/krRtsCam.h"
#include "KR/world/particles/parRealmQueries.h"

namespace {

using KSL::Point;

// Two triangles making a level deck over the square [x0, x1] x [y0, y1] at height z.
std::vector<KGE::Entity::Surface> Deck(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z)
{
    KGE::Entity::Surface a, b;
    a.v[0] = Point(x0, y0, z), a.v[1] = Point(x1, y0, z), a.v[2] = Point(x1, y1, z);
    b.v[0] = Point(x0, y0, z), b.v[1] = Point(x1, y1, z), b.v[2] = Point(x0, y1, z);
    return {a, b};
}

class RealmQueries : public objtest::WorldTest {};

TEST_F(RealmQueries, HeightsNormalsAndSurfacesComeFromTheCurrentRealm)
{
    KR::Particles::GameRealmQueries& queries = KR::Particles::GameRealm();
    const KGE::Terrain& terrain = *realm->GetTerrain();
    const Point at(1234, 567);
    EXPECT_EQ(queries.GetTerrainHeight(at), terrain.GetHeight(at));
    EXPECT_EQ(queries.GetWaterHeight(at), terrain.GetWaterHeight(at));
    float n[3];
    terrain.GetSurfaceNormal(at, n);
    const KR::Particles::Vec3 surface = queries.GetSurfaceNormal(at);
    EXPECT_FLOAT_EQ(surface.z, n[2]);
    EXPECT_EQ(queries.GetWalkableHeight(Point(500, 500)), terrain.GetHeight(Point(500, 500)))
        << "the ground where no surface stands";
    const int32_t deck = terrain.GetHeight(Point(500, 500)) + 2000;
    KGE::WalkableSurfaces::BuildTile(0, 0, {{nullptr, Deck(400, 400, 1400, 1400, deck)}});
    EXPECT_EQ(queries.GetWalkableHeight(Point(500, 500)), deck);

    // The strategy camera stands on the deck: its look-at is the deck under its eye.
    KR::CameraFrame frame;
    frame.LookAt({5, 15, 0}, {5, 5, 60}, {0, 0, 1});
    KR::RtsCam camera;
    camera.AttachFrame(&frame);
    EXPECT_FLOAT_EQ(camera.lookAt.z, float(deck) * 0.01f);
    camera.AttachFrame(nullptr);
}

TEST_F(RealmQueries, AnOwnersPolylineIsItsScriptMember)
{
    KR::Particles::GameRealmQueries& queries = KR::Particles::GameRealm();
    KGE::GameObject* owner = Place("Scripted", Point(1000, 1000));
    std::vector<Point> points;
    EXPECT_FALSE(queries.GetOwnerPolyline(owner, points)) << "no member";
    EXPECT_FALSE(queries.GetOwnerPolyline(nullptr, points));
    KGE::PushLuaTable(owner);
    lua_setglobal(L, "owner");
    Run("owner.polyline = {point(0, 0, 0), point(1000, 0, 0)}");
    ASSERT_TRUE(queries.GetOwnerPolyline(owner, points));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].x, 1000);
}

} // namespace
