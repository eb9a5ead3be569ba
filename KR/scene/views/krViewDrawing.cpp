// What the render thread draws for a view of a frame slot, the water-reflection view the builder
// adds, the water targets, the shadow step, the linear-depth texture and the per-pass state.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KSL/core/crRenderLog.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/scene/shadows/krShadowBias.h"
#include "KR/scene/shadows/krShadowmap.h"
#include "KR/scene/sky/krSky.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KSL/core/crSystem.h"
#include "platform/gfx/gfxRenderStates.h"
#include "platform/image/imgMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace KR {

namespace {

// Prepares the mirrored camera of the water view while a frame is built, then draws a frame slot's
// shadow, reflection and main views. SetCurrentView picks the view whose camera and shader
// parameters apply, and RenderView draws that view, so the first must run before the second. The
// reflection is drawn into its own target, shrunk and blurred, and marked valid, and the main view
// tests that mark before it draws the horizon water. Target slots hold -1 while nothing is
// allocated, and a size that failed to allocate is remembered so that it is not tried again on
// each call.
constexpr int kCreatorReflection = 22;
constexpr uint32_t kClearAll = ClearFlags::kColour | ClearFlags::kDepth;

// Mirrors a camera frame in the horizontal plane z = mirrorZ.
void MirrorFrame(CameraFrame& frame, float mirrorZ)
{
    // The eye ends as far below the plane as it was above: with mirrorZ 10.5, a height of 30
    // becomes 21 - 30 = -9. Negating z in each row as well turns the frame into a true mirror
    // image, which also flips its handedness.
    frame.position.z = 2.0f * mirrorZ - frame.position.z;
    for (Vec3F& row : frame.rows)
        row.z = -row.z;
}

// Integer division drops the remainder, so 241 gives 244 / 4 * 4 = 244 while 240 stays 240. The
// reflection target needs this because its small targets are exactly a quarter of its size.
int RoundUpToFour(int size)
{
    return (size + 3) / 4 * 4;
}

} // namespace

// Passing null falls back to the engine's own shader parameters and takes the camera off the
// device. RenderShadows and RenderReflection end with that call, so a finished view's parameters
// do not stay current.
void Engine::SetCurrentView(FrameData* view)
{
    m_pRenderView = view;
    Shader::SetParameterContext(view ? view->m_pParams.get() : m_pShaderParams);
    m_pDevice->SetCamera(view ? &view->m_Camera : nullptr);
}

void Engine::SetupPassState()
{
    // The state block goes first, so the values set after it stand whatever the block contains.
    if (g_pStateBlock)
        g_pStateBlock->Apply();
    m_pDevice->SetAnisotropy(cv::kr_Anisotropy);
    // The setting counts thousandths of a mip level: -500 becomes a bias of -0.5.
    m_pDevice->SetMipLodBias(float(cv::kr_MipmapLodBias) * 0.001f);
    int width = 0, height = 0;
    m_pDevice->GetRenderTargetSize(m_nMainTarget, width, height);
    // Sized from the main target, even when the caller goes on to select another one.
    plat::GfxViewport viewport;
    viewport.width = uint32_t(width);
    viewport.height = uint32_t(height);
    m_pDevice->SetViewport(viewport);
}

// Clears the vertex streams, the index buffer and the texture stages, with the stream and stage
// counts taken from the device's own limits, so that the device no longer refers to buffers or
// textures about to go away.
void Engine::UnbindDeviceStreams()
{
    const uint32_t streams = m_pDevice->GetCap(2), stages = m_pDevice->GetCap(4);
    for (uint32_t i = 0; i < streams; ++i)
        m_pDevice->SetStreamSource(i, nullptr, 0, 0);
    m_pDevice->SetIndices(nullptr);
    for (uint32_t i = 0; i < stages; ++i)
        m_pDevice->SetTexture(i, nullptr);
}

