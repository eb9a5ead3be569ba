#pragma once

namespace KGE {

// Makes the sound system read its configuration through g_pLuaState: the configuration file runs
// as a script under the game lock, and each key is evaluated as the expression "return <key>".
// Called at start, before the sound system is created.
void LuaRegisterSoundConfig();

} // namespace KGE
