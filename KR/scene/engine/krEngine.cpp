// The engine object: construction, the three start-up stages, terrain and video-mode changes and
// shutdown.
#include "KR/scene/engine/krEngine.h"

#include "KGE/lua/luaBase.h"
#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/materials/krShaderUpload.h"
#include "KR/dev/meshes/krMeshFactories.h"
#include "KR/dev/models/krGrannyBinaryPack.h"
#include "KR/dev/screenshots/krScreenshotGpuAccumulation.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krSystemTextures.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/engine/krClassMeshSource.h"
#include "KR/scene/overlays/krCodeRenderables.h"
#include "KR/scene/overlays/krDebugRenderables.h"
#include "KR/scene/frame/krDeferredWork.h"
#include "KR/scene/overlays/krValueGraphs.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/engine/krHiResTextures.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/scene/overlays/krWorldDebugShapes.h"
#include "KR/scene/views/krInstanceStream.h"
#include "KR/scene/shadows/krShadowBias.h"
#include "KR/scene/shadows/krShadowmap.h"
#include "KR/scene/sky/krSky.h"
#include "KR/scene/entity/krEnginePrecache.h"
#include "KR/scene/entity/krEntity.h"
#include "KR/scene/trails/krTrails.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trTerrainRendering.h"
#include "KR/terrain/trWaterShaders.h"
#include "KR/ui/krDrawText.h"
#include "KR/ui/krWinFontFace.h"
#include "KR/scene/overlays/krFrameCounter.h"
#include "KR/ui/krMinimap.h"
#include "KR/ui/krUIL.h"
#include "KR/scene/billboards/krBillboardObjects.h"
#include "KR/scene/overlays/krBillboardRenderer.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KR/world/lights/krRandomTable.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KR/world/roads/krRoadRenderObj.h"
#include "KR/world/roads/krRoadSystem.h"
#include "KR/scene/engine/krMinimapWorld.h"
#include "KR/scene/engine/krParticleHost.h"
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parRenderer.h"
#include "KSL/core/crLockOrder.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crProgressiveLoad.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crTiming.h"
#include "KSL/term/crTerminal.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace KR {

Engine* g_pEngine = nullptr;
// Filled by RequestVideoMode and carried out by ChangeVideoMode; scripts read its state to learn
// the outcome.
VideoModeRequest g_VideoModeRequest;
PixelRequest g_PixelRequest;
KSL::CriticalSection g_FrameLock;
// Ranks the lock during static initialisation. It has to stay below g_FrameLock in this file,
// since objects of one file are constructed in the order of their definition.
[[maybe_unused]] static const bool s_frameLockRanked = KSL::RankLock(g_FrameLock, KSL::LockRank::kFrame, "frame");
std::atomic<bool> g_bFillingShadowView{false};

namespace {

// One test target takes 512 x 512 x 4 bytes, which is 1 MB, so the limit stands for 4 GB.
constexpr int kVramTestTargetLimit = 4096;
constexpr float kDrawTextX = 5.0f;
constexpr float kDrawTextY = 90.0f;

// The device's reset hooks are plain function pointers, so these small functions lead from them to
// the engine and do nothing while there is none.
void FlushEngineFrames()
{
    if (g_pEngine)
        g_pEngine->FlushFrames();
}

void SignalEngineFrameEvent()
{
    if (g_pEngine)
        g_pEngine->m_hFrameEvent.Set();
}

void ReleaseEnginePostProcTargets()
{
    if (g_pEngine)
        g_pEngine->ReleasePostProcTargets();
}

void ReloadEnginePostProcessing()
{
    if (g_pEngine)
        g_pEngine->ReloadPostProcessing(true);
}

// Installed as a source function instead of handing out the texture, so that a caller gets the
// current target after it was released and made again.
plat::GfxTexture* EngineLinearDepth()
{
    return g_pEngine ? g_pEngine->m_pLinearDepth : nullptr;
}

// Puts together what the water shaders need at the moment of the call: the switches last copied by
// ApplyRenderSettings and the engine's current textures. Without an engine the textures keep the
// defaults of WaterScene.
WaterScene EngineWaterScene()
{
    WaterScene scene;
    scene.reflection = g_RenderSwitches.waterReflection != 0;
    scene.refraction = g_RenderSwitches.waterRefraction != 0;
    scene.shadow = g_RenderSwitches.shadowmap != 0;
    if (g_pEngine) {
        scene.smallReflection = g_pEngine->GetSmallReflectionTexture();
        scene.refractionTexture = g_pEngine->GetRefractionTexture();
    }
    scene.linearDepth = EngineLinearDepth();
    return scene;
}

// The pointer comes by reference and is nulled, so a later delete of the same member does nothing.
template <class T>
void DeleteAndClear(T*& pointer)
{
    delete pointer;
    pointer = nullptr;
}

} // namespace