void Engine::BuildViews()
{
    FrameSlot* slot = m_pBuildSlot;
    FrameData* main = slot->MainView();
    FrameData* reflection = slot->ReflectionView();
    // Stays set for as long as this method changes the view, and is dropped at the end on both
    // paths, after m_bReady is raised.
    reflection->m_bFilling = true;
    // Level 0 stands for no visible water and is also the result without a terrain. The branch
    // that builds the reflection therefore runs only with a terrain, and uses m_pTerrain there
    // without a null check.
    const int level = m_pTerrain ? m_pTerrain->GetVisibleWaterLevel(main) : 0;
    main->m_bHasWater = level != 0;
    if (g_RenderSwitches.waterReflection == 0 || !cv::kr_RenderWater || level == 0) {
        main->m_bWaterReflection = false;
        reflection->m_bEnabled = false;
        // Raised although nothing was collected: a disabled reflection has no terrain work
        // outstanding.
        reflection->m_bTerrainReady = true;
    } else {
        main->m_bWaterReflection = true;
        reflection->m_bEnabled = true;
        // This takes the main camera's own position, while m_vCameraPos below takes the mirrored
        // eye.
        CopyCameraPosition(reflection->m_vLodPos);
        // The mirror lies half a unit above the water level, so level 12 mirrors at 12.5.
        const float mirrorZ = float(level) + 0.5f;
        Camera& camera = reflection->m_Camera;
        // The order matters: the whole main camera is copied, its frame is mirrored, and only then
        // are the matrices and the pitch factor derived from the mirrored frame.
        camera = *m_pCamera;
        MirrorFrame(camera.frame, mirrorZ);
        camera.UpdateMatrices();
        camera.UpdatePitchFactor();
        reflection->m_pParams->SetMatrix(ShaderMatrix::View, camera.view);
        Camera::BuildFrustumPlanes(camera, reflection->m_ViewFrustum);
        const Vec3F& eye = camera.frame.position;
        reflection->m_vCameraPos[0] = eye.x;
        reflection->m_vCameraPos[1] = eye.y;
        reflection->m_vCameraPos[2] = eye.z;
        // Keeps what lies above the mirror plane, lowered by the offset, in clip space.
        plat::Matrix viewProjection, inverse;
        std::memcpy(viewProjection.m, camera.view.m, sizeof viewProjection.m);
        // Here the variable merely carries the projection into the multiplication; it receives the
        // real inverse in the call below.
        std::memcpy(inverse.m, camera.projection.m, sizeof inverse.m);
        viewProjection = plat::MatrixMultiply(viewProjection, inverse);
        // A matrix that cannot be inverted leaves the identity, so the plane below then passes
        // through unchanged.
        if (!plat::MatrixInverse(viewProjection, &inverse, nullptr))
            inverse = plat::MatrixIdentity();
        // A point is kept when z - mirrorZ + offset is not negative: with a mirror at 12.5 and an
        // offset of 1, everything from 11.5 upwards. A plane goes through the inverse transpose of
        // the matrix that transforms points, hence the inverse computed above.
        const plat::Plane clip = plat::PlaneTransform({0.0f, 0.0f, 1.0f, -mirrorZ + float(cv::kr_WaterClipPlaneOffset)},
                                                      plat::MatrixTranspose(inverse));
        reflection->m_ClipPlane[0] = clip.a;
        reflection->m_ClipPlane[1] = clip.b;
        reflection->m_ClipPlane[2] = clip.c;
        reflection->m_ClipPlane[3] = clip.d;
        // The main camera's projection offset must not shift the reflected image.
        plat::Matrix projection;
        std::memcpy(projection.m, camera.projection.m, sizeof projection.m);
        // Multiplied in after the projection, the translation is scaled by w, so after the
        // perspective divide it is the same shift at every depth and takes back the main camera's
        // offset.
        projection = plat::MatrixMultiply(
            projection, plat::MatrixTranslation(-m_pCamera->projOffset[0], -m_pCamera->projOffset[1], 0.0f));
        std::memcpy(camera.projection.m, projection.m, sizeof camera.projection.m);
        // The projection parameter is sent only now, since the matrix has just been changed; the
        // view matrix was final earlier.
        reflection->m_pParams->SetMatrix(ShaderMatrix::Projection, camera.projection);
        // Visible terrain is collected before its blocks are processed, and the terrain is flagged
        // ready before FillView runs.
        m_pTerrain->CollectVisible(reflection->MakeTerrainView(m_fShadowRange));
        if (cv::kr_UpdateLights)
            m_pTerrain->ProcessVisibleBlocks(reflection);
        reflection->m_bTerrainReady = true;
        FillView(reflection);
    }
    // Reached on both paths, so ready means that the builder is done with the view, not that there
    // is a reflection to draw; m_bEnabled tells that.
    reflection->m_bReady = true;
    reflection->m_bFilling = false;
}

