// The object-light list: records reused after release, the two queries, and the lights a game
// render object chooses.
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/world/lights/krRandomTable.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "tests/KR/scene/SceneRealm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

using KR::g_ObjectLights;

// The light list is global, so it is emptied on both sides of a test. Tests rely on this when they
// expect the first record at index 0.
class PointLightsTest : public ::testing::Test {
protected:
    void SetUp() override { g_ObjectLights.clear(); }
    void TearDown() override { g_ObjectLights.clear(); }

    // A light that counts in queries, at (x, y, z) m.
    static int32_t Light(float x, float y, float z, float radius, float weight)
    {
        KR::PointLight light;
        // State 0 means the light is on; the tests below expect 1 for a light that is off.
        light.state = 0;
        light.position[0] = x, light.position[1] = y, light.position[2] = z;
        light.radius = radius;
        light.weight = weight;
        light.intensity = 1;
        g_ObjectLights.push_back(light);
        return int32_t(g_ObjectLights.size() - 1);
    }
};

TEST_F(PointLightsTest, AReleasedRecordIsTakenBeforeANewOneAndEachChangeMovesTheEpoch)
{
    // The epoch is global and is not reset with the list, so only its growth can be tested. Two
    // allocations, one release and one more allocation make four changes of 100 each.
    const int64_t start = KR::g_ObjectLightEpoch;
    const int32_t a = KR::AllocObjectLight(nullptr), b = KR::AllocObjectLight(nullptr);
    KR::ReleaseObjectLight(a);
    // A released record stays in the list, which keeps the other indices valid. Its radius is set
    // to kNoReach, and the next allocation takes it over.
    EXPECT_EQ(g_ObjectLights[size_t(a)].radius, KR::PointLight::kNoReach);
    EXPECT_EQ(KR::AllocObjectLight(nullptr), a);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(g_ObjectLights.size(), 2u);
    EXPECT_EQ(KR::GetPointLightCount(), 2);
    EXPECT_EQ(KR::g_ObjectLightEpoch, start + 400);
}

TEST_F(PointLightsTest, ThePointQueryCountsTheSquaresEdgeAndOrdersByWeight)
{
    // The stale entry 7 shows that the query replaces what the vector held, even when it finds no
    // light.
    std::vector<int32_t> chosen{7};
    const float centre[2] = {10, 10};
    EXPECT_EQ(KR::GetObjectLightsForPoint(centre, 3, chosen, 2), 0);
    EXPECT_TRUE(chosen.empty()) << "no lights, none chosen";

    const int32_t edge = Light(12, 10, 0, 1, 0); // on the square's edge: distance 0
    const int32_t wide = Light(15, 10, 0, 4, 0); // 3 m outside, reach 4
    Light(15, 10, 0, 2, 0);                      // 3 m outside, reach 2: out of reach
    // The result tells whether a chosen light has moved, which is 1 here because the wide light is
    // among those chosen.
    g_ObjectLights[size_t(wide)].moved = 1;
    EXPECT_EQ(KR::GetObjectLightsForPoint(centre, 3, chosen, 2), 1) << "the chosen wide light moved";
    EXPECT_EQ(chosen, (std::vector<int32_t>{wide, edge}));
    // The second argument limits how many lights are kept. With a limit of 1 the front of the
    // order survives, and that is the wide light.
    KR::GetObjectLightsForPoint(centre, 1, chosen, 2);
    EXPECT_EQ(chosen, (std::vector<int32_t>{wide}));
}

TEST_F(PointLightsTest, TheSphereQueryWeighsLightsInsideTheirFullDistanceFully)
{
    const int32_t near = Light(0, 0, 1, 10, 2);
    g_ObjectLights[size_t(near)].fullDistance = 5; // inside: weight 2
    const int32_t far = Light(0, 0, 8, 10, 1);     // d = 8 > full distance 0: (10 + 1 - 8) x 1 x 1 = 3
    Light(0, 0, 30, 10, 9);                        // out of reach
    std::vector<int32_t> chosen;
    const float centre[3] = {0, 0, 0};
    // The order proves the rule for the full distance. By the falloff used for `far`, `near` would
    // weigh (10 + 1 - 1) x 2 = 20 and come first; inside its full distance it counts only 2, less
    // than 3.
    KR::GetObjectLightsForSphere(centre, 3, chosen, 1);
    EXPECT_EQ(chosen, (std::vector<int32_t>{far, near}));
}