// Makes just the parts that need no device; what depends on the device waits for Init.
Engine::Engine()
{
    m_nClockStartMs = KSL::GetTimeMs();
    m_pStatsSender = std::make_unique<StatsSender>(this);
    KSL_PRINTF(
        KSL::g_catKR,
        "*** Engine info\n\tSizes:\n\t\tGameObject: %d\n\t\tGameObjectEx: %d\n\t\tIRenderObj: %d\n\t\tIRenderOp: "
        "%d\n\t\tGameRenderObj: %d\n",
        int(sizeof(KGE::GameObject)), int(sizeof(KGE::GameObjectEx)), int(sizeof(IRenderObj)), int(sizeof(IRenderOp)),
        int(sizeof(GameRenderObj)));
    m_pCamera = new Camera();
    m_pDeferredWork = std::make_unique<DeferredWork>();
}

Engine::~Engine()
{
    // Null after Shutdown, which deletes the camera itself; an engine destroyed without Shutdown
    // still frees it here.
    delete m_pCamera;
}

// First start-up stage: window and device, then textures, shaders, geometry buffers, shadows and
// interface in the order in which they build on each other. It works on g_pEngine, so that pointer
// has to be set before the call.
bool Engine::Init(const DeviceSettings& settings)
{
    Engine* engine = g_pEngine;
    if (!engine)
        return false;
    KSL::ScopeTimer whole("Engine :: Init");
    if (!engine->InitDevice(settings))
        return false;
    RenderDevice* device = engine->m_pDevice;

    // Runs ahead of the engine's own targets, textures and buffers, so that these have to fit into
    // the memory the test leaves free.
    if (KGE::g_bDeveloper && settings.m_nVramTestCount != 0)
        engine->RunVramTest(settings.m_nVramTestCount);

    engine->UpdateMainTarget();
    // The factor is 1/768: a main target 768 lines high gives the modifier itself, one of 1536
    // lines gives twice that.
    engine->m_fBillboardScale =
        float(engine->m_mainTargetHeight.load()) * float(cv::kr_BillboardDistanceModifier) * 0.0013020834f;
    RenderDevice::AddLostCallback(&Engine::ReleaseLinearDepth);
    engine->UpdateLinearDepthTarget();
    // Both sources read the engine when they are called, and Done takes them out again before it
    // releases the depth target.
    SetLinearDepthSource(&EngineLinearDepth);
    SetWaterSceneSource(&EngineWaterScene);
    Particles::SetSceneHost(&g_ParticleSceneHost);
    InstallWorldDebugShapes();
    device->SetAnisotropy(cv::kr_Anisotropy);
    int deviceWidth = 0, deviceHeight = 0;
    // The terminal is told the size of the target the device really made, which need not be the
    // size asked for.
    device->GetRenderTargetSize(0, deviceWidth, deviceHeight);
    KSL::Terminal::SetScreenSize(deviceWidth, deviceHeight, KSL::Terminal::IsFullScreen());
    CWinFontFace::LoadFontFiles();
    {
        KSL::ScopeTimer phase("Engine::Init::TextureManager");
        TextureManager::Create(cv::kr_UseDtm != 0);
        // Has to come before the next phase, which looks up the system textures through the
        // manager.
        g_pTextureManager->SetDevice(device->GetDevice());
        CDynamicTextureManager::SetHiResObjectRequester(&RequestFullResolutionTextures);
    }
    {
        KSL::ScopeTimer phase("Engine::Init::Shaders");
        engine->m_pShaderParams = new ShaderParams();
        Shader::SetParameterContext(engine->m_pShaderParams);
        engine->m_pShaderCache = ShaderCache::Create();
        Shader::InitStateCache(device->GetDevice());
        g_SystemTextures.green = g_pTextureManager->GetTextureId(TextureLoadMode::Static, "Common/ui/system/green.dds");
        g_SystemTextures.red = g_pTextureManager->GetTextureId(TextureLoadMode::Static, "Common/ui/system/red.dds");
        g_SystemTextures.black = g_pTextureManager->GetTextureId(TextureLoadMode::Static, "Common/ui/system/black.dds");
        g_SystemTextures.disabledDiffuse =
            g_pTextureManager->GetTextureId(TextureLoadMode::Static, "Common/ui/system/disabled_diffuse.dds");
        // The override slots repeat system textures made just above, so they can only be filled
        // after those lookups.
        g_OverrideDiffuseTextures[0] = g_SystemTextures.disabledDiffuse;
        g_OverrideDiffuseTextures[1] = g_SystemTextures.red;
        g_OverrideDiffuseTextures[2] = g_SystemTextures.green;
    }
    {
        KSL::ScopeTimer phase("Engine::Init::GeomBuffers");
        plat::GfxDevice* gfx = device->GetDevice();
        g_pBufferDevice = gfx;
        // The four mesh factories share this one pair of buffer lists, which is why Done shuts the
        // factories down before it releases the lists.
        engine->m_pVertexBuffers = VertexBufferChunkedList::Create(settings.m_nVertexChunkBytes);
        engine->m_pIndexBuffers = IndexBufferChunkedList::Create(settings.m_nIndexChunkBytes);
        VertexMeshFactory::Init(gfx, engine->m_pVertexBuffers, engine->m_pIndexBuffers);
        StaticMeshFactory::Init(gfx, engine->m_pVertexBuffers, engine->m_pIndexBuffers);
        SkinMeshFactory::Init(gfx, engine->m_pVertexBuffers, engine->m_pIndexBuffers);
        GrannyFactory::Init(gfx, engine->m_pVertexBuffers, engine->m_pIndexBuffers);
        InstallClassMeshSource();
    }
    {
        KSL::ScopeTimer phase("Engine::Init::Entities");
        InstallRoadSystem();
    }
    {
        KSL::ScopeTimer phase("Engine::Init::Shadowmap");
        engine->m_pShadowmap = new Shadowmap(device);
        engine->m_pShaderCache->RefreshGpuFlags();
        engine->m_pShadowBias = new ShadowBias();
        engine->m_pShaderCache->RefreshGpuFlags();
    }
    {
        KSL::ScopeTimer phase("Engine::Init::UIL");
        UIL::Init();
    }
    // Gives the sun, fog and shadow parameters defined values before the first frame is drawn.
    ShaderParams& context = *engine->m_pShaderParams;
    context.SetVector(ShaderVector::SunDirWorld, {0.0f, 0.0f, -1.0f, 1.0f});
    context.SetScalar(ShaderScalar::FogStart, 10.0f);
    context.SetScalar(ShaderScalar::FogEnd, 430.0f);
    context.SetScalar(ShaderScalar::FogStart2, 10.0f);
    context.SetScalar(ShaderScalar::FogEnd2, 430.0f);
    context.SetScalar(ShaderScalar::ShadowmapRange, 120.0f);
    GrInit(device, 0);
    // These three registrations are undone near the start of Done, before the objects they serve
    // are torn down.
    RegisterObjectVisits(true);
    RegisterBufferFills(true);
    RegisterTerrainDebugBoxes(true);
    return true;
}

