// Objects' surfaces written into the realm's terrain: a tower's blockpass surfaces block the land
// under it wherever it stands, surfaces laid over each other end in the order of their classes, and
// heights are levelled under the lock the terrain's rendering reads them under.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/passability/luaObjectTerrainMarks.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObjectEx.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using KSL::Point;

// Two pads levelling the ground of a 400 x 400 square, 100 and 300 units above their position.
const char kPadOne[] = R"(<entity path="Pads/One">
  <state id="idle"><surf type="height" points="-200,-200,100;200,-200,100;200,200,100" name="0"/>
    <surf type="height" points="200,200,100;-200,200,100;-200,-200,100" name="0"/></state>
</entity>)";
const char kPadTwo[] = R"(<entity path="Pads/Two">
  <state id="idle"><surf type="height" points="-200,-200,300;200,-200,300;200,200,300" name="0"/>
    <surf type="height" points="200,200,300;-200,200,300;-200,-200,300" name="0"/></state>
</entity>)";

// The higher pad belongs to the class applied last.
const char kPadClasses[] = R"(
  g_Classes.Early = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x10,
                     entity = "PadOne", __gameflags = 0, __classflags = 0, apply_surfaces_order = 1}
  g_Classes.Late = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x10,
                    entity = "PadTwo", __gameflags = 0, __classflags = 0, apply_surfaces_order = 2}
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then found.Early, found.Late = true, true end
    return found
  end
)";

class ObjectSurfacesTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        CompileEntities(
            {{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"PadOne", kPadOne}, {"PadTwo", kPadTwo}});
        Run(kPadClasses);
        KGE::ReloadStaticClasses();
    }
    // An object made off the map and then set down at the point.
    KGE::GameObject* SetDown(const char* className, const Point& at)
    {
        KGE::GameObject* object = Place(className, KGE::ptInvalidPos);
        EXPECT_NE(object, nullptr);
        if (object)
            object->SetPosImmediate(at);
        return object;
    }
    bool Land(int32_t x, int32_t y) { return realm->GetTerrain()->IsLandPassable(Point(x, y)); }
    int Height(int32_t x, int32_t y) { return realm->GetTerrain()->GetHeight(Point(x, y)); }
};

TEST_F(ObjectSurfacesTest, ATowerBlocksTheLandUnderItWhereverItStands)
{
    ASSERT_TRUE(Land(1600, 1600));
    KGE::GameObject* tower = SetDown("Tower", Point(1600, 1600));
    ASSERT_NE(tower, nullptr);
    EXPECT_FALSE(Land(1600, 1600));
    EXPECT_FALSE(Land(1775, 1425));
    EXPECT_TRUE(Land(1850, 1600));

    // Moved, it frees the cells it leaves.
    tower->SetPosImmediate(Point(2400, 1600));
    EXPECT_TRUE(Land(1600, 1600));
    EXPECT_FALSE(Land(2400, 1600));

    // A rebuild of the ground under it keeps its marks.
    realm->InvalidateRect(KSL::Box(Point(2000, 1200), Point(2800, 2000)), KGE::asAllPass);
    EXPECT_FALSE(Land(2400, 1600));
    EXPECT_TRUE(Land(2700, 1600));
}

TEST_F(ObjectSurfacesTest, SurfacesOfTheLaterClassLieOverTheEarlierWhateverThePlacing)
{
    const int ground = Height(1600, 1600);
    SetDown("Late", Point(800, 800, 1000));
    SetDown("Early", Point(800, 800, 1000));
    EXPECT_EQ(Height(800, 800), 1300);
    SetDown("Early", Point(2400, 2400, 1000));
    SetDown("Late", Point(2400, 2400, 1000));
    EXPECT_EQ(Height(2400, 2400), 1300);
    EXPECT_EQ(Height(1600, 1600), ground);
}

// The device thread fills near patches from the shown heights under the grass lock while pads level
// the ground, set down (the realm writes the surfaces over the box again) and applied by a script
// (races the thread sanitizer reports when their heights are written without the height write locks).
TEST_F(ObjectSurfacesTest, PadsLevelTheGroundUnderTheLockItsRenderingReadsUnder)
{
    KGE::RegisterObjectTerrainMarksLua(L);
    // Scripts hold the later pads.
    Run("setmetatable(g_Classes.Late, {__index = g_CObjectFuncs}) g_Classes.Late.new = g_Classes.Scripted.new "
        "g_Classes.Late.delete = g_Classes.Scripted.delete");
    const KGE::Terrain& terrain = *realm->GetTerrain();
    std::atomic<bool> levelled = false;
    std::thread device([&] {
        while (!levelled) {
            std::lock_guard heights(KGE::g_GrassLock);
            uint32_t sum = 0;
            for (size_t i = 0; i < terrain.HeightCount(); ++i)
                sum += terrain.VisibleHeights()[i];
            volatile uint32_t read = sum;
            (void)read;
        }
    });
    SetDown("Early", Point(800, 800, 1000));
    Named("pad", "Late", Point(2400, 2400, 1000));
    Run("pad:ApplySurfaces()");
    levelled = true;
    device.join();
    EXPECT_EQ(Height(800, 800), 1100);
    EXPECT_EQ(Height(2400, 2400), 1300);
}

} // namespace
