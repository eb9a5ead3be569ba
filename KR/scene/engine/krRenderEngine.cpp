/*
 * Puts the renderer behind the application's IRenderEngine interface: GetRenderEngine hands out
 * one object that forwards its calls to the engine object, the texture managers, the particles,
 * the interface images and other subsystems. The engine comes and goes while this object stays, so
 * calls look it up through g_pEngine when they are made. The object's own state is mainly a queue
 * of screenshots for interface-only frames: RequestScreenshot fills it, DrawUIFrame takes one shot
 * a frame, and IsScreenshotWritten reports on it, with m_shotLock guarding all three. Shots of
 * scene frames go to the engine instead.
 */
#include "KR/scene/engine/krRenderEngine.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/textures/krDtmScript.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/models/krGrannyBinaryPack.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/scene/overlays/krCodeRenderables.h"
#include "KR/world/cameras/krCameraAttachedMoves.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/scene/exports/krRenderExports.h"
#include "KR/scene/sky/krSky.h"
#include "KR/scene/exports/krTextureScript.h"
#include "KR/ui/krFontFace.h"
#include "KR/ui/krUIL.h"
#include "KR/scene/entity/krEntity.h"
#include "KR/scene/billboards/krBillboardAtlas.h"
#include "KR/world/picking/krCursorState.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KR/world/roads/krRoadSystem.h"
#include "KR/world/particles/parParticles.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace KR {

namespace {

// GrDrawing::Begin passes the interface's primitive number straight to GrBegin without a table, so
// the two sets of constants must agree; a change to either one stops the build here instead of
// drawing wrong shapes.
static_assert(IImmediateDrawing::kLineList == GrPrim::kLineList &&
              IImmediateDrawing::kLineStrip == GrPrim::kLineStrip &&
              IImmediateDrawing::kTriangleList == GrPrim::kTriangleList &&
              IImmediateDrawing::kTriangleStrip == GrPrim::kTriangleStrip &&
              IImmediateDrawing::kTriangleFan == GrPrim::kTriangleFan);

// Forwards immediate drawing to the Gr functions. Each call tests GrIsInitialised for itself, so a
// caller may draw before the renderer starts or after it ends and nothing happens. Vertices belong
// between Begin and End.
class GrDrawing final : public IImmediateDrawing {
public:
    void ResetState() override
    {
        if (GrIsInitialised())
            GrResetState();
    }
    void Begin(Primitive primitive) override
    {
        if (GrIsInitialised())
            GrBegin(GrFlags::kDiffuse, 0, primitive);
    }
    void SetColor(uint32_t argb) override
    {
        if (GrIsInitialised())
            GrSetColor(argb);
    }
    void Vertex(float x, float y, float z) override
    {
        if (GrIsInitialised())
            GrVertex(x, y, z);
    }
    void End() override
    {
        if (GrIsInitialised())
            GrEnd();
    }
    void SetDepthTest(bool on) override
    {
        if (GrIsInitialised())
            GrSetDepthTest(on);
    }
    void SetDepthWrite(bool on) override
    {
        if (GrIsInitialised())
            GrSetDepthWrite(on);
    }
    void DrawPointMarker(const int32_t point[3]) override
    {
        if (GrIsInitialised())
            GrDrawPointMarker(point);
    }
};

// The engine object and the renderer's subsystems behind the application's interface.
class SceneRenderEngine final : public IRenderEngine {
public:
    bool IsEngineCreated() override { return g_pEngine != nullptr; }

    // The KR:: prefix is needed here and in the other forwards of the same name: inside the class
    // the plain name finds the member function first, and this call would then call itself without
    // end.
    void RegisterTextureScriptFunctions(lua_State* L) override { KR::RegisterTextureScriptFunctions(L); }
    void RegisterEngineScriptFunctions(lua_State* L) override { KR::RegisterEngineScriptFunctions(L); }
    void RegisterDtmScriptTable(lua_State* L) override { KR::RegisterDtmScriptTable(L); }
    void RegisterRenderExports(lua_State* L) override { KR::RegisterRenderExports(L); }
    KSL::IProgressiveLoad* CreateParticlesLoad(const char* folder) override
    {
        return Particles::CreateProgressiveLoad(folder);
    }
    const char* LoadGrannyMeshes() override { return GrannyBinaryPack::LoadMeshes(); }
    const char* LoadGrannyAnimations() override { return GrannyBinaryPack::LoadAnimations(); }
    size_t GetGameRenderObjBlockSize() override { return GameRenderObj::BlockSize(); }
    void InitGameRenderObjAllocator(uint32_t count, void* storage) override
    {
        GameRenderObj::InitAllocator(count, storage);
    }
    void DoneGameRenderObjAllocator() override { GameRenderObj::DoneAllocator(); }
    void AddRenderHook(IRenderHook* hook) override { Engine::AddRenderHook(hook); }
    void SetTerrainLineDrawer(TerrainLineDrawer drawer) override { KR::SetTerrainLineDrawer(drawer); }