// Opens the window first and then makes a device of matching size. When the device cannot be
// initialised, m_pDevice stays set and is deleted by Done.
bool Engine::InitDevice(const DeviceSettings& settings)
{
    KSL::ScopeTimer phase("Engine::Init::Terminal & Device");
    ApplyOptions();
    if (!RenderWindow::Init(settings.m_szTitle, settings.m_nWidth, settings.m_nHeight, settings.m_nWindowFlags,
                            settings.m_nIconId)) {
        if (KSL::g_catKR.enabled)
            KSL_FATAL("RenderWindow::Init failed");
        return false;
    }
    const bool fullScreen = (settings.m_nWindowFlags & KSL::Terminal::kFullScreen) != 0;
    int width = settings.m_nWidth, height = settings.m_nHeight;
    // A window may come out at another size than the one asked for, so the size is read back from
    // the terminal; full screen keeps the requested size.
    if (!fullScreen) {
        width = KSL::Terminal::IsFullScreen() ? KSL::Terminal::GetDesktopWidth() : KSL::Terminal::GetScreenWidth();
        height = KSL::Terminal::IsFullScreen() ? KSL::Terminal::GetDesktopHeight() : KSL::Terminal::GetScreenHeight();
    }
    KSL::ScopeTimer device("Engine::Init::InitRenderDevice");
    m_pDevice = new RenderDevice();
    m_pDevice->SetGpuScreenshotAccumulation(std::make_unique<GpuScreenshotAccumulation>());
    // The hooks let the device code take the engine's locks, flush its frames and rebuild
    // post-processing during a reset. They are in place before the device is initialised, and Done
    // empties them before deleting it.
    DeviceResetHooks hooks;
    hooks.frameLock = &g_FrameLock;
    hooks.grassLock = &KGE::g_GrassLock;
    hooks.interfaceLock = &UIL::g_Lock;
    hooks.particleLock = &g_ParticleLock;
    hooks.flushFrames = &FlushEngineFrames;
    hooks.releasePostProcessing = &ReleaseEnginePostProcTargets;
    hooks.reloadPostProcessing = &ReloadEnginePostProcessing;
    hooks.signalFrameEvent = &SignalEngineFrameEvent;
    SetDeviceResetHooks(hooks);
    if (!m_pDevice->Init(width, height, settings.m_nDeviceFlags, settings.m_nFrequency)) {
        if (KSL::g_catKR.enabled)
            KSL_FATAL("%s", "[[KGE_1651][You need a supported DX9-compatible video card with a recent driver to "
                            "play this game. Check our web site for a list of supported chipsets.][]]");
        return false;
    }
    return true;
}

