#include "KGE/lua/luaScriptHook.h"

#include <algorithm>

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaTakenOut.h"
#include "KGE/lua/luaWatchdog.h"
#include "KGE/lua/luaWeakTable.h"

extern "C" {
#include "lstate.h"
}

namespace KGE {

namespace {

// The hook the debug library set, and what it asked for. `due` counts down the instructions until
// its next count event.
struct ScriptHook {
    lua_Hook hook;
    int mask;
    int count;
    int due;
};

// The registry's table of script hooks, weak in its keys (the threads).
char s_hooksKey;

void PushHooks(lua_State* L)
{
    LuaPushWeakKeyedTable(L, &s_hooksKey);
}

// The thread's script hook; null when it has none (a coroutine inherits its creator's hook, not
// the script's wish for it).
ScriptHook* Find(lua_State* L)
{
    PushHooks(L);
    lua_pushthread(L);
    lua_rawget(L, -2);
    auto* hook = static_cast<ScriptHook*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return hook;
}

// Scripts hooks do not nest, as hooks do not: a script hook's own events only reach the watchdog.
thread_local bool t_inScriptHook = false;

void ChainedHook(lua_State* L, lua_Debug* ar);

// The next count event comes when either the watchdog or the script's hook is due.
void Pace(lua_State* L, const ScriptHook& hook)
{
    const int count = hook.mask & LUA_MASKCOUNT ? std::min(hook.due, kLuaHookInstructions) : kLuaHookInstructions;
    lua_sethook(L, ChainedHook, hook.mask | LuaWatchdogMask(L), count);
}

void Forward(lua_State* L, lua_Debug* ar, lua_Hook hook)
{
    if (t_inScriptHook)
        return;
    t_inScriptHook = true;
    struct Leave {
        ~Leave() { t_inScriptHook = false; }
    } leave;
    // The core switches hooks off while one runs; on again, the watchdog sees the script's hook.
    L->allowhook = 1;
    hook(L, ar);
    L->allowhook = 0;
}

void ChainedHook(lua_State* L, lua_Debug* ar)
{
    ScriptHook* hook = Find(L);
    if (ar->event == LUA_HOOKCOUNT) {
        const int ran = lua_gethookcount(L);
        LuaWatchdogCount(L);
        if (!hook) {
            LuaInstallWatchdog(L);
            return;
        }
        const bool due = hook->mask & LUA_MASKCOUNT && (hook->due -= ran) <= 0;
        if (due)
            hook->due = hook->count;
        Pace(L, *hook);
        if (due)
            Forward(L, ar, hook->hook);
        return;
    }
    LuaSkipTakenOut(L, ar);
    const int event = ar->event == LUA_HOOKTAILRET ? LUA_HOOKRET : ar->event;
    if (hook && hook->mask & (1 << event))
        Forward(L, ar, hook->hook);
}

} // namespace

void LuaChainScriptHook(lua_State* L, int threadIndex)
{
    lua_State* thread = threadIndex ? lua_tothread(L, threadIndex) : L;
    const lua_Hook set = lua_gethook(thread);
    ScriptHook* hook = nullptr;
    PushHooks(L);
    if (threadIndex)
        lua_pushvalue(L, threadIndex);
    else
        lua_pushthread(L);
    if (set) {
        hook = static_cast<ScriptHook*>(lua_newuserdata(L, sizeof(ScriptHook)));
        *hook = {set, lua_gethookmask(thread), lua_gethookcount(thread), lua_gethookcount(thread)};
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (hook)
        Pace(thread, *hook);
    else
        LuaInstallWatchdog(thread);
}

} // namespace KGE
