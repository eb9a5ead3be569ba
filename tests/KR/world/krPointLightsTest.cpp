// The object-light list: records reused after release, the two queries, and the lights a game
// render object chooses.
#include "KGE/obj/objAllocators.h"
#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objGameObjectEx.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/world/krGameRenderObj.h"
#include "KR/world/krPointLights.h"
#include "KR/world/krRenderObjGC.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using KR::g_ObjectLights;

class PointLightsTest : public ::testing::Test {
protected:
    void SetUp() override { g_ObjectLights.clear(); }
    void TearDown() override { g_ObjectLights.clear(); }

    // A light that counts in queries, at (x, y, z) m.
    static int32_t Light(float x, float y, float z, float radius, float weight)
    {
        KR::PointLight light;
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
    const int64_t start = KR::g_ObjectLightEpoch;
    const int32_t a = KR::AllocObjectLight(nullptr), b = KR::AllocObjectLight(nullptr);
    KR::ReleaseObjectLight(a);
    EXPECT_EQ(g_ObjectLights[size_t(a)].radius, KR::PointLight::kNoReach);
    EXPECT_EQ(KR::AllocObjectLight(nullptr), a);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(g_ObjectLights.size(), 2u);
    EXPECT_EQ(KR::g_ObjectLightEpoch, start + 400);
}

TEST_F(PointLightsTest, ThePointQueryCountsTheSquaresEdgeAndOrdersByWeight)
{
    std::vector<int32_t> chosen{7};
    const float centre[2] = {10, 10};
    EXPECT_EQ(KR::GetObjectLightsForPoint(centre, 3, chosen, 2), 0);
    EXPECT_TRUE(chosen.empty()) << "no lights, none chosen";

    const int32_t edge = Light(12, 10, 0, 1, 0); // on the square's edge: distance 0
    const int32_t wide = Light(15, 10, 0, 4, 0); // 3 m outside, reach 4
    Light(15, 10, 0, 2, 0);                      // 3 m outside, reach 2: out of reach
    g_ObjectLights[size_t(wide)].moved = 1;
    EXPECT_EQ(KR::GetObjectLightsForPoint(centre, 3, chosen, 2), 1) << "the chosen wide light moved";
    EXPECT_EQ(chosen, (std::vector<int32_t>{wide, edge}));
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
    KR::GetObjectLightsForSphere(centre, 3, chosen, 1);
    EXPECT_EQ(chosen, (std::vector<int32_t>{far, near}));
}

TEST_F(PointLightsTest, AnObjectChoosesAtMostThreeLightsAndCarriesTheirCountInItsLayerMask)
{
    std::vector<uint64_t> storage(2 * KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1);
    KR::GameRenderObj::InitAllocator(2, storage.data());
    std::vector<unsigned char> objects(2 * KGE::kGameObjectBlockSize), extensions(2 * KGE::kGameObjectExBlockSize);
    KGE::CreateGameObjectAllocators(2, objects.data(), 2, extensions.data());
    KR::RenderObjGC gc;
    for (int i = 0; i < 5; ++i)
        Light(10, 20, 3, 5, float(i + 1));
    struct Case {
        int maxLights, chosen;
    };
    for (const Case& c : {Case{5, 3}, Case{0, 0}, Case{2, 2}}) {
        SCOPED_TRACE(c.maxLights);
        KR::cv::kr_MaxObjectLights.SetValue(c.maxLights);
        KGE::GameObject object;
        object.GetEx()->visualClass = 1;
        object.pos = {1000, 2000, 300};
        auto* render = new KR::GameRenderObj(&object, 0);
        EXPECT_EQ(render->GetLightCount(), c.chosen);
        render->SetLayerMask(0xFFFF);
        EXPECT_EQ((render->m_nLayerMask >> 8) & 3u, uint32_t(c.chosen));
        render->DetachObject();
        gc.ReleaseAll();
    }
    KR::cv::kr_MaxObjectLights.SetValue(3);
    KGE::ReleaseGameObjectAllocators();
    KR::GameRenderObj::DoneAllocator();
}

} // namespace