// Imitates a card with less memory: 1 MB targets are created until the device refuses, then
// keepFree of them are released and the rest stay allocated. If 300 fit and keepFree is 128, 172
// remain in place.
void Engine::RunVramTest(int keepFree)
{
    RenderTargetDesc desc;
    desc.width = desc.height = 512;
    desc.colourFormat = plat::GfxFormat::A8R8G8B8;
    desc.name = KSL::StrID("artificial RT");
    std::vector<int> slots;
    while (int(slots.size()) < kVramTestTargetLimit) {
        const int slot = m_pDevice->CreateRenderTarget(desc);
        if (slot < 0)
            break;
        slots.push_back(slot);
    }
    // The limit was reached without a refusal, so the memory was not filled and the cap cannot be
    // imitated; everything is given back.
    if (int(slots.size()) == kVramTestTargetLimit) {
        KSL_PRINTF(KSL::g_catKR, "** Setup of maximal VRAM failed: system can allocate more than 4Gb of VRAM?!\n");
        for (int slot : slots)
            m_pDevice->ReleaseRenderTarget(slot);
    } else {
        // Asking for more than was created frees just what there is. The targets made last are
        // released first.
        const int released = std::min<int>(keepFree, int(slots.size()));
        for (int i = 0; i < released; ++i)
            m_pDevice->ReleaseRenderTarget(slots[slots.size() - 1 - size_t(i)]);
        KSL_PRINTF(KSL::g_catKR, "** Maximal VRAM succeeded: %d RT-s allocated, %d RT-s freed (1 RT - 1mb)\n",
                   int(slots.size()), released);
    }
    // The refusal that ends the loop is expected, so it must not be left standing as a real
    // resource failure.
    g_bResourceFailure = false;
}

