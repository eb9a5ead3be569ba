#pragma once

struct lua_State;

namespace KGE {

// Integer mathematics, bit operations, colours, the byte hash and the two random generators for
// scripts (abs, sqrt, sin, RGB, SuperFastHash, AsyncRand, SyncRand, ...). Part of the utility
// library's registration.
void LuaRegisterMathFunctions(lua_State* L);

} // namespace KGE
