// Entities compiled from description files: states, spots, levels, surfaces and inheritance as the
// lookups see them, and the entity pack they are written to and read back from.
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/obj/entities/luaEntityExports.h"
#include "KGE/obj/entities/objEntityXml.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/LogCapture.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using KGE::Entity;
using KGE::FindEntity;
using KSL::Point;
using KSL::StrID;

constexpr int32_t NH = Point::NoHeight;

const char kBase[] = R"(<entity path="Units/Base">
  <state id="idle"><attach name="Origin"/><attach name="Hand" spot_pos="1,2,3"/><attach name="Hand" spot_pos="4,5,6"/>
    <attach name="Top" spot_pos="0,0,9"/></state>
  <state id="attack"><anim file="attack.anim" duration="600"/><moment id="a" time="200"/><flags texoffset="1"/>
    <attach name="Hand" spot_pos="7,8,9"/><attach name="Hand"/><attach name="Hand"/></state>
</entity>)";

const char kKnight[] = R"(<entity path="Units/Knight">
  <inherit entity="Base" mesh_ref="_mesh"/>
  <flags texoffset="1"/>
  <mesh_description id="_mesh"><mesh file="knight.mesh"/><material id="body" file="tex/a.mtl"/>
    <material id="cape" file="units/knight/b.mtl"/>
    <lod idx="2" distance="4000"><mesh file="far.mesh"/></lod><lod idx="1" distance="2000"><mesh file="near.mesh"/></lod>
    <fade_dist min="100" max="200"/>
    <attach name="Hand" spot_pos="1,1,1"/><attach name="Top" spot_pos="0,0,5"/>
    <collision_sphere value="0,0,50,30"/></mesh_description>
  <state id="Idle"><mesh_ref ref="_mesh"/><mesh file="own.mesh"/><attach name="hand" spot_scale="1.5"/>
    <surf type="blockpass" points="0,0;100,0;0,100,50" name="3"/>
    <surf type="walk" points="0,0;1,1;2,2;3,3"/></state>
  <state id="guard"><attach name="ORIGIN" spot_scale="150"/><attach name="Banner" spot_scale="-0.5"/></state>
  <state id="banner"><flags terraindecal="1"/><size width="300" height="400"/><attach name="Hand"/></state>
</entity>)";

class EntityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = testsupport::FreshFolder(name);
        base = "scratch/" + name + "/";
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
    }
    void TearDown() override
    {
        KGE::FreeAllEntities();
        KGE::LuaCloseState();
        KSL::FS::Shutdown();
    }

    void Compile(const std::vector<std::pair<const char*, const char*>>& descriptions)
    {
        std::vector<std::pair<StrID, std::string>> files;
        for (const auto& [name, text] : descriptions) {
            std::ofstream(folder / (std::string(name) + ".ent.xml")) << text;
            files.emplace_back(StrID(name), base + name + ".ent.xml");
        }
        KGE::EntityManagerProgressiveLoad loader(std::move(files));
        KSL::RunProgressiveLoad(loader);
    }

    int32_t Const(const char* name)
    {
        lua_State* L = KGE::g_pLuaState;
        lua_getglobal(L, "const");
        lua_getfield(L, -1, name);
        const int32_t value = lua_isnumber(L, -1) ? static_cast<int32_t>(lua_tointeger(L, -1)) : -12345;
        lua_pop(L, 2);
        return value;
    }

    static int32_t State(const char* name) { return Entity::StateIndex(StrID(name)); }

    std::filesystem::path folder;
    std::string base;
};

