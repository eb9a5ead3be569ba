#pragma once
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/scene/frame/krFrameSlot.h"
#include "KR/scene/frame/krRenderHooks.h"
#include "KR/ui/krCursor.h"
#include "platform/gfx/gfxResources.h"
#include "KSL/core/crSync.h"
#include "KSL/mem/memStatsSender.h"
#include "platform/sys/sysSync.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

struct lua_State;

namespace plat {
enum class GfxFormat : uint32_t;
}

namespace KGE {
class GameObject;
}

namespace KR {

class Terrain;
class VertexBufferChunkedList;
class IndexBufferChunkedList;
class CDrawText;
class Shadowmap;
class ShadowBias;
class ISky;
class ParRenderer;
class RenderObjGC;
class MaterialManager;
class GameRenderObj;
class IRenderObj;
struct DeferredWork;
struct Material;

// Window and device settings read from the video configuration variables.
struct DeviceSettings {
    char m_szTitle[256];
    int32_t m_nWidth, m_nHeight;
    uint32_t m_nWindowFlags;
    uint32_t m_nDeviceFlags;
    int32_t m_nFrequency;
    int32_t m_nVertexChunkBytes;
    int32_t m_nIndexChunkBytes;
    int32_t m_nIconId;
    int32_t m_nVramTestCount;
};

// A video-mode change asked for by scripts and carried out by the render thread.
struct VideoMode {
    int32_t width = 0, height = 0, colourBits = 32, refresh = 0;
    bool fullScreen = false, vsync = false;
    bool operator==(const VideoMode&) const = default;
};
struct VideoModeRequest {
    enum State : int32_t { kIdle = 0, kPending = 1, kFailed = 2 };
    VideoMode mode; // under `lock`
    KSL::CriticalSection lock;
    std::atomic<int32_t> state{kIdle};
};
extern VideoModeRequest g_VideoModeRequest;

// A pixel of the back buffer asked for by scripts, read after the interface of the next drawn frame.
struct PixelRequest {
    std::atomic<bool> pending{false};
    std::atomic<int32_t> x{0}, y{0};
    std::atomic<uint32_t> result{0};
};
extern PixelRequest g_PixelRequest;

// Held by the frame builder around each build, and around flushes and terrain changes, so that
// neither meets a build in progress. A device reset takes it first.
extern KSL::CriticalSection g_FrameLock;

// Flipped by the render thread when it takes a built slot: per-frame data kept twice is written by
// the builder in one half and read by the render thread in the other.
extern std::atomic<int> g_FrameBufferIndex;
// Flipped by the render thread each time it takes a batch of deferred render-object work.
extern std::atomic<int> g_DeferredParity;
// Set while the builder fills a slot's shadow view (game render objects read it).
extern std::atomic<bool> g_bFillingShadowView;

// The post-processing chain's shared resources, set up once at late initialisation.
void InitPostProcessing();

// The renderer's root object: owns the render device and the frame slots, brings the renderer up
// in three stages and runs the two-thread frame sequence. Made by the script function
// InitRenderEngine on the thread that becomes the render thread.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static void FillDeviceSettings(DeviceSettings& settings);
    // Window and device; works on g_pEngine. False when either cannot be made.
    static bool Init(const DeviceSettings& settings);
    // Content that needs the device and the mounted packs (render thread).
    bool LateInit();
    // The frame machinery (the last boot step).
    bool PostInit();
    // Replaces the renderer's terrain; both null leaves the engine without one.
    void SetTerrain(void* first, void* terrain);
    bool HasTerrain() const { return m_pTerrain != nullptr; }

    // Any thread: the change is carried out by ChangeVideoMode on the render thread.
    void RequestVideoMode(int width, int height, int colourBits, int refresh, bool fullScreen, bool vsync);
    void ChangeVideoMode();

    void Shutdown();
    bool Done();

    // The frame entry of both threads: the builder's steps on any thread but the render thread,
    // the render thread's steps there.
    void RenderFrame();
    // Empties both slots (any thread; with the frame lock held or inside the render thread's steps).
    void FlushFrames();
    bool WaitFrameReady(bool wait);
    // The frame body of the interface-only mode, between the caller's BeginScene and Present.
    void RenderUIOnly();
    // A screenshot of the next drawn frame. The name is a path of the engine's file system
    // relative to its root; other names are refused with false.
    // Requests wait in turn, at most kMaxWaitingScreenshots of them: a script asking for a shot
    // every call cannot fill the disk faster than the frames write them.
    static constexpr size_t kMaxWaitingScreenshots = 16;
    bool RequestScreenshot(const char* fileName, int width, int height);
    // A sample of the upsampled screenshot being assembled, taken from the next drawn frame.
    void RequestScreenshotSample(int subX, int subY);
    // Whether a screenshot or a sample waits for the next drawn frame or is being written.
    bool IsScreenshotPending();
    // Whether the last screenshot requested could not be written (a full or write-protected disk).
    bool IsScreenshotFailed();

