#pragma once

struct lua_State;

namespace KGE {

class FloatGrid;

// The map subsystem's check of a "KGE.grid" argument: it raises the script library's argument
// error ("'grid' expected", "'grid' data is empty") and never returns null. The subsystem installs
// it with its grid type; until then every value is refused as "'grid' expected".
using LuaGridCheck = FloatGrid* (*)(lua_State* L, int index);
void LuaSetGridCheck(LuaGridCheck check);

namespace LuaArgs {

// The grid argument (always the first); a wrong value does not return but raises.
const char* GetGrid(lua_State* L, int index, FloatGrid*& out);

} // namespace LuaArgs

} // namespace KGE
