#pragma once
// One script state for a whole fuzz run, with the libraries a target needs, and a protected call of
// a global function on the input bytes: a script error is a refusal, any other failure aborts.
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline lua_State* ScriptState(void (*open)(lua_State*))
{
    static lua_State* state = [open] {
        lua_State* L = KGE::LuaCreateState();
        open(L);
        return L;
    }();
    return state;
}

// Calls `function` (a script text that evaluates to a function) with the bytes as a string.
inline void CallWithBytes(lua_State* L, const char* function, const uint8_t* data, size_t size)
{
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, function) == 0 && lua_pcall(L, 0, 1, 0) == 0) {
        lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
        lua_pcall(L, 1, LUA_MULTRET, 0);
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCSTEP, 100);
}

} // namespace fuzz