TEST_F(EntityTest, DescriptionsCompileIntoStatesSpotsLevelsAndSurfaces)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    const Entity* knight = FindEntity(StrID("Knight"));
    ASSERT_NE(knight, nullptr);
    EXPECT_EQ(State("idle"), 0); // compiled first
    EXPECT_EQ(Const("esIdle"), 0);
    EXPECT_EQ(Const("spOrigin"), Entity::SpotTypeId(StrID("Origin")));
    EXPECT_EQ(KGE::g_EntityTables.originSpot, Entity::SpotTypeId(StrID("Origin")));

    // "Idle" is state idle; its own Hand, the Origin added for it, then the description's Top.
    const Entity::State* idle = knight->GetState(false, State("idle"));
    ASSERT_NE(idle, nullptr);
    std::vector<std::string> names;
    for (int32_t i = idle->spotFirst; i < idle->spotEnd; ++i)
        names.emplace_back(knight->GetSpotName(i).c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"Hand", "Origin", "Top"}));
    EXPECT_EQ(knight->GetSpotScale(idle->spotFirst), 150);
    const Entity::Attach* origin = knight->GetSpot(idle->spotFirst + 1);
    EXPECT_EQ(origin->pos, Point(0, 0, 0));
    EXPECT_EQ(origin->scale, 100);
    // Its own mesh, the description's levels sorted by distance and level-0 materials.
    ASSERT_EQ(idle->lods.size(), 3u);
    EXPECT_EQ(idle->lods[0].mesh, "Units/Knight/own.mesh");
    EXPECT_EQ(idle->lods[1].distance, 2000u);
    EXPECT_EQ(idle->lods[2].distance, 4000u);
    EXPECT_EQ(idle->lods[0].materials[0].file, "Units/Knight/tex/a.mtl");
    EXPECT_EQ(idle->lods[0].materials[1].file, "units/knight/b.mtl");
    EXPECT_EQ(idle->fadeMax, 200u);
    // Three points make a triangle, four none; a z is read only when given.
    ASSERT_EQ(idle->surfaces[KGE::kSurfBlockPass].size(), 1u);
    const Entity::Surface& triangle = idle->surfaces[KGE::kSurfBlockPass][0];
    EXPECT_EQ(triangle.value, 3);
    EXPECT_EQ(triangle.v[1], Point(100, 0, NH));
    EXPECT_EQ(triangle.v[2], Point(0, 100, 50));
    EXPECT_TRUE(idle->surfaces[KGE::kSurfWalk].empty());
    EXPECT_NE(idle->surfaceHash[KGE::kSurfWalk], 0u);
    EXPECT_EQ(idle->surfaceMask, 1u << KGE::kSurfBlockPass);

    const Entity::State* guard = knight->GetState(false, State("guard"));
    EXPECT_EQ(knight->GetSpotName(guard->spotFirst + 1), StrID("Origin")); // ORIGIN is the origin
    EXPECT_EQ(knight->GetSpotScale(guard->spotFirst), 0);                  // -0.5 is no size
    EXPECT_EQ(knight->GetSpotScale(guard->spotFirst + 1), 150);
    EXPECT_EQ(knight->GetState(false, State("banner"))->bsphereRadius, 250);
    // A spot type the state has no spot of gives an empty range.
    int32_t first = 0, end = 0;
    knight->GetSpotRange(State("banner"), Entity::SpotTypeId(StrID("Hand")), first, end);
    EXPECT_EQ(end - first, 1);
    knight->GetSpotRange(State("banner"), Entity::SpotTypeId(StrID("Top")), first, end);
    EXPECT_EQ(end, first);
}

TEST_F(EntityTest, InheritedStatesTakeAnimationFromTheParentAndMeshesFromTheChild)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    const Entity* base = FindEntity(StrID("Base"));
    const Entity* knight = FindEntity(StrID("Knight"));
    const int32_t attack = State("attack");
    EXPECT_TRUE(knight->HasState(attack));
    EXPECT_TRUE(knight->IsStateInherited(attack));
    EXPECT_EQ(knight->GetInheritParent(attack), base);
    EXPECT_EQ(knight->GetState(false, attack), base->GetState(false, attack));
    const Entity::State* mesh = knight->GetState(true, attack);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->lods[0].mesh, "Units/Knight/knight.mesh");
    EXPECT_EQ(knight->GetActionTime(attack), 200);
    // The parent's three Hand spots of attack, as indices of the first inherit record.
    int32_t first = 0, end = 0;
    knight->GetSpotRange(attack, Entity::SpotTypeId(StrID("Hand")), first, end);
    EXPECT_EQ(end - first, 3);
    EXPECT_GE(first, KGE::kInheritedSpotBase);
    EXPECT_EQ(knight->GetSpot(first), base->GetSpot(first - KGE::kInheritedSpotBase));
    EXPECT_EQ(knight->GetSpot(8000), nullptr);
    EXPECT_EQ(knight->GetSpot(-1), nullptr);
    EXPECT_EQ(Entity::StateName(-1), StrID("--invalid state--"));
}

