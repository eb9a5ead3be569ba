/*
 * Puts a counting op into the main view's queue of a built frame and draws it, to show that the op
 * is prepared once and the queue is left empty.
 */
#include "EngineFixture.h"

#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/scene/frame/krFrameSlot.h"

namespace {

// An op that describes no geometry: the frame prepares it but has nothing to draw.
class CountingOp : public KR::IRenderOp {
public:
    void GetGeometry(KR::RenderOpGeometry& out) override
    {
        ++prepared;
        out = {};
    }
    int prepared = 0;
};

} // namespace

using FrameQueues = EngineTest;

TEST_F(FrameQueues, TheDrawnSlotPreparesItsQueuesOnceAndEmptiesThemAfterDrawing)
{
    KSL::RCPtr<KR::Shader> shader(new KR::Shader());
    CountingOp op;
    for (KR::Shader*& passShader : op.m_pShaders)
        passShader = shader.Get();
    op.m_fSize = 1;

    Build();
    KR::FrameSlot* built = engine->m_pBuildSlot;
    KR::FrameData* main = built->MainView();
    EXPECT_EQ(main->m_pQueue->GetPass(), KR::QueuePass::Scene);
    EXPECT_EQ(built->ReflectionView()->m_pQueue->GetPass(), KR::QueuePass::Reflection);
    EXPECT_EQ(built->ShadowView()->m_pQueue->GetPass(), KR::QueuePass::Shadow);
    // The op lives on this test's stack and the queue is given its address, so the draw that
    // empties the queue has to come before the test ends.
    main->m_pQueue->Add(&op, false);
    ASSERT_EQ(main->m_pQueue->GetCount(), 1);

    ASSERT_TRUE(Draw());
    EXPECT_EQ(op.prepared, 1);
    EXPECT_EQ(main->m_pQueue->GetCount(), 0);
}