void Engine::CopyCameraPosition(float out[3]) const
{
    const Vec3F& eye = m_pCamera->frame.position;
    out[0] = eye.x;
    out[1] = eye.y;
    out[2] = eye.z;
}

// Draws the view chosen by SetCurrentView, which must not be null. The main and reflection views
// share this path; the z-pass, linear depth, water, post-processing and selection steps are for
// the main view alone.
void Engine::RenderView()
{
    FrameData* view = m_pRenderView;
    const bool mainView = view->IsMainView();
    const bool reflectionView = view->m_bReflection;
    m_pDevice->Clear(kClearAll);
    CallRenderHooks(RenderPhase::kViewCleared);
    // The clip plane RenderReflection switched on would cut the sky, so it is lifted while the sky
    // is drawn and put back for the terrain and objects. The sky is drawn once per view, either
    // before everything else or after the opaque ops, as kr_SkyboxZRange chooses.
    auto drawSky = [&] {
        if (!m_pSky)
            return;
        if (reflectionView)
            m_pDevice->SetRenderState(plat::GfxRS::ClipPlaneEnable, 0);
        m_pSky->Render(view->m_pParams.get());
        if (reflectionView)
            m_pDevice->SetRenderState(plat::GfxRS::ClipPlaneEnable, 1);
    };
    if (!cv::kr_SkyboxZRange)
        drawSky();
    if (mainView && view->m_pZPassQueue && cv::kr_EnableZPass && cv::kr_ZPass)
        view->m_pZPassQueue->RenderZPass();
    if (m_pTerrain) {
        // Uses the shadow range stored in the view, since the engine's own value may already
        // belong to the next frame being built.
        m_pTerrain->SetupView(view->MakeTerrainView(view->m_fShadowRange));
        if (mainView) {
            int width = 0, height = 0;
            m_pDevice->GetRenderTargetSize(m_nMainTarget, width, height);
            m_pTerrain->RequestLayerTexturePriorities(float(width));
        }
        m_pTerrain->RenderTerrain();
    }
    view->m_pQueue->RenderOpaque();
    // On this class of GPU the texture transforms of the first four stages are switched off after
    // the opaque ops, so that they do not carry over into the billboards and later draws.
    if (GetCurrentGPUClass() == KSL::StrID("GPU_DX81"))
        for (uint32_t stage = 0; stage < 4; ++stage)
            m_pDevice->DisableTextureTransform(stage);
    if (!reflectionView || cv::kr_ObjectBillboardsReflection)
        BillboardObjects::Render(view);
    if (mainView && m_nReflectionTarget >= 0 && m_pDevice->IsRenderTargetContentValid(m_nReflectionTarget))
        TerrainRenderer::RenderHorizonWater(view->m_pParams.get(), true);
    if (cv::kr_SkyboxZRange)
        drawSky();
    CallRenderHooks(RenderPhase::kViewOpaqueDone);
    // Runs after the opaque draws and before the water and the blended ops, so the linear depth
    // describes opaque surfaces without those two.
    if (mainView)
        RenderLinearDepth(view);
    if (m_pTerrain) {
        if (mainView) {
            // The copy has to be taken before RenderWaterAndInfluence, or the refracted image
            // would already contain the water drawn there.
            if (cv::kr_RenderWater && g_RenderSwitches.waterRefraction && view->m_bHasWater && m_nRefractionTarget > 0)
                m_pDevice->CopyRenderTarget(m_nRefractionTarget);
            m_pTerrain->RenderWaterAndInfluence();
            // With reflections switched on, the horizon water waits until the reflection target
            // has been drawn at least once; with them switched off it is drawn regardless.
            const bool reflectionValid =
                m_nReflectionTarget >= 0 && m_pDevice->IsRenderTargetContentValid(m_nReflectionTarget);
            if (g_RenderSwitches.waterReflection == 0 || reflectionValid)
                TerrainRenderer::RenderHorizonWater(view->m_pParams.get(), false);
        }
        Terrain::Stats::AddView(view);
    }
    // Blended ops come after this step, so they are drawn over its result and are not processed by
    // it.
    if (mainView)
        RunPostProcessing(0);
    view->m_pQueue->RenderBlended();
    CallRenderHooks(RenderPhase::kViewBlendedDone);
    if (mainView) {
        PreciseSelection::Render();
        if (cv::kr_ShowDepthBuffer)
            ShowDepthBuffer();
    }
    // While paused the view keeps its contents, so that the same view can be drawn again.
    if (!m_bPaused)
        view->Clear();
}

