#pragma once
// The script table "kr" (display, hardware facts, reloads) and the render settings the render
// thread re-applies each frame.
#include <atomic>
#include <cstdint>
#include <vector>

struct lua_State;

namespace KR {

// The shadow and water switches copied for the renderer each frame.
struct RenderSwitches {
    std::atomic<int> shadowmap{0}, waterRefraction{0}, waterReflection{0};
};
extern RenderSwitches g_RenderSwitches;

// A display setting: width, height, bits per pixel, refresh rate.
struct DisplaySetting {
    int width, height, bits, refresh;
};
// One entry of kr.GetVideoModes: a size and depth with its distinct refresh rates.
struct VideoModeEntry {
    int width, height, bits;
    std::vector<int> refreshRates;
};
// The settings at least as large as the minimums and of a listed depth, one entry per size and
// depth, sorted by depth, width and height, each entry's rates ascending.
std::vector<VideoModeEntry> CollectVideoModes(const std::vector<DisplaySetting>& settings, int minWidth, int minHeight,
                                              const std::vector<int32_t>& depths);

// Called by the engine at the start of every drawn frame (render thread); also carries out the
// shader-version recalculation scripts asked for.
void ApplyRenderSettings();
// Runs the script function "ApplyOptions" once at engine start; its error goes to the console.
void ApplyOptions();
void RegisterDeviceScriptTable(lua_State* L);

} // namespace KR
