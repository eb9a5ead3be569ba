#pragma once
#include "KGE/lua/luaHeaders.h"

namespace KGE {

// Makes the sound system read its configuration through g_pLuaState: the configuration file runs
// as a script under the game lock, and each key is evaluated as the expression "return <key>".
// Called at start, before the sound system is created.
void LuaRegisterSoundConfig();
// Whether the scripts hold the table sound.config that the configuration file defines: without it
// every value is the default. Under the game lock; the stack is left as it was.
bool SoundConfigDefined(lua_State* L);

} // namespace KGE