// Redraws the reflection when it is due or the camera has changed enough, and otherwise leaves the
// previous image in the target. The two flags at the end are set in every case, so m_bDrawn says
// that this step is over, not that the image is new.
void Engine::RenderReflection()
{
    FrameSlot* slot = m_pRenderSlot;
    FrameData* reflection = slot->ReflectionView();
    const bool cameraSet = slot->m_bCameraPlaced;
    if (cameraSet && reflection->m_bEnabled && m_nReflectionTarget != -1) {
        const uint32_t now = KSL::GetTimeMs();
        // The subtraction is unsigned, so the difference stays right when the millisecond counter
        // wraps. The tick is updated even when the redraw is then skipped.
        const float elapsed = float(now - m_nLastReflectionTick);
        m_nLastReflectionTick = now;
        float point[3];
        const Vec3F& dir = reflection->m_Camera.frame.rows[2];
        const float dirs[3] = {dir.x, dir.y, dir.z};
        // The comparison uses a point ahead of the eye instead of the eye itself, so turning on
        // the spot counts as movement too.
        for (int i = 0; i < 3; ++i)
            point[i] = reflection->m_vCameraPos[i] + dirs[i] * 1000.0f * elapsed;
        // The stored point changes only on a redraw, so the distance is measured from the last
        // drawn reflection and slow movement still adds up.
        const float dx = point[0] - m_reflectionPoint[0], dy = point[1] - m_reflectionPoint[1],
                    dz = point[2] - m_reflectionPoint[2];
        const float moved = std::sqrt(dx * dx + dy * dy + dz * dz);
        const int skipFrames = cv::kr_ReflectionSkipFrames;
        // With a setting of 3 and a still camera, the counter is 1 after a redraw, the next two
        // calls skip and raise it to 3, and the third draws because 3 % 3 is 0. Settings 0 and 1
        // draw on every call, and a movement beyond the skip distance draws at once.
        if (skipFrames != 0 && m_nReflectionChecks % uint32_t(skipFrames) != 0 &&
            moved <= float(cv::kr_ReflectionSkipDist)) {
            ++m_nReflectionChecks;
        } else {
            for (int i = 0; i < 3; ++i)
                m_reflectionPoint[i] = point[i];
            m_nReflectionChecks = 0;
            reflection->m_bDrawing = true;
            SetupPassState();
            // The plane is set after SetupPassState, so the state block applied there cannot undo
            // it. RenderView relies on it being on when it lifts it for the sky.
            m_pDevice->SetClipPlane(0, reflection->m_ClipPlane);
            m_pDevice->SetRenderState(plat::GfxRS::ClipPlaneEnable, 1);
            m_pDevice->SetRenderTarget(m_nReflectionTarget);
            CallRenderHooks(RenderPhase::kReflectionBegin);
            SetCurrentView(reflection);
            RenderView();
            SetCurrentView(nullptr);
            CallRenderHooks(RenderPhase::kReflectionEnd);
            // Colour and depth are resolved before the target is marked valid and before the blur
            // samples it.
            if (RenderTarget* target = m_pDevice->GetRenderTarget(m_nReflectionTarget)) {
                target->Resolve();
                target->ResolveDepth();
            }
            m_pDevice->MarkRenderTargetContentValid(m_nReflectionTarget);
            // Clipping ends here so that the blur's quads are not cut by the water plane.
            m_pDevice->SetRenderState(plat::GfxRS::ClipPlaneEnable, 0);
            BlurReflection(m_nReflectionSmallTarget);
            ++m_nReflectionChecks;
        }
    }
    reflection->m_bDrawing = false;
    reflection->m_bDrawn = true;
}

