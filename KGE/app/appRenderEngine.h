#pragma once
#include "platform/sys/sysSync.h"

#include <cstdint>
#include <string>

// What the application frame asks of the renderer: the frame steps of the render and frame-building
// threads, the terrain switch of a world change, the frame event that hands frames between the
// threads and the presented-frame counter. The scene renderer's engine answers it once the script
// function InitRenderEngine has created it; tests put their own renderer in its place.
namespace KGE {

class IRenderEngine {
public:
    virtual ~IRenderEngine() = default;

    // Whether the device can draw now (a lost device is reset here when it asks for it).
    virtual bool CanRender() = 0;
    // Carries out a pending video-mode change.
    virtual void ChangeVideoMode() = 0;
    // Per drawn frame on the render thread, before the drawing: the sky loads a pending texture,
    // the texture manager does its work.
    virtual void UpdateSky() = 0;
    virtual void UpdateTextures() = 0;
    // Has the shader cache precompile the shaders "shaders.ini" lists.
    virtual void PrecompileShaders() = 0;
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
    // Switches the renderer to a realm's map and terrain; both null release the terrain.
    virtual void SetTerrain(void* map, void* terrain) = 0;
    virtual bool HasTerrain() = 0;
    virtual bool IsLateInitDone() = 0;
    virtual void LateInit() = 0;
    virtual void PostInit() = 0;
    virtual void SetGameTime(uint32_t gameTime) = 0;
    // The session's real-time animation clock, which the wind and real-time animations follow.
    virtual void SetAnimTime(int32_t animTime) = 0;
    // Written after the next drawn frame; the file is an engine path below the root.
    virtual void RequestScreenshot(const std::string& file) = 0;
    // No screenshot waits to be written and none is being accumulated.
    virtual bool IsScreenshotWritten() = 0;
    // Ends the renderer and frees it.
    virtual void Shutdown() = 0;
    // Set by the render thread when it has taken the built frame; the frame builder waits on it.
    virtual plat::Event& FrameEvent() = 0;
    virtual uint32_t PresentedFrames() = 0;
    // The render-queue pause holds a built frame.
    virtual bool IsPausedFrameBuilt() = 0;
    // Whether the frames were flushed since the last call; the mark is cleared once the flush is over.
    virtual bool TakeFlush() = 0;
    virtual bool IsVSync() = 0;
    virtual uint32_t BuiltFrames() = 0;
};

// The renderer, or null before InitRenderEngine has run.
IRenderEngine* RenderEngine();
// Puts a renderer in place of the scene renderer's engine (null restores it).
void SetRenderEngineOverride(IRenderEngine* engine);

} // namespace KGE