    static void AddRenderHook(IRenderHook* hook);
    static void RemoveRenderHook(IRenderHook* hook);
    static void CallRenderHooks(int phase);

    bool CreateVertexBuffer(VertexBuffer& wrapper, uint32_t count, uint32_t stride, uint32_t usage, const char* file,
                            int line, int pool);
    bool CreateIndexBuffer(IndexBuffer& wrapper, uint32_t count, uint32_t usage, const char* file, int line, int pool);
    static const char* GetPoolName(int pool);
    // The object counter's colour for a count of live game render objects.
    static uint32_t GetObjectCounterColour(int count);
    // The shortest frame (ms) the frame limiter allows for kr.MaxFps; 0 for none.
    static uint32_t GetFrameLimiterMinimumMs(int maxFps);
    static const char* GetUsageName(uint32_t usage);

    RenderDevice* GetDevice() const { return m_pDevice; }
    void SetGameCamera(Camera* camera) { m_pGameCamera = camera; }
    Camera* GetGameCamera() const { return m_pGameCamera; }
    // The cursor FinishFrame draws; it stays with its owner.
    void SetCursor(Cursor* cursor) { m_pCursor = cursor; }
    uint32_t GetSkippedFrames() const { return m_nSkippedFrames; }

    // Updates the game camera, copies it into the render camera and gives it to the engine's
    // context (builder each frame, and the application's preload).
    void UpdateCamera();
    // The post-processing chain: (re)built from a file, run at a phase (0 before the blended
    // objects, 1 at the end of the frame), its targets released before a device reset, and its
    // resources released at shutdown.
    void LoadPostProcessing(const char* fileName);
    void RunPostProcessing(int phase);
    // The reload check, once per drawn frame; forced after a device reset.
    void ReloadPostProcessing(bool force);
    void ReleasePostProcTargets();
    void ShutdownPostProcessing();
    // The named switches of post-processing stages (any thread): false for a name no stage or
    // script has set; setting a new name adds it.
    static bool GetPostProcPredicate(const char* name);
    static void SetPostProcPredicate(const char* name, bool value);
    // The bit index of a name, added with a false bit when new.
    static int GetOrCreatePostProcPredicate(const char* name);
    // The game objects of the view being filled (builder thread): the terrain's object pass visits
    // them; visited objects are faded, culled, given a render object and submitted to the view.
    bool VisitObject(KGE::GameObject* object, uint32_t viewFlags, uint32_t stamp, int fadeStart, int fadeEnd,
                     uint32_t passInfo);
    bool SubmitRenderObj(IRenderObj* object, uint32_t objectFlags, uint32_t viewFlags, uint32_t passInfo);
    // Whether a world point lies on the terrain's tiles (the reflection view draws nothing beyond
    // them).
    bool IsOnTerrain(const KSL::Point& point) const;
    // The object's opacity with its fade by camera distance.
    float DistanceFade(int fadeEnd, KGE::GameObject* object, int fadeStart, FrameData* view);
    // Any thread: the render thread and the builder filling a view make the object's render object
    // at once; any other thread (the scripts') queues its making for the render thread.
    void EnsureRenderObj(KGE::GameObject* object);
    GameRenderObj* CreateGameRenderObj(KGE::GameObject* object);
    // The object's class, state or attachment changed: its render object is dropped or rebound.
    void RefreshRenderObj(KGE::GameObject* object, bool resetAnimation, bool rebindOnly);
    int GetObjectTriangleCount(KGE::GameObject* object);
    int GetObjectVertexCount(KGE::GameObject* object);
    // Null before the late initialisation made the materials.
    Material* FindMaterial(const char* name);
    void StoreParticleViewMatrices();

    // Render-object work queued for the render thread (any thread), carried out at the start of
    // its next frame, or at once with `now` on the render thread.
    void QueueRenderObjCreation(KGE::GameObject* object);
    void QueueRenderObjRefresh(KGE::GameObject* object);
    void QueueTransformUpdate(IRenderObj* object);
    void QueueShaderSelect(IRenderObj* object);
    void QueueLayerMask(IRenderObj* object, uint32_t mask);
    void QueueOpChange(std::function<void()> change);
    // A change of settings that the frame builder and the drawing read (camera projection offset,
    // shadow biases), made by the render thread before it hands the frame event to the builder.
    void QueueSettingChange(std::function<void()> change);
    void UpdateVertexBuffer(VertexBuffer* buffer, int count, void* data, int ownership, bool now);
    void UpdateIndexBuffer(IndexBuffer* buffer, int count, void* data, int ownership, bool now);
    // A loader notes the count before queueing its fills and truncates back to it when it fails.
    int GetBufferUpdateCount();
    void TruncateBufferUpdates(int count);
    bool HasDeferredWork() const;
    void ProcessDeferredWork();
    // Every parity's fills at once (flush), or those of the parity no producer writes.
    void ProcessBufferUpdates(bool all);
    void ClearDeferredWork();
    // The view being drawn and its parameter context (null: none, and the engine's context).
    void SetCurrentView(FrameData* view);
    // The pictures the water samples: the colour textures of the "refraction" and
    // "reflection_small" targets, null while the target is missing or not a texture target.
    plat::GfxTexture* GetRefractionTexture() const;
    plat::GfxTexture* GetSmallReflectionTexture() const;

