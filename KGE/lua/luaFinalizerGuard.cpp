#include "KGE/lua/luaFinalizerGuard.h"

#include "KGE/lua/luaHeaders.h"

namespace KGE {

namespace {

// Upvalue 1: the finalizer; upvalue 2: the metatable it belongs to. A value of another type is left
// alone. After the finalizer the value loses its metatable, so the collector does not finalize it a
// second time and its methods are no longer reached.
int GuardedFinalizer(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || !lua_getmetatable(L, 1))
        return 0;
    const bool own = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
    lua_pop(L, 1);
    if (!own)
        return 0;
    lua_settop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 0);
    lua_pushnil(L);
    lua_setmetatable(L, 1);
    return 0;
}

void GuardMetatable(lua_State* L, int metatable)
{
    lua_pushliteral(L, "__gc");
    lua_rawget(L, metatable);
    const bool guarded = lua_tocfunction(L, -1) == GuardedFinalizer;
    if (!lua_isfunction(L, -1) || guarded) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, metatable);
    lua_pushcclosure(L, GuardedFinalizer, 2);
    lua_pushliteral(L, "__gc");
    lua_insert(L, -2);
    lua_rawset(L, metatable);
}

} // namespace

void LuaGuardFinalizers(lua_State* L)
{
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_istable(L, -1))
            GuardMetatable(L, lua_gettop(L));
        lua_pop(L, 1);
    }
}

} // namespace KGE
