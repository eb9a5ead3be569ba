#pragma once
#include "platform/sys/sysSync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// What the application frame asks of the renderer's engine object: its initialisation (the script
// function InitRenderEngine), the frame steps of the render and frame-building threads, the terrain
// switch of a world change, the frame event that hands frames between the threads and the
// presented-frame counter. The scene renderer implements it; until it does, the frame's own engine
// opens the window and the device and draws cleared interface frames.
namespace KGE {

struct RenderSettings {
    int width = 1024;
    int height = 768;
};

class IRenderEngine {
public:
    virtual ~IRenderEngine() = default;

    // Opens the window and the device; the calling thread becomes the render thread.
    virtual bool Init(const RenderSettings& settings) = 0;
    // Whether the device can draw now (a lost device is reset here when it asks for it).
    virtual bool CanRender() = 0;
    // One interface-only frame: begin, clear colour, the interface, present.
    virtual void DrawUIFrame() = 0;
    // Draws the last built frame and presents (render thread).
    virtual void DrawFrame() = 0;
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
    // Written into the file (an engine path) after the next presented frame.
    virtual void RequestScreenshot(const std::string& file) = 0;
    virtual void Shutdown() = 0;

    // Set by the render thread when it has taken the built frame; the frame builder waits on it.
    plat::Event& FrameEvent() { return m_frameEvent; }
    uint32_t PresentedFrames() const { return m_presentedFrames.load(); }
    uint32_t BuiltFrames() const { return m_builtFrames.load(); }

protected:
    plat::Event m_frameEvent{true, false};
    std::atomic<uint32_t> m_presentedFrames{0};
    std::atomic<uint32_t> m_builtFrames{0};
};

// The engine object; null until InitRenderEngine has run.
extern IRenderEngine* g_pRenderEngine;

// Makes the engine object InitRenderEngine creates; tests hand in their own.
using RenderEngineFactory = std::unique_ptr<IRenderEngine> (*)();
void SetRenderEngineFactory(RenderEngineFactory factory);
std::unique_ptr<IRenderEngine> CreateRenderEngine();
// Installs the engine (replacing and shutting down any earlier one) or removes it (null).
void SetRenderEngine(std::unique_ptr<IRenderEngine> engine);

// The frame's own engine: window, device, cleared frames and screenshots.
std::unique_ptr<IRenderEngine> CreateClearFrameEngine();

} // namespace KGE
