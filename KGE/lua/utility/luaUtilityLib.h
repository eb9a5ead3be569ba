#pragma once
#include <atomic>

struct lua_State;

namespace KGE {

// Set when the game was started in safe mode; only ClearSafeModeFlag changes it (to false).
extern std::atomic<bool> g_bSafeMode;

// The utility globals of system information and switches, language and translation, the player
// profile, file-system statistics and the file helpers (IsDeveloper, Translatef, ReadPlayerProfile,
// AuthenticateFile, GetFsStats, ...).
void LuaRegisterUtilityFunctions(lua_State* L);

} // namespace KGE
