#pragma once

struct lua_State;

namespace KGE {

// The hot reload's texture functions for the scripts' FileSystemChanged: ReloadTexture (path,
// change) drops the texture of a changed file and has the interface rebuild its image cache when
// it shows that file; UnloadTexture (path) only drops the texture. The next use loads the file again.
void LuaRegisterReload(lua_State* L);

} // namespace KGE
