/*
 * Lets the frame code run against KR::IRenderEngine with nothing drawn. A call leaves a named step
 * in KR::RenderTrace, stores its arguments in a public field, answers from a field the test sets,
 * or does nothing and gives a fixed answer. Immediate drawing goes to the RecordingDrawing member,
 * which gathers vertices from Begin on and keeps the primitive at End. RendererOverride installs a
 * renderer by address and clears it again in its destructor, so the renderer has to be declared
 * before it and outlive it.
 */
#pragma once
// A renderer in place of the scene renderer: the drawing and per-frame steps the frame asks of it
// are recorded as steps of the render trace (by the interface's names), what the frame hands it is
// kept, and its answers are the test's to set.
#include "Src/app/appRenderEngine.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/world/picking/krCursorState.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>
#include <utility>

// The immediate drawing kept as one record per primitive drawn.
class RecordingDrawing : public KR::IImmediateDrawing {
public:
    // Within this class the name hides the interface's own Primitive, which is why Begin spells
    // that one out in full and keeps it as a plain int in kind.
    struct Primitive {
        int kind = 0;
        uint32_t colour = 0;
        std::vector<std::array<float, 3>> vertices;
    };
    // In the order of the End calls. Nothing here empties the list, ResetState included, so a test
    // looking at one frame has to clear it or count from a known size.
    std::vector<Primitive> primitives;
    std::vector<std::array<int32_t, 3>> markers;

    void ResetState() override {}
    // Starts with the last colour set, so a SetColor made before Begin counts. A Begin with no End
    // before it drops the vertices gathered so far.
    void Begin(KR::IImmediateDrawing::Primitive primitive) override { m_open = Primitive{primitive, m_colour, {}}; }
    // A primitive has one colour, and the last one set before End wins: 0xFFFF0000, a vertex,
    // 0xFF00FF00, a vertex and End give one record of two vertices with colour 0xFF00FF00.
    void SetColor(uint32_t argb) override { m_colour = m_open.colour = argb; }
    void Vertex(float x, float y, float z) override { m_open.vertices.push_back({x, y, z}); }
    void End() override { primitives.push_back(std::move(m_open)); }
    void SetDepthTest(bool) override {}
    void SetDepthWrite(bool) override {}
    void DrawPointMarker(const int32_t point[3]) override { markers.push_back({point[0], point[1], point[2]}); }

private:
    Primitive m_open;
    uint32_t m_colour = 0;
};

class RecordingRenderer : public KR::IRenderEngine {
public:
    RecordingDrawing drawing;
    bool canRender = true;
    // RequestScreenshot does not raise this; the test sets it when the shot should count as
    // written.
    bool screenshotWritten = false;
    std::string requestedShot;
    float frameTimeStep = 0.0f;
    std::pair<int32_t, int32_t> requestedShotSize;
    uint32_t gameTime = 0;
    int32_t animTime = 0;
    bool terrainCursorShown = false;
    bool shaderPrecompileRequested = false;
    // Changes still to be reported; each successful TakeDistanceModifierChange uses up one.
    int distanceModifierChanges = 0;
    plat::Event frameEvent{true, false};
    KSL::CriticalSection frameLock;
    // Handed out by each CreateCamera call, so two callers share one camera. It belongs to this
    // object, hence the empty FreeCamera; cursorState works the same way.
    KR::Camera camera;
    KR::CursorState cursorState;
    std::string cursorImage;
    uint32_t renderObjCount = 0;
    void* renderObjStorage = nullptr;
    TerrainLineDrawer terrainLineDrawer = nullptr;
    // Atomic, so a test may read the pointer while another thread calls SetTerrain. What it points
    // to gets no such protection.
    std::atomic<void*> terrain{nullptr};

    bool IsEngineCreated() override { return true; }

    void RegisterTextureScriptFunctions(lua_State*) override {}
    void RegisterEngineScriptFunctions(lua_State*) override {}
    void RegisterDtmScriptTable(lua_State*) override {}
    void RegisterRenderExports(lua_State*) override {}
    KSL::IProgressiveLoad* CreateParticlesLoad(const char*) override { return nullptr; }
    const char* LoadGrannyMeshes() override { return nullptr; }
    const char* LoadGrannyAnimations() override { return nullptr; }
    size_t GetGameRenderObjBlockSize() override { return 0; }
    // Only notes the count and the address. The storage stays the caller's and is not written to,
    // in keeping with the block size of 0 above.
    void InitGameRenderObjAllocator(uint32_t count, void* storage) override
    {
        renderObjCount = count;
        renderObjStorage = storage;
    }
    void DoneGameRenderObjAllocator() override
    {
        renderObjCount = 0;
        renderObjStorage = nullptr;
    }
    void AddRenderHook(KR::IRenderHook*) override {}
    void SetTerrainLineDrawer(TerrainLineDrawer drawer) override { terrainLineDrawer = drawer; }

    KR::Camera* CreateCamera() override { return &camera; }
    void FreeCamera(KR::Camera*) override {}
    void SetCameraFrame(KR::Camera&, const KR::CameraFrame&) override {}
    void SetGameCamera(KR::Camera*) override {}
    void UpdateCamera() override {}

