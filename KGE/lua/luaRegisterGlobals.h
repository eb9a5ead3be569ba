#pragma once
// Publishes a table of bindings (an array of luaL_Reg without the closing empty entry) as global
// script functions.
#include "KGE/lua/luaHeaders.h"

namespace KGE {

template <class Bindings>
void LuaRegisterGlobals(lua_State* L, const Bindings& bindings)
{
    for (const luaL_Reg& binding : bindings)
        lua_register(L, binding.name, binding.func);
}

} // namespace KGE
