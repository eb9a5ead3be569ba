#pragma once
// A few functions of the standard libraries loop or copy as often as a script's number says before
// they fail or finish: bounded here by what the call can reach, so that no call runs for minutes.
struct lua_State;

namespace KGE {

// Replaces string.rep, table.insert and debug.traceback by checked forms (when the state opened them).
void LuaBoundStandardLibraries(lua_State* L);

} // namespace KGE
