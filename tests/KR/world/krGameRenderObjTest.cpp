#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objGameObjectEx.h"
#include "KR/support/KrVars.h"
#include "KR/world/krGameRenderObj.h"
#include "KR/world/krRenderObjGC.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GameRenderObjTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage.assign(4 * KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1, 0);
        KR::GameRenderObj::InitAllocator(4, storage.data());
    }
    void TearDown() override
    {
        gc.ReleaseAll();
        KR::GameRenderObj::DoneAllocator();
    }

    krtest::ScriptValues vars;
    std::vector<uint64_t> storage;
    KR::RenderObjGC gc;
};

TEST_F(GameRenderObjTest, AnObjectWithNothingToDrawAnswersTheDefaults)
{
    KGE::GameObject object;
    auto* render = new KR::GameRenderObj(&object, 0);
    EXPECT_EQ(render->GetLOD(), -1);
    EXPECT_EQ(render->GetOpCount(), 0u);
    EXPECT_EQ(render->GetInner(), nullptr);
    EXPECT_EQ(render->GetTypeID(), 27214);
    EXPECT_TRUE(render->CastsNoShadow());
    EXPECT_EQ(render->GetEffectiveOpacity(), 0.0f);
    EXPECT_EQ(KR::GameRenderObj::GetLiveCount(), 1);
    render->SetLayerMask(0xFFFF);
    EXPECT_EQ(render->m_nLayerMask & 0x300u, 0u) << "bits 8 and 9 carry the number of chosen lights";
    render->DetachObject(); // the collector destroys it after the object is gone
}

TEST_F(GameRenderObjTest, ColourConstantsFollowTheGameObject)
{
    // Red 50 %, green 100 %, blue 200 %, opacity 40 %.
    KGE::GameObject object;
    object.colorModifier = 0x28C86432;
    auto* render = new KR::GameRenderObj(&object, 0);
    EXPECT_FLOAT_EQ(render->GetColorVec()[0], 1.0f) << "the default colour is white";
    EXPECT_FLOAT_EQ(render->GetColorModifierVec()[0], 0.5f);
    EXPECT_FLOAT_EQ(render->GetColorModifierVec()[1], 1.0f);
    EXPECT_FLOAT_EQ(render->GetColorModifierVec()[2], 2.0f);
    EXPECT_FLOAT_EQ(render->GetMiscParams()[2], 0.4f);
    EXPECT_FLOAT_EQ(render->GetMiscParams()[3], 1.0f) << "the terrain light factor starts at 1";
    render->DetachObject(); // the collector destroys it after the object is gone
}

TEST_F(GameRenderObjTest, AnExhaustedPoolGivesNoObject)
{
    KGE::GameObject objects[5];
    std::vector<KR::GameRenderObj*> made;
    for (KGE::GameObject& object : objects)
        if (auto* render = new KR::GameRenderObj(&object, 0))
            made.push_back(render);
    EXPECT_EQ(made.size(), 4u);
    for (KR::GameRenderObj* render : made)
        render->DetachObject(); // the collector destroys them after the objects are gone
}

} // namespace