TEST_F(PointLightsTest, AnObjectChoosesAtMostThreeLightsAndCarriesTheirCountInItsLayerMask)
{
    // BlockSize() is in bytes and the division rounds down, so one more word is added to cover the
    // remainder. Using 64-bit words also aligns the blocks.
    std::vector<uint64_t> storage(2 * KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1);
    KR::GameRenderObj::InitAllocator(2, storage.data());
    std::vector<unsigned char> objects(2 * KGE::kGameObjectBlockSize), extensions(2 * KGE::kGameObjectExBlockSize);
    KGE::CreateGameObjectAllocators(2, objects.data(), 2, extensions.data());
    KR::RenderObjGC gc;
    // The lights stand exactly on the object, which is at (1000, 2000, 300) in units of 1 cm, so
    // all five reach it and only the limit decides how many are chosen.
    for (int i = 0; i < 5; ++i)
        Light(10, 20, 3, 5, float(i + 1));
    struct Case {
        int maxLights, chosen;
    };
    // A setting of 5 still gives 3, the largest count that the two mask bits can hold.
    for (const Case& c : {Case{5, 3}, Case{0, 0}, Case{2, 2}}) {
        SCOPED_TRACE(c.maxLights);
        KR::cv::kr_MaxObjectLights.SetValue(c.maxLights);
        KGE::GameObject object;
        object.GetEx()->visualClass = 1;
        object.pos = {1000, 2000, 300};
        auto* render = new KR::GameRenderObj(&object, 0);
        EXPECT_EQ(render->GetLightCount(), c.chosen);
        // The mask passed in has bits 8 and 9 set. They must come out as the light count, even for
        // a count of 0, so SetLayerMask replaces them and does not merge them.
        render->SetLayerMask(0xFFFF);
        EXPECT_EQ((render->m_nLayerMask >> 8) & 3u, uint32_t(c.chosen));
        // The render object has to let go of the game object before that one leaves scope at the
        // end of the pass. The collector then releases it, as the pool has only two blocks for
        // three passes.
        render->DetachObject();
        gc.ReleaseAll();
    }
    KR::cv::kr_MaxObjectLights.SetValue(3);
    KGE::ReleaseGameObjectAllocators();
    KR::GameRenderObj::DoneAllocator();
}

// A light object's render object owns a record; its refresh reads the class light.
class ClassLightTest : public PointLightsTest {
protected:
    void SetUp() override
    {
        PointLightsTest::SetUp();
        KR::GameRenderObj::InitAllocator(1, storage.data());
        KGE::CreateGameObjectAllocators(1, objects.data(), 1, extensions.data());
        lamp.classFlags = KGE::cfPointLight;
        object.classInfo = &lamp;
        object.GetEx()->visualClass = 2;
        object.pos = {1000, 2000, 300};
        object.enumFlags |= KGE::efVisible;
    }
    // The order matters: the render object lets go of its object and is released, then the object
    // gives back its extension, and only then do the allocators close. The storage vectors are
    // members and last longer than all of these.
    void TearDown() override
    {
        if (render)
            render->DetachObject();
        gc.ReleaseAll();
        slot.reset(); // its extension goes back to the allocator
        KGE::ReleaseGameObjectAllocators();
        KR::GameRenderObj::DoneAllocator();
        PointLightsTest::TearDown();
    }
    // The record the render object takes, refreshed once at creation.
    KR::PointLight& Create()
    {
        // Creation already reads the class light, so a test fills in lamp.light before it calls
        // Create(). Later changes to the class need a refresh to reach the record.
        render = new KR::GameRenderObj(&object, 0);
        EXPECT_EQ(g_ObjectLights.size(), 1u);
        // The reference points into a vector, so it holds only as long as no further light is
        // added.
        return g_ObjectLights[0];
    }

    std::vector<uint64_t> storage = std::vector<uint64_t>(KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1);
    std::vector<unsigned char> objects = std::vector<unsigned char>(KGE::kGameObjectBlockSize);
    std::vector<unsigned char> extensions = std::vector<unsigned char>(KGE::kGameObjectExBlockSize);
    KR::RenderObjGC gc;
    KGE::ClassInfo lamp;
    // The optional lets TearDown destroy the object while the allocators still exist; a plain
    // member would live until the fixture itself is destroyed. It is built before SetUp runs, so
    // its extension is taken only at the first GetEx() there.
    std::optional<KGE::GameObject> slot;
    KGE::GameObject& object = slot.emplace();
    KR::GameRenderObj* render = nullptr;
};

