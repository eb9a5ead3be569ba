#pragma once
// The object methods over an object's path: GetDestlock (the object that locks the path's
// destination) and GotoFastForward (the object walked along a new path for a time at once); added to
// g_CObjectFuncs, registered before.
struct lua_State;

namespace KGE {

void RegisterObjectPathLua(lua_State* L);

} // namespace KGE