// Levels, materials, fades and collision shapes come from the inheriting entity's mesh state,
// animation, moments and size from the state's owner; a missing state or item answers neutrally.
TEST_F(EntityTest, AccessorsAnswerThroughTheirViewAndNeutrallyForWhatIsMissing)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    const Entity* base = FindEntity(StrID("Base"));
    Entity* knight = FindEntity(StrID("Knight"));
    const int32_t idle = State("idle"), attack = State("attack"), guard = State("guard");

    EXPECT_EQ(knight->GetLODCount(idle), 3u);
    EXPECT_STREQ(knight->GetLODMeshName(idle, 0), "Units/Knight/own.mesh");
    EXPECT_STREQ(knight->GetLODMeshName(idle, 2), "Units/Knight/far.mesh");
    EXPECT_EQ(knight->GetLODMeshName(idle, 3), nullptr);
    EXPECT_EQ(knight->GetLODDistance(idle, 1), 2000u);
    EXPECT_EQ(knight->GetLODIndex(idle, 2), 2u);
    EXPECT_EQ(knight->GetLODMaterialCount(idle, 0), 2);
    EXPECT_EQ(knight->GetLODMaterialId(idle, 0, 0), StrID("body"));
    EXPECT_STREQ(knight->GetLODMaterialName(idle, 0, 1), "units/knight/b.mtl");
    EXPECT_EQ(knight->GetLODMaterialName(idle, 0, 2), nullptr);
    EXPECT_EQ(knight->GetLODMaterialCount(idle, -1), 0);

    // attack is the parent's animation on the knight's mesh.
    EXPECT_STREQ(knight->GetLODMeshName(attack, 0), "Units/Knight/knight.mesh");
    uint32_t fadeMin = 0, fadeMax = 0;
    knight->GetFadeDistances(attack, fadeMin, fadeMax);
    EXPECT_EQ(fadeMin, 100u);
    EXPECT_EQ(fadeMax, 200u);
    base->GetFadeDistances(attack, fadeMin, fadeMax);
    EXPECT_EQ(fadeMax, 0u) << "the parent's own state has no mesh description";
    ASSERT_NE(knight->GetCollisionSpheres(attack), nullptr);
    EXPECT_EQ(knight->GetCollisionSpheres(attack)->size(), 1u);
    EXPECT_STREQ(knight->GetAnimFile(attack), "Units/Base/attack.anim");
    EXPECT_EQ(knight->GetDuration(attack), 600);
    EXPECT_EQ(knight->GetMomentCount(attack), 1);
    EXPECT_EQ(knight->GetMoment(attack, 0).type, StrID("a"));
    EXPECT_EQ(knight->GetMoment(attack, 0).time, 200);
    EXPECT_EQ(knight->GetMoment(attack, 1).type, StrID());
    EXPECT_EQ(knight->GetMomentCountOfType(attack, StrID("a")), 1);
    EXPECT_EQ(knight->GetMomentCountOfType(attack, StrID("b")), 0);
    EXPECT_STREQ(knight->GetStateDataName(attack), "attack");
    // The speed is the owner's: setting it through the child slows the parent's state too.
    knight->SetSpeed(attack, 200);
    EXPECT_EQ(base->GetSpeed(attack), 200);
    EXPECT_EQ(base->GetDuration(attack), 300);

    EXPECT_EQ(knight->GetSurfaceCount(idle, KGE::kSurfBlockPass), 1);
    EXPECT_EQ(knight->GetSurface(idle, KGE::kSurfBlockPass, 0).v[2], Point(0, 100, 50));
    EXPECT_EQ(knight->GetSurfaces(idle, KGE::kSurfWalk), nullptr);
    EXPECT_EQ(knight->GetSurfaces(idle, KGE::kSurfaceTypes), nullptr);
    for (const Point& vertex : knight->GetSurface(idle, KGE::kSurfBlockPass, 1).v)
        EXPECT_EQ(vertex, Point(0, 0, NH));
    int32_t width = 0, height = 0;
    knight->GetSize(State("banner"), width, height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 400);

    // The parent has no guard state.
    Point min(1, 1, 1), max(1, 1, 1);
    EXPECT_EQ(base->GetStateBBox(guard, min, max), nullptr);
    EXPECT_EQ(min, Point(0, 0, 0));
    EXPECT_NE(knight->GetStateBBox(guard, min, max), nullptr);
    EXPECT_EQ(base->GetLODCount(guard), 0u);
    EXPECT_EQ(base->GetStateFlags(guard), 0u);
    EXPECT_EQ(base->GetStepLength(guard), -1);
    EXPECT_EQ(base->GetStepVector(guard), Point(-1, -1, -1));
    EXPECT_EQ(base->GetAnimFile(guard), nullptr);
    EXPECT_EQ(base->GetCollisionSpheres(guard), nullptr);
    EXPECT_EQ(base->GetCollisionBoxes(guard), nullptr);
    EXPECT_EQ(base->GetSpeed(guard), 0);
    EXPECT_EQ(base->GetMomentCount(guard), 0);
    EXPECT_EQ(base->GetSurfacesRadius(guard), 0);
    EXPECT_EQ(base->GetOccluderCount(guard), 0);
    EXPECT_STREQ(base->GetStateDataName(guard), "default");
}