    // Set by the render thread when it has taken a built frame, after a flush and after a video-mode
    // change; the builder waits for it before building.
    plat::Event m_hFrameEvent{true, false};
    uint32_t m_nClockStartMs = 0;
    float m_fGameTime = 0, m_fGameTimeStep = 0, m_fRealTime = 0, m_fRealTimeStep = 0, m_fLastRealSample = 0;
    float m_fTimeScale = 1.0f, m_fTimeOffset = 0.0f;
    RenderDevice* m_pDevice = nullptr;
    CDrawText* m_pDrawText = nullptr;
    // The engine's own parameter context: the current one whenever no view is being drawn.
    ShaderParams* m_pShaderParams = nullptr;
    IShaderCache* m_pShaderCache = nullptr;
    VertexBufferChunkedList* m_pVertexBuffers = nullptr;
    IndexBufferChunkedList* m_pIndexBuffers = nullptr;
    Camera* m_pGameCamera = nullptr;
    Camera* m_pCamera = nullptr;
    FrustumPlanes* m_pFrustum = nullptr;
    Shadowmap* m_pShadowmap = nullptr;
    float m_vCameraPos[3] = {};
    Terrain* m_pTerrain = nullptr;
    ISky* m_pSky = nullptr;
    // Game time (ms) of the frame being built; written by the game frame before each build.
    std::atomic<int32_t> m_nSceneTime{0};
    int32_t m_nRealTimeMs = 0;
    // The game session's real-time animation clock (ms) at the frame build; written by the game frame.
    std::atomic<int32_t> m_nAnimClock{0};
    uint32_t m_nFrustumMask = 0;
    float m_fShadowRange = -10000000.0f, m_fShadowRangeSq = -1.0e14f, m_fNormalmapRange = 0;
    float m_fBillboardScale = 0;
    // Published by the render thread for the frame's drawing code.
    float m_fTexturePriorityThreshold = 0;
    float m_fMainTargetWidth = 0;
    // Published by LateInit on the render thread; the particle thread asks whether it exists.
    std::atomic<ParRenderer*> m_pParticles{nullptr};
    RenderObjGC* m_pRenderObjGC = nullptr;
    Cursor* m_pCursor = nullptr;
    int m_nMainTarget = 0; // the render thread's own
    // The main target's height, published by the render thread each time it sets the target up:
    // the frame builder scales billboards by it while the render thread may be replacing the target.
    std::atomic<int> m_mainTargetHeight{0};
    int m_nReflectionTarget = -1, m_nReflectionSmallTarget = -1, m_nRefractionTarget = -1;
    plat::GfxTexture* m_pLinearDepth = nullptr;
    KSL::RCPtr<Shader> m_pLinearDepthShader;
    uint32_t m_nVisitStamp = 2;
    ShadowBias* m_pShadowBias = nullptr;
    FrameData* m_pRenderView = nullptr;
    FrameData* m_pFillView = nullptr;
    // The builder's thread while it fills a view. The builder and the render thread take turns at the
    // frame hand-over, so render objects made by either never meet the other's making, drawing or
    // collecting: the counts of the meshes they share, the collector's lists and the view's frustum
    // are only ever touched by one of them at a time.
    std::atomic<std::thread::id> m_fillingThread{};
    FrameData* m_pMainView = nullptr;
    std::unique_ptr<FrameSlot> m_pSlots[2];
    std::atomic<FrameSlot*> m_pRenderSlot{nullptr};
    std::atomic<FrameSlot*> m_pBuildSlot{nullptr};
    std::atomic<bool> m_bBuilding{false}, m_bRendering{false}, m_bPaused{false}, m_bPauseReached{false};
    std::atomic<bool> m_bFlush{false}, m_bFlushSeen{false};
    std::atomic<int32_t> m_nFrame{1};
    // Set when the render thread has cleared the drawn slot; the game frame clears it.
    std::atomic<bool> m_bFrameCleared{false};
    std::atomic<bool> m_bLateInitDone{false};
    MaterialManager* m_pMaterials = nullptr;
    std::unique_ptr<DeferredWork> m_pDeferredWork;
    // The game camera's view matrix as the particle simulation last stored it, and the one before.
    Matrix4 m_mView{}, m_mPrevView{};

private:
    class StatsSender : public KSL::StatsSender {
    public:
        explicit StatsSender(Engine* engine) : KSL::StatsSender(201), m_engine(engine) {}
        int GetStats(float, int, int, char*, int) override { return 0; }

