// A trail behind an object moving right across the frame, drawn on OpenGL with the sample's trail
// effect: the ribbon covers the way the object came and nothing ahead of it.
#include "KR/dev/GLDeviceFixture.h"
#include "KR/dev/SampleShaders.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/scene/trails/krTrails.h"
#include "KR/support/KrVars.h"

namespace {

// Draws one trail through the real effect and index buffer and judges it by four pixels of the
// screenshot. The fixture puts the device, the shader state and a parameter context in place
// before the trail module starts, and takes them down after it. The test then does by hand what a
// render queue would: it asks the trail for its geometry and vertex stream, binds them and draws
// the triangles.
class GLTrails : public GLDevice {
protected:
    void SetUp() override
    {
        GLDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CopySampleShaders());
        KR::g_pBufferDevice = KR::s_pDevice;
        KR::Shader::InitStateCache(KR::s_pDevice);
        // The context is a member of the fixture and dies with it, so the former pointer is kept
        // to be put back in TearDown.
        saved = KR::g_pShaderParams;
        KR::g_pShaderParams = &context;
        KR::Shader::SetParameterContext(&context);
        cache.reset(KR::ShaderCache::Create());
        values.Set(KR::cv::kr_MaxTrails, 1);
        values.Set(KR::cv::kr_MaxTrailLength, 8);
        KR::InitTrails();
    }
    void TearDown() override
    {
        // The cache is made only once the device is ready, so a skipped or failed set-up leaves
        // nothing to undo here. Trails are released while the buffer device is still set.
        if (cache) {
            KR::ReleaseTrails();
            values.Set(KR::cv::kr_MaxTrails, 0);
            values.Set(KR::cv::kr_MaxTrailLength, 0);
            cache.reset();
            KR::Shader::SetParameterContext(nullptr);
            KR::g_pShaderParams = saved;
            KR::Shader::InitStateCache(nullptr);
            KR::g_pBufferDevice = nullptr;
        }
        GLDevice::TearDown();
    }

    KR::ShaderParams context;
    KR::ShaderParams* saved = nullptr;
    std::unique_ptr<KR::ShaderCache> cache;
    krtest::ScriptValues values;
};

} // namespace

TEST_F(GLTrails, ARibbonFollowsTheObjectsWay)
{
    KR::Material material;
    material.ownsTextures = false;
    KR::TrailRenderObj trail(2, material);
    ASSERT_EQ(trail.GetSlot(), 0);
    // The object moves from x = -0.9 to x = 0.2 in clip units; each step samples the two edges of
    // its ribbon, a tenth above and below its path.
    for (int step = 0; step <= 11; ++step) {
        const float x = -0.9f + 0.1f * float(step);
        const float edges[6] = {x, -0.1f, 0.5f, x, 0.1f, 0.5f};
        trail.AddSample(edges, int16_t(step));
    }
    EXPECT_EQ(trail.GetSampleCount(), 8u) << "the ring keeps the newest eight";

    KR::IRenderOp& op = trail;
    KR::Shader* shader = op.m_pShaders[0];
    ASSERT_TRUE(shader && shader->GetEffect());
    KR::RenderOpGeometry geometry;
    op.GetGeometry(geometry);
    KR::VertexBuffer* vertices = nullptr;
    uint32_t first = 0;
    op.GetVertexStream(vertices, first);
    device->SetClearColor(kBlue);
    device->BeginScene();
    device->Clear(KR::ClearFlags::kColour);
    op.SetDrawParams(shader, KR::QueuePass::Scene, 0);
    KR::s_pDevice->SetVertexDeclaration(op.GetVertexDecl(0, false));
    // The shared indices count from 0 whatever the slot, so the stream is bound at the trail's own
    // first vertex.
    vertices->Activate(0, first, true, 0);
    geometry.indices->Activate();
    ASSERT_EQ(shader->BeginShader(), plat::GfxResult::Ok);
    shader->BeginPass(0);
    // The buffer's offset is in bytes and an index takes two, hence the halving before the strip's
    // start is added. Seven segments of one quad give 42 indices, or 14 triangles.
    device->DrawIndexedPrimitive(plat::GfxPrimitive::TriangleList,
                                 uint32_t(geometry.indices->GetOffset()) / 2 + geometry.startIndex, 1,
                                 geometry.vertexCount, geometry.indexCount / 3);
    shader->EndPass();
    shader->EndShader();
    KR::s_pDevice->SetVertexDeclaration(nullptr);
    device->EndScene();
    ASSERT_TRUE(device->SaveScreenshot(0, 0, "shots/trail.png"));
    const plat::Image shot = ReadBack("shots/trail.png");
    // Maps clip units to pixels; y is turned over because image rows run downwards. Height 0.5
    // falls a quarter of the way down.
    const auto at = [&](float x, float y) {
        return Pixel(shot, uint32_t((x + 1) * 0.5f * kWidth), uint32_t((1 - (y + 1) * 0.5f) * kHeight));
    };
    EXPECT_NE(at(-0.1f, 0), kBlue) << "behind the object";
    EXPECT_EQ(at(0.5f, 0), kBlue) << "ahead of the object";
    // The path did pass x = -0.7, but that is left of the oldest kept sample at -0.5.
    EXPECT_EQ(at(-0.7f, 0), kBlue) << "older than the ring keeps";
    EXPECT_EQ(at(-0.1f, 0.5f), kBlue) << "beside the ribbon";
}