void Engine::RenderShadows()
{
    FrameSlot* slot = m_pRenderSlot;
    FrameData* shadow = slot->ShadowView();
    const bool cameraSet = slot->m_bCameraPlaced;
    // Leaves before any state is touched, so the current view and the main view's shadow texture
    // stay as they were.
    if (!cameraSet || !shadow->m_bReady || !m_pShadowmap)
        return;
    SetupPassState();
    SetCurrentView(shadow);
    // The shadow map runs the callback to add the terrain to its own drawing, while the shadow
    // view is still the current one.
    m_pShadowmap->Render(shadow, [&] {
        // The ground casts shadows only when asked to, and never with the terrain left out.
        if (!m_pTerrain || cv::kr_Shadow_NoTerrain || !cv::kr_ShadowFromTerrain)
            return;
        // The terrain's shadow-bias set.
        const ShadowBiasSet bias = m_pShadowBias ? m_pShadowBias->GetSet(1) : ShadowBiasSet();
        // The range and culling the builder fitted this slot's shadow with, not those of the frame it
        // builds meanwhile.
        m_pTerrain->RenderShadowPass(shadow->MakeTerrainView(shadow->m_fShadowRange),
                                     uint32_t(shadow->m_pParams->GetShadowCullMode()), bias.ssdb, bias.sssb);
    });
    // The result goes into the main view's parameters, not the shadow view's, because the main
    // view samples it; this step therefore has to come before the main view is drawn.
    m_pShadowmap->BindShadowTexture(slot->MainView()->m_pParams.get());
    SetCurrentView(nullptr);
}

// Brings the three reflection targets in line with the settings and the main target's size, and
// returns early when they already match.
void Engine::CreateReflectionTargets()
{
    int width = 0, height = 0;
    m_pDevice->GetRenderTargetSize(m_nMainTarget, width, height);
    if (g_RenderSwitches.waterReflection == 0) {
        if (m_nReflectionTarget > 0) {
            m_pDevice->ReleaseRenderTarget(m_nReflectionTarget);
            m_pDevice->ReleaseRenderTarget(m_nReflectionSmallTarget);
            m_pDevice->ReleaseRenderTarget(m_nReflectionSmallTempTarget);
        }
        m_nReflectionTarget = m_nReflectionSmallTarget = m_nReflectionSmallTempTarget = -1;
        return;
    }
    const int percent = cv::kr_ReflectionRenderTargetSize;
    // At 50 percent a 1282 by 720 main target gives 641 by 360, rounded up to 644 by 360, and
    // small targets of 161 by 90.
    const int w = RoundUpToFour(width * percent / 100), h = RoundUpToFour(height * percent / 100);
    int currentWidth = 0, currentHeight = 0;
    // The small targets are derived from the large one, so a change in either dimension releases
    // all three together.
    if (m_nReflectionTarget >= 0 && m_pDevice->GetRenderTargetSize(m_nReflectionTarget, currentWidth, currentHeight) &&
        (currentWidth != w || currentHeight != h)) {
        for (int slot : {m_nReflectionTarget, m_nReflectionSmallTarget, m_nReflectionSmallTempTarget})
            if (slot >= 0)
                m_pDevice->ReleaseRenderTarget(slot);
        m_nReflectionTarget = m_nReflectionSmallTarget = m_nReflectionSmallTempTarget = -1;
    }
    // A size that failed is not tried again until the wanted size changes. The pair of -1 stored
    // after a success matches no real size.
    if (m_nReflectionTarget != -1 || m_failedReflectionSize == std::pair{w, h})
        return;
    RenderTargetDesc desc;
    desc.width = w;
    desc.height = h;
    desc.kind = TargetKind::Texture;
    desc.depthKind = DepthKind::Surface;
    desc.creatorWord = kCreatorReflection;
    desc.colourFormat = plat::GfxFormat::R5G6B5;
    desc.name = KSL::StrID("reflection");
    m_nReflectionTarget = m_pDevice->CreateRenderTarget(desc);
    m_failedReflectionSize = m_nReflectionTarget < 0 ? std::pair{w, h} : std::pair{-1, -1};
    if (m_nReflectionTarget < 0)
        return;
    // The description is reused, so the small targets keep the texture kind and colour format.
    // They are only filled by full-screen quads and need no depth surface.
    desc.width = w / 4;
    desc.height = h / 4;
    desc.depthKind = DepthKind::None;
    desc.creatorIndex = m_nReflectionTarget;
    desc.name = KSL::StrID("reflection_small");
    m_nReflectionSmallTarget = m_pDevice->CreateRenderTarget(desc);
    desc.creatorIndex = m_nReflectionSmallTarget;
    desc.name = KSL::StrID("reflection_small (temp)");
    m_nReflectionSmallTempTarget = m_pDevice->CreateRenderTarget(desc);
}