TEST_F(ClassLightTest, TheRecordTakesItsColoursRadiiAndStrengthFromTheClass)
{
    lamp.light.colourA = 0xFF8000;
    lamp.light.colourB = 0x0000FF;
    lamp.light.intensities = 50u << 16 | 200u; // A at 50 %, B at 200 %
    lamp.light.innerRadius = 200;
    lamp.light.outerRadius = 600;
    lamp.light.mode = 1; // no animation, x1000
    KR::PointLight& light = Create();
    EXPECT_EQ(light.state, 0);
    EXPECT_FLOAT_EQ(light.position[0], 10);
    EXPECT_FLOAT_EQ(light.position[1], 20);
    EXPECT_FLOAT_EQ(light.position[2], 3);
    EXPECT_FLOAT_EQ(light.colourA[1], 128 / 255.0f * 0.5f);
    EXPECT_FLOAT_EQ(light.colourB[2], 2.0f);
    // A gives 0.299 x 0.5 + 0.587 x 0.502 x 0.5 = 0.297. B is blue at double strength and gives
    // 0.114 x 2 = 0.228, so the larger value, A's, is the light's luminance.
    EXPECT_FLOAT_EQ(light.luminance, 0.299f * 0.5f + 0.587f * 128 / 255.0f * 0.5f) << "A outshines B";
    EXPECT_FLOAT_EQ(light.weight, light.luminance * 1000);

    light.Animate(0, 0, nullptr, nullptr);
    float pos[4], params[4];
    light.GetShaderParams(pos, params);
    // The attenuation pos.w + d x params.w runs from 1 at the inner radius to 0 at the outer.
    EXPECT_FLOAT_EQ(pos[3] + 2 * params[3], 1.0f);
    // With radii of 2 m and 6 m the slope is -1 / 4 and the offset 1.5: 1.5 - 2 x 0.25 = 1 and 1.5
    // - 6 x 0.25 = 0.
    EXPECT_FLOAT_EQ(pos[3] + 6 * params[3], 0.0f);
    EXPECT_FLOAT_EQ(params[0], 0.5f);

    lamp.light.innerRadius = lamp.light.outerRadius = 5;
    KR::cv::kr_UseLinearColor.SetValue(1);
    light.UpdateFromObject();
    KR::cv::kr_UseLinearColor.SetValue(0);
    // Equal radii would make 1 / (outer - inner) a division by zero. The expected 100 is 1 / 0.01,
    // the value for the smallest gap.
    EXPECT_FLOAT_EQ(light.intensity, 100.0f) << "radii 0.01 m or less apart";
    // The strength of 50 % is applied before the power: 0.5 to the 2.2 is 0.218. The other way
    // round, full red would stay 1 and the result would be 0.5.
    EXPECT_NEAR(light.colourA[0], std::pow(0.5f, 2.2f), 1e-6f) << "linear colour";
}

TEST_F(ClassLightTest, AHiddenObjectsLightGoesOffOnceAndComesBack)
{
    lamp.light.colourA = 0xFFFFFF;
    lamp.light.intensities = 100u << 16;
    lamp.light.outerRadius = 500;
    KR::PointLight& light = Create();
    object.enumFlags &= ~KGE::efVisible;
    // The refresh returns 1 when it switches the light off or on, and 0 when a hidden object's
    // light is already off.
    EXPECT_EQ(light.UpdateFromObject(), 1);
    EXPECT_EQ(light.UpdateFromObject(), 0) << "it stays off";
    EXPECT_EQ(light.state, 1);
    EXPECT_EQ(light.radius, KR::PointLight::kNoReach);
    EXPECT_EQ(light.luminance, 0);
    object.enumFlags |= KGE::efVisible;
    EXPECT_EQ(light.UpdateFromObject(), 1);
    EXPECT_FLOAT_EQ(light.radius, 5);
}

TEST_F(ClassLightTest, TheColourRampsOnTheClockTheObjectFollows)
{
    lamp.light.colourA = 0x000000;
    lamp.light.colourB = 0xFF0000;
    lamp.light.intensities = 100u << 16 | 100u;
    // The upper 16 bits of the class mode choose the animation; the lower ones are 0 here.
    lamp.light.mode = uint32_t(KR::PointLight::kRamp) << 16;
    lamp.light.timeA = 1000;
    lamp.light.timeB = 3000;
    KR::PointLight& light = Create();
    struct Case {
        int32_t gameTime, realTime;
        bool realTimeObject;
        int inGameTime;
        float red;
    };
    // Red is (t - 1000) / 2000, held between 0 and 1: 500 gives 0, 2000 gives 0.5 and 9000 gives
    // 1. The last two cases differ only in the setting, which puts a real-time object back on the
    // game clock, where t is 0.
    for (const Case& c : {Case{500, 0, false, 0, 0.0f}, Case{2000, 0, false, 0, 0.5f}, Case{9000, 0, false, 0, 1.0f},
                          Case{0, 2000, true, 0, 0.5f}, Case{0, 2000, true, 1, 0.0f}}) {
        SCOPED_TRACE(c.gameTime + c.realTime);
        object.flags = c.realTimeObject ? KGE::gofRealTimeAnim : 0;
        KR::cv::kr_AnimationInGameTime.SetValue(c.inGameTime);
        light.UpdateFromObject();
        light.Animate(c.gameTime, c.realTime, nullptr, nullptr);
        EXPECT_FLOAT_EQ(light.current[0], c.red);
    }
    KR::cv::kr_AnimationInGameTime.SetValue(0);
}

