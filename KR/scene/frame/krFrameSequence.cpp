// The two-thread frame sequence: the builder fills one slot while the render thread draws the other.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/device/krVarChanges.h"
#include "KR/dev/meshes/krStaticMeshRenderObj.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/overlays/krCodeRenderables.h"
#include "KR/scene/overlays/krDebugRenderables.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/engine/krHiResTextures.h"
#include "KR/scene/engine/krRenderStatistics.h"
#include "KR/scene/shadows/krShadowBias.h"
#include "KR/scene/shadows/krShadowmap.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainDecals.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/scene/overlays/krFrameCounter.h"
#include "KR/ui/krMinimap.h"
#include "KR/ui/krSynthTextures.h"
#include "KR/ui/krUIL.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KR/scene/overlays/krBillboardRenderer.h"
#include "KR/scene/overlays/krWorldLabelItems.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KR/world/renderobjects/krRenderObjDebug.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KR/world/roads/krRoadSystem.h"
#include "KR/world/renderobjects/krWind.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KR/scene/engine/krParticleHost.h"
#include "KR/world/particles/parRenderer.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crSystem.h"
#include "KSL/fs/fsPath.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgFile.h"
#include "platform/sys/sysLargePages.h"
#include "platform/sys/sysThread.h"

#include <cstring>
#include <limits>

