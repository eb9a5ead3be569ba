#pragma once

struct lua_State;

namespace KGE {

// TestSound, IsSoundLooping and ReloadSounds.
void LuaRegisterSoundFunctions(lua_State* L);
// The sound library of the scripts: playing, types, channels, attached sounds, and the constants
// const.SoundMaxVolume and const.MAX_SOUND_MOMENTS.
void LuaRegisterSoundLibrary(lua_State* L);

} // namespace KGE
