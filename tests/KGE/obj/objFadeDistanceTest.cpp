// Fade distances decide which objects the terrain's far blocks still show: the map answers by the
// flag, so its copy of the object's flags follows every change.
#include "WorldFixture.h"

namespace {

using KSL::Point;

const char kFarClass[] = R"(
  g_Classes.Far = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200, entity = "Tower",
                   __gameflags = 0, __classflags = 0, fade_distance_min = 50, fade_distance_max = 50,
                   fade_distance_range = 0}
  local descendants = ClassDescendants
  function ClassDescendants(name)
    local found = descendants(name)
    if name == "CObject" then found.Far = true end
    return found
  end
)";

class FadeDistanceTest : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Run(kFarClass);
        delete KGE::g_pClassManager;
        KGE::g_pClassManager = nullptr;
        KGE::ReloadStaticClasses();
    }

    bool SeenBeyondTheCullRadius(KGE::GameObject* object)
    {
        KGE::ObjectVector found;
        map->CollectAll(found, KGE::efVisibleAfterFCR, 0);
        return std::find(found.begin(), found.end(), object) != found.end();
    }
};

TEST_F(FadeDistanceTest, TheMapSeesAnObjectFadeBeyondTheCullRadiusAndBack)
{
    KGE::GameObject* object = Place("Far", Point(1000, 1000));
    ASSERT_NE(object, nullptr);
    // Fading out at 50 stays within the radius of 90; three times the size fades out at 150.
    EXPECT_FALSE(SeenBeyondTheCullRadius(object));
    object->SetScale(300);
    EXPECT_TRUE(object->enumFlags & KGE::efVisibleAfterFCR);
    EXPECT_TRUE(SeenBeyondTheCullRadius(object));
    object->SetScale(100);
    EXPECT_FALSE(SeenBeyondTheCullRadius(object));
}

// An heir drawn with a mesh of its own fades as its mesh says, also in the states it inherits.
TEST_F(FadeDistanceTest, AnInheritedStateFadesAsTheHeirsMeshSays)
{
    CompileEntities({{"FadeBase", R"(<entity path="Units/FadeBase">
        <mesh_description id="_m"><mesh file="base.mesh"/><fade_dist min="300" max="400"/></mesh_description>
        <state id="idle"><mesh_ref ref="_m"/></state></entity>)"},
                     {"FadeHeir", R"(<entity path="Units/FadeHeir"><inherit entity="FadeBase" mesh_ref="_mesh"/>
        <mesh_description id="_mesh"><mesh file="heir.mesh"/><fade_dist min="100" max="200"/></mesh_description>
        </entity>)"}});
    Run(R"(g_Classes.Heir = {__parents = {"CObject"}, __ancestors = {CObject = true}, __enumflags = 0x200,
                             entity = "FadeHeir", __gameflags = 0, __classflags = 0}
           local descendants = ClassDescendants
           function ClassDescendants(name)
             local found = descendants(name)
             if name == "CObject" then found.Heir = true end
             return found
           end)");
    delete KGE::g_pClassManager;
    KGE::g_pClassManager = nullptr;
    KGE::ReloadStaticClasses();
    KGE::GameObject* heir = Place("Heir", Point(1000, 1000));
    ASSERT_NE(heir, nullptr);
    ASSERT_TRUE(heir->GetEntity()->IsStateInherited(heir->state));
    // Fading ends within 25 of a distance drawn from [100, 200), never near the parent's 300..400.
    const int32_t end = heir->fadeDistances >> 6;
    EXPECT_GE(end, 75);
    EXPECT_LT(end, 225);
}

} // namespace
