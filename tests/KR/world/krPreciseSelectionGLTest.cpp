// Precise selection on OpenGL: the id the scene left in the stencil under the cursor is read back
// through the target's alpha and names the object of the finished frame; the visible colour stays.
#include "KR/dev/GLDeviceFixture.h"
#include "KR/dev/SampleShaders.h"

#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/world/cameras/krCameraHost.h"
#include "KR/world/picking/krPreciseSelection.h"

namespace {

class GLPreciseSelection : public GLDevice {
protected:
    void SetUp() override
    {
        // Making the device names this thread the render thread; later tests run on it too.
        m_savedRenderThread = KR::g_RenderThreadId;
        GLDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CopySampleShaders());
        KR::Shader::InitStateCache(KR::s_pDevice);
        KR::Shader::SetParameterContext(&m_context);
        m_cache.reset(KR::ShaderCache::Create());
        objectStorage.assign(4 * KGE::kGameObjectBlockSize, 0);
        exStorage.assign(4 * KGE::kGameObjectExBlockSize, 0);
        KGE::CreateGameObjectAllocators(4, objectStorage.data(), 4, exStorage.data());
        KGE::HandleManager::Create(16, 32);
        m_enabled = KR::cv::kr_EnablePreciseSelection;
        KR::cv::kr_EnablePreciseSelection.SetValue(1);

        KR::RenderTargetDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.depthKind = KR::DepthKind::Surface;
        desc.depthFormat = plat::GfxFormat::D24S8;
        m_target = device->CreateRenderTarget(desc);
        ASSERT_GT(m_target, 0);
        device->SetRenderTarget(m_target);
        KR::PreciseSelection::Init();
    }
    void TearDown() override
    {
        if (m_cache) {
            KR::PreciseSelection::StoreReadBackId(0);
            KR::PreciseSelection::Done();
            device->SetRenderTarget(0);
            device->ReleaseRenderTarget(m_target);
            KR::cv::kr_EnablePreciseSelection.SetValue(m_enabled);
            KGE::HandleManager::Destroy();
            KGE::ReleaseGameObjectAllocators();
            m_cache.reset();
            KR::Shader::SetParameterContext(nullptr);
            KR::Shader::InitStateCache(nullptr);
        }
        GLDevice::TearDown();
        KR::g_RenderThreadId = m_savedRenderThread;
    }

    // The objects take ids 2, 4, ... in this order in a frame that is then finished.
    static void Accept(const std::vector<KGE::GameObject*>& objects)
    {
        // Without a camera the ray runs from the origin up the z axis.
        const float onRay[4] = {0, 0, 5, 1};
        for (KGE::GameObject* object : objects) {
            const int index = KGE::g_pHandleManager->AllocateAsync(object);
            object->handle = KGE::Handle(uint32_t(index) << 8 | KGE::g_pHandleManager->GetGeneration(index));
            uint8_t id = KR::PreciseSelection::kMissed;
            KR::PreciseSelection::AssignId(id, object, onRay);
        }
        KR::PreciseSelection::CompleteFrame();
    }
    // The window moves, as the terminal sees it, so that the cursor stands over client pixel (x, y).
    static void PutCursorOver(int x, int y)
    {
        int screenX = 0, screenY = 0;
        KSL::Terminal::GetCursorScreenPos(screenX, screenY);
        plat::WindowEvent moved;
        moved.kind = plat::WindowEvent::Kind::Moved;
        moved.x = screenX - x;
        moved.y = screenY - y;
        KSL::Terminal::WindowProc(moved);
    }
    // Stencil `id` over the rectangle, and a blue picture over all.
    void Scene(std::initializer_list<std::pair<plat::GfxRect, uint32_t>> ids)
    {
        KR::s_pDevice->BeginScene();
        KR::s_pDevice->Clear(0, nullptr, plat::GfxClear::Target | plat::GfxClear::ZBuffer | plat::GfxClear::Stencil,
                             kBlue, 1.0f, 0);
        for (const auto& [rect, id] : ids)
            KR::s_pDevice->Clear(1, &rect, plat::GfxClear::Stencil, 0, 1.0f, id);
        KR::PreciseSelection::Render();
        KR::s_pDevice->EndScene();
    }

    KR::ShaderParams m_context;
    std::unique_ptr<KR::ShaderCache> m_cache;
    std::vector<unsigned char> objectStorage, exStorage;
    uint32_t m_savedRenderThread = 0;
    int32_t m_enabled = 0;
    int m_target = -1;
};

TEST_F(GLPreciseSelection, TheStencilIdUnderTheCursorNamesItsObject)
{
    KGE::GameObject first, second;
    Accept({&first, &second});
    // The read-back's pixel is (w - 1) (u + 1) / 2 across: client x 40 of 64 gives u = 0.25 and
    // pixel 39; client y 12 of 48 gives v = -0.5 and pixel 11.
    PutCursorOver(40, 12);
    const int x = 39, y = 11;
    const plat::GfxRect all{0, 0, kWidth, kHeight}, cursor{x, y, x + 1, y + 1};
    const auto state = [](uint32_t which) {
        uint32_t value = 0;
        KR::s_pDevice->GetRenderState(which, &value);
        return value;
    };
    KR::s_pDevice->SetRenderState(plat::GfxRS::StencilMask, 0xFE);
    Scene({{all, 4}});
    EXPECT_EQ(KR::PreciseSelection::GetObject(), &second);
    EXPECT_EQ(state(plat::GfxRS::StencilMask), 0xFEu) << "the scene's states come back";
    EXPECT_EQ(state(plat::GfxRS::AlphaBlendEnable), 0u);
    EXPECT_EQ(state(plat::GfxRS::ScissorTestEnable), 0u);
    Scene({{all, 4}, {cursor, 2}});
    EXPECT_EQ(KR::PreciseSelection::GetObject(), &first) << "only the pixel under the cursor counts";
    ASSERT_TRUE(device->SaveRenderTarget(m_target, "shots/precise.png"));
    EXPECT_EQ(Pixel(ReadBack("shots/precise.png"), uint32_t(x), uint32_t(y)) & 0x00FFFFFFu, kBlue & 0x00FFFFFFu)
        << "the visible colour stays";
    Scene({{all, 2}, {cursor, 0x81}});
    EXPECT_EQ(KR::PreciseSelection::GetObject(), nullptr) << "bit 0 is not read: id 128 was never given";
    Scene({{all, 2}, {cursor, 0}});
    EXPECT_EQ(KR::PreciseSelection::GetObject(), nullptr) << "no object drawn there";

    KR::cv::kr_EnablePreciseSelection.SetValue(0);
    Scene({{all, 2}});
    KR::cv::kr_EnablePreciseSelection.SetValue(1);
    EXPECT_EQ(KR::PreciseSelection::GetObject(), nullptr) << "switched off, the last read-back stays";

    Scene({{all, 4}});
    ASSERT_EQ(KR::PreciseSelection::GetObject(), &second);
    PutCursorOver(kWidth, 12);
    Scene({{all, 2}});
    EXPECT_EQ(KR::PreciseSelection::GetObject(), &second) << "past the last full pixel nothing is read";
}

} // namespace