// A spot's matrix carries its scale and its position in renderer units; spots turn about the
// vertical axis only; a missing spot gives the identity and no type.
TEST_F(EntityTest, SpotAccessorsGiveTheSpotsTransformAndTypeOrNeutralValues)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    const Entity* base = FindEntity(StrID("Base"));
    const Entity* knight = FindEntity(StrID("Knight"));
    int32_t first = 0, end = 0;
    base->GetSpotRange(State("idle"), Entity::SpotTypeId(StrID("Hand")), first, end);
    ASSERT_EQ(end - first, 2);
    const float* matrix = base->GetSpotMatrix(first);
    EXPECT_FLOAT_EQ(matrix[0], 1.0f);
    EXPECT_FLOAT_EQ(matrix[12], 0.01f);
    EXPECT_FLOAT_EQ(matrix[14], 0.03f);
    EXPECT_EQ(base->GetSpotType(first), Entity::SpotTypeId(StrID("Hand")));
    EXPECT_EQ(base->GetSpotAxis(first), Point(0, 0, 4096));
    EXPECT_EQ(knight->GetSpotMatrix(knight->GetState(false, State("idle"))->spotFirst)[0], 1.5f);

    const int32_t past = static_cast<int32_t>(base->spots.size());
    const float* none = base->GetSpotMatrix(past);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(none[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(base->GetSpotType(past), -1);
    EXPECT_EQ(base->GetSpotAxis(past), Point(0, 0, 4096));
    EXPECT_EQ(base->GetSpotRotation(past), 0);
    EXPECT_EQ(base->GetSpotNote(past), StrID());
    EXPECT_EQ(base->GetSpotType(-1), -1);

    EXPECT_EQ(KGE::GetOriginSpotType(), Entity::SpotTypeId(StrID("Origin")));
    ASSERT_EQ(KGE::GetLoadedEntityCount(), 3); // with the fallback entity
    EXPECT_EQ(KGE::GetLoadedEntityName(0), StrID("Base"));
    EXPECT_EQ(KGE::GetLoadedEntityName(3), StrID());
    EXPECT_EQ(KGE::GetEntitiesMaxExtent(), KGE::g_EntityTables.entitiesMaxExtent);
    KSL::Box box;
    KGE::GetEntitiesBox(box);
    EXPECT_EQ(box.min, KGE::g_EntityTables.entitiesBox.min);
}

TEST_F(EntityTest, AnEntityWithOneStateAnswersForIdle)
{
    Compile({{"Base", kBase}, {"Rock", R"(<entity><state id="walk"/></entity>)"}});
    const Entity* rock = FindEntity(StrID("Rock"));
    EXPECT_TRUE(rock->stateMap.empty());
    EXPECT_TRUE(rock->HasState(KGE::GetIdleStateIndex()));
    EXPECT_EQ(rock->GetState(false, KGE::GetIdleStateIndex())->name, StrID("walk"));
    EXPECT_EQ(rock->GetState(false, State("walk")), nullptr);
    // Its only spot, the Origin added for it: a range for that type, none for any other.
    int32_t first = 0, end = 0;
    rock->GetSpotRange(KGE::GetIdleStateIndex(), Entity::SpotTypeId(StrID("Origin")), first, end);
    EXPECT_EQ(end - first, 1);
    rock->GetSpotRange(KGE::GetIdleStateIndex(), KGE::kSpotTypeBase + 5, first, end);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(end, -1);
}

// A collision box needs its centre and three edges within range; any other is left out, so the
// state's bounds stay those of the boxes that are whole.
TEST_F(EntityTest, OnlyWholeCollisionBoxesAreKept)
{
    Compile({{"Crate", R"(<entity><mesh_description id="_m"><mesh file="crate.mesh"/>
      <collision_box/><collision_box value="1,2,3"/>
      <collision_box value="2000000000,0,0,2000000000,0,0,0,2000000000,0,0,0,2000000000"/>
      <collision_box value="0,0,50,100,0,0,0,100,0,0,0,100"/></mesh_description>
      <state id="idle"><mesh_ref ref="_m"/></state></entity>)"}});
    const Entity* crate = FindEntity(StrID("Crate"));
    ASSERT_NE(crate, nullptr);
    size_t boxes = 0;
    for (const Entity::State& state : crate->states) {
        boxes += state.collisionBoxes.size();
        if (!state.collisionBoxes.empty()) {
            EXPECT_EQ(state.collisionBoxes[0].p[0], Point(0, 0, 50));
            EXPECT_EQ(state.surfaceBounds[0], -50);
            EXPECT_EQ(state.surfaceBounds[5], 100);
        }
    }
    EXPECT_EQ(boxes, 1u);
}

// The surface radius is the distance of the farthest corner of the surfaces' bounds from the
// entity's origin: exact while it fits in 32 bits, the largest radius past it, never 0.
TEST_F(EntityTest, SurfaceRadiiReachTheFarthestCornerAndStopAtTheLargest)
{
    const struct {
        const char* name;
        const char* points;
        int32_t radius;
    } cases[] = {
        {"Hut", "-300,-400;300,-400;0,100", 500},
        // Roots past 32 bits keep the high bits of the root only: these are exact.
        {"Wall", "0,0;1073741824,0;0,1", 1073741824},
        {"Fort", "-805306368,-1073741824;0,0;1,1", 1342177280},
        {"Range", "-2000000000,-2000000000;2000000000,-2000000000;2000000000,2000000000", INT32_MAX},
        {"Edge", "-2147483648,-2147483648;2147483647,-2147483648;0,2147483647", INT32_MAX},
        // Coordinates past 32 bits in the file are held at the range's ends.
        {"Beyond", "-99999999999,0;99999999999,0;0,1", INT32_MAX},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"(<entity><state id="idle"><surf type="walk" points=")") + c.points +
                                 R"("/></state></entity>)";
        Compile({{c.name, text.c_str()}});
        const Entity* entity = FindEntity(StrID(c.name));
        ASSERT_NE(entity, nullptr) << c.name;
        const Entity::State* idle = entity->GetState(false, KGE::GetIdleStateIndex());
        ASSERT_NE(idle, nullptr) << c.name;
        EXPECT_EQ(idle->surfaceRadius, c.radius) << c.name;
    }
}

TEST_F(EntityTest, ThePackReadsBackTheSameTablesAndEntities)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    const std::string pack = base + "Entities.dat";
    ASSERT_EQ(KGE::SaveEntitiesToFile(pack.c_str()), nullptr);
    const std::string bytes = testsupport::ReadFile(folder / "Entities.dat");
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes.data()), 0x00010000u);
    const std::vector<StrID> names = KGE::g_EntityTables.stateNames;
    const int32_t attack = State("attack");
    const Point spot = FindEntity(StrID("Base"))->GetSpotLocalPos(1);

    KGE::FreeAllEntities();
    lua_pushnil(KGE::g_pLuaState);
    lua_setglobal(KGE::g_pLuaState, "const");
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 64);
    block->SetSize(static_cast<uint32_t>(bytes.size()));
    block->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(KGE::LoadEntitiesFromStream(block), nullptr);
    EXPECT_EQ(KGE::g_EntityTables.stateNames, names);
    const Entity* knight = FindEntity(StrID("Knight"));
    const Entity* baseEntity = FindEntity(StrID("Base"));
    ASSERT_TRUE(knight && baseEntity);
    EXPECT_EQ(knight->inherits[0].parent, baseEntity);
    EXPECT_EQ(knight->GetState(false, attack), baseEntity->GetState(false, attack));
    EXPECT_EQ(knight->GetState(true, attack)->lods[0].mesh, "Units/Knight/knight.mesh");
    EXPECT_EQ(baseEntity->GetSpotLocalPos(1), spot);
    EXPECT_EQ(knight->GetState(false, State("idle"))->surfaces[KGE::kSurfBlockPass].size(), 1u);
    EXPECT_EQ(Const("esAttack"), attack);
    EXPECT_TRUE(knight->textureOffset);
    EXPECT_FALSE(baseEntity->textureOffset) << "the flag belongs to the whole description, not to a state";
    // The pack is the same whatever order the maps iterate in.
    ASSERT_EQ(KGE::SaveEntitiesToFile(pack.c_str()), nullptr);
    EXPECT_EQ(testsupport::ReadFile(folder / "Entities.dat"), bytes);
}

