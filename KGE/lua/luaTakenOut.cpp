#include "KGE/lua/luaTakenOut.h"

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaWeakTable.h"

extern "C" {
#include "lobject.h"
#include "lstate.h"
}

namespace KGE {

namespace {

// Registry keys: the table of taken-out functions (weak in its keys), the function stopped last.
char s_takenOutKey;
char s_lastStoppedKey;
int s_stopsInARow = 0;
// The function stopped last was called in the running engine call.
bool s_lastStoppedCalled = false;

// Pushes the table of taken-out functions; nil while none is.
void PushTakenOut(lua_State* L)
{
    lua_pushlightuserdata(L, &s_takenOutKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void TakeOut(lua_State* L, int function)
{
    LuaPushWeakKeyedTable(L, &s_takenOutKey);
    lua_pushvalue(L, function);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace

bool LuaNoteStop(lua_State* L, int level)
{
    lua_Debug ar{};
    if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "f", &ar))
        return false;
    const int function = lua_gettop(L);
    lua_pushlightuserdata(L, &s_lastStoppedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    s_stopsInARow = lua_rawequal(L, -1, function) ? s_stopsInARow + 1 : 1;
    lua_pop(L, 1);
    s_lastStoppedCalled = false;
    const bool takenOut = s_stopsInARow >= kStopsBeforeTakingOut;
    if (takenOut) {
        TakeOut(L, function);
        s_stopsInARow = 0;
        lua_pushnil(L);
    } else {
        lua_pushvalue(L, function);
    }
    lua_pushlightuserdata(L, &s_lastStoppedKey);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    return takenOut;
}

void LuaNoteCallEnd(lua_State* L, bool returned)
{
    if (returned && s_lastStoppedCalled) {
        s_stopsInARow = 0;
        lua_pushlightuserdata(L, &s_lastStoppedKey);
        lua_pushnil(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    s_lastStoppedCalled = false;
}

int LuaWatchdogMask(lua_State* L)
{
    PushTakenOut(L);
    const bool any = lua_istable(L, -1);
    lua_pop(L, 1);
    return any || s_stopsInARow > 0 ? LUA_MASKCOUNT | LUA_MASKCALL : LUA_MASKCOUNT;
}

void LuaSkipTakenOut(lua_State* L, lua_Debug* ar)
{
    if (ar->event != LUA_HOOKCALL || !lua_getinfo(L, "f", ar))
        return;
    if (s_stopsInARow > 0) {
        lua_pushlightuserdata(L, &s_lastStoppedKey);
        lua_rawget(L, LUA_REGISTRYINDEX);
        s_lastStoppedCalled = s_lastStoppedCalled || lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
    }
    PushTakenOut(L);
    bool takenOut = false;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        takenOut = lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    // The hook runs as the called function's frame starts (L->ci); every compiled function ends in
    // a return of no values, and the core steps back one instruction once the hook is done.
    const Closure* called = clvalue(L->ci->func);
    if (takenOut && !called->c.isC)
        L->savedpc = called->l.p->code + called->l.p->sizecode;
}

} // namespace KGE
