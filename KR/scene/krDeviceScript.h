#pragma once
// The script table "kr" (display, hardware facts, reloads) and the render settings the render
// thread re-applies each frame.
#include <atomic>

struct lua_State;

namespace KR {

// The shadow and water switches copied for the renderer each frame.
struct RenderSwitches {
    std::atomic<int> shadowmap{0}, waterRefraction{0}, waterReflection{0};
};
extern RenderSwitches g_RenderSwitches;

// Called by the engine at the start of every drawn frame (render thread).
void ApplyRenderSettings();
// Runs the script function "ApplyOptions" once at engine start; its error goes to the console.
void ApplyOptions();
void RegisterDeviceScriptTable(lua_State* L);

// The flag the safe-mode script functions set and clear; `kr.IsSafeMode` reads it.
extern std::atomic<bool> g_bSafeMode;

} // namespace KR
