#pragma once
// What the application frame asks of the renderer, and all it needs of it: the frame steps of the
// render and frame-building threads, the terrain switch of a world change, the frame event and lock
// that hand frames between the threads, and the renderer's services the boot, the worker threads,
// the script exports and the shutdown call. The application includes no other renderer header.
#include "KR/scene/overlays/krImmediateDrawing.h"
#include "KR/scene/frame/krRenderHooks.h"
#include "KSL/core/crSync.h"
#include "platform/sys/sysSync.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace KGE {
class Entity;
class Realm;
}

namespace KSL {
class IProgressiveLoad;
struct Point;
}

namespace KR {

struct Camera;
class Transform;
using CameraFrame = Transform;
struct CursorState;

class IRenderEngine {
public:
    virtual ~IRenderEngine() = default;

    // Whether the script function InitRenderEngine has created the engine (window, device, frames).
    virtual bool IsEngineCreated() = 0;

    // Start-up: the renderer's script functions (registered before the engine exists), the boot
    // operations' loaders, the game render objects' allocator over memory the application reserves,
    // and the hooks through which the game draws inside the engine's frames.
    virtual void RegisterTextureScriptFunctions(lua_State* L) = 0;
    virtual void RegisterEngineScriptFunctions(lua_State* L) = 0;
    virtual void RegisterDtmScriptTable(lua_State* L) = 0;
    virtual void RegisterRenderExports(lua_State* L) = 0;
    // The particle definitions' loader of a folder, owned by the caller.
    virtual KSL::IProgressiveLoad* CreateParticlesLoad(const char* folder) = 0;
    // The packed Granny meshes and animations; an error text or null.
    virtual const char* LoadGrannyMeshes() = 0;
    virtual const char* LoadGrannyAnimations() = 0;
    virtual size_t GetGameRenderObjBlockSize() = 0;
    // `storage` holds count blocks of at least GetGameRenderObjBlockSize() bytes and outlives the allocator.
    virtual void InitGameRenderObjAllocator(uint32_t count, void* storage) = 0;
    virtual void DoneGameRenderObjAllocator() = 0;
    virtual void AddRenderHook(IRenderHook* hook) = 0;
    // The editor's line along the ground (world points, ARGB), which the outlines that scripts lay
    // on the terrain are drawn with.
    using TerrainLineDrawer = void (*)(const KSL::Point& from, const KSL::Point& to, uint32_t colour);
    virtual void SetTerrainLineDrawer(TerrainLineDrawer drawer) = 0;

    // The game camera: made and freed for the game frame, its frame (rotation rows, eye, scale)
    // copied in before each built frame; the engine draws from the camera it was given.
    virtual Camera* CreateCamera() = 0;
    virtual void FreeCamera(Camera* camera) = 0;
    // Copies the frame into the camera and derives the camera's matrices from it.
    virtual void SetCameraFrame(Camera& camera, const CameraFrame& frame) = 0;
    // The camera the frames are built from; each built frame sets its lenses from the realm.
    virtual void SetGameCamera(Camera* camera) = 0;
    virtual void UpdateCamera() = 0;

    // Where the mouse cursor points: the game frame's record, the realm and terrain it points into,
    // and its debug drawing (the marker and a sphere around the picked object) when
    // kr.RenderTerrainCursor asks for it. The mouse cursor's image.
    virtual CursorState* CreateCursorState() = 0;
    virtual void FreeCursorState(CursorState* state) = 0;
    virtual void SetCursorRealm(CursorState& state, KGE::Realm* realm, void* terrain) = 0;
    virtual bool IsTerrainCursorShown() = 0;
    virtual void DrawCursorDebug(const CursorState& state) = 0;
    virtual void SetCursorImage(const char* file) = 0;
    // The immediate drawing of the render hooks; it draws nothing before the engine is created.
    virtual IImmediateDrawing& ImmediateDrawing() = 0;

    // The script thread's per-frame work, and the particle and Granny skinning threads' steps.
    virtual void UpdateUILPerFrame() = 0;
    virtual void UpdateCodeRenderables() = 0;
    // Moves camera-attached objects to the ground under their screen points, as the last frames found it.
    virtual void ApplyCameraAttachedMoves() = 0;
    virtual void UpdateParticles() = 0;
    virtual void TickParticles() = 0;
    // The end of a game state (no instance is simulated any more) and a world change (the particle
    // clocks start again).
    virtual void ResetParticleInstances() = 0;
    virtual void ResetParticleClocks() = 0;
    virtual void SampleQueuedGrannyObjects() = 0;
    // Whether kr.BillboardDistanceModifier, else kr.DistanceModifier, was changed since the last
    // call; takes one change mark per call.
    virtual bool TakeDistanceModifierChange() = 0;