namespace KR {

namespace {

// Counts calls of RenderFrame on the render thread after a resource failure. With
// kr_ResumeFailedRender set, 65 calls are skipped and the 66th drops the failure flag and draws
// again.
constexpr uint32_t kSkippedFramesBeforeResume = 66;
constexpr uint32_t kFrustumAllPlanes = 0x0fffffff;

// As many mesh render objects, and game render objects in their pool, as game objects were made, up
// to the room left for drawn objects. Scripts go on making objects meanwhile: those are readied too,
// until fewer than a run's worth are left for the pass to make under the map lock. The game objects'
// own pool is readied a large page ahead of them, so that the script making them by the thousand
// meets no fresh pages either: this thread takes those faults beside it.
void ReadyRenderObjMemory()
{
    // With 1000 objects made and room for 1500, the first round readies 1000. If scripts made 600
    // more meanwhile, the second asks for 1600, is held to 1500, and the loop ends for want of
    // room.
    constexpr uint32_t kFewLeft = 64, kRounds = 8;
    KSL::FixedSizeAllocator* pool = GameRenderObj::GetAllocator();
    KSL::FixedSizeAllocator* objects = KGE::GameObjectAllocator();
    uint32_t made = KGE::TakeGameObjectsMade();
    if (!made || !pool)
        return;
    // A negative live count is taken as zero, and a live count above the block count is held to
    // it, so the unsigned subtraction below cannot wrap and a full pool gives no room.
    const uint32_t live = uint32_t(std::max(GameRenderObj::GetLiveCount(), 0));
    const uint32_t room = pool->GetBlockCount() - std::min(live, pool->GetBlockCount());
    uint32_t readied = 0;
    for (uint32_t round = 0; round < kRounds && readied < room; ++round) {
        if (objects)
            objects->PrefaultNext(made + uint32_t(plat::kLargePageBytes / objects->GetBlockSize()));
        readied = std::min(room, readied + made);
        StaticMeshRenderObj::Reserve(readied);
        pool->PrefaultNext(readied);
        made = KGE::TakeGameObjectsMade();
        if (made < kFewLeft)
            break;
    }
}

void CopyPosition(float out[3], const Camera& camera)
{
    const Vec3F& eye = camera.frame.position;
    out[0] = eye.x;
    out[1] = eye.y;
    out[2] = eye.z;
}

bool ShadowsOn()
{
    return g_RenderSwitches.shadowmap != 0;
}

// A view of the frame being built, emptied and switched on, with the engine's parameters, its pass
// and flags, the presented-frame stamp and the shadow range.
void StartView(FrameData& view, const ShaderParams& params, int pass, uint32_t flags, uint32_t stamp,
               float shadowRange)
{
    // Clear drops m_bEnabled, m_bReflection and m_bShadow among others, so it has to run before
    // the view is switched on here and before the caller marks which view it is.
    view.Clear();
    view.m_bEnabled = true;
    params.CopyTo(*view.m_pParams);
    view.m_nPass = pass;
    view.m_nFlags = flags;
    view.m_nFrameStamp = stamp;
    view.m_fShadowRange = shadowRange;
}

} // namespace

// Both threads call this. A thread other than the render thread builds one slot and returns at the
// end of the first branch; the render thread goes on, takes a slot that is ready and draws it. It
// never waits for the builder: with no ready slot it returns without drawing.
void Engine::RenderFrame()
{
    if (!m_pSlots[0] || !m_pDevice)
        return;
    const bool pause = cv::kr_PauseRQ != 0;
    if (!RenderDevice::IsRenderThread()) {
        // After a pause is set, BuiltFrameWaits no longer holds the builder back, so one more
        // frame gets built. m_bPauseReached then stops it until the render thread sees the pause
        // lifted.
        if (m_bPauseReached || BuiltFrameWaits())
            return;
        PrepareFrame();
        if (m_pTerrain)
            m_pTerrain->UpdateCamera(m_pBuildSlot.load()->MainView()->m_vCameraPos);
        BuildViews();
        FinishFrameBuild();
        if (m_bPaused)
            m_bPauseReached = true;
        return;
    }

    if (g_bResourceFailure) {
        ++m_nSkippedFrames;
        if (!(cv::kr_ResumeFailedRender && m_nSkippedFrames >= kSkippedFramesBeforeResume))
            return;
        KSL_PRINTF(KSL::g_catDebug, "** IGNORING the resource failure flag and continuing as if nothing has happened!");
        g_bResourceFailure = false;
    }
    m_nSkippedFrames = 0;
    // Only this thread's copy of the setting counts, so that the pause changes between drawn
    // frames. While paused, RenderScene leaves m_pBuildSlot set and draws the same slot again; on
    // resuming, that stale slot is dropped so that the builder starts a new one.
    if (m_bPaused != pause) {
        m_bPaused = pause;
        m_bPauseReached = false;
        if (!pause)
            m_pBuildSlot = nullptr;
    }
    // A flush left over from outside this call costs one frame: the slots have been emptied, so
    // there is nothing to draw. The event is still set, so that whoever waits on it is let go.
    if (m_bFlush) {
        m_hFrameEvent.Set();
        m_bFlush = false;
        m_bRendering = false;
        return;
    }
    FrameSlot* built = m_pBuildSlot;
    if (!built || !built->MainView()->m_bReady) {
        m_bRendering = false;
        return;
    }
    const bool sceneBegun = RenderScene(built);
    m_hFrameEvent.Set();
    m_pRenderSlot.load()->RenderQueues();
    // RenderScene can flush in two places. After a change of shader flags it returns before
    // BeginScene, while a flush by the grass update lets it run on and begin the scene. Only the
    // second case has a scene to end here.
    if (m_bFlush) {
        m_bFlush = false;
        m_bRendering = false;
        if (sceneBegun)
            m_pDevice->EndScene();
        return;
    }
    RenderReflection();
    RenderShadows();
    FinishFrame();
}

void Engine::ClockStep()
{
    // Real time advances by the measured step unless that exceeds two seconds: after a stall of
    // five seconds m_fRealTime stands still for one step, and the next step is measured from the
    // new sample. Game time is derived from the whole of real time, so real 10 with scale 0.5 and
    // offset 3 gives 8. Changing the scale alone therefore makes game time jump: from 10 to 20
    // when the scale goes from 1 to 2 at real 10 without an offset.
    const float t = float(uint32_t(KSL::GetTimeMs() - m_nClockStartMs)) * 0.001f;
    const float dt = t - m_fLastRealSample;
    const float previousReal = m_fRealTime, previousGame = m_fGameTime;
    if (dt <= 2.0f)
        m_fRealTime += dt;
    m_fGameTime = m_fRealTime * m_fTimeScale + m_fTimeOffset;
    m_fRealTimeStep = m_fRealTime - previousReal;
    m_fGameTimeStep = m_fGameTime - previousGame;
    m_fLastRealSample = t;
    m_nRealTimeMs = int32_t(m_fRealTime * 1000.0f);
}

bool Engine::BuiltFrameWaits() const
{
    // The render thread takes a slot only once it is ready, and shows the slot as the render slot
    // before it clears the build slot: a slot seen not ready, or no slot, is the builder's own.
    FrameSlot* built = m_pBuildSlot;
    // During a pause a ready slot does not count as waiting, which lets the builder make the one
    // frame that completes the pause.
    return built && built->MainView()->m_bReady && !m_bPaused;
}

void Engine::PrepareFrame()
{
    ++m_nFrame;
    m_bBuilding = true;
    ClockStep();
    m_hFrameEvent.Reset();

    // Takes the slot that is not being drawn. Before the first frame there is no render slot, so
    // slot 0 is taken.
    FrameSlot* slot = m_pSlots[0].get() != m_pRenderSlot.load() ? m_pSlots[0].get() : m_pSlots[1].get();
    // The ready flag must drop before the slot is published on the next line, or the render thread
    // could take a slot from an earlier build as a finished one.
    slot->MainView()->m_bReady = false;
    m_pBuildSlot = slot;

    ApplySceneParams();
    if (m_pShadowBias) {
        m_pShadowBias->UpdateCulling(m_pShadowmap ? m_pShadowmap->GetCullMode() : ShadowBias::kBack);
        if (cv::kr_EnableShadowTweak) {
            KSL::ScopedLock lock(KGE::g_GameLock);
            m_pShadowBias->QueueReload();
        }
    }

    UpdateCamera();
    // The height is the one the render thread stored in UpdateMainTarget, so this thread need not
    // ask the device. With a modifier of 1, a height of 768 gives a scale of about 1 and a height
    // of 1536 about 2.
    m_fBillboardScale = float(m_mainTargetHeight.load()) * float(cv::kr_BillboardDistanceModifier) * 0.0013020834f;
    if (m_pFrustum)
        Camera::BuildFrustumPlanes(*m_pCamera, *m_pFrustum);

    const bool shadows = ShadowsOn();
    if (shadows) {
        m_fShadowRange = cv::kr_ShadowRange;
        m_fShadowRangeSq = m_fShadowRange * m_fShadowRange;
    } else {
        // With shadows off no distance is within range. The square is written out as a negative
        // number because squaring the range would give a large positive one, and every squared
        // distance would then pass.
        m_fShadowRange = -1.0e7f;
        m_fShadowRangeSq = -1.0e14f;
    }
    m_fNormalmapRange = cv::kr_NormalmapRange;
    const uint32_t stamp = g_PresentCount.load();

    FrameData* main = slot->MainView();
    // With shadows on the main view starts with flags 3, and FinishFrameBuild takes bit 2 away
    // again before filling it, leaving 1.
    StartView(*main, *m_pShaderParams, 0, shadows ? 3 : 1, stamp, m_fShadowRange);
    main->m_Camera = *m_pCamera;
    Camera::BuildFrustumPlanes(main->m_Camera, main->m_ViewFrustum);
    main->m_ObjectFrustum = main->m_ViewFrustum;
    CopyPosition(main->m_vCameraPos, *m_pCamera);
    CopyPosition(main->m_vLodPos, *m_pCamera);
    CopyPosition(m_vCameraPos, *m_pCamera);
    m_pMainView = main;
    // Without a game camera the view counts as placed. Otherwise FinishFrame ends the scene
    // without presenting until the camera has a position.
    slot->m_bCameraPlaced = !m_pGameCamera || m_pGameCamera->HasPosition();
    // The terrain view points at the camera and frustum of this view, so both must be filled in
    // before the visible patches are collected.
    if (m_pTerrain)
        m_pTerrain->CollectVisible(main->MakeTerrainView(m_fShadowRange));
    if (cv::kr_UpdateLights) {
        AdvanceLightUpdateStamp(m_nSceneTime, m_nAnimClock);
        if (m_pTerrain)
            m_pTerrain->ProcessVisibleBlocks(main);
    }
    main->m_bTerrainReady = true;

    FrameData* reflection = slot->ReflectionView();
    StartView(*reflection, *m_pShaderParams, 1, 1, stamp, m_fShadowRange);
    reflection->m_bReflection = true;

    FrameData* shadow = slot->ShadowView();
    StartView(*shadow, *m_pShaderParams, 2, 2, stamp, m_fShadowRange);
    // Overrides the switch that StartView turned on, so that FinishFrameBuild passes over this
    // view when shadows are off.
    shadow->m_bEnabled = shadows;
    shadow->m_bShadow = true;
    shadow->m_Camera = *m_pCamera;
    // A first value only: with a shadow map, FinishFrameBuild replaces these planes by those of
    // the casters. The camera and positions stay those of the main camera, not of the light.
    shadow->m_ViewFrustum = main->m_ViewFrustum;
    CopyPosition(shadow->m_vCameraPos, *m_pCamera);
    CopyPosition(shadow->m_vLodPos, *m_pCamera);

    if (m_pTerrain)
        m_pTerrain->ApplyGrassChanges();
    BillboardObjects::RebuildDirtyCells();
    UpdateWindParameters(m_nSceneTime, m_nAnimClock);
}

// The main view goes first because its fill runs the shadow map's BeginFrame and EndFrame. Only
// then are the parameters and caster planes for this frame there to be copied, and only then is it
// known whether the shadow view is still enabled.
void Engine::FinishFrameBuild()
{
    FrameSlot* slot = m_pBuildSlot;
    FrameData* main = slot->MainView();
    main->m_nFlags &= ~2u;
    main->m_bEnabled = true;
    main->m_bFilling = true;
    FillView(main);
    if (m_pShadowmap)
        m_pShadowmap->ApplyToParams(main->m_pParams.get());

    FrameData* shadow = slot->ShadowView();
    if (shadow->m_bEnabled) {
        if (m_pShadowmap) {
            m_pShadowmap->ApplyToParams(shadow->m_pParams.get());
            shadow->m_ViewFrustum = m_pShadowmap->GetCasterPlanes();
        }
        if (m_pTerrain)
            m_pTerrain->CollectVisible(shadow->MakeTerrainView(m_fShadowRange));
        shadow->m_bFilling = true;
        g_bFillingShadowView = true;
        FillView(shadow);
        g_bFillingShadowView = false;
        shadow->m_bReady = true;
    }
    PreciseSelection::CompleteFrame();
    CaptureFullResolutionMaterials(*slot);
    main->m_bFilling = false;
    // This is the hand-over: the render thread tests only the main view's flag before it takes the
    // slot. Whatever is written to the slot, the shadow view and the captured materials included,
    // must be written above this line.
    main->m_bReady = true;
    m_bBuilding = false;
    m_hFrameEvent.Reset();
}

void Engine::FillView(FrameData* view)
{
    // The view and the thread are recorded for the length of the fill only, and both are reset at
    // the end, so any new early return must reset them too.
    m_pFillView = view;
    m_fillingThread = std::this_thread::get_id();
    const bool mainView = view->IsMainView();
    if (mainView && ShadowsOn() && m_pShadowmap)
        m_pShadowmap->BeginFrame(view);
    GameRenderFrame frame;
    frame.number = m_nFrame.load();
    // The shadow fill visits objects under the same frame number as the main fill, and this flag
    // tells the second visit from the first.
    frame.repeatVisit = !mainView;
    frame.eye = {view->m_vCameraPos[0], view->m_vCameraPos[1], view->m_vCameraPos[2]};
    FrameSlot* slot = m_pBuildSlot;
    FrameData* main = slot ? slot->MainView() : nullptr;
    // The shadow fill also gets the main view's camera, so both visits of a frame work from the
    // same one. The view's own camera serves only when there is no build slot.
    frame.camera = &(main ? main : view)->m_Camera;
    GameRenderObj::SetFrame(frame);
    // The objects the view finds without a render object get one under the map lock, which the
    // script thread waits for: the memory for those made since the last frame is readied before.
    if (mainView)
        ReadyRenderObjMemory();
    if (m_pTerrain)
        m_pTerrain->UpdateBoundObjects(view);
    // A stamp of 1 is never handed out: from 0 the count goes straight to 2, while 5 simply
    // becomes 6.
    if (++m_nVisitStamp == 1)
        m_nVisitStamp = 2;
    if (mainView) {
        // With too few casters to fit, the shadow view of this slot is the one switched off.
        if (ShadowsOn() && m_pShadowmap)
            m_pShadowmap->EndFrame(m_pBuildSlot.load()->ShadowView());
        const Matrix4& camera = view->m_pParams->GetMatrix(ShaderMatrix::View);
        g_ParticleSceneHost.SetCameraMatrix(camera);
        StoreParticleViewMatrices();
        if (m_pParticles)
            ParRenderer::RenderAll(camera, view->m_pQueue.get());
    }
    m_pFillView = nullptr;
    m_fillingThread = std::thread::id();
}

// Runs on the render thread and leaves the height in an atomic, from which PrepareFrame works out
// the billboard scale on the builder's thread.
void Engine::UpdateMainTarget()
{
    m_pDevice->UpdateMainRenderTarget(m_nMainTarget);
    int width = 0, height = 0;
    m_pDevice->GetRenderTargetSize(m_nMainTarget, width, height);
    m_mainTargetHeight.store(height);
}

// Readies everything the drawing needs and takes the slot over from the builder. The result tells
// whether BeginScene was called, so that the caller knows whether a flushed frame still needs its
// EndScene.
bool Engine::RenderScene(FrameSlot* built)
{
    ApplyRenderSettings();
    m_bRendering = true;
    if (HasDeferredWork())
        ProcessDeferredWork();
    FlipRenderObjDebugParity();
    // Once the pause is reached the same slot is drawn over and over with no new build behind it,
    // so the road and model data must not move on to the next frame.
    const bool pausedFrame = m_bPaused && m_bPauseReached;
    if (!pausedFrame) {
        RoadSystem::SwapFrameData();
        GrannyRenderObj::BeginFrame();
    }
    UnbindDeviceStreams();
    const float* builtCameraPos = built->MainView()->m_vCameraPos;
    if (m_pTerrain) {
        m_pTerrain->ProcessInfluenceUpdate();
        TerrainRenderer::UpdatePatchIndices(builtCameraPos);
        TerrainRenderer::UpdatePatchVertices(builtCameraPos);
    }
    ProcessSynthTextureQueue();
    // A change of the shader flags makes the built frames useless. The queues are emptied first
    // and the render objects and terrain shaders released after, so that no slot still holds what
    // is being let go. The frame is given up before a scene is begun.
    if (m_pShaderCache && m_pShaderCache->RefreshGpuFlags()) {
        FlushFrames();
        if (m_pRenderObjGC)
            m_pRenderObjGC->ReleaseAll();
        if (m_pTerrain)
            TerrainRenderer::ReleaseShaders();
        return false;
    }
    // While paused, the slot that is drawn again may still refer to render objects, so none are
    // collected. The grass update gets a way to flush the frames; this method then runs on, and
    // RenderFrame notices the flush afterwards.
    if (!m_bPaused) {
        if (m_pRenderObjGC)
            m_pRenderObjGC->Collect(g_PresentCount);
        if (m_pTerrain)
            m_pTerrain->UpdateGrass([this] { FlushFrames(); });
    }
    if (m_pParticles)
        ParRenderer::CommitSimulation();

    g_FrameBufferIndex ^= 1;
    // The order matters. The builder may start as soon as m_pBuildSlot is null, and it picks
    // whichever slot is not the render slot; with the two lines swapped it could pick the one
    // about to be drawn.
    m_pRenderSlot = built;
    if (!m_bPaused)
        m_pBuildSlot = nullptr;

    SetupPassState();
    UpdateMainTarget();
    UpdateLinearDepthTarget();
    if (m_pShadowmap)
        m_pShadowmap->Init(false);
    CreateReflectionTargets();
    CreateRefractionTarget();

    m_pDevice->BeginAAMotionBlurMovie();
    // A shot ended by a script on another thread is written here, on the render thread.
    if (cv::kr_UseGPUScreenshotAccumulation)
        m_pDevice->EndAAMotionBlurScreenshot(nullptr, 0);
    m_pDevice->EndAAMotionBlurMovie();

    BillboardObjects::UpdateBuffers();
    if (m_pTerrain)
        m_pTerrain->ApplyTerrainChanges();
    Minimap::RenderObjects();
    UpdateTerrainDecals(m_pTerrain);
    m_nFrustumMask = kFrustumAllPlanes;

    if (TakeVarChanged(cv::kr_TextureSet) && g_pTextureManager) {
        g_pTextureManager->ApplyTextureSet();
        g_pTextureManager->UnloadAll();
        KSL_PRINTF(KSL::g_catDebug, "Engine: All textures reloaded!");
    }

    m_pDevice->BeginScene();
    CallRenderHooks(RenderPhase::kSceneBegin);

    int mainWidth = 0, mainHeight = 0;
    m_pDevice->GetRenderTargetSize(m_nMainTarget, mainWidth, mainHeight);
    const bool dynamicTextures = g_pTextureManager && g_pTextureManager->IsDtmEnabled();
    // Without dynamic textures the threshold is the largest float, so that no finite priority can
    // lie above it.
    m_fTexturePriorityThreshold =
        dynamicTextures ? float(g_pTextureManager->GetPriorityThreshold()) : std::numeric_limits<float>::max();
    m_fMainTargetWidth = float(mainWidth);

    if (m_pDevice->GetCurrentRenderTarget() != m_nMainTarget)
        m_pDevice->SetRenderTarget(m_nMainTarget);
    ReloadPostProcessing(false);
    if (g_pTextureManager) {
        KSL::ScopedLock lock(g_TextureLock);
        g_pTextureManager->ServiceReads();
    }
    TerrainRenderer::LoadTerrainTextures();
    DelayedRenderer::Get().EndFrame();
    return true;
}

void Engine::ReloadPostProcessing(bool force)
{
    // This return leaves the change mark and the stored size as they were, so a change made while
    // post-processing is off is acted on once it is on again.
    if (!cv::kr_EnablePostprocess || cv::kr_Wireframe)
        return;
    int width = 0, height = 0;
    m_pDevice->GetRenderTargetSize(m_nMainTarget, width, height);
    // The mark is taken even when a new size or the force argument would cause the load anyway;
    // otherwise one change could load everything a second time on the next frame.
    const bool touched = TakeVarChanged(cv::kr_Postprocess);
    const bool resized = width != m_postProcessWidth || height != m_postProcessHeight;
    m_postProcessWidth = width;
    m_postProcessHeight = height;
    if (m_bPostProcessLoaded && !touched && !resized && !force)
        return;
    // Remembered before the load sets the flag, so that the first load passes without the message
    // about reloading.
    const bool reload = m_bPostProcessLoaded;
    LoadPostProcessing(cv::kr_Postprocess.GetValue().c_str());
    m_bPostProcessLoaded = true;
    if (reload)
        KSL_PRINTF(KSL::g_catKR, "Post-processing reloaded!");
}

void Engine::FinishFrame()
{
    FrameSlot* slot = m_pRenderSlot;
    if (!slot->m_bCameraPlaced) {
        // Nothing is presented, but the scene begun this frame must still end.
        m_pDevice->EndScene();
        m_bRendering = false;
        return;
    }
    FrameData* view = slot->MainView();
    SetCurrentView(view);
    view->m_bDrawing = true;
    if (cv::kr_ShowShadowmap && m_pShadowmap) {
        Matrix4 lightView;
        std::memcpy(lightView.m, m_pShadowmap->GetLightView(), sizeof lightView.m);
        // Overwrites only the view's own copy of the parameters, which StartView fills afresh for
        // the next build, so the debug view does not outlast the setting.
        view->m_pParams->SetMatrix(ShaderMatrix::View, lightView);
    }
    SetupPassState();
    BillboardRenderer::SetViewParams(*view->m_pParams);
    AddWorldLabelItems(*view->m_pParams);
    if (m_pDevice->GetCurrentRenderTarget() != m_nMainTarget)
        m_pDevice->SetRenderTarget(m_nMainTarget);
    RenderView();
    UnbindDeviceStreams();
    if (g_pTextureManager) {
        KSL::ScopedLock lock(g_TextureLock);
        g_pTextureManager->UpdateDtm();
    }
    RunPostProcessing(1);
    CallRenderHooks(RenderPhase::kMainViewDone);
    // The scene was drawn to a separate target. It is resolved and copied to target 0, which stays
    // bound, so the interface and counters below are drawn over the finished picture and not into
    // the scene's target.
    if (m_nMainTarget != 0) {
        if (RenderTarget* mainTarget = m_pDevice->GetRenderTarget(m_nMainTarget)) {
            if (m_pDevice->GetCurrentRenderTarget() != m_nMainTarget)
                m_pDevice->SetRenderTarget(m_nMainTarget);
            mainTarget->Resolve();
            mainTarget->ResolveDepth();
        }
        m_pDevice->CopyRenderTarget(0);
        m_pDevice->SetRenderTarget(0);
    }
    // Serves requests without the interface, so it has to stay above the interface drawing; the
    // call with phase 1 further down serves those that want it.
    ServiceScreenshot(0);
    RenderCodeRenderables(view);
    RenderDebugRenderables();
    BillboardRenderer::Render();
    DrawRenderObjDebug(view);
    UIL::Render();
    if (m_pCursor)
        m_pCursor->Update();
    CallRenderHooks(RenderPhase::kInterfaceDone);
    ServiceScreenshot(1);
    if (g_PixelRequest.pending) {
        g_PixelRequest.result = m_pDevice->ReadPixel(g_PixelRequest.x, g_PixelRequest.y);
        g_PixelRequest.pending = false;
    }
    FpsCounter::Draw();
    if (m_pDrawText)
        ShowRenderStatistics(*m_pDevice, *m_pDrawText);
    if (cv::kr_ObjectCounter)
        DrawObjectCounter();
    m_pDevice->EndScene();
    // A slot kept by a reached pause is drawn again next time, so its queues must survive; any
    // other slot is emptied before it goes back to the builder.
    if (!(m_bPaused && m_bPauseReached)) {
        slot->ClearViews();
        m_bFrameCleared = true;
    }
    SetCurrentView(nullptr);
    m_pDevice->Present();
    m_pDevice->Tick();
    view->m_bDrawing = false;
    // Set after ClearViews, which resets this flag along with the others.
    view->m_bDrawn = true;
    m_bRendering = false;
    LimitFrameRate();
}

uint32_t Engine::GetObjectCounterColour(int count)
{
    // The comparisons are strict: 2000 objects still get the lowest colour, 2001 the next, and the
    // last one starts at 6001.
    return count > 6000 ? 0xffff0000u : count > 4000 ? 0xfffff000u : count > 2000 ? 0xff00f000u : 0xff4040ffu;
}

uint32_t Engine::GetFrameLimiterMinimumMs(int maxFps)
{
    // Whole milliseconds, rounded down: 60 frames per second give 16 ms, so the true limit lies
    // slightly higher, at 62.5. A limit above 1000 gives 0, and so does a limit of zero or less,
    // which means none.
    return maxFps > 0 ? uint32_t(1000 / maxFps) : 0;
}

void Engine::DrawObjectCounter()
{
    const int count = GetGameRenderObjCount();
    DrawCounterNumber(1, 1, count, 0, GetObjectCounterColour(count));
}

void Engine::LimitFrameRate()
{
    const int maxFps = cv::kr_MaxFps;
    if (maxFps > 0) {
        // At a limit of 60, a frame that ends 10 ms after the last tick sleeps for the remaining
        // 6, and one that took 20 does not sleep.
        const uint32_t minimum = GetFrameLimiterMinimumMs(maxFps);
        const uint32_t elapsed = KSL::GetTimeMs() - m_nLastLimiterTick;
        if (elapsed < minimum)
            plat::SleepMs(minimum - elapsed);
    }
    // Stamped after the sleep, and also while the limiter is off, so that switching it on measures
    // from the last frame.
    m_nLastLimiterTick = KSL::GetTimeMs();
}

bool Engine::RequestScreenshot(const char* fileName, int width, int height)
{
    // A true result of CheckRelativePath means the path is refused. The name must also end in a
    // known image format, since the writing happens later and on the render thread.
    if (!fileName || KSL::CheckRelativePath(fileName) ||
        plat::ImageFileFormatFromName(fileName) == plat::ImageFileFormat::Unknown) {
        KSL_ERROR(KSL::g_catKR, "screenshot refused: '%s'", fileName ? fileName : "");
        return false;
    }
    KSL::ScopedLock lock(m_screenshotLock);
    if (m_screenshots.size() >= kMaxWaitingScreenshots) {
        KSL_ERROR(KSL::g_catKR, "screenshot refused: %zu are waiting: '%s'", m_screenshots.size(), fileName);
        return false;
    }
    // The interface setting is stored with the request, so changing it afterwards does not affect
    // a shot already waiting. Accepting a request also clears the failure mark left by earlier
    // ones.
    m_screenshots.push_back(
        {ScreenshotRequest::kSaveFile, fileName, width, height, cv::kr_InterfaceInScreenshot != 0});
    m_screenshotFailed = false;
    return true;
}

bool Engine::IsScreenshotPending()
{
    KSL::ScopedLock lock(m_screenshotLock);
    // A request leaves the queue before its file is written, so the writing flag is needed to
    // cover the time between.
    return !m_screenshots.empty() || m_screenshotWriting;
}

bool Engine::IsScreenshotFailed()
{
    KSL::ScopedLock lock(m_screenshotLock);
    return m_screenshotFailed;
}

void Engine::RequestScreenshotSample(int subX, int subY)
{
    KSL::ScopedLock lock(m_screenshotLock);
    // A sample carries its sub-positions in the fields that hold width and height for a file. When
    // the queue is full the sample is dropped without a message.
    if (m_screenshots.size() < kMaxWaitingScreenshots)
        m_screenshots.push_back({ScreenshotRequest::kAccumulate, {}, subX, subY, cv::kr_InterfaceInScreenshot != 0});
}

// Handles at most one request per call, and looks only at the front so that requests keep their
// order. A front request that wants the interface holds back those behind it in phase 0. One frame
// can serve two: one without the interface in phase 0, then one with it in phase 1.
void Engine::ServiceScreenshot(int phase)
{
    ScreenshotRequest request;
    {
        KSL::ScopedLock lock(m_screenshotLock);
        if (m_screenshots.empty() || m_screenshots.front().withInterface != (phase == 1))
            return;
        request = std::move(m_screenshots.front());
        m_screenshots.pop_front();
        m_screenshotWriting = true;
    }
    // The lock is released by now, so that threads asking for shots or their state do not wait for
    // the device or the file.
    RenderTrace::Step("Engine::ServiceScreenshot");
    bool written = true;
    if (request.mode == ScreenshotRequest::kAccumulate)
        m_pDevice->AccumulateScreenshotSample(request.width, request.height);
    else
        written = m_pDevice->SaveScreenshot(request.width, request.height, request.fileName.c_str());
    KSL::ScopedLock lock(m_screenshotLock);
    m_screenshotWriting = false;
    if (!written)
        m_screenshotFailed = true;
}

// Empties both slots and the deferred work, then raises m_bFlush. RenderFrame lowers it again when
// it gives up the frame, and WaitFrameReady returns false while it is up.
void Engine::FlushFrames()
{
    if (m_pParticles)
        ParRenderer::CommitSimulation();
    for (auto& slot : m_pSlots)
        if (slot)
            slot->ClearViews();
    ClearDeferredWork();
    m_bFlush = true;
    m_bFlushSeen = true;
}

bool Engine::WaitFrameReady(bool wait)
{
    // Without a slot under construction there is nothing to wait for: the render thread took the
    // last one, and the next build has not begun.
    for (;;) {
        if (m_bFlush)
            return false;
        // Read anew in each round, because the render thread can take the slot away while this
        // loop waits.
        FrameSlot* built = m_pBuildSlot;
        if (!built)
            return false;
        if (built->MainView()->m_bReady)
            return true;
        if (!wait)
            return false;
        plat::SleepMs(0);
    }
}

void Engine::RenderUIOnly()
{
    UIL::Render();
    if (m_pCursor)
        m_pCursor->Update();
    FpsCounter::Draw();
    if (m_pDrawText)
        ShowRenderStatistics(*m_pDevice, *m_pDrawText);
    // Closes a scene that the caller must have begun; presenting is left to the caller as well.
    m_pDevice->EndScene();
}

} // namespace KR
