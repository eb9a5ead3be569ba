// Objects stand on what can be walked on: the terrain, or a bridge or wall deck above it, and a
// move's vertical speed follows the ground under its ends.
#include "KGE/obj/ObjectScriptFixture.h"

namespace {

using KSL::Point;

const char kBridge[] = R"(<entity path="Buildings/Bridge">
  <state id="idle"><bsphere value="0,0,150,500"/>
    <surf type="walk" points="-400,-400,300;400,-400,300;400,400,300" name="0"/>
    <surf type="walk" points="-400,-400,300;400,400,300;-400,400,300" name="0"/></state>
</entity>)";

const char kBridgeClass[] = R"(
  g_Classes.Bridge = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x4018,
                      entity = "Bridge", __gameflags = 0, __classflags = 0}
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then found.Bridge = true end
    return found
  end
)";

class ObjectGroundTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        CompileEntities({{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"Bridge", kBridge}});
        Run(kBridgeClass);
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
    }
};

TEST_F(ObjectGroundTest, UnitsOnABridgeStandOnItsDeck)
{
    KGE::GameObject* bridge = Place("Bridge", Point(1600, 1600));
    ASSERT_NE(bridge, nullptr);
    const int32_t ground = realm->GetTerrainHeight(Point(1600, 1600));
    // The bridge itself stands on the terrain.
    EXPECT_EQ(bridge->GetZ(), ground);
    KGE::GameObject* onDeck = Place("Soldier", Point(1600, 1600));
    KGE::GameObject* beside = Place("Soldier", Point(500, 500));
    EXPECT_EQ(onDeck->GetZ(), realm->GetTerrainHeight(Point(1600, 1600)) + 300);
    EXPECT_EQ(onDeck->GetVisualPos(0).z, ground + 300);
    EXPECT_EQ(beside->GetZ(), realm->GetTerrainHeight(Point(500, 500)));

    // Walking off the deck: the height of the move follows the ground under both ends.
    SetGameTime(0);
    onDeck->SetPos(Point(1600, 1600), 0, 0);
    onDeck->SetPos(Point(1600, 2600, 400), 0, 1000);
    EXPECT_TRUE(onDeck->flags & KGE::kGofMoving);
    const int32_t below = realm->GetTerrainHeight(Point(1600, 2600));
    EXPECT_EQ(onDeck->GetVelocity(), Point(0, 1000, below - (ground + 300)));
}

} // namespace