    // The render loop's services: the dynamic texture manager's slot recount and memory yield, and
    // the shader precompile that scripts request.
    virtual bool IsResetSlotsRequested() = 0;
    virtual void ResetSlots() = 0;
    virtual void ProcessMemoryYield() = 0;
    // Whether a precompile was requested since the last call.
    virtual bool TakeShaderPrecompileRequest() = 0;
    // Has the shader cache precompile the shaders "shaders.ini" lists.
    virtual void PrecompileShaders() = 0;

    // The hot reload of files: one reference of a file's texture released (a release off the render
    // thread is queued), and the interface's image cache rebuilt on the next presented frame.
    virtual void ReleaseTextureOfFile(const char* path) = 0;
    virtual bool IsImageCached(const char* path) = 0;
    virtual void RebuildUILCache() = 0;
    // An entity state's render data dropped so that it is built again when next drawn: the render
    // objects waiting for the collector go first, and with `withResources` its meshes and animation
    // go back to their caches.
    virtual void ReleaseStateRenderData(KGE::Entity& entity, int32_t state, bool withResources) = 0;

    // Can the device draw now (a lost device is reset here when it asks for it).
    virtual bool CanRender() = 0;
    // Carries out a pending video-mode change.
    virtual void ChangeVideoMode() = 0;
    // Per drawn frame on the render thread, before the drawing: the sky loads a pending texture,
    // the texture manager does its work.
    virtual void UpdateSky() = 0;
    virtual void UpdateTextures() = 0;
    // Renders the billboard atlas when it was asked for.
    virtual void GenerateBillboards() = 0;
    // One interface-only frame: begin, clear colour, the interface, any screenshot asked for,
    // present.
    virtual void DrawUIFrame() = 0;
    // Draws the last built frame and presents (render thread).
    virtual void DrawFrame() = 0;
    // Clears the mark the render thread sets when it has finished a frame.
    virtual void ClearFrameFinished() = 0;
    // Whether the engine's particle system exists (the particle thread steps it).
    virtual bool HasParticleSystem() = 0;
    // Prepares the next frame slot (frame-building thread, or a script's movie frame).
    virtual void BuildFrame() = 0;
    virtual void FlushFrames() = 0;
    // With `wait`, until the frame being built is ready; false at once when none is being built or
    // the frames were flushed.
    virtual bool WaitFrameReady(bool wait) = 0;
    // Switches the renderer to a realm's map and terrain; both null release the terrain.
    virtual void SetTerrain(void* map, void* terrain) = 0;
    virtual bool HasTerrain() = 0;
    virtual bool IsLateInitDone() = 0;
    // The engine's late initialisation and the road system's device objects.
    virtual void LateInit() = 0;
    virtual void PostInit() = 0;
    virtual void SetGameTime(uint32_t gameTime) = 0;
    // The session's real-time animation clock, which the wind and real-time animations follow.
    virtual void SetAnimTime(int32_t animTime) = 0;
    // The real time between the engine's last two built frames, in seconds: frames built on the
    // scripts' demand move the camera by it.
    virtual float FrameTimeStep() = 0;
    // Written after the next drawn frame; the file is an engine path below the root. While scene
    // frames are drawn the engine's frame takes it, else the next interface-only frame. A width or
    // height above 0 scales the picture to it; 0 keeps the back buffer's. Requests wait in turn, one
    // written a frame; false, and nothing asked, for a request refused (a bad name, or too many
    // waiting).
    virtual bool RequestScreenshot(const std::string& file, int32_t width, int32_t height, bool sceneFrames) = 0;
    // No screenshot waits to be written and none is being accumulated.
    virtual bool IsScreenshotWritten() = 0;
    // Ends the renderer and frees the engine.
    virtual void Shutdown() = 0;
    // Held around each frame build, flushes and terrain changes (before the game lock).
    virtual KSL::CriticalSection& FrameLock() = 0;
    // Set by the render thread when it has taken the built frame; the frame builder waits on it.
    virtual plat::Event& FrameEvent() = 0;
    virtual uint32_t PresentedFrames() = 0;
    // The render-queue pause holds a built frame.
    virtual bool IsPausedFrameBuilt() = 0;
    // Whether the frames were flushed since the last call; the mark is cleared once the flush is over.
    virtual bool TakeFlush() = 0;
    virtual bool IsVSync() = 0;
    // The frames built so far: 0 before the first, then 2, 3 and on (the engine numbers from 1).
    virtual uint32_t BuiltFrames() = 0;
    // The interface's font faces, released at shutdown.
    virtual void ReleaseFontFaces() = 0;
};

// The scene renderer seen through IRenderEngine. It is there for the whole run; what needs the
// engine does nothing until InitRenderEngine has created it.
IRenderEngine& GetRenderEngine();

} // namespace KR