    // The caller owns the camera and returns it through FreeCamera, which accepts null as delete
    // does. Cursor states follow the same pairing.
    Camera* CreateCamera() override { return new Camera; }
    void FreeCamera(Camera* camera) override { delete camera; }
    void SetCameraFrame(Camera& camera, const CameraFrame& frame) override
    {
        camera.frame = frame;
        // The matrices are derived from the frame, so they are rebuilt after it is stored; in the
        // other order they would describe the previous frame.
        camera.UpdateMatrices();
    }
    void SetGameCamera(Camera* camera) override
    {
        if (g_pEngine)
            g_pEngine->SetGameCamera(camera);
    }
    void UpdateCamera() override
    {
        if (g_pEngine)
            g_pEngine->UpdateCamera();
    }

    CursorState* CreateCursorState() override { return new CursorState; }
    void FreeCursorState(CursorState* state) override { delete state; }
    void SetCursorRealm(CursorState& state, KGE::Realm* realm, void* terrain) override
    {
        state.realm = realm;
        state.terrain = terrain;
    }
    bool IsTerrainCursorShown() override { return cv::kr_RenderTerrainCursor != 0; }
    // The debug view of picking: the marker under the cursor and a sphere around the bounds of the
    // picked object's render data.
    void DrawCursorDebug(const CursorState& state) override
    {
        DrawCursorMarker(state);
        KGE::GameObject* object = PickObjectUnderCursor(state);
        // Null goes on to the marker both when nothing is under the cursor and when the picked
        // object has no render object.
        DrawPickedObjectMarker(object ? object->renderObj.load() : nullptr);
    }
    IImmediateDrawing& ImmediateDrawing() override { return m_drawing; }
    void SetCursorImage(const char* file) override
    {
        if (g_pEngine && g_pEngine->m_pCursor)
            g_pEngine->m_pCursor->SetImage(file);
    }

    void UpdateUILPerFrame() override { UIL::UpdatePerFrame(); }
    void UpdateCodeRenderables() override { KR::UpdateCodeRenderables(); }
    void ApplyCameraAttachedMoves() override { KR::ApplyCameraAttachedMoves(); }
    void UpdateParticles() override { Particles::Update(); }
    void ResetParticleInstances() override { Particles::ResetInstances(); }
    void ResetParticleClocks() override { Particles::ResetClocks(); }
    // Hands the particles the scene and animation clocks held in the engine. SetGameTime and
    // SetAnimTime write those, so they must come before the tick that is to see the new time.
    void TickParticles() override
    {
        if (g_pEngine)
            Particles::Tick(g_pEngine->m_nSceneTime, g_pEngine->m_nAnimClock);
    }
    void SampleQueuedGrannyObjects() override { GrannyRenderObj::SampleQueued(); }
    bool TakeDistanceModifierChange() override
    {
        // Takes one change a call. If both modifiers were touched, the first call clears the
        // billboard one and returns true, the second clears the other and returns true, and the
        // third returns false.
        for (KGE::LuaFloat* modifier : {&cv::kr_BillboardDistanceModifier, &cv::kr_DistanceModifier})
            if (modifier->IsTouched()) {
                modifier->ClearTouched();
                return true;
            }
        return false;
    }

    bool IsResetSlotsRequested() override { return CDynamicTextureManager::IsResetSlotsRequested(); }
    // The request can be asked for without a texture manager, as it is a static function, but the
    // reset itself needs one and is skipped when there is none.
    void ResetSlots() override
    {
        if (g_pDtm)
            g_pDtm->ResetSlots();
    }
    void ProcessMemoryYield() override { CDynamicTextureManager::ProcessMemoryYield(); }
    // Reads and clears the request in one step, so a request is handed out once and one made at
    // the same moment is not wiped unseen.
    bool TakeShaderPrecompileRequest() override { return g_bPrecompileShaders.exchange(false); }
    void PrecompileShaders() override
    {
        if (g_pEngine && g_pEngine->m_pShaderCache)
            g_pEngine->m_pShaderCache->Precompile("shaders.ini");
    }

