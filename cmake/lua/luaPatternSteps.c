/*
** The pattern matcher's steps as instructions of the count hook (see luai_patternstep); each step
** also looks at the watchdog's flag.
*/
#define LUA_CORE
#include "lua.h"
#include "ldebug.h"
#include "ldo.h"
#include "lstate.h"

void luaInt_PatternStep(lua_State* L)
{
    if ((L->hookmask & LUA_MASKCOUNT) && --L->hookcount == 0) {
        resethookcount(L);
        luaD_callhook(L, LUA_HOOKCOUNT, -1);
    }
    luaInt_WatchdogPoll(L);
}