void Engine::CreateRefractionTarget()
{
    if (g_RenderSwitches.waterRefraction == 0) {
        if (m_nRefractionTarget > 0)
            m_pDevice->ReleaseRenderTarget(m_nRefractionTarget);
        m_nRefractionTarget = -1;
        return;
    }
    int width = 0, height = 0;
    m_pDevice->GetRenderTargetSize(m_nMainTarget, width, height);
    const int percent = cv::kr_RefractionRenderTargetSize;
    // Not rounded to four as the reflection is, because no smaller target is derived from this
    // one.
    const int w = width * percent / 100, h = height * percent / 100;
    int currentWidth = 0, currentHeight = 0;
    if (m_nRefractionTarget >= 0 && m_pDevice->GetRenderTargetSize(m_nRefractionTarget, currentWidth, currentHeight) &&
        currentWidth != w) {
        m_pDevice->ReleaseRenderTarget(m_nRefractionTarget);
        m_nRefractionTarget = -1;
    }
    if (m_nRefractionTarget != -1 || m_failedRefractionSize == std::pair{w, h})
        return;
    RenderTargetDesc desc;
    desc.width = w;
    desc.height = h;
    desc.kind = TargetKind::Texture;
    // RenderView fills this target by copying the finished colours, so it needs no depth of its
    // own.
    desc.depthKind = DepthKind::None;
    desc.colourFormat = plat::GfxFormat::R5G6B5;
    desc.name = KSL::StrID("refraction");
    m_nRefractionTarget = m_pDevice->CreateRenderTarget(desc);
    m_failedRefractionSize = m_nRefractionTarget < 0 ? std::pair{w, h} : std::pair{-1, -1};
}

// Gives null for a slot of 0 or below, without a device, for an unknown slot, and for a target
// that is not a texture.
plat::GfxTexture* Engine::GetWaterTargetTexture(int slot) const
{
    RenderTarget* target = slot > 0 && m_pDevice ? m_pDevice->GetRenderTarget(slot) : nullptr;
    return target && target->kind == TargetKind::Texture ? target->colourTexture : nullptr;
}

plat::GfxTexture* Engine::GetRefractionTexture() const
{
    return GetWaterTargetTexture(m_nRefractionTarget);
}

plat::GfxTexture* Engine::GetSmallReflectionTexture() const
{
    return GetWaterTargetTexture(m_nReflectionSmallTarget);
}

// Shrinks the reflection into the small target and blurs it there, first vertically, then
// horizontally. Without the shader or the vertex declaration it returns and the small target keeps
// its old image.
void Engine::BlurReflection(int smallSlot)
{
    if (smallSlot < 0)
        return;
    RenderTrace::Step("Engine::BlurReflection");
    // Declaration and shader are made on first use and kept; a failed attempt leaves null and is
    // repeated on the next call.
    if (!m_pReflectionBlurDecl) {
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::Position, 0},
            {0, 8, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
            plat::GfxDeclEnd,
        };
        if (plat::GfxFailed(m_pDevice->CreateVertexDeclaration(elements, &m_pReflectionBlurDecl)))
            m_pReflectionBlurDecl = nullptr;
    }
    if (!m_pReflectionBlurShader && m_pShaderCache)
        m_pShaderCache->GetDefaultShader(m_pReflectionBlurShader, "shaders/KR/PostProcCommon.fx");
    Shader* shader = m_pReflectionBlurShader.Get();
    if (!shader || !m_pReflectionBlurDecl)
        return;

    int w = 1, h = 1;
    m_pDevice->GetRenderTargetSize(smallSlot, w, h);
    // Clip space is 2 wide, so a pixel is 2 / w and this shift is half a pixel: with w 160,
    // 0.00625 against a pixel of 0.0125. It lines texel centres up with pixel centres, which
    // Direct3D 9 places half a pixel apart.
    const float dx = 1.0f / float(w), dy = 1.0f / float(h);
    const float quad[4][4] = {
        {-1 - dx, 1 + dy, 0, 0},
        {1 - dx, 1 + dy, 1, 0},
        {-1 - dx, -1 + dy, 0, 1},
        {1 - dx, -1 + dy, 1, 1},
    };
    const float data[4] = {float(w), float(h), 0, 0};
    if (Shader::Handle handle = shader->GetVectorParam("data"))
        shader->GetEffect()->SetVector(handle, data);
    const Shader::Handle source = shader->GetTextureParam("tex0");

    struct Pass {
        const char* name;
        // No pass reads the target it draws to: the image goes from the reflection to the small
        // target, on to the temporary one and back, so the result ends in the small target.
        int from, to;
    } passes[] = {
        {"down_4x", m_nReflectionTarget, smallSlot},
        {"vgauss", smallSlot, m_nReflectionSmallTempTarget},
        {"hgauss", m_nReflectionSmallTempTarget, smallSlot},
    };
    shader->BeginShader();
    for (const Pass& pass : passes) {
        if (pass.to < 0)
            continue;
        if (m_pDevice->GetCurrentRenderTarget() != pass.to)
            m_pDevice->SetRenderTarget(pass.to);
        if (source)
            shader->SetTexture(source, pass.from >= 0 ? m_pDevice->GetRenderTargetTexture(pass.from) : nullptr);
        shader->BeginPass(shader->GetPassIndex(pass.name));
        if (plat::GfxFailed(shader->CommitChanges()))
            LogError(0, "Shader::CommitChanges() failed");
        m_pDevice->SetVertexDeclaration(m_pReflectionBlurDecl);
        // Each vertex is four floats, position then texture coordinate, which matches the
        // declaration's offsets 0 and 8; four vertices make the strip's two triangles.
        m_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, quad, sizeof quad[0]);
        shader->EndPass();
        // The next pass samples this target, so it must be resolved first.
        if (RenderTarget* target = m_pDevice->GetRenderTarget(pass.to))
            target->Resolve();
    }
    shader->EndShader();
    // The effect would keep the last target's texture alive through a device reset.
    if (source)
        shader->SetTexture(source, nullptr);
    if (RenderTarget* target = m_pDevice->GetRenderTarget(smallSlot))
        target->Resolve();
}