    // The texture manager takes its own locks: a release off the render thread is queued for it.
    void ReleaseTextureOfFile(const char* path) override
    {
        if (g_pTextureManager)
            g_pTextureManager->UnloadTextureByName(path);
    }
    bool IsImageCached(const char* path) override { return UIL::IsImageCached(path); }
    void RebuildUILCache() override { UIL::ReuploadImages(); }
    void ReleaseStateRenderData(KGE::Entity& entity, int32_t state, bool withResources) override
    {
        // The collector's release comes before the state's own data is released; keep that order.
        // Without an engine or collector only the second step runs.
        if (g_pEngine && g_pEngine->m_pRenderObjGC)
            g_pEngine->m_pRenderObjGC->ReleaseAll();
        KR::ReleaseStateRenderData(&entity, state, withResources);
    }

    bool CanRender() override
    {
        RenderDevice* device = Device();
        return device && device->CheckDevice();
    }

    void ChangeVideoMode() override
    {
        if (g_pEngine)
            g_pEngine->ChangeVideoMode();
    }

    void UpdateSky() override
    {
        if (g_pEngine && g_pEngine->m_pSky)
            g_pEngine->m_pSky->Update();
    }
    void UpdateTextures() override
    {
        if (g_pTextureManager)
            g_pTextureManager->Update();
    }
    void GenerateBillboards() override { KR::GenerateBillboards(); }
    void ClearFrameFinished() override
    {
        if (g_pEngine)
            g_pEngine->m_bFrameCleared = false;
    }
    bool HasParticleSystem() override { return g_pEngine && g_pEngine->m_pParticles; }

    void DrawUIFrame() override
    {
        Engine* engine = g_pEngine;
        // Device returns null without an engine, so the single test below also covers the use of
        // engine.
        RenderDevice* device = Device();
        if (!device)
            return;
        device->BeginScene();
        device->Clear(ClearFlags::kColour);
        engine->RenderUIOnly();
        // The interface-only frames have no frame slot: their screenshots are taken here.
        const InterfaceShot shot = TakeScreenshotRequest();
        // An empty file name means that no shot was waiting. The picture is saved after the
        // interface is drawn and before Present hands the frame over.
        if (!shot.file.empty()) {
            const bool written = device->SaveScreenshot(shot.width, shot.height, shot.file.c_str());
            // The lock is taken only after the file is written, so requests are not held up by the
            // disk. Both marks change under one lock: IsScreenshotWritten cannot see the writing
            // ended without also seeing that it failed.
            std::lock_guard<std::mutex> lock(m_shotLock);
            m_shotWriting = false;
            if (!written)
                m_shotFailed = true;
        }
        device->Present();
        device->Tick();
    }

    void DrawFrame() override
    {
        if (g_pEngine)
            g_pEngine->RenderFrame();
    }

    void BuildFrame() override
    {
        if (g_pEngine)
            g_pEngine->RenderFrame();
    }

    void FlushFrames() override
    {
        if (g_pEngine)
            g_pEngine->FlushFrames();
    }

    bool WaitFrameReady(bool wait) override { return g_pEngine && g_pEngine->WaitFrameReady(wait); }

    void SetTerrain(void* map, void* terrain) override
    {
        if (g_pEngine)
            g_pEngine->SetTerrain(map, terrain);
    }

    bool HasTerrain() override { return g_pEngine && g_pEngine->HasTerrain(); }
    // Without an engine the answer is true, since LateInit would have nothing to do and a caller
    // that waits for it would never finish.
    bool IsLateInitDone() override { return !g_pEngine || g_pEngine->m_bLateInitDone; }

    void LateInit() override
    {
        if (!g_pEngine)
            return;
        // The engine's own late start runs first, and the roads create their device objects after
        // it.
        g_pEngine->LateInit();
        RoadSystem::InitDeviceObjects();
    }

    void PostInit() override
    {
        if (g_pEngine)
            g_pEngine->PostInit();
    }

    void SetGameTime(uint32_t gameTime) override
    {
        // The engine's clock is signed, so a game time above 2147483647 does not fit and comes out
        // negative.
        if (g_pEngine)
            g_pEngine->m_nSceneTime = static_cast<int32_t>(gameTime);
    }

    void SetAnimTime(int32_t animTime) override
    {
        if (g_pEngine)
            g_pEngine->m_nAnimClock = animTime;
    }

    float FrameTimeStep() override { return g_pEngine ? g_pEngine->m_fRealTimeStep : 0.0f; }

