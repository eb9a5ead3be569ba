#include "KGE/lua/luaLibraryBounds.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"

#include <cstdint>

namespace KGE {

namespace {

// Calls the library's own function (upvalue 1) with the arguments as they stand.
int CallOriginal(lua_State* L)
{
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// string.rep(s, n): the library appends s n times, also when s is empty; a result larger than the
// whole script heap fails at once, where the library would first copy until the heap runs out.
int BoundedRep(lua_State* L)
{
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Integer count = luaL_checkinteger(L, 2);
    if (length == 0 || count <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    // Divided, not multiplied: a count near 2^53 times a long string passes 64 bits.
    if (static_cast<uint64_t>(count) > LuaHeapLimitBytes() / length)
        return luaL_error(L, "resulting string too large");
    return CallOriginal(L);
}

// table.insert(t, pos, v): the library moves every element between the end and pos, so a pos far
// outside 1 .. #t + 1 would run for billions of steps.
int BoundedInsert(lua_State* L)
{
    if (lua_gettop(L) == 3 && lua_type(L, 1) == LUA_TTABLE) {
        const lua_Integer position = luaL_checkinteger(L, 2);
        const auto end = static_cast<lua_Integer>(lua_objlen(L, 1)) + 1;
        luaL_argcheck(L, position >= 1 && position <= end, 2, "position out of bounds");
    }
    return CallOriginal(L);
}

// debug.traceback([thread,] [message [, level]]): a negative level names billions of lost tail
// calls; it starts at the innermost level instead.
int BoundedTraceback(lua_State* L)
{
    const int levelAt = lua_type(L, 1) == LUA_TTHREAD ? 3 : 2;
    if (lua_type(L, levelAt) == LUA_TNUMBER && lua_tointeger(L, levelAt) < 0) {
        lua_pushinteger(L, 0);
        lua_replace(L, levelAt);
    }
    return CallOriginal(L);
}

void Bound(lua_State* L, const char* library, const char* name, lua_CFunction bounded)
{
    lua_getglobal(L, library);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, name);
    if (lua_tocfunction(L, -1)) {
        lua_pushcclosure(L, bounded, 1);
        lua_setfield(L, -2, name);
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

} // namespace

void LuaBoundStandardLibraries(lua_State* L)
{
    Bound(L, "string", "rep", BoundedRep);
    Bound(L, "table", "insert", BoundedInsert);
    Bound(L, "debug", "traceback", BoundedTraceback);
}

} // namespace KGE
