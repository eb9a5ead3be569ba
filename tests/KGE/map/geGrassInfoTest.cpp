// Grass records: the bit packing table, the class list, packing objects into tiles and back through
// the scripts, renumbering by class names, and the saved records of classes that are gone.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/lua/math/luaBox.h"
#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/luaTerrain.h"

namespace {

using KGE::GrassInfo::Object;
using KSL::Point;
using KSL::StrID;

// Tuft and Stone borrow new and delete from Scripted and reuse the Soldier entity, so they need no
// shape of their own. ClassDescendants is wrapped rather than replaced: the earlier function still
// answers, and the two names are added only when CObject is asked for.
const char kGrassClasses[] = R"(
  for _, name in ipairs{"Tuft", "Stone"} do
    g_Classes[name] = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x8,
                       entity = "Soldier", __gameflags = 0, __classflags = 2}
    setmetatable(g_Classes[name], {__index = g_CObjectFuncs})
    g_Classes[name].new = g_Classes.Scripted.new
    g_Classes[name].delete = g_Classes.Scripted.delete
  end
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then found.Tuft = true found.Stone = true end
    return found
  end
)";

// Gives each test a terrain and a class list holding exactly Stone and Tuft. The list belongs to
// no fixture object, so TearDown has to empty it.
class GrassTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        Run(kGrassClasses);
        // The manager is built anew after the script has run, because one built earlier would not
        // know Tuft and Stone. The pointer is nulled so that the reload never sees the deleted
        // manager. Grass classes are collected last, from the reloaded classes.
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
        KGE::CollectGrassClasses();
        KGE::LuaRegisterBox(L);
        KGE::RegisterTerrainLua(L);
        terrain = realm->GetTerrain();
    }
    void TearDown() override
    {
        // The list would otherwise carry over into later tests, including the 32 invented names of
        // the last test here.
        KGE::SetGrassClasses({});
        ObjectScriptTest::TearDown();
    }
    KGE::Terrain* terrain = nullptr;
};

TEST_F(GrassTest, RecordsPackPositionScaleAndAngle)
{
    ASSERT_EQ(KGE::GrassClasses().size(), 2u); // sorted: Stone, Tuft
    EXPECT_EQ(KGE::GrassClassIndex(StrID("Tuft")), 1);
    EXPECT_EQ(KGE::GrassClassIndex(StrID("Soldier")), KGE::kNoGrassClass);

    // Worked values: a tile is 3200 units wide and x has 8 bits, so a step is 12.5 units; 3199
    // gives 255 and 1600 gives 128. The angle has 5 bits, 11.25 degrees a step: 90 gives 8, while
    // 359 rounds to 32 and wraps to 0. Scale codes 0, 15 and 31 come back as 6, 100 and 200.
    struct Case {
        Point position;
        int32_t scale, angle;
        uint32_t xCode, scaleCode, angleCode;
        int32_t scaleBack;
    };
    for (const Case& c :
         {Case{Point(3199, 10, 100), 100, 0, 255, 15, 0, 100}, Case{Point(1600, 10, 100), 6, 359, 128, 0, 0, 6},
          Case{Point(0, 10, 100), 200, 90, 0, 31, 8, 200}}) {
        Object object;
        object.className = StrID("Tuft");
        object.position = c.position;
        object.scale = c.scale;
        object.angle = c.angle;
        int32_t tx = -1, ty = -1;
        const uint32_t record = KGE::GrassInfo::PackRecord(*terrain, object, tx, ty);
        // The fields checked here: x in the top 8 bits, the class index in bits 11 to 15, the
        // scale in bits 6 to 10, the upright mark in bit 5 and the angle in the lowest 5.
        EXPECT_EQ(record >> 24, c.xCode);
        EXPECT_EQ((record >> 6) & 31, c.scaleCode);
        EXPECT_EQ(record & 31, c.angleCode);
        EXPECT_EQ((record >> 11) & 31, 1u);
        EXPECT_TRUE(record & 0x20); // upright on flat ground
        // The x code only says where in its tile the object stands, so the tile that PackRecord
        // wrote to tx and ty must be handed back with the record.
        const Object back = KGE::GrassInfo::UnpackRecord(*terrain, record, tx, ty);
        EXPECT_EQ(back.scale, c.scaleBack);
        EXPECT_EQ(back.className, StrID("Tuft"));
        EXPECT_EQ(back.position.z, 100);
        EXPECT_EQ(back.axis, Point(0, 0, 4096));
        // Packing may move x by up to one step of 12.5 units, hence 13 in whole units.
        EXPECT_LE(std::abs(back.position.x - c.position.x), 13);
    }
    Object soldier;
    soldier.className = StrID("Soldier");
    int32_t tx, ty;
    // A class that is not in the list has no index to store, and the record comes back as 0.
    EXPECT_EQ(KGE::GrassInfo::PackRecord(*terrain, soldier, tx, ty), 0u);
}

