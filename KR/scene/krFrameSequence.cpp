// The two-thread frame sequence: the builder fills one slot while the render thread draws the other.
#include "KR/dev/krConfigVars.h"
#include "KR/dev/krImageWrite.h"
#include "KR/scene/krDeviceScript.h"
#include "KR/scene/krEngine.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crSystem.h"
#include "KSL/fs/fsPath.h"
#include "platform/image/imgFile.h"
#include "platform/sys/sysThread.h"

#include <cmath>
#include <cstring>

namespace KR {

namespace {

// With kr_ResumeFailedRender set, 65 failed frames in a row are skipped and the 66th is drawn.
constexpr uint32_t kSkippedFramesBeforeResume = 66;

// The size comes from the camera's array, so `out` must have room for all of `eye`.
void CopyPosition(float out[3], const Camera& camera)
{
    std::memcpy(out, camera.frame.eye, sizeof camera.frame.eye);
}

} // namespace

// Both threads call this, and the calling thread decides the half that runs: the render thread
// draws a finished slot, any other thread builds the next one. They meet only through
// m_pBuildSlot, m_pRenderSlot and the flags.
void Engine::RenderFrame()
{
    if (!m_pSlots[0] || !m_pDevice)
        return;
    const bool pause = cv::kr_PauseRQ != 0;
    const bool renderThread = RenderDevice::IsRenderThread();
    if (renderThread) {
        if (g_bResourceFailure) {
            ++m_nSkippedFrames;
            // Without the variable, frames are skipped for as long as the failure flag stays up.
            if (!(cv::kr_ResumeFailedRender && m_nSkippedFrames >= kSkippedFramesBeforeResume))
                return;
            KSL_PRINTF(KSL::g_catDebug, "** IGNORING the resource failure flag and continuing as if nothing has happened!");
            g_bResourceFailure = false;
        }
        m_nSkippedFrames = 0;
        // Only the render thread adopts a pause change; the builder just reads m_bPaused. On
        // resume the slot that was redrawn during the pause is dropped, so that drawing waits for
        // a newly built one.
        if (m_bPaused != pause) {
            m_bPaused = pause;
            m_bPauseReached = false;
            if (!pause)
                m_pBuildSlot = nullptr;
        }
        // A flush raised between frames uses up this call. The event is set even though nothing is
        // drawn.
        if (m_bFlush) {
            m_hFrameEvent.Set();
            m_bFlush = false;
            m_bRendering = false;
            return;
        }
        FrameSlot* built = m_pBuildSlot;
        // PrepareFrame() publishes the slot before it is filled, so a non-null pointer is not
        // enough: m_bReady tells when the build is complete.
        if (!built || !built->MainView()->m_bReady) {
            m_bRendering = false;
            return;
        }
        RenderScene();
        m_hFrameEvent.Set();
        // The flush may have arrived while RenderScene() ran. The scene is already begun by then,
        // so this exit has to end it, unlike the one above.
        if (m_bFlush) {
            m_bFlush = false;
            m_bRendering = false;
            m_pDevice->EndScene();
            return;
        }
        FinishFrame();
        return;
    }

    // After a pause is adopted the builder completes one more frame, sets the flag and then stays
    // idle until the pause state changes again.
    if (m_bPauseReached)
        return;
    PrepareFrame();
    BuildViews();
    FinishFrameBuild();
    if (m_bPaused)
        m_bPauseReached = true;
}

void Engine::ClockStep()
{
    // The cast takes the difference modulo 2^32, so a 32-bit tick count that wrapped since the
    // start still gives the right elapsed time.
    const float t = float(uint32_t(KSL::GetTimeMs() - m_nClockStartMs)) * 0.001f;
    const float dt = t - m_fLastRealSample;
    const float previousReal = m_fRealTime, previousGame = m_fGameTime;
    // A gap over two seconds is left out of real time. From sample 10.0 to 15.0 nothing is added,
    // but 15.0 becomes the last sample, so the next one at 15.02 adds 0.02.
    if (dt <= 2.0f)
        m_fRealTime += dt;
    // Game time is computed afresh, not accumulated, so a new scale needs a new offset to avoid a
    // jump: at real time 100, going from scale 1 to 0.5 takes an offset of 50.
    m_fGameTime = m_fRealTime * m_fTimeScale + m_fTimeOffset;
    m_fRealTimeStep = m_fRealTime - previousReal;
    m_fGameTimeStep = m_fGameTime - previousGame;
    m_fLastRealSample = t;
    m_nRealTimeMs = int32_t(m_fRealTime * 1000.0f);
}

void Engine::PrepareFrame()
{
    ++m_nFrame;
    m_bBuilding = true;
    ClockStep();
    m_hFrameEvent.Reset();

    // Takes slot 0 unless the render thread holds it, and slot 1 then.
    FrameSlot* slot = m_pSlots[0].get() != m_pRenderSlot.load() ? m_pSlots[0].get() : m_pSlots[1].get();
    // Must precede the publication on the next line, or the render thread could take the slot on
    // the strength of its previous frame's flag.
    slot->MainView()->m_bReady = false;
    m_pBuildSlot = slot;

    if (m_pGameCamera)
        *m_pCamera = *m_pGameCamera;
    int mainHeight = 0, mainWidth = 0;
    if (m_pDevice)
        m_pDevice->GetRenderTargetSize(m_nMainTarget, mainWidth, mainHeight);
    // The factor is 1/768: at a height of 768 the scale equals the modifier, at 1536 it is twice
    // that.
    m_fBillboardScale = float(mainHeight) * float(cv::kr_BillboardDistanceModifier) * 0.0013020834f;

    const bool shadows = g_RenderSwitches.shadowmap != 0;
    if (shadows) {
        m_fShadowRange = cv::kr_ShadowRange;
        m_fShadowRangeSq = m_fShadowRange * m_fShadowRange;
    } else {
        // The "square" is negative as well, so that no squared distance can fall below it.
        m_fShadowRange = -1.0e7f;
        m_fShadowRangeSq = -1.0e14f;
    }
    m_fNormalmapRange = cv::kr_NormalmapRange;
    // Read once, so that the three views carry the same stamp even if a frame is presented
    // meanwhile.
    const uint32_t stamp = g_PresentCount.load();

    FrameData* main = slot->MainView();
    // Clear() lowers all the status flags, so it has to come before the ones set here.
    main->Clear();
    main->m_bEnabled = true;
    main->m_nPass = 0;
    main->m_nFlags = shadows ? 3 : 1;
    main->m_Camera = *m_pCamera;
    CopyPosition(main->m_vCameraPos, *m_pCamera);
    CopyPosition(main->m_vLodPos, *m_pCamera);
    CopyPosition(m_vCameraPos, *m_pCamera);
    m_pMainView = main;
    main->m_nFrameStamp = stamp;
    main->m_bTerrainReady = true;

    FrameData* reflection = slot->ReflectionView();
    reflection->Clear();
    reflection->m_bEnabled = true;
    reflection->m_bReflection = true;
    reflection->m_nFlags = 1;
    reflection->m_nPass = 1;
    reflection->m_nFrameStamp = stamp;

    FrameData* shadow = slot->ShadowView();
    shadow->Clear();
    shadow->m_bEnabled = shadows;
    shadow->m_bShadow = true;
    shadow->m_nFlags = 2;
    shadow->m_nPass = 2;
    shadow->m_Camera = *m_pCamera;
    CopyPosition(shadow->m_vCameraPos, *m_pCamera);
    CopyPosition(shadow->m_vLodPos, *m_pCamera);
    shadow->m_nFrameStamp = stamp;
}

void Engine::BuildViews()
{
    // The reflection view takes part only while water reflection is drawn.
    FrameSlot* slot = m_pBuildSlot;
    slot->ReflectionView()->m_bEnabled = g_RenderSwitches.waterReflection != 0 && slot->MainView()->m_bHasWater;
}

void Engine::FinishFrameBuild()
{
    FrameSlot* slot = m_pBuildSlot;
    FrameData* main = slot->MainView();
    // Removes the bit that PrepareFrame() added for shadows, turning 3 into 1 before the main view
    // is filled.
    main->m_nFlags &= ~2u;
    main->m_bEnabled = true;
    main->m_bFilling = true;
    FillView(main);
    FrameData* shadow = slot->ShadowView();
    if (shadow->m_bEnabled) {
        shadow->m_bFilling = true;
        FillView(shadow);
        shadow->m_bReady = true;
    }
    main->m_bFilling = false;
    // Raised after the shadow view is complete, because RenderFrame() and WaitFrameReady() test
    // this flag alone.
    main->m_bReady = true;
    m_bBuilding = false;
    m_hFrameEvent.Reset();
}

void Engine::FillView(FrameData* view)
{
    m_pFillView = view;
    // A stamp that comes to 0 or 1 jumps to 2, so no fill runs with either value.
    if (++m_nVisitStamp == 0 || m_nVisitStamp == 1)
        m_nVisitStamp = 2;
    m_pFillView = nullptr;
}

void Engine::RenderScene()
{
    ApplyRenderSettings();
    m_bRendering = true;
    g_FrameBufferIndex ^= 1;
    // The slot is claimed for drawing before it is withdrawn as the built one, so PrepareFrame()
    // picks the other. During a pause it stays published and is drawn again next time.
    m_pRenderSlot = m_pBuildSlot.load();
    if (!m_bPaused)
        m_pBuildSlot = nullptr;
    m_pDevice->UpdateMainRenderTarget(m_nMainTarget);
    m_pDevice->BeginAAMotionBlurMovie();
    m_pDevice->EndAAMotionBlurMovie();
    m_nFrustumMask = 0x0fffffff;
    // Matched by EndScene() in RenderFrame()'s flush exit or on either way out of FinishFrame().
    m_pDevice->BeginScene();
    CallRenderHooks(RenderPhase::kSceneBegin);
    if (m_pDevice->GetCurrentRenderTarget() != m_nMainTarget)
        m_pDevice->SetRenderTarget(m_nMainTarget);
}

void Engine::RenderView(FrameData* view)
{
    m_pRenderView = view;
    m_pDevice->SetCamera(&view->m_Camera);
    m_pDevice->Clear(ClearFlags::kColour | ClearFlags::kDepth);
    CallRenderHooks(RenderPhase::kViewCleared);
    CallRenderHooks(RenderPhase::kViewOpaqueDone);
    CallRenderHooks(RenderPhase::kViewBlendedDone);
}

void Engine::FinishFrame()
{
    FrameSlot* slot = m_pRenderSlot;
    if (m_pGameCamera && !m_pGameCamera->HasPosition()) {
        // Nothing is presented, but the scene begun this frame must still end.
        m_pDevice->EndScene();
        m_bRendering = false;
        return;
    }
    FrameData* view = slot->MainView();
    view->m_bDrawing = true;
    if (m_pDevice->GetCurrentRenderTarget() != m_nMainTarget)
        m_pDevice->SetRenderTarget(m_nMainTarget);
    RenderView(view);
    CallRenderHooks(RenderPhase::kMainViewDone);
    // A separate main target is resolved and copied to target 0, which then receives the cursor
    // and whatever the later hooks draw.
    if (m_nMainTarget != 0) {
        if (RenderTarget* main = m_pDevice->GetRenderTarget(m_nMainTarget)) {
            main->Resolve();
            main->ResolveDepth();
        }
        m_pDevice->CopyRenderTarget(0);
        m_pDevice->SetRenderTarget(0);
    }
    // Runs before the cursor and the interface hooks, for requests without interface; the call
    // with 1 below serves the others.
    ServiceScreenshot(0);
    if (m_pCursor)
        m_pCursor->Draw();
    CallRenderHooks(RenderPhase::kInterfaceDone);
    ServiceScreenshot(1);
    // Read before the scene ends, with the result stored before the request is marked as done.
    if (g_PixelRequest.pending) {
        g_PixelRequest.result = m_pDevice->ReadPixel(g_PixelRequest.x, g_PixelRequest.y);
        g_PixelRequest.pending = false;
    }
    m_pDevice->EndScene();
    // A paused frame will be drawn again, so its views are kept: clearing them would lower
    // m_bReady and RenderFrame() would find nothing to draw.
    if (!(m_bPaused && m_bPauseReached)) {
        slot->ClearViews();
        m_bFrameCleared = true;
    }
    m_pRenderView = nullptr;
    m_pDevice->SetCamera(nullptr);
    m_pDevice->Present();
    view->m_bDrawing = false;
    view->m_bDrawn = true;
    m_bRendering = false;
    LimitFrameRate();
}

void Engine::LimitFrameRate()
{
    const int maxFps = cv::kr_MaxFps;
    if (maxFps > 0) {
        // Whole milliseconds: 60 frames per second give 16, so 10 ms elapsed means a sleep of 6.
        // Above 1000 the minimum is 0 and nothing sleeps.
        const uint32_t minimum = uint32_t(1000 / maxFps);
        const uint32_t elapsed = KSL::GetTimeMs() - m_nLastLimiterTick;
        if (elapsed < minimum)
            plat::SleepMs(minimum - elapsed);
    }
    m_nLastLimiterTick = KSL::GetTimeMs();
}

bool Engine::RequestScreenshot(const char* fileName, int width, int height)
{
    // A non-zero result of the path check refuses the name; the null test comes first to protect
    // both calls.
    if (!fileName || KSL::CheckRelativePath(fileName) ||
        plat::ImageFileFormatFromName(fileName) == plat::ImageFileFormat::Unknown) {
        KSL_ERROR(KSL::g_catKR, "screenshot refused: '%s'", fileName ? fileName : "");
        return false;
    }
    // There is room for one request: a new one replaces any that is still pending.
    KSL::ScopedLock lock(m_screenshotLock);
    m_screenshot.mode = ScreenshotRequest::kSaveFile;
    m_screenshot.fileName = fileName;
    m_screenshot.width = width;
    m_screenshot.height = height;
    m_screenshot.withInterface = cv::kr_InterfaceInScreenshot != 0;
    m_screenshot.pending = true;
    return true;
}

void Engine::RequestScreenshotSample(int subX, int subY)
{
    KSL::ScopedLock lock(m_screenshotLock);
    m_screenshot.mode = ScreenshotRequest::kAccumulate;
    // In this mode the size fields carry the sample's offsets, which ServiceScreenshot() passes on
    // as such.
    m_screenshot.width = subX;
    m_screenshot.height = subY;
    m_screenshot.withInterface = cv::kr_InterfaceInScreenshot != 0;
    m_screenshot.pending = true;
}

void Engine::ServiceScreenshot(int phase)
{
    ScreenshotRequest request;
    {
        // The request is copied and marked as taken under the lock, and served after its release,
        // so that requesting threads don't wait for the device.
        KSL::ScopedLock lock(m_screenshotLock);
        if (!m_screenshot.pending || m_screenshot.withInterface != (phase == 1))
            return;
        request = m_screenshot;
        m_screenshot.pending = false;
    }
    if (request.mode == ScreenshotRequest::kAccumulate)
        m_pDevice->AccumulateScreenshotSample(request.width, request.height);
    else
        m_pDevice->SaveScreenshot(request.width, request.height, request.fileName.c_str());
}

void Engine::FlushFrames()
{
    for (auto& slot : m_pSlots)
        if (slot)
            slot->ClearViews();
    // Stays up until the render thread consumes it in RenderFrame(); meanwhile WaitFrameReady()
    // returns false.
    m_bFlush = true;
    m_bFlushSeen = true;
}

bool Engine::WaitFrameReady(bool wait)
{
    // With `wait` set, only a ready frame or a flush ends the loop, so another thread must be
    // building.
    for (;;) {
        if (m_bFlush)
            return false;
        FrameSlot* built = m_pBuildSlot;
        if (built && built->MainView()->m_bReady)
            return true;
        if (!wait)
            return false;
        plat::SleepMs(0);
    }
}

void Engine::RenderUIOnly()
{
    if (m_pCursor)
        m_pCursor->Draw();
    // The caller must have begun the scene; presenting is left to it as well.
    m_pDevice->EndScene();
}

} // namespace KR
