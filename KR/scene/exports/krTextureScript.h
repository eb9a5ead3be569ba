#pragma once
// The script globals over the texture manager, the synthetic textures and the blend images:
// scripts make textures, point them at files, blend interface images into them and save them.

struct lua_State;

namespace KR {

void RegisterTextureScriptFunctions(lua_State* L);

} // namespace KR