    KR::CursorState* CreateCursorState() override { return &cursorState; }
    void FreeCursorState(KR::CursorState*) override {}
    // Writes to the state passed in. The parameter terrain hides the member of that name, which
    // only SetTerrain changes.
    void SetCursorRealm(KR::CursorState& state, KGE::Realm* realm, void* terrain) override
    {
        state.realm = realm;
        state.terrain = terrain;
    }
    bool IsTerrainCursorShown() override { return terrainCursorShown; }
    void DrawCursorDebug(const KR::CursorState&) override { Step("DrawCursorDebug"); }
    void SetCursorImage(const char* file) override { cursorImage = file; }
    KR::IImmediateDrawing& ImmediateDrawing() override { return drawing; }

    void UpdateUILPerFrame() override { Step("UpdateUILPerFrame"); }
    void UpdateCodeRenderables() override { Step("UpdateCodeRenderables"); }
    void ApplyCameraAttachedMoves() override { Step("ApplyCameraAttachedMoves"); }
    void UpdateParticles() override { Step("UpdateParticles"); }
    void TickParticles() override { Step("TickParticles"); }
    void ResetParticleInstances() override { Step("ResetParticleInstances"); }
    void ResetParticleClocks() override { Step("ResetParticleClocks"); }
    void SampleQueuedGrannyObjects() override {}
    // With distanceModifierChanges at 2 the answers are true, true, then false until the test
    // raises it again.
    bool TakeDistanceModifierChange() override
    {
        if (distanceModifierChanges == 0)
            return false;
        --distanceModifierChanges;
        return true;
    }

    bool IsResetSlotsRequested() override { return false; }
    void ResetSlots() override { Step("ResetSlots"); }
    void ProcessMemoryYield() override { Step("ProcessMemoryYield"); }
    // Reading the request also clears it, so one request gives one true.
    bool TakeShaderPrecompileRequest() override { return std::exchange(shaderPrecompileRequested, false); }
    void PrecompileShaders() override { Step("PrecompileShaders"); }

    void ReleaseTextureOfFile(const char*) override {}
    bool IsImageCached(const char*) override { return false; }
    void RebuildUILCache() override {}
    void ReleaseStateRenderData(KGE::Entity&, int32_t, bool) override {}

    bool CanRender() override { return canRender; }
    void ChangeVideoMode() override { Step("ChangeVideoMode"); }
    void UpdateSky() override { Step("UpdateSky"); }
    void UpdateTextures() override { Step("UpdateTextures"); }
    void GenerateBillboards() override { Step("GenerateBillboards"); }
    void DrawUIFrame() override { Step("DrawUIFrame"); }
    void DrawFrame() override { Step("DrawFrame"); }
    void ClearFrameFinished() override { Step("ClearFrameFinished"); }
    bool HasParticleSystem() override { return true; }
    void BuildFrame() override {}
    void FlushFrames() override {}
    bool WaitFrameReady(bool) override { return false; }
    // Keeps the second pointer and ignores the first. HasTerrain does not follow it and goes on
    // answering false.
    void SetTerrain(void*, void* installed) override { terrain = installed; }
    bool HasTerrain() override { return false; }
    bool IsLateInitDone() override { return true; }
    void LateInit() override {}
    void PostInit() override {}
    void SetGameTime(uint32_t time) override { gameTime = time; }
    void SetAnimTime(int32_t time) override { animTime = time; }
    float FrameTimeStep() override { return frameTimeStep; }
    // Accepts every request but writes no file; a later request replaces the file name and size of
    // the one before.
    bool RequestScreenshot(const std::string& file, int32_t width, int32_t height, bool) override
    {
        requestedShot = file;
        requestedShotSize = {width, height};
        return true;
    }
    bool IsScreenshotWritten() override { return screenshotWritten; }
    void Shutdown() override {}
    KSL::CriticalSection& FrameLock() override { return frameLock; }
    plat::Event& FrameEvent() override { return frameEvent; }
    uint32_t PresentedFrames() override { return 0; }
    bool IsPausedFrameBuilt() override { return false; }
    bool TakeFlush() override { return false; }
    bool IsVSync() override { return false; }
    uint32_t BuiltFrames() override { return 0; }
    void ReleaseFontFaces() override {}

private:
    static void Step(const char* name) { KR::RenderTrace::Step(name); }
};

// Puts a renderer in place of the scene renderer for as long as it lives.
class RendererOverride {
public:
    // Holds no earlier override to return to: if two of these are nested, the end of the inner one
    // leaves no override at all, though the outer one still lives.
    explicit RendererOverride(KR::IRenderEngine& renderer) { KGE::SetRenderEngineOverride(&renderer); }
    ~RendererOverride() { KGE::SetRenderEngineOverride(nullptr); }
    // A copy would clear the override at its own end, while the first object is still in scope.
    RendererOverride(const RendererOverride&) = delete;
    RendererOverride& operator=(const RendererOverride&) = delete;
};
