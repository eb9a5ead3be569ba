#pragma once
// The scripts' questions about the loaded entity descriptions (names, bounds, sizes, state and
// spot-type names, animation speed per state) and the order of objects for sorting (CompTables).
struct lua_State;

namespace KGE {

void LuaRegisterEntityExports(lua_State* L);

} // namespace KGE
