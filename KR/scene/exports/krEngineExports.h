#pragma once
// The renderer's script functions: globals for statistics, device facts, screenshots, debug drawing,
// splines and roads; the value-graph table "DSG"; and the per-object functions in "g_CObjectFuncs".
struct lua_State;

namespace KR {

void RegisterKREngineLua(lua_State* L);

} // namespace KR