    private:
        [[maybe_unused]] Engine* m_engine;
    };

    bool InitDevice(const DeviceSettings& settings);
    // The terrain's object visitor and the render objects' deferrals point at this engine or at none.
    static void RegisterObjectVisits(bool on);
    // The loaders' buffer fills go through this engine's deferred work, or are carried out at once.
    static void RegisterBufferFills(bool on);
    int32_t ObjectTime(const KGE::GameObject& object) const;
    // Creates the object's render object and installs it unless another thread was first.
    void InstallRenderObj(KGE::GameObject* object);
    void RunVramTest(int keepFree);
    void ClockStep();
    void ReleaseTerrain();
    void ReleaseWaterTargets();
    static void ReleaseLinearDepth();
    void DrawObjectCounter();
    void CopyCameraPosition(float out[3]) const;

    // Per-frame scene values and device state.
    void ApplySceneParams();
    void SetupPassState();
    void UnbindDeviceStreams();
    void UpdateLinearDepthTarget();
    void UpdateMainTarget();
    void RenderLinearDepth(FrameData* view);
    void ShowDepthBuffer();
    void CreateReflectionTargets();
    void CreateRefractionTarget();
    plat::GfxTexture* GetWaterTargetTexture(int slot) const;
    void BlurReflection(int smallSlot);
    // Post-processing: the effect table on the script stack at `effect`, read into the chain, and
    // the sun's position on the screen for the sun-beam stages.
    void LoadEffect(lua_State* L, int effect, int width, int height, plat::GfxFormat mainFormat);
    Float4 SunScreenPosition();

    // Builder steps.
    // A built frame the render thread has not taken yet: the render thread may be taking it at this
    // moment, so the builder must not start its next frame over it (the frame event is set also by a
    // video mode change and a flush, not only when a built frame was taken).
    bool BuiltFrameWaits() const;
    void PrepareFrame();
    void BuildViews();
    void FinishFrameBuild();
    void FillView(FrameData* view);
    // Render-thread steps.
    // False when the frame must not be drawn (the shaders changed and the frames were flushed).
    // `built` is the build slot as the caller read and checked it: while switching into pause the
    // builder may still move the slot, and a read of its own could render another frame than the
    // one checked ready, or take the camera of one and render the other.
    bool RenderScene(FrameSlot* built);
    void RenderReflection();
    void RenderShadows();
    void RenderView();
    void FinishFrame();
    void ServiceScreenshot(int phase);
    void LimitFrameRate();

    std::unique_ptr<StatsSender> m_pStatsSender;
    uint32_t m_nSkippedFrames = 0;
    uint32_t m_nLastLimiterTick = 0;
    // The reflection's skip rule: the last extrapolated camera point, the tick of the last check
    // and the checks since the last drawn reflection.
    float m_reflectionPoint[3] = {};
    uint32_t m_nLastReflectionTick = 0;
    uint32_t m_nReflectionChecks = 0;
    int m_nReflectionSmallTempTarget = -1;
    // The sizes at which the device last failed to make the water's reflection and refraction
    // targets: not asked again until the wanted size changes, so that one failure is reported once
    // and the water draws on without the target.
    std::pair<int, int> m_failedReflectionSize{-1, -1}, m_failedRefractionSize{-1, -1};
    // The reflection blur's effect and vertex declaration, made on first use.
    KSL::RCPtr<Shader> m_pReflectionBlurShader;
    plat::GfxVertexDecl* m_pReflectionBlurDecl = nullptr;
    // The post-processing file last loaded and the main target's size at the last check.
    bool m_bPostProcessLoaded = false;
    std::string m_postProcessFile;
    int m_postProcessWidth = 0, m_postProcessHeight = 0;

    struct ScreenshotRequest {
        enum Mode { kSaveFile, kAccumulate } mode = kSaveFile;
        std::string fileName;
        int width = 0, height = 0;
        bool withInterface = false;
    };
    // Requests are served in turn, one a frame: one made while another waits is not lost.
    KSL::CriticalSection m_screenshotLock;
    std::deque<ScreenshotRequest> m_screenshots;
    bool m_screenshotWriting = false;
    bool m_screenshotFailed = false; // until the next request
};

extern Engine* g_pEngine;

// Registers InitRenderEngine and the table "kr" in the script state.
void RegisterEngineScriptFunctions(lua_State* L);

} // namespace KR