// The scripts pack what was compiled into the pack's own format, but only where the user's files go.
TEST_F(EntityTest, ScriptsPackTheLoadedEntitiesIntoAFileOfTheirOwn)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    ASSERT_EQ(KGE::SaveEntitiesToFile((base + "Entities.dat").c_str()), nullptr);
    lua_State* L = KGE::g_pLuaState;
    KGE::LuaRegisterEntityExports(L);
    std::filesystem::create_directories("AppData");
    const std::filesystem::path packed = "AppData/ScriptsPackedEntities.dat";
    std::filesystem::remove(packed);
    ASSERT_EQ(luaL_dostring(L, "PersistEntitiesToFile('AppData/ScriptsPackedEntities.dat')"), 0);
    EXPECT_EQ(testsupport::ReadFile(packed), testsupport::ReadFile(folder / "Entities.dat"));
    std::filesystem::remove(packed);
    // Outside the user's folders nothing is written.
    ASSERT_EQ(luaL_dostring(L, ("PersistEntitiesToFile('" + base + "Again.dat')").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "Again.dat"));
}

namespace {

std::string SavedPack(const std::string& path, const std::filesystem::path& file)
{
    EXPECT_EQ(KGE::SaveEntitiesToFile(path.c_str()), nullptr);
    return testsupport::ReadFile(file);
}

const char* LoadPack(const std::string& bytes)
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 64);
    block->SetSize(static_cast<uint32_t>(bytes.size()));
    block->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return KGE::LoadEntitiesFromStream(block);
}

} // namespace

