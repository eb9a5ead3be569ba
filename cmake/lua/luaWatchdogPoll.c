/*
** The places where the core and its libraries look at the watchdog's flag (see luaInt_WatchdogPoll
** in the configuration header). The flag belongs to the thread and is set from the watchdog's own
** thread; a thread's flag is cleared only by the thread.
*/
#define LUA_CORE
#include <string.h>

#include "lua.h"
#include "ldo.h"
#include "llex.h"
#include "lstate.h"
#include "lzio.h"

__thread int luaInt_watchdogDue;
__thread lua_State* luaInt_nativeState;

int* luaInt_WatchdogFlag(void)
{
    return &luaInt_watchdogDue;
}

void luaInt_WatchdogPoll(lua_State* L)
{
    if (__atomic_load_n(&luaInt_watchdogDue, __ATOMIC_RELAXED) && (L->hookmask & LUA_MASKCOUNT))
        luaD_callhook(L, LUA_HOOKCOUNT, -1);
}

void* luaInt_WatchedMemchr(const void* s, int c, size_t n)
{
    if (luaInt_nativeState)
        luaInt_WatchdogPoll(luaInt_nativeState);
    return memchr(s, c, n);
}

int luaInt_WatchedLessThan(lua_State* L, int index1, int index2)
{
    luaInt_WatchdogPoll(L);
    return lua_lessthan(L, index1, index2);
}

void luaInt_WatchedNext(LexState* ls)
{
    luaInt_WatchdogPoll(ls->L);
    luaX_next(ls);
}

char* luaInt_WatchedOpenSpace(lua_State* L, Mbuffer* buff, size_t n)
{
    luaInt_WatchdogPoll(L);
    return luaZ_openspace(L, buff, n);
}
