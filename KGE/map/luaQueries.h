#pragma once
// The scripts' object queries: GetObjects, FilterObjects, CountObjects, FindMinObject and
// FindNearest over the current realm's map or a given object list, with classes, flags, an area and
// optional filter and evaluation functions read from a query table.
struct lua_State;

namespace KGE {

void LuaRegisterQueries(lua_State* L);

} // namespace KGE