// A pack cut anywhere fails; the entities entered whole before the cut stay, as they were written.
// The entity map comes last, sorted by name: Base, then Knight, which inherits from it; a cut past
// Base's entry keeps Base, and only a cut past Knight's (in what the stream writes after the
// objects) keeps Knight too.
TEST_F(EntityTest, APackCutShortKeepsTheEntitiesReadWholeBeforeTheCut)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    const Point spot = FindEntity(StrID("Base"))->GetSpotLocalPos(1);
    const size_t baseStates = FindEntity(StrID("Base"))->states.size();
    const int32_t attack = State("attack");
    const int32_t attackDuration = FindEntity(StrID("Base"))->GetState(false, attack)->duration;
    const std::string good = SavedPack(base + "Entities.dat", folder / "Entities.dat");
    size_t baseFrom = good.size(), knightFrom = good.size();
    for (size_t length = 0; length < good.size(); ++length) {
        // A cut inside an entity's fields ahead of its state references once freed the default
        // state twice.
        EXPECT_NE(LoadPack(good.substr(0, length)), nullptr) << length;
        const Entity* kept = FindEntity(StrID("Base"));
        const Entity* knight = FindEntity(StrID("Knight"));
        EXPECT_EQ(KGE::g_EntityTables.entities.size(), size_t(kept != nullptr) + size_t(knight != nullptr));
        if (knight) {
            knightFrom = std::min(knightFrom, length);
            ASSERT_NE(kept, nullptr) << "Knight without its parent at " << length;
            EXPECT_EQ(knight->inherits[0].parent, kept) << length;
        } else {
            EXPECT_EQ(knightFrom, good.size()) << "a longer cut lost Knight again at " << length;
        }
        if (!kept) {
            EXPECT_EQ(baseFrom, good.size()) << "a longer cut lost Base again at " << length;
            continue;
        }
        baseFrom = std::min(baseFrom, length);
        EXPECT_EQ(kept->GetSpotLocalPos(1), spot) << length;
        EXPECT_EQ(kept->states.size(), baseStates) << length;
        ASSERT_NE(kept->GetState(false, attack), nullptr) << length;
        EXPECT_EQ(kept->GetState(false, attack)->duration, attackDuration) << length;
        EXPECT_EQ(Const("esAttack"), attack) << "the state names of the kept entity are known";
    }
    EXPECT_LT(baseFrom + 100, knightFrom) << "cuts inside Knight keep Base";

    // A child entered ahead of its parent (Archer sorts before Base) reads the parent along with
    // its own body; a cut before the parent's entry keeps neither, never the child alone.
    KGE::FreeAllEntities();
    Compile({{"Base", kBase}, {"Archer", kKnight}});
    const std::string archerFirst = SavedPack(base + "Entities.dat", folder / "Entities.dat");
    bool archerKept = false;
    for (size_t length = 0; length < archerFirst.size(); ++length) {
        EXPECT_NE(LoadPack(archerFirst.substr(0, length)), nullptr) << length;
        const Entity* archer = FindEntity(StrID("Archer"));
        archerKept |= archer != nullptr;
        if (archer)
            EXPECT_EQ(archer->inherits[0].parent, FindEntity(StrID("Base"))) << length;
    }
    EXPECT_TRUE(archerKept) << "a cut past both entries keeps both";
}

