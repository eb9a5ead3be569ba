/*
 * Carries the frame's renderer calls to the scene renderer's global engine, or to an override when
 * one is set. SceneEngine keeps no engine pointer of its own: it looks KR::g_pEngine up when
 * called, so it can be one static object that outlives the engine. Screenshot requests take one of
 * two ways: to the engine in the scene and movie modes, otherwise into m_shot, where DrawUIFrame
 * picks them up. IsScreenshotWritten therefore has to look at both.
 */
#include "KGE/app/appRenderEngine.h"

#include "KGE/app/appGame.h"
#include "KR/dev/krConfigVars.h"
#include "KR/dev/krRenderDevice.h"
#include "KR/dev/krShaderCache.h"
#include "KR/dev/krTextureManager.h"
#include "KR/scene/krEngine.h"
#include "KR/scene/krSky.h"
#include "KR/world/krBillboardRenderer.h"
#include "KR/world/krRoadSystem.h"

#include <mutex>
#include <utility>

namespace KGE {

namespace {

// The scene renderer's engine object seen through the frame's interface.
class SceneEngine final : public IRenderEngine {
public:
    bool CanRender() override
    {
        KR::RenderDevice* device = Device();
        return device && device->CheckDevice();
    }

    void ChangeVideoMode() override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->ChangeVideoMode();
    }

    void UpdateSky() override
    {
        if (KR::g_pEngine && KR::g_pEngine->m_pSky)
            KR::g_pEngine->m_pSky->Update();
    }
    void UpdateTextures() override
    {
        if (KR::g_pTextureManager)
            KR::g_pTextureManager->Update();
    }
    void PrecompileShaders() override
    {
        if (KR::g_pEngine && KR::g_pEngine->m_pShaderCache)
            KR::g_pEngine->m_pShaderCache->Precompile("shaders.ini");
    }
    void GenerateBillboards() override { KR::GenerateBillboards(); }
    void ClearFrameFinished() override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->m_bFrameCleared = false;
    }
    bool HasParticleSystem() override { return KR::g_pEngine && KR::g_pEngine->m_pParticles; }

    void DrawUIFrame() override
    {
        KR::Engine* engine = KR::g_pEngine;
        KR::RenderDevice* device = Device();
        // Device() gives null without an engine, so this one test also covers the engine pointer
        // used below.
        if (!device)
            return;
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour);
        engine->RenderUIOnly();
        // The interface-only frames have no frame slot: their screenshots are taken here.
        const std::string shot = TakeScreenshotRequest();
        // The picture is saved after the interface is drawn and before Present, so it holds the
        // frame just drawn.
        if (!shot.empty())
            device->SaveScreenshot(0, 0, shot.c_str());
        device->Present();
    }

    void DrawFrame() override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->RenderFrame();
    }

    void BuildFrame() override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->RenderFrame();
    }

    void FlushFrames() override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->FlushFrames();
    }

    void SetTerrain(void* map, void* terrain) override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->SetTerrain(map, terrain);
    }

    bool HasTerrain() override { return KR::g_pEngine && KR::g_pEngine->HasTerrain(); }
    // Without an engine there is nothing left to initialise, so the answer is true.
    bool IsLateInitDone() override { return !KR::g_pEngine || KR::g_pEngine->m_bLateInitDone; }

    void LateInit() override
    {
        if (!KR::g_pEngine)
            return;
        KR::g_pEngine->LateInit();
        KR::RoadSystem::InitDeviceObjects();
    }

    void PostInit() override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->PostInit();
    }

    void SetGameTime(uint32_t gameTime) override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->m_nSceneTime = static_cast<int32_t>(gameTime);
    }

    void SetAnimTime(int32_t animTime) override
    {
        if (KR::g_pEngine)
            KR::g_pEngine->m_nAnimClock = animTime;
    }

    void RequestScreenshot(const std::string& file) override
    {
        // The render mode decides who takes the picture: only scene and movie frames go through
        // the engine's own request.
        const int mode = Game::g_RenderMode.load();
        if (mode == Game::kModeScene || mode == Game::kModeMovie) {
            if (KR::g_pEngine)
                KR::g_pEngine->RequestScreenshot(file.c_str(), 0, 0);
            return;
        }
        // The lock guards m_shot against TakeScreenshotRequest. A second request before the next
        // interface frame replaces the first file name.
        std::lock_guard<std::mutex> lock(m_shotLock);
        m_shot = file;
    }

    bool IsScreenshotWritten() override
    {
        KR::Engine* engine = KR::g_pEngine;
        KR::RenderDevice* device = Device();
        // A missing engine counts as not written, so a caller that waits for true needs a live
        // engine.
        if (!engine || engine->IsScreenshotPending() || (device && device->IsUpsampledScreenshotActive()))
            return false;
        std::lock_guard<std::mutex> lock(m_shotLock);
        return m_shot.empty();
    }

    void Shutdown() override
    {
        KR::Engine* engine = KR::g_pEngine;
        if (!engine)
            return;
        // The engine's own Shutdown still runs with the global pointer set. The pointer is cleared
        // before the delete, so that RenderEngine() no longer offers the scene engine while the
        // object is being destroyed.
        engine->Shutdown();
        KR::g_pEngine = nullptr;
        delete engine;
    }

    // A reference can't say "none", so this call needs a live engine, and the reference must not
    // be kept past Shutdown.
    plat::Event& FrameEvent() override { return KR::g_pEngine->m_hFrameEvent; }
    uint32_t PresentedFrames() override { return KR::g_PresentCount.load(); }

    bool IsPausedFrameBuilt() override
    {
        return KR::cv::kr_PauseRQ != 0 && KR::g_pEngine && KR::g_pEngine->m_bPauseReached;
    }

    bool TakeFlush() override
    {
        KR::Engine* engine = KR::g_pEngine;
        // While m_bFlush is still set, the mark stays and repeated calls keep returning true. The
        // first call after the flush has ended also returns true but clears the mark, so the next
        // one returns false unless the mark was set again.
        if (!engine || !engine->m_bFlushSeen)
            return false;
        if (!engine->m_bFlush)
            engine->m_bFlushSeen = false;
        return true;
    }

    bool IsVSync() override
    {
        KR::RenderDevice* device = Device();
        return device && device->IsVSyncOn();
    }
    uint32_t BuiltFrames() override { return KR::g_pEngine ? static_cast<uint32_t>(KR::g_pEngine->m_nFrame.load()) : 0; }

private:
    static KR::RenderDevice* Device() { return KR::g_pEngine ? KR::g_pEngine->GetDevice() : nullptr; }

    std::string TakeScreenshotRequest()
    {
        std::lock_guard<std::mutex> lock(m_shotLock);
        // Reading and emptying happen under one lock, so a request is handed out once and one made
        // meanwhile isn't lost.
        return std::exchange(m_shot, std::string());
    }

    std::mutex m_shotLock;
    std::string m_shot;
};

SceneEngine s_sceneEngine;
IRenderEngine* s_override = nullptr;

} // namespace

IRenderEngine* RenderEngine()
{
    // The override comes first, so it works even when no scene engine has been created.
    if (s_override)
        return s_override;
    return KR::g_pEngine ? &s_sceneEngine : nullptr;
}

void SetRenderEngineOverride(IRenderEngine* engine)
{
    // Only the pointer is stored and nothing here deletes it: the caller keeps ownership and has
    // to restore null before the object goes away.
    s_override = engine;
}

} // namespace KGE