    bool RequestScreenshot(const std::string& file, int32_t width, int32_t height, bool sceneFrames) override
    {
        std::lock_guard<std::mutex> lock(m_shotLock);
        // The caller says which kind of frame is being drawn. Scene frames use the engine's own
        // requests, and only interface-only frames use the queue below, because a shot in the
        // wrong place would wait for a frame that never takes it.
        if (sceneFrames) {
            const bool asked = g_pEngine && g_pEngine->RequestScreenshot(file.c_str(), width, height);
            if (asked)
                m_shotFailed = false;
            return asked;
        }
        // The queue has the same limit as the engine's. A refused request changes nothing, so an
        // earlier failure stays reported; an accepted one of either kind clears it.
        if (m_shots.size() >= Engine::kMaxWaitingScreenshots) {
            KSL_ERROR(KSL::g_catKR, "screenshot refused: %zu are waiting: '%s'\n", m_shots.size(), file.c_str());
            return false;
        }
        m_shotFailed = false;
        m_shots.push_back({file, width, height});
        return true;
    }

    // A shot that could not be written is not written: the answer stays false until a new request.
    bool IsScreenshotWritten() override
    {
        Engine* engine = g_pEngine;
        RenderDevice* device = Device();
        // Any shot still under way in the engine or the device, or failed in the engine, makes the
        // answer false before this object's own queue is looked at.
        if (!engine || engine->IsScreenshotPending() || engine->IsScreenshotFailed() ||
            (device && device->IsUpsampledScreenshotActive()))
            return false;
        std::lock_guard<std::mutex> lock(m_shotLock);
        // True means that nothing is waiting, being written or failed, which also holds when no
        // shot was ever requested.
        return m_shots.empty() && !m_shotWriting && !m_shotFailed;
    }

    void Shutdown() override
    {
        Engine* engine = g_pEngine;
        if (!engine)
            return;
        // The engine shuts down while g_pEngine still points to it, so code that looks it up there
        // still finds it. The pointer is cleared before the delete, so that no lookup through it
        // finds an object being destroyed. A second call returns early.
        engine->Shutdown();
        g_pEngine = nullptr;
        delete engine;
    }

    KSL::CriticalSection& FrameLock() override { return g_FrameLock; }
    // Needs a running engine, as the event is a member of it and a reference cannot be null. The
    // reference ends with Shutdown, whereas FrameLock returns a global that does not depend on the
    // engine.
    plat::Event& FrameEvent() override { return g_pEngine->m_hFrameEvent; }
    uint32_t PresentedFrames() override { return g_PresentCount.load(); }

    bool IsPausedFrameBuilt() override { return cv::kr_PauseRQ != 0 && g_pEngine && g_pEngine->m_bPauseReached; }

    bool TakeFlush() override
    {
        Engine* engine = g_pEngine;
        if (!engine || !engine->m_bFlushSeen)
            return false;
        // The seen mark is cleared only once m_bFlush is off. While the flush lasts, repeated
        // calls keep returning true; the first call after it ends returns true once more, and the
        // next returns false.
        if (!engine->m_bFlush)
            engine->m_bFlushSeen = false;
        return true;
    }

    bool IsVSync() override
    {
        RenderDevice* device = Device();
        return device && device->IsVSyncOn();
    }
    uint32_t BuiltFrames() override
    {
        // Frame number 1 stands for nothing built yet, and a missing engine is treated the same
        // way. So 1 gives 0, while 2 gives 2: later numbers pass through unchanged.
        const int32_t frame = g_pEngine ? g_pEngine->m_nFrame.load() : 1;
        return frame == 1 ? 0 : static_cast<uint32_t>(frame);
    }
    void ReleaseFontFaces() override { UIL::ReleaseFontFaces(); }

private:
    static RenderDevice* Device() { return g_pEngine ? g_pEngine->GetDevice() : nullptr; }

    struct InterfaceShot {
        std::string file;
        int32_t width = 0, height = 0;
    };

    // The oldest request, one a frame: one made while another waits is not lost.
    InterfaceShot TakeScreenshotRequest()
    {
        std::lock_guard<std::mutex> lock(m_shotLock);
        if (m_shots.empty())
            return {};
        // Set under the same lock that removes the shot from the queue. Otherwise
        // IsScreenshotWritten could find the queue empty and answer true before the file is
        // written.
        m_shotWriting = true;
        InterfaceShot shot = std::move(m_shots.front());
        m_shots.pop_front();
        return shot;
    }

    GrDrawing m_drawing;
    std::mutex m_shotLock;
    std::deque<InterfaceShot> m_shots;
    bool m_shotWriting = false;
    // Remembers a failed write of an interface-only shot after the shot has left the queue, where
    // nothing else would show it.
    bool m_shotFailed = false;
};

} // namespace

// The object is built on the first call and lives until the program ends. Shutdown deletes the
// engine but not this, so waiting shots and the failure mark carry over to an engine created
// later.
IRenderEngine& GetRenderEngine()
{
    static SceneRenderEngine engine;
    return engine;
}

} // namespace KR