TEST_F(EntityTest, DamagedPacksLeaveNoEntities)
{
    Compile({{"Base", kBase}, {"Knight", kKnight}});
    auto save = [&]() { return SavedPack(base + "Entities.dat", folder / "Entities.dat"); };
    auto load = LoadPack;
    const std::string good = save();
    // A class tag the factory does not know.
    std::string unknown = good;
    const char state[] = {'t', 's', 't', 'n'};
    const size_t at = unknown.find(std::string(state, 4));
    ASSERT_NE(at, std::string::npos);
    std::memcpy(unknown.data() + at, "zzzz", 4);
    EXPECT_NE(load(unknown), nullptr);
    EXPECT_TRUE(KGE::g_EntityTables.entities.empty());
    // A state reference naming an object list: refused, and the list freed (the leak check sees it).
    std::string otherClass = good;
    std::memcpy(otherClass.data() + at, "slbo", 4);
    EXPECT_NE(load(otherClass), nullptr);
    EXPECT_TRUE(KGE::g_EntityTables.entities.empty());

    // A state map entry naming a state the entity does not have.
    ASSERT_EQ(load(good), nullptr);
    FindEntity(StrID("Knight"))->stateMap[0] = 99;
    EXPECT_EQ(load(save()), KSL::Error::PersistError);
    // Entities inheriting from each other.
    ASSERT_EQ(load(good), nullptr);
    FindEntity(StrID("Base"))->inherits[0].parent = FindEntity(StrID("Knight"));
    EXPECT_EQ(load(save()), KSL::Error::PersistError);
    EXPECT_TRUE(KGE::g_EntityTables.entities.empty());
}

