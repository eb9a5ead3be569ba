#pragma once

struct lua_State;

namespace KGE {

// Adds assert, printerror, loadfile, dofile, pc_dofile, the table utf8 and the file-system module
// searcher (package.loaders[2]) to the state. The last library opener of the state.
int LuaRegisterBaseFunctions(lua_State* L);
// Adds table.foreachv.
int LuaRegisterForeachv(lua_State* L);

} // namespace KGE
