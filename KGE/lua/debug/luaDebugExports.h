#pragma once
#include <string>

struct lua_State;

namespace KGE {

// Developer and test functions: Crash, DumpStack, DumpStackForErrMsg, GetStack, procall,
// ResetMemStats, ResetProfile, DebugPrint, IsErrorRaised, IsDebuggerPresent, gettablesizes,
// GameObjectStats, dbgReportObjectMemory, ReloadStaticClasses and a few that do nothing.
void LuaRegisterDebugFunctions(lua_State* L);

// The game-object subsystem installs what GameObjectStats returns and what dbgReportObjectMemory
// runs (the latter only while the session has a realm). Until then the first gives "" and the
// second does nothing.
using LuaObjectStatsSource = std::string (*)();
using LuaObjectMemoryReport = void (*)();
void LuaSetObjectStatsSource(LuaObjectStatsSource source);
void LuaSetObjectMemoryReport(LuaObjectMemoryReport report);

} // namespace KGE