// Outside the entity pack's load no record can make an entity object, which nothing would own: a
// damaged camera record or save naming one fails as an unknown class.
TEST_F(EntityTest, OnlyThePackLoadMakesEntityObjects)
{
    for (const uint32_t tag : {Entity::kClassTag, Entity::State::kClassTag, Entity::Attach::kClassTag,
                               Entity::State::MtlPair::kClassTag, Entity::State::LOD::kClassTag}) {
        std::string bytes(sizeof tag, '\0');
        std::memcpy(bytes.data(), &tag, sizeof tag);
        bytes += std::string(64, '\x7f');
        KSL::IPersistent* read = nullptr;
        EXPECT_NE(testsupport::PersistReader(bytes)->PersistPtr(&read), nullptr) << tag;
        EXPECT_EQ(read, nullptr) << tag;
        delete read;
    }
}

TEST_F(EntityTest, TheMomentSearchCountsMatchesAcrossLoopsInBothDirections)
{
    Compile({{"Clock", R"(<entity>
  <state id="walk"><anim file="walk.anim" duration="1000" looping="1"/>
    <moment id="step" time="200"/><moment id="hit" time="500"/><moment id="step" time="800"/></state>
  <state id="die"><anim file="die.anim" duration="1000"/><moment id="step" time="200"/></state>
</entity>)"}});
    const Entity* clock = FindEntity(StrID("Clock"));
    ASSERT_NE(clock, nullptr);
    struct Case {
        const char* state;
        int32_t time;
        bool backwards;
        int32_t skip;
        const char* type;
        const char* found;
        int32_t distance, position;
    } const cases[] = {
        {"walk", 0, false, 0, "", "step", 200, 0},       {"walk", 300, false, 0, "step", "step", 500, 2},
        {"walk", 300, false, 1, "step", "step", 900, 0}, // into the next loop
        {"walk", 900, false, 0, "hit", "hit", 600, 1},   {"walk", 600, true, 0, "", "hit", 100, 1},
        {"walk", 100, true, 0, "hit", "hit", 600, 1}, // from the previous loop
        {"walk", 0, false, 0, "jump", "", -1, -1},    // a type the state lacks ends the loops
        {"die", 300, false, 0, "step", "", -1, -1},   // a state that does not loop
        {"die", 100, false, 0, "step", "step", 100, 0},  {"nosuchstate", 0, false, 0, "", "", -1, -1},
        // Many loops ahead, exact while the distance fits 32 bits and the largest time beyond.
        {"walk", 0, false, 2000000, "hit", "hit", 2000000500, 1},
        {"walk", 0, false, 2147483647, "", "hit", INT32_MAX, 1},
        {"walk", 900, true, 2147483647, "step", "step", INT32_MAX, 0},
        {"walk", 100, true, 1999999, "", "hit", 666666600, 1},
    };
    for (const Case& c : cases) {
        int32_t position = 7;
        const Entity::Moment moment =
            clock->FindMoment(State(c.state), c.time, c.backwards, c.skip, StrID(c.type), position);
        EXPECT_EQ(moment.type, StrID(c.found)) << c.state << " " << c.time;
        EXPECT_EQ(moment.time, c.distance) << c.state << " " << c.time;
        EXPECT_EQ(position, c.position) << c.state << " " << c.time;
    }
}

} // namespace
