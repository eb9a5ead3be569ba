#pragma once
#include <cstdint>

struct lua_State;

namespace KGE {

// The application's exports: render control, world changes, quitting, saves and loads, folders and
// the read-only application queries, with their constants in "const".
void LuaRegisterEngineExports(lua_State* L);
// The performance timers, the pause functions and the game-speed and frame-counter queries.
void LuaRegisterTimeFunctions(lua_State* L);

namespace PerformanceTimers {
constexpr int kSlots = 3000;
void Reset();
void SetMarker();
void Add(int64_t interval, int32_t slot);
int64_t Total(int32_t slot);
int64_t Minimum(int32_t slot);
int64_t Maximum(int32_t slot);
int32_t ToMilliseconds(int64_t ticks);
// Counter ticks since the marker.
int64_t SinceMarker();
} // namespace PerformanceTimers

} // namespace KGE