TEST_F(GrassTest, ObjectsPackIntoTilesAndComeBack)
{
    Named("tuft", "Tuft", Point(1000, 1000, 100));
    Named("soldier", "Soldier", Point(1200, 1000, 100));
    Run("terrain.PackGrass()");
    Frames(4);
    ASSERT_EQ(terrain->GrassTile(0, 0).size(), 1u);
    // Only the tuft became a record; the soldier's class is not in the list, so it stays an
    // object. Script lists count from 1, so entry 2 is the class with index 1.
    ExpectCalls({
        {"#terrain.GetGrassVector(0, 0), #terrain.GetGrassVector(5, 0)", "1, 0"},
        {"terrain.GetGrassClassList()[1], terrain.GetGrassClassList()[2]", "Stone, Tuft"},
        {"IsValid(soldier)", "true"},
    });
    std::vector<std::pair<int32_t, int32_t>> changed;
    KGE::GrassInfo::TakeChangedTiles(*terrain, changed);
    EXPECT_EQ(changed, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));

    Run("terrain.UnpackGrass(box(0, 0, 3200, 3200))");
    EXPECT_TRUE(terrain->GrassTile(0, 0).empty());
    KGE::ObjectVector found;
    // The radius allows for the rounding of the packed position: 12.5 units off in both x and y
    // would be about 17.7 away.
    map->CollectCircle(Point(1000, 1000, 0), 20, found, 8, 0xFFFFFFFF);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->classInfo->name, StrID("Tuft"));
    EXPECT_TRUE(found[0]->flags & KGE::gofPermanent);
}

// After its ground changed, a rectangle's decorations stand up as objects and are baked again, and
// the objects on the ground drop their cached height; an object with a height of its own keeps it.
TEST_F(GrassTest, RefreshingARectangleBakesItsDecorationsAgainAndRefreshesTheGround)
{
    Named("tuft", "Tuft", Point(1000, 1000, 100));
    Run("terrain.PackGrass()");
    Frames(4);
    ASSERT_EQ(terrain->GrassTile(0, 0).size(), 1u);
    std::vector<std::pair<int32_t, int32_t>> changed;
    // Takes the change that packing left, so that the list read after the refresh speaks for the
    // refresh alone.
    KGE::GrassInfo::TakeChangedTiles(*terrain, changed);
    KGE::GameObject* standing = Named("standing", "Soldier", Point(1400, 1000));
    KGE::GameObject* flying = Named("flying", "Soldier", Point(1500, 1000, 900));
    // Both flags are cleared first, so that one found set later was set by the refresh.
    standing->flags &= ~KGE::kGofPositionChanged;
    flying->flags &= ~KGE::kGofPositionChanged;

    realm->RefreshDecorationsInRect(KSL::Box(Point(800, 800, Point::NoHeight), Point(1600, 1600, Point::NoHeight)));
    // One record again: two would mean the old one was kept beside the new, none that the tuft
    // stayed an object.
    EXPECT_EQ(terrain->GrassTile(0, 0).size(), 1u);
    changed.clear();
    KGE::GrassInfo::TakeChangedTiles(*terrain, changed);
    EXPECT_EQ(changed, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    EXPECT_TRUE(standing->flags & KGE::kGofPositionChanged);
    EXPECT_FALSE(flying->flags & KGE::kGofPositionChanged);
}

TEST_F(GrassTest, RecordsFollowTheirClassNames)
{
    Object tuft;
    tuft.className = StrID("Tuft");
    tuft.position = Point(500, 500, 100);
    int32_t tx, ty;
    const uint32_t record = KGE::GrassInfo::PackRecord(*terrain, tuft, tx, ty);
    // Saved with the names (Tuft, Gone): Tuft is index 1 now, Gone's records are dropped.
    const uint32_t savedTuft = (record & ~(31u << 11));
    // Class index 1 means Gone in the saved names, though it is Tuft's index in the current list.
    // The added 1 in bit 24 also moves the record one x step away from the tuft.
    const uint32_t savedGone = (record & ~(31u << 11)) | (1u << 11) | (1u << 24);
    Run(("terrain.PlaceGrassVector(0, 0, {" + std::to_string(int32_t(savedTuft)) + ", " +
         std::to_string(int32_t(savedGone)) + "}, {'Tuft', 'Gone'})")
            .c_str());
    ASSERT_EQ(terrain->GrassTile(0, 0).size(), 1u);
    // Index 0 was renumbered to 1 and the other bits came through unchanged.
    EXPECT_EQ(terrain->GrassTile(0, 0)[0], record);

    // The second record differs from the first in angle bits at most, so it counts as a duplicate
    // and the lower value stays. The third stands one x step away and is kept.
    std::vector<uint32_t> twice = {record, record | 3, savedGone};
    KGE::GrassInfo::SortAndDeduplicate(twice);
    EXPECT_EQ(twice, (std::vector<uint32_t>{record, savedGone}));
}

TEST_F(GrassTest, AThirtyThirdClassIsRefused)
{
    std::vector<StrID> names;
    for (int i = 0; i < 33; ++i)
        names.emplace_back(("Class" + std::to_string(i)).c_str());
    // The class index has 5 bits, 0 to 31. Class32 would need index 32, which would spill into bit
    // 16 of the record.
    KGE::SetGrassClasses(names);
    EXPECT_EQ(KGE::GrassClasses().size(), 32u);
    EXPECT_EQ(KGE::GrassClassIndex(StrID("Class32")), KGE::kNoGrassClass);
}

} // namespace