// Second start-up stage, which loads content: texture lists and atlases, shaders, materials,
// models and particles. Materials and particles are deleted before they are made, so a repeated
// call replaces them.
bool Engine::LateInit()
{
    KSL::ScopeTimer whole("Engine :: LateInit");
    {
        KSL::ScopeTimer phase("LateInit::TextureManager");
        if (g_pTextureManager)
            g_pTextureManager->LoadTextureLists();
    }
    {
        KSL::ScopeTimer phase("LateInit::Atlases");
        {
            KSL::ScopeTimer reload("LateInit::Atlases::ReloadAtlasIndex");
            // The texture set is applied before the atlas pages are loaded, since it settles which
            // index they come from.
            if (g_pTextureManager)
                g_pTextureManager->ApplyTextureSet();
        }
        KSL::ScopeTimer load("LateInit::Atlases::LoadAtlases");
        if (g_pTextureManager)
            g_pTextureManager->LoadAtlasPages();
    }
    {
        KSL::ScopeTimer phase("LateInit::Shaders");
        // Cleared first, so that without a shader cache the member is null and not an older
        // shader.
        m_pLinearDepthShader = nullptr;
        if (m_pShaderCache)
            m_pShaderCache->GetDefaultShader(m_pLinearDepthShader, "shaders/KR/lineardepth.fx");
    }
    {
        KSL::ScopeTimer phase("LateInit::Materials");
        delete m_pMaterials;
        m_pMaterials = MaterialManager::Create();
        m_pMaterials->LoadAll(m_pShaderCache);
    }
    {
        KSL::ScopeTimer phase("LateInit::Subsystems");
        InitRandomTable();
        InitPostProcessing();
        Terrain::CreateMinimap();
        PreciseSelection::Init();
    }
    {
        KSL::ScopeTimer phase("LateInit::Binary Meshes & Anims");
        GrannyBinaryPack::EndLoad();
        Entity::PrecacheAllLoadData();
    }
    {
        KSL::ScopeTimer phase("LateInit::Particles");
        // The pointer is swapped out before the delete, so whoever reads the member from then on
        // finds null and not the dying renderer.
        delete m_pParticles.exchange(nullptr);
        m_pParticles = new ParRenderer();
    }
    {
        KSL::ScopeTimer phase("LateInit::BillboardObjectRenderer");
        // Without a terrain the renderer gets a null map; SetTerrain calls Init again once a map
        // arrives.
        BillboardObjects::Init(m_pTerrain ? static_cast<KGE::IMap*>(m_pTerrain->GetFirst()) : nullptr,
                               m_pTerrain ? static_cast<const KGE::Terrain*>(m_pTerrain->GetGameTerrain()) : nullptr);
    }
    BillboardRenderer::Init(m_pShaderCache);
    if (g_pTextureManager) {
        const TextureId waterBump =
            g_pTextureManager->GetTextureId(TextureLoadMode::Static, "Textures/water/global-bump.norm.tga");
        g_SystemTextures.waterBump = waterBump;
        g_pTextureManager->LoadTexture(waterBump);
    }
    TerrainRenderer::MeasureMapBorders();
    KGE::CollectGrassClasses();
    if (m_pShaderCache) {
        // Every variant asked for so far draws once, so that the driver has built its programs
        // before the first frame needs them.
        KSL::ScopeTimer phase("LateInit::ShaderWarmUp");
        std::unique_ptr<KSL::IProgressiveLoad> warmUp(m_pShaderCache->CreateProgressiveLoad());
        if (warmUp)
            KSL::RunProgressiveLoad(*warmUp);
    }
    m_bLateInitDone = true;
    return true;
}

// Third start-up stage: overlay and sky objects, instancing buffers, the two frame slots, and last
// the clocks.
bool Engine::PostInit()
{
    KSL::ScopeTimer whole("Engine :: PostInit");
    delete m_pFrustum;
    m_pFrustum = new FrustumPlanes();
    delete m_pDrawText;
    m_pDrawText = CDrawText::Create();
    m_pDrawText->SetPosition(kDrawTextX, kDrawTextY);

    InitCodeRenderables();
    InitSky();
    Minimap::Init(cv::kr_MiniMapSize);
    MinimapWorld::Register();
    TerrainRendering::Register();
    InitTrails();

    CreateInstancingDeclaration();
    AllocateInstanceStaging();

    m_pSlots[0] = std::make_unique<FrameSlot>(m_pDevice);
    m_pSlots[1] = std::make_unique<FrameSlot>(m_pDevice);
    // Rendering and building both start on slot 0. The two pointers do not own the slots, so Done
    // nulls them before the slots go.
    m_pRenderSlot = m_pSlots[0].get();
    m_pBuildSlot = m_pSlots[0].get();

    delete m_pRenderObjGC;
    m_pRenderObjGC = new RenderObjGC();
    delete m_pSky;
    m_pSky = CreateSkyCylinder();
    // -1 marks a slot number without a render target, which ReleaseWaterTargets skips.
    m_nReflectionTarget = m_nReflectionSmallTarget = m_nRefractionTarget = -1;

    if (m_pShadowBias) {
        // The shadow bias is set up under the game lock, which is let go at the end of this block.
        KSL::ScopedLock lock(KGE::g_GameLock);
        m_pShadowBias->Init();
        m_pShadowBias->Reload();
    }

    // The clocks restart after loading, so the time spent on it does not count as game time;
    // ClockStep then takes the first sample.
    m_nClockStartMs = KSL::GetTimeMs();
    m_fGameTime = m_fRealTime = m_fLastRealSample = m_fTimeOffset = 0;
    m_fTimeScale = 1.0f;
    ClockStep();

    GrannyBinaryPack::InitMeshes();
    return true;
}

// Takes the terrain out of the member under the lock but deletes it afterwards, so the interface
// lock is not held for the length of the destruction. Calling it without a terrain does nothing.
void Engine::ReleaseTerrain()
{
    Terrain* released;
    {
        // The minimap reads the engine's terrain on the script thread under the interface lock.
        KSL::ScopedLock minimapLock(UIL::g_Lock);
        released = std::exchange(m_pTerrain, nullptr);
    }
    delete released;
}

