#include "Src/app/appBootCapture.h"

#include "Src/app/appRenderEngine.h"
#include "KSL/core/crText.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace KGE::Game {

namespace {

// The most frames a series may ask for: each is a whole screenshot written on the render thread.
constexpr long kMostFrames = 64;

uint32_t CapturedFrameCount()
{
    static const uint32_t count = [] {
        const char* text = std::getenv("VELTRANA_CAPTURE_FRAMES");
        if (!text)
            return uint32_t(0);
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        return end == text ? uint32_t(0) : uint32_t(std::clamp(value, 0L, kMostFrames));
    }();
    return count;
}

// Asks for frame `number` of the series to be written by the next frame presented; a shot still
// waiting is left to be written first, so each is taken by the frame it was asked for.
void Request(KR::IRenderEngine& engine, const char* series, uint32_t number, bool scene)
{
    if (!engine.IsScreenshotWritten())
        return;
    engine.RequestScreenshot(KSL::FormatString("write/frame-%s-%u.png", series, number), 0, 0, scene);
}

} // namespace

void CaptureComingFrame(bool scene)
{
    const uint32_t count = CapturedFrameCount();
    KR::IRenderEngine* engine = RenderEngine();
    if (count == 0 || !engine)
        return;
    // The presented-frame count where the scene mode began: frames are counted from there.
    static bool inScene = false;
    static uint32_t sceneStart = 0;
    const uint32_t presented = engine->PresentedFrames();
    if (scene && !inScene)
        sceneStart = presented;
    inScene = scene;
    if (presented < count)
        Request(*engine, "first", presented + 1, scene);
    else if (scene && presented - sceneStart < count)
        Request(*engine, "scene", presented - sceneStart + 1, scene);
}

} // namespace KGE::Game