TEST_F(ClassLightTest, TheWaveFollowsTheFlickerTableAndGlobalModesTakeTheTint)
{
    lamp.light.colourA = 0x000000;
    lamp.light.colourB = 0xFF0000;
    lamp.light.intensities = 100u << 16 | 100u;
    lamp.light.mode = uint32_t(KR::PointLight::kWave) << 16;
    lamp.light.timeA = 0;
    lamp.light.timeB = KR::kRandomTableSize * 10; // 10 ms per table entry
    KR::PointLight& light = Create();
    // The table is global, so a copy is kept and put back before the test goes on.
    const KR::RandomTable saved = KR::g_RandomTable;
    KR::g_RandomTable.values[3] = 0.25f;
    KR::g_RandomTable.deltas[3] = 0.5f;
    // At 35 ms and 10 ms per entry the position is 3.5, so red is values[3] + 0.5 x deltas[3] =
    // 0.25 + 0.25 = 0.5. A whole period later the position is the same.
    light.Animate(35, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(light.current[0], 0.5f) << "halfway from entry 3 to entry 4";
    light.Animate(35 + lamp.light.timeB, 0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(light.current[0], 0.5f) << "the next period";
    KR::g_RandomTable = saved;

    // The mode is set on the record itself, so it lasts only until the next refresh reads the
    // class again. That is why the class mode is changed before UpdateObjectLightList below.
    light.mode = KR::PointLight::kSecondGlobal;
    light.colourA[0] = 0.5f;
    const float tint[3] = {2, 1, 1};
    light.Animate(0, 0, nullptr, tint);
    EXPECT_EQ(light.state, 0);
    EXPECT_FLOAT_EQ(light.current[0], 1.0f);
    // The third argument is the tint of the first global mode, the fourth that of the second.
    // Giving only the other mode's tint leaves this light without one.
    light.Animate(0, 0, tint, nullptr);
    EXPECT_EQ(light.state, 1) << "without its tint the light is off";
    lamp.light.mode = uint32_t(KR::PointLight::kSecondGlobal) << 16;
    EXPECT_EQ(KR::UpdateObjectLightList(0, 0), 1) << "the refresh turns it on";
    EXPECT_EQ(light.state, 1) << "no realm, no tint: the animation turns it off again";
}

TEST_F(ClassLightTest, TheRealmsTintsColourTheGlobalModesAndADarkTintCountsAsNone)
{
    lamp.light.colourA = 0xFFFFFF;
    lamp.light.intensities = 50u << 16;
    lamp.light.outerRadius = 500;
    lamp.light.mode = uint32_t(KR::PointLight::kFirstGlobal) << 16;
    KR::PointLight& light = Create();
    krtest::CurrentRealm realm;
    KGE::TimedColor::Set(realm->params.env1Color, 0xFF3300, 0, 0);
    // Each channel is 1/255 and is doubled like the first tint, so the sum of three is 6/255 =
    // 0.024.
    KGE::TimedColor::Set(realm->params.env2Color, 0x010101, 0, 0); // 6/255 in all: below 0.05
    KR::UpdateObjectLightList(0, 0);
    // The expected colour is A at 50 % times twice the realm's tint: red 0.5 x 2 x 1 = 1, green
    // 0.5 x 2 x 0.2 = 0.2, blue 0.
    EXPECT_EQ(light.state, 0);
    EXPECT_FLOAT_EQ(light.current[0], 0.5f * 2.0f);
    EXPECT_FLOAT_EQ(light.current[1], 0.5f * 2.0f * 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(light.current[2], 0.0f);

    // The second mode takes env2Color, which is too dark to count, so the light goes off although
    // the first tint is still bright.
    lamp.light.mode = uint32_t(KR::PointLight::kSecondGlobal) << 16;
    KR::UpdateObjectLightList(0, 0);
    EXPECT_EQ(light.state, 1);
}

} // namespace