// Keeps a one-channel float texture of the main target's size, for as long as that target's depth
// can be read as a texture. If creation fails the pointer stays null, and RenderLinearDepth then
// does nothing.
void Engine::UpdateLinearDepthTarget()
{
    RenderTarget* mainTarget = m_pDevice->GetRenderTarget(m_nMainTarget);
    if (!mainTarget || mainTarget->depthKind != DepthKind::Texture) {
        ReleaseLinearDepth();
        return;
    }
    if (m_pLinearDepth) {
        plat::GfxSurfaceDesc desc;
        if (plat::GfxOk(m_pLinearDepth->GetLevelDesc(0, &desc)) && int(desc.width) == mainTarget->width &&
            int(desc.height) == mainTarget->height)
            return;
        ReleaseLinearDepth();
    }
    if (plat::GfxFailed(m_pDevice->CreateTexture(uint32_t(mainTarget->width), uint32_t(mainTarget->height), 1,
                                                 plat::GfxUsage::RenderTarget, plat::GfxFormat::R32F,
                                                 plat::GfxPool::Default, &m_pLinearDepth)))
        m_pLinearDepth = nullptr;
}

// Works on g_pEngine, not on this object, and does nothing when there is no engine or no texture.
// The pointer is cleared, so calling it twice does no harm.
void Engine::ReleaseLinearDepth()
{
    Engine* engine = g_pEngine;
    if (engine && engine->m_pLinearDepth) {
        engine->m_pLinearDepth->Release();
        engine->m_pLinearDepth = nullptr;
    }
}

