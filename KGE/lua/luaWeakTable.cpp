/*
 * Looks a weak-keyed table up in the registry or builds and stores it; either way just the table
 * is left pushed.
 */
#include "KGE/lua/luaWeakTable.h"

#include "KGE/lua/luaHeaders.h"

namespace KGE {

void LuaPushWeakKeyedTable(lua_State* L, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    // Rawset pops this copy, leaving the table for the caller.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace KGE