// Replaces the current terrain. `first` is used as the map and `terrain` as the game terrain; two
// nulls remove the old one and install nothing.
void Engine::SetTerrain(void* first, void* terrain)
{
    KSL::ScopeTimer timer("Engine::SetTerrain");
    // When the game terrain goes away, render objects are detached and the collected ones released
    // while the old terrain still exists.
    if (!terrain && m_pRenderObjGC) {
        Terrain::DetachAll(m_pTerrain);
        m_pRenderObjGC->ReleaseAll();
    }
    // The billboard renderer drops its map before the old terrain is deleted and gets the new map
    // once the new terrain is in place.
    BillboardObjects::ForgetMap();
    ReleaseTerrain();
    if (first || terrain) {
        // Built outside the lock and published under it, so the minimap sees either no terrain or
        // a finished one.
        Terrain* installed = new Terrain(first, terrain, m_pDevice ? m_pDevice->GetDevice() : nullptr);
        {
            KSL::ScopedLock minimapLock(UIL::g_Lock);
            m_pTerrain = installed;
        }
        BillboardObjects::Init(static_cast<KGE::IMap*>(first), static_cast<const KGE::Terrain*>(terrain));
    }
    ResetValueGraphs();
}

// Can be called from a script, since it merely stores the request. A second request before the
// change replaces the first.
void Engine::RequestVideoMode(int width, int height, int colourBits, int refresh, bool fullScreen, bool vsync)
{
    VideoModeRequest& r = g_VideoModeRequest;
    KSL::ScopedLock lock(r.lock);
    // A window without a pixel is no mode: the request fails at once and the mode in force stays.
    if (width < 1 || height < 1) {
        KSL_ERROR(KSL::g_catKR, "ChangeVideoMode: %d x %d is no video mode\n", width, height);
        r.state = VideoModeRequest::kFailed;
        return;
    }
    // Mode and state change under one lock, so ChangeVideoMode cannot copy a mode that is half
    // written.
    r.mode = {width, height, colourBits, refresh, fullScreen, vsync};
    r.state = VideoModeRequest::kPending;
}

// Carries out a pending request, or returns at once when there is none. The new size is set on the
// terminal before the device changes and is taken back if the change fails.
void Engine::ChangeVideoMode()
{
    VideoModeRequest& r = g_VideoModeRequest;
    if (r.state != VideoModeRequest::kPending)
        return;
    // Scripts ask for a mode while they hold the game lock, and the device's reset takes the frame and
    // game locks: the request is copied out and its lock let go before the change starts.
    VideoMode mode;
    {
        KSL::ScopedLock lock(r.lock);
        // Tested again under the lock, because another request may have been refused since the
        // first test and have set the state to failed.
        if (r.state != VideoModeRequest::kPending)
            return;
        mode = r.mode;
    }
    const auto [width, height, colourBits, refresh, fullScreen, vsync] = mode;
    // Cleared so that, after the change, the flag speaks for this change alone.
    g_bResourceFailure = false;
    const int oldWidth = KSL::Terminal::GetScreenWidth(), oldHeight = KSL::Terminal::GetScreenHeight();
    const bool oldFullScreen = KSL::Terminal::IsFullScreen();
    KSL::Terminal::SetScreenSize(width, height, fullScreen);
    KSL::Terminal::UpdateWindowRect();
    KSL_PRINTF(KSL::g_catKR, "ChangeVideoMode begin: %d x %d (%s) vsync: %s", width, height,
               fullScreen ? "fullscreen" : "windowed", vsync ? "on" : "off");
    m_pDevice->BeginVideoModeChange();
    const bool set = m_pDevice->SetVideoMode(fullScreen, width, height, colourBits, refresh, vsync);
    m_pDevice->EndVideoModeChange();
    // The device may accept the mode and still fail to recreate a buffer. CreateVertexBuffer then
    // raises the flag, and the whole change counts as failed.
    const bool ok = set && !g_bResourceFailure;
    {
        KSL::ScopedLock lock(r.lock);
        // A different mode asked for meanwhile stays pending: the next frame sets it.
        if (r.mode == mode)
            r.state = ok ? VideoModeRequest::kIdle : VideoModeRequest::kFailed;
    }
    // A mode that could not be set leaves the terminal and the interface at the size they had.
    if (ok)
        KSL::Terminal::SetScreenSize(width, height, fullScreen);
    else
        KSL::Terminal::SetScreenSize(oldWidth, oldHeight, oldFullScreen);
    KSL::Terminal::UpdateWindowRect();
    UIL::SetScreenSize();
    // The billboard scale is worked out from the height of the main target, so the variable is
    // marked as changed although its value is the same.
    cv::kr_BillboardDistanceModifier.Touch();
    KSL_PRINTF(KSL::g_catKR, "ChangeVideoMode end.");
    m_hFrameEvent.Set();
}

