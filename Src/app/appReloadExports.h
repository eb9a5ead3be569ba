#pragma once

struct lua_State;

namespace KGE {

// The hot reload's functions for the scripts' FileSystemChanged: ReloadTexture (path, change) drops
// the texture of a changed file and has the interface rebuild its image cache when it shows that
// file; UnloadTexture (path) only drops the texture; ReloadEntity (path, change) drops the render
// data of the entities a marker file "appdata/<name>.ent.xml.reload" names (by the first letters
// of their names); ReloadEntityComponent (path, change) drops the render data of every entity state
// whose name, level file or material is the file "appdata/<file>". The render thread drops them
// between its frames; the next use builds them again.
void LuaRegisterReload(lua_State* L);

} // namespace KGE
