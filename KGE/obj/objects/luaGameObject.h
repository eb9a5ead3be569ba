#pragma once
// The game-object functions of the scripts: creating and destroying the engine object of a script
// table, and the object methods of the table g_CObjectFuncs that place, turn, attach and set the
// state of objects; with the constants of surface types and object, enumeration, class and
// animation flags in the table "const".
struct lua_State;

namespace KGE {

// Registers the functions and the constants; returns 1.
int RegisterGameObjectLua(lua_State* L);

} // namespace KGE