// Done takes down what the start-up stages made; after it go the stats sender and the camera from
// the constructor.
void Engine::Shutdown()
{
    Done();
    m_pStatsSender.reset();
    DeleteAndClear(m_pCamera);
    m_pLinearDepthShader = nullptr;
    m_hFrameEvent.Set();
}

// The slot numbers are set back to -1, so a second call finds nothing to release. Without a device
// it returns early and leaves the numbers as they are.
void Engine::ReleaseWaterTargets()
{
    if (!m_pDevice)
        return;
    for (int* slot : {&m_nReflectionTarget, &m_nReflectionSmallTarget, &m_nReflectionSmallTempTarget})
        if (*slot >= 0)
            m_pDevice->ReleaseRenderTarget(*slot);
    if (m_nRefractionTarget > 0)
        m_pDevice->ReleaseRenderTarget(m_nRefractionTarget);
    m_nReflectionTarget = m_nReflectionSmallTarget = m_nReflectionSmallTempTarget = m_nRefractionTarget = -1;
}

// Takes things down before what they rely on: scene objects first, then mesh factories and their
// buffers, materials and shader cache, the texture manager, and near the end the device and the
// terminal. A new subsystem has to be released ahead of whatever it uses.
bool Engine::Done()
{
    KSL::Debug::ReportHooks();
    RegisterObjectVisits(false);
    RegisterBufferFills(false);
    RegisterTerrainDebugBoxes(false);
    m_pLinearDepthShader = nullptr;
    ReleaseCounterShader();
    TerrainRenderer::ReleaseStatics();
    PreciseSelection::Done();
    // The frame's camera lives in the slots, which go with the engine.
    GameRenderObj::SetFrame(GameRenderFrame());
    Terrain::ReleaseMinimap();
    ReleaseWaterTargets();
    // The sources are removed first, so nobody can ask for the depth texture while it is being
    // released.
    SetLinearDepthSource(nullptr);
    SetWaterSceneSource(nullptr);
    ReleaseLinearDepth();
    if (m_pReflectionBlurDecl) {
        m_pReflectionBlurDecl->Release();
        m_pReflectionBlurDecl = nullptr;
    }
    m_pReflectionBlurShader = nullptr;
    // Has to come before the render object collector is deleted, because removing the terrain
    // makes that collector release its objects.
    SetTerrain(nullptr, nullptr);
    DeleteAndClear(m_pRenderObjGC);
    delete m_pParticles.exchange(nullptr);
    Particles::Done();
    Particles::SetSceneHost(nullptr);
    RemoveWorldDebugShapes();
    // These point into the slots reset just below and would be left dangling.
    m_pRenderSlot = nullptr;
    m_pBuildSlot = nullptr;
    m_pSlots[0].reset();
    m_pSlots[1].reset();
    ReleaseInstanceStaging();
    DeleteAndClear(m_pShadowBias);
    DeleteAndClear(m_pShadowmap);
    UIL::Shutdown();
    ReleaseCursors();
    BillboardObjects::Done();
    MinimapWorld::Unregister();
    TerrainRendering::Unregister();
    Minimap::Shutdown();
    ReleaseSky();
    BillboardRenderer::Done();
    ClearCodeRenderables();
    ReleaseTrails();
    ReleaseRoadDeviceObjects();
    ReleaseInstancingDeclaration();
    ShutdownPostProcessing();
    DeleteAndClear(m_pDrawText);
    DeleteAndClear(m_pSky);
    ReleaseTerrain();
    DeleteAndClear(m_pFrustum);
    ReleaseAllStateRenderData();
    // Taken out before the Granny factory ends, the reverse of the order in Init.
    RemoveClassMeshSource();
    GrannyFactory::Done();
    SkinMeshFactory::Done();
    StaticMeshFactory::Done();
    VertexMeshFactory::Done();
    // The factories that drew on these lists are gone by now, so their buffers can be released.
    if (m_pIndexBuffers) {
        m_pIndexBuffers->ReleaseAll();
        DeleteAndClear(m_pIndexBuffers);
    }
    if (m_pVertexBuffers) {
        m_pVertexBuffers->ReleaseAll();
        DeleteAndClear(m_pVertexBuffers);
    }
    g_pBufferDevice = nullptr;
    // The ids belong to the texture manager destroyed further down, so they must not outlive it.
    for (std::atomic<TextureId>* id : {&g_SystemTextures.green, &g_SystemTextures.red, &g_SystemTextures.black,
                                       &g_SystemTextures.disabledDiffuse, &g_SystemTextures.waterBump})
        *id = kNoTexture;
    for (TextureId& id : g_OverrideDiffuseTextures)
        id = kNoTexture;
    g_SamplerTextures.Reset();
    GrShutdown();
    DeleteAndClear(m_pMaterials);
    DeleteAndClear(m_pShaderCache);
    // The context is cleared only if it is still this engine's block; another one installed
    // meanwhile stays.
    if (g_pShaderParams == m_pShaderParams)
        Shader::SetParameterContext(nullptr);
    DeleteAndClear(m_pShaderParams);
    if (g_pTextureManager)
        CDynamicTextureManager::SetHiResObjectRequester(nullptr);
    TextureManager::Destroy();
    ReleaseDebugRenderables();
    // The hooks lead back into the engine, so they are emptied before the device goes.
    SetDeviceResetHooks({});
    DeleteAndClear(m_pDevice);
    KSL::Terminal::Done();
    m_pRenderView = m_pFillView = m_pMainView = nullptr;
    return true;
}