void Engine::RenderLinearDepth(FrameData* view)
{
    RenderTarget* mainTarget = m_pDevice->GetRenderTarget(m_nMainTarget);
    if (!m_pLinearDepth || !mainTarget)
        return;
    RenderTrace::Step("Engine::RenderLinearDepth");
    // The shader samples the depth texture, so the depth drawn so far has to be resolved into it
    // first.
    mainTarget->ResolveDepth();
    plat::GfxSurface* savedColour = nullptr;
    plat::GfxSurface* savedDepth = nullptr;
    // Both getters hand out references, released at the end after the surfaces have been bound
    // again.
    m_pDevice->GetRenderTargetSurface(&savedColour);
    m_pDevice->GetDepthStencilSurface(&savedDepth);
    plat::GfxSurface* level = nullptr;
    if (plat::GfxOk(m_pLinearDepth->GetSurfaceLevel(0, &level))) {
        m_pDevice->SetRenderTargetSurface(level);
        // The main target's depth is read as a texture by this draw, so it must not be bound as
        // the depth surface at the same time.
        m_pDevice->SetDepthStencilSurface(nullptr);
        if (Shader* shader = m_pLinearDepthShader.Get()) {
            shader->BeginShader();
            const Shader::Handle tex = shader->GetTextureParam("Tex");
            if (tex)
                shader->SetTexture(tex, mainTarget->depthTexture);
            if (Shader::Handle projection = shader->GetMatrixParam("ProjectionIT")) {
                plat::Matrix matrix, inverse;
                std::memcpy(matrix.m, view->m_pParams->GetMatrix(ShaderMatrix::Projection).m, sizeof matrix.m);
                // The parameter receives the plain inverse of the view's projection; if the matrix
                // cannot be inverted, it keeps its previous value.
                if (plat::MatrixInverse(matrix, &inverse, nullptr))
                    shader->GetEffect()->SetMatrix(projection, &inverse.m[0][0]);
            }
            const bool passes = shader->GetPassCount() > 0;
            if (passes)
                shader->BeginPass(0);
            m_pDevice->DrawScreenQuad();
            if (passes)
                shader->EndPass();
            shader->EndShader();
            // The depth texture must not outlive a device reset in the effect.
            if (tex)
                shader->SetTexture(tex, nullptr);
        }
        level->Release();
    }
    m_pDevice->SetRenderTargetSurface(savedColour);
    m_pDevice->SetDepthStencilSurface(savedDepth);
    if (savedColour)
        savedColour->Release();
    if (savedDepth)
        savedDepth->Release();
}

// Shows the linear depth if there is one, else the main target's depth texture, else an image
// built from the depth test alone.
void Engine::ShowDepthBuffer()
{
    RenderTrace::Step("Engine::ShowDepthBuffer");
    GrResetState();
    plat::GfxTexture* texture = m_pLinearDepth;
    if (!texture) {
        RenderTarget* mainTarget = m_pDevice->GetRenderTarget(m_nMainTarget);
        if (mainTarget && mainTarget->depthKind == DepthKind::Texture)
            texture = mainTarget->depthTexture;
    }
    int width = 1, height = 1;
    m_pDevice->GetRenderTargetSize(0, width, height);
    // The half-pixel shift of BlurReflection; the lower bound of 1 prevents a division by zero.
    const float dx = 1.0f / float(std::max(width, 1)), dy = 1.0f / float(std::max(height, 1));
    if (texture) {
        GrSetTexture(texture);
        GrSetColorSource(GrColor::kDepthTexture);
        GrBegin(GrFlags::kTex0, GrMode::kClipSpace, GrPrim::kTriangleStrip);
        const float corners[4][4] = {
            {-1 - dx, 1 + dy, 0, 0}, {1 - dx, 1 + dy, 1, 0}, {-1 - dx, -1 + dy, 0, 1}, {1 - dx, -1 + dy, 1, 1}};
        for (const auto& c : corners) {
            GrSetTexCoord(c[2], c[3]);
            GrVertex(c[0], c[1], 0.0f);
        }
        GrEnd();
        GrSetTexture(nullptr);
        GrResetState();
        return;
    }
    // Without a depth texture the depth is found by drawing grey quads ever deeper with the depth
    // test on: each pixel keeps the grey of the deepest quad still in front of what it stores.
    const uint32_t clearColour = m_pDevice->GetClearColor();
    m_pDevice->SetClearColor(0xFF000000u);
    // Colour alone is cleared, because the stored depth is what the quads are tested against. The
    // clear colour is borrowed for this and put back right after.
    m_pDevice->Clear(ClearFlags::kColour);
    m_pDevice->SetClearColor(clearColour);
    GrSetDepthTest(true);
    for (int i = 0; i < 256; ++i) {
        // The steps shrink towards the far end, where perspective depth values crowd together: i =
        // 0 gives 0, 1 gives 0.5, 4 gives 1 - 1/9 = 0.889 and 255 about 0.99975.
        const float depth = 1.0f - 1.0f / (std::pow(float(i), 1.5f) + 1.0f);
        GrBegin(GrFlags::kDiffuse, GrMode::kClipSpace, GrPrim::kTriangleStrip);
        GrSetColorRGB(i, i, i);
        GrVertex(-1 - dx, 1 + dy, depth);
        GrVertex(1 - dx, 1 + dy, depth);
        GrVertex(-1 - dx, -1 + dy, depth);
        GrVertex(1 - dx, -1 + dy, depth);
        GrEnd();
    }
    GrResetState();
}

} // namespace KR
