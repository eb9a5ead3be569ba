// Lights described by script classes: the class reload reads the "light_*" members, and the render
// object of a placed object of such a class shines with them.
#include "KGE/obj/WorldFixture.h"

#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/world/lights/krRandomTable.h"
#include "KR/world/renderobjects/krRenderObjGC.h"

#include <string>
#include <vector>

namespace {

using KR::g_ObjectLights;

// A steady lamp, a beacon ramping from dark to red over two seconds, a torch flickering red over one
// flicker period, and a class that asks for a light but describes none.
const char kLightClasses[] = R"(
  local function light(members)
    members.__parents = {"CObject"}
    members.__ancestors = {CObject = true}
    members.__enumflags, members.__gameflags, members.__classflags = 8, 0, 512
    return members
  end
  g_Classes.Lamp = light{light_color_a = 0xFF8000, light_color_b = 0x0000FF, light_intensity_a = 50,
                         light_intensity_b = 200, light_inner_radius = 200, light_outer_radius = 600,
                         light_intensity_x1000 = true}
  g_Classes.Beacon = light{light_color_b = 0xFF0000, light_intensity_a = 100, light_intensity_b = 100,
                           light_outer_radius = 500, light_mode = 1, light_time_a = 1000, light_time_b = 3000}
  g_Classes.Torch = light{light_color_b = 0xFF0000, light_intensity_a = 100, light_intensity_b = 100,
                          light_outer_radius = 500, light_mode = 2, light_time_a = 0, light_time_b = 1280}
  g_Classes.Dark = light{}
  function ClassDescendants(name)
    if name == "CObject" then
      return {Soldier = true, Tower = true, Scripted = true, Lamp = true, Beacon = true, Torch = true, Dark = true}
    end
    return {}
  end
)";

class ClassLights : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        Run(kLightClasses);
        KGE::ReloadStaticClasses();
        g_ObjectLights.clear();
        storage.assign(4 * KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1, 0);
        KR::GameRenderObj::InitAllocator(4, storage.data());
    }
    void TearDown() override
    {
        for (KR::GameRenderObj* render : renders)
            render->DetachObject();
        gc.ReleaseAll();
        KR::GameRenderObj::DoneAllocator();
        g_ObjectLights.clear();
        WorldTest::TearDown();
    }
    // The light record of a new object of the class at (10, 20) m, 3 m up.
    KR::PointLight& Light(const char* className)
    {
        KGE::GameObject* object = Place(className, {1000, 2000, 300});
        EXPECT_NE(object, nullptr);
        renders.push_back(new KR::GameRenderObj(object, 0));
        EXPECT_EQ(g_ObjectLights.size(), renders.size());
        return g_ObjectLights.back();
    }

    std::vector<uint64_t> storage;
    std::vector<KR::GameRenderObj*> renders;
    KR::RenderObjGC gc;
};

TEST_F(ClassLights, ALampShinesWithItsClassColoursRadiiAndStrength)
{
    KR::PointLight& lamp = Light("Lamp");
    EXPECT_EQ(lamp.state, 0);
    EXPECT_FLOAT_EQ(lamp.position[2], 3);
    EXPECT_FLOAT_EQ(lamp.fullDistance, 2);
    EXPECT_FLOAT_EQ(lamp.radius, 6);
    EXPECT_FLOAT_EQ(lamp.colourA[0], 0.5f);
    EXPECT_FLOAT_EQ(lamp.colourA[1], 128 / 255.0f * 0.5f);
    EXPECT_FLOAT_EQ(lamp.colourA[2], 0);
    EXPECT_FLOAT_EQ(lamp.colourB[2], 2) << "B at 200 %";
    EXPECT_EQ(lamp.mode, KR::PointLight::kNone);
    EXPECT_EQ(lamp.timeA, -1) << "no times given";
    EXPECT_FLOAT_EQ(lamp.boxWeight, 1000) << "the x1000 strength";
    lamp.Animate(0, 0, nullptr, nullptr);
    float position[4], params[4];
    lamp.GetShaderParams(position, params);
    EXPECT_FLOAT_EQ(params[0], 0.5f);
    EXPECT_FLOAT_EQ(position[3] + 6 * params[3], 0) << "no light at the outer radius";

    // A reload of the classes reaches the lights already shining.
    Run("g_Classes.Lamp.light_color_a = 0x00FF00 g_Classes.Lamp.light_intensity_a = -40000");
    KGE::ReloadStaticClasses();
    lamp.UpdateFromObject();
    EXPECT_FLOAT_EQ(lamp.colourA[1], -32768 / 100.0f) << "the intensity held to 16 bits";
    EXPECT_FLOAT_EQ(lamp.colourA[0], 0);
}

TEST_F(ClassLights, TheRampAndTheWaveAnimateBetweenTheClassTimes)
{
    KR::PointLight& beacon = Light("Beacon");
    EXPECT_EQ(beacon.mode, KR::PointLight::kRamp);
    for (const auto& [time, red] : {std::pair{500, 0.0f}, std::pair{2000, 0.5f}, std::pair{5000, 1.0f}}) {
        beacon.Animate(time, 0, nullptr, nullptr);
        EXPECT_FLOAT_EQ(beacon.current[0], red) << time;
    }

    KR::InitRandomTable();
    KR::PointLight& torch = Light("Torch");
    EXPECT_EQ(torch.mode, KR::PointLight::kWave);
    // 1280 ms over the table's 128 entries: 10 ms an entry, sampled between them.
    for (const int32_t time : {0, 35, 640, 1280 + 35}) {
        const int entry = (time % 1280) / 10;
        const float f = float(time % 10) / 10.0f;
        torch.Animate(time, 0, nullptr, nullptr);
        EXPECT_NEAR(torch.current[0], KR::g_RandomTable.values[entry] + f * KR::g_RandomTable.deltas[entry], 1e-5f)
            << time;
    }
}

TEST_F(ClassLights, AClassWithoutLightMembersGivesNoLight)
{
    // Missing members read 0, not as the other class fields' -1 (white, endless reach).
    KR::PointLight& dark = Light("Dark");
    EXPECT_FLOAT_EQ(dark.radius, 0);
    EXPECT_FLOAT_EQ(dark.luminance, 0);
    EXPECT_EQ(dark.mode, KR::PointLight::kNone);
    EXPECT_EQ(dark.timeA, -1);
    EXPECT_EQ(dark.timeB, -1);
}

} // namespace

// The lamp's object goes: its record stays in the list for the next light, but no object near
// where it stood takes it as one of its lights.
TEST_F(ClassLights, AReleasedLightIsNoLongerChosen)
{
    Light("Lamp");
    const float near[3] = {10, 20, 3};
    std::vector<int32_t> chosen;
    KR::GetObjectLightsForSphere(near, 3, chosen, 1.0f);
    EXPECT_EQ(chosen.size(), 1u);
    KR::GameRenderObj* render = renders.back();
    renders.pop_back();
    render->DetachObject();
    gc.ReleaseAll();
    ASSERT_EQ(g_ObjectLights.size(), 1u) << "the record is kept for reuse";
    KR::GetObjectLightsForSphere(near, 3, chosen, 1.0f);
    EXPECT_TRUE(chosen.empty());
    const float centre[2] = {10, 20};
    KR::GetObjectLightsForPoint(centre, 3, chosen, 1.0f);
    EXPECT_TRUE(chosen.empty());
}