// Creates a buffer of count * stride bytes and attaches it to the wrapper: 1000 vertices of 24
// bytes take 24000 bytes. The product is computed in 32 bits and has to fit. On failure the
// wrapper is left untouched and false comes back.
bool Engine::CreateVertexBuffer(VertexBuffer& wrapper, uint32_t count, uint32_t stride, uint32_t usage,
                                const char* file, int line, int pool)
{
    if (pool == 0 && cv::kr_ReportDefaultPool)
        KSL_PRINTF(KSL::g_catKR, "%s(%d): creating DEFAULT vertex buffer", file, line);
    // Managed resources can be restored from system memory, so evicting them makes room for a
    // buffer in the default pool, which has to fit into video memory.
    if (pool == 0 && cv::kr_EvictManagedAtCreate && m_pDevice)
        m_pDevice->EvictManagedResources();
    plat::GfxBuffer* buffer = nullptr;
    // A missing device is turned into an error code, so it takes the same path as a refused
    // allocation, with log entry and flag.
    plat::GfxResult r = m_pDevice ? m_pDevice->CreateVertexBuffer(count * stride, usage, plat::GfxPool(pool), &buffer)
                                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", file, line, GetPoolName(pool),
                 GetUsageName(usage), count * stride / 1024);
        g_bResourceFailure = true;
        return false;
    }
    wrapper.Attach(buffer, 0, count, stride);
    // Drops the reference from the creation; the wrapper's own reference has to keep the buffer
    // alive from here on.
    buffer->Release();
    return true;
}

// Works like CreateVertexBuffer with a fixed two bytes per index, so 3000 indices take 6000 bytes
// and vertex numbers above 65535 cannot be expressed.
bool Engine::CreateIndexBuffer(IndexBuffer& wrapper, uint32_t count, uint32_t usage, const char* file, int line,
                               int pool)
{
    if (pool == 0 && cv::kr_ReportDefaultPool)
        KSL_PRINTF(KSL::g_catKR, "%s(%d): creating DEFAULT index buffer", file, line);
    if (pool == 0 && cv::kr_EvictManagedAtCreate && m_pDevice)
        m_pDevice->EvictManagedResources();
    plat::GfxBuffer* buffer = nullptr;
    plat::GfxResult r = m_pDevice ? m_pDevice->CreateIndexBuffer(count * 2, usage, plat::GfxPool(pool), &buffer)
                                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", file, line, GetPoolName(pool),
                 GetUsageName(usage), count * 2 / 1024);
        g_bResourceFailure = true;
        return false;
    }
    wrapper.Attach(buffer, 0, count);
    buffer->Release();
    return true;
}

// The numbers are those of the Direct3D 9 memory pools; the text is used in the failure messages
// above.
const char* Engine::GetPoolName(int pool)
{
    switch (pool) {
    case 0: return "DEFAULT";
    case 1: return "MANAGED";
    case 2: return "SYSTEMMEM";
    default: return "UNKNOWN POOL";
    }
}

// Matches whole combinations and not single bits: 520 is 512 + 8, and a set with a further bit
// gives an empty text.
const char* Engine::GetUsageName(uint32_t usage)
{
    switch (usage) {
    case 8: return "WRITEONLY";
    case 512: return "DYNAMIC";
    case 520: return "DYNAMIC+WRITEONLY";
    default: return "";
    }
}

} // namespace KR
