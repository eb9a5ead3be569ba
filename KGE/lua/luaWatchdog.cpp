#include "KGE/lua/luaWatchdog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaTakenOut.h"
#include "KGE/lua/luaWatchdogThread.h"
#include "KSL/core/crDebug.h"
#include "KSL/settings/crConfigVar.h"

extern "C" {
#include "ldo.h"
#include "lstate.h"
}

namespace KGE {

namespace {

constexpr int32_t kLongestLimitSeconds = 24 * 60 * 60;

// Outside developer mode the watchdog cannot be turned off: a script could set the limit itself.
int32_t ShortestLimitSeconds()
{
    return g_bDeveloper ? 0 : 1;
}

struct Watch {
    int depth = 0;
    // Set from the moment the running call is over its time until the error reaches the engine.
    bool stopping = false;
    std::string message;
    // What the outermost call is, for the log should it run on where no stop reaches: a fixed text
    // from the engine, or the called function, named once it overran.
    const char* what = nullptr;
    std::string callee;
};

thread_local Watch t_watch;

void ClampLimit(LuaVar* variable);

// A frozen game is what a player sees for as long as this: a frame's scripts take milliseconds, a
// realm's set-up under a second, and the sanitizers' builds run the same work several times slower.
LuaInt s_limitSeconds("config.LuaWatchdogSeconds", ClampLimit, 5);

// 0 when the watchdog is off. A 0 set in developer mode stays in force only there.
uint64_t LimitNanoseconds()
{
    return uint64_t(std::max(s_limitSeconds.GetValue(), ShortestLimitSeconds())) * 1000000000ull;
}

// A value below the shortest limit is that limit, one beyond a day a day. A call that sets the limit
// runs under the new one from then on (a script gives itself time for long work it knows of).
void ClampLimit(LuaVar* variable)
{
    auto& limit = static_cast<LuaInt&>(*variable);
    limit.SetValue(std::clamp(limit.GetValue(), ShortestLimitSeconds(), kLongestLimitSeconds));
    if (t_watch.depth > 0)
        LuaWatchdogSetLimit(LimitNanoseconds());
}

// True when the error about to be raised on `L` is handed to a script's message handler (an
// xpcall's) rather than the engine's.
bool ScriptHandlesErrors(lua_State* L)
{
    if (L->errfunc == 0)
        return false;
    const TValue* handler = restorestack(L, L->errfunc);
    return ttisfunction(handler) && !clvalue(handler)->c.isC;
}

void WatchdogHook(lua_State* L, lua_Debug* ar)
{
    if (ar->event == LUA_HOOKCALL)
        LuaSkipTakenOut(L, ar);
    else
        LuaWatchdogCount(L);
}

// The stack level of the innermost script function; -1 when none runs.
int InnermostScriptLevel(lua_State* L)
{
    lua_Debug ar{};
    for (int level = 0; lua_getstack(L, level, &ar); ++level)
        if (lua_getinfo(L, "l", &ar) && ar.currentline >= 0)
            return level;
    return -1;
}

// Names the innermost script function: a stop inside a library function (a pattern match) is
// reported at the script line that called it.
std::string StopMessage(lua_State* L, int32_t seconds)
{
    char text[512];
    const int level = InnermostScriptLevel(L);
    lua_Debug ar{};
    if (level < 0 || !lua_getstack(L, level, &ar) || !lua_getinfo(L, "nSl", &ar)) {
        std::snprintf(text, sizeof text, "the script ran for more than %d s and was stopped", seconds);
        return text;
    }
    char function[256];
    if (ar.name)
        std::snprintf(function, sizeof function, "function '%s' (%s:%d)", ar.name, ar.short_src, ar.linedefined);
    else
        std::snprintf(function, sizeof function, "function <%s:%d>", ar.short_src, ar.linedefined);
    const char* takenOut =
        LuaNoteStop(L, level) ? "; stopped so often in a row, it is taken out and no longer runs" : "";
    std::snprintf(text, sizeof text, "%s:%d: the script ran for more than %d s and was stopped in %s%s", ar.short_src,
                  ar.currentline, seconds, function, takenOut);
    return text;
}

// "function <file:line>" of the function at the index; the index stays.
std::string FunctionName(lua_State* L, int index)
{
    lua_Debug ar{};
    lua_pushvalue(L, index);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return "";
    }
    lua_getinfo(L, ">S", &ar);
    char text[300];
    std::snprintf(text, sizeof text, "function <%s:%d>", ar.short_src, ar.linedefined);
    return text;
}

} // namespace

LuaWatchedCall::LuaWatchedCall(const char* what)
{
    if (t_watch.depth++ == 0) {
        t_watch.what = what;
        LuaWatchdogArm(LimitNanoseconds());
    }
}

LuaWatchedCall::~LuaWatchedCall()
{
    Watch& watch = t_watch;
    // The error has reached the engine. An outer call that goes on is over its time too, and is
    // stopped with the same message at its next instruction.
    watch.stopping = false;
    if (--watch.depth == 0) {
        const LuaWatchedTime time = LuaWatchdogDisarm();
        // The watchdog promises a stop within its limit of the call's own time once it has seen the
        // call over it: a call past that spent its time where the stop cannot reach, which the log
        // names for whoever can mend it.
        if (time.Overran()) {
            const std::string callee = watch.what ? watch.what : watch.callee;
            KSL_PRINTF(KSL::g_catDebug,
                       "A script call%s%s ran for more than %d s, twice its limit, before it could be stopped: "
                       "%.2f s until the watchdog saw it over its limit, %.2f s after that, %.2f s of it waiting; %s",
                       callee.empty() ? "" : " of ", callee.c_str(), int32_t(time.limit / 500000000ull),
                       double(time.flaggedAt) * 1e-9, double(time.spent - time.flaggedAt) * 1e-9,
                       double(time.waited) * 1e-9, watch.message.empty() ? "it ended by itself" : watch.message.c_str());
        }
        watch.message.clear();
        watch.callee.clear();
    }
}

int LuaWatchedPcall(lua_State* L, int argCount, int resultCount, int handlerIndex, const char* what)
{
    LuaWatchedCall watch(what);
    if (t_watch.depth > 1)
        return lua_pcall(L, argCount, resultCount, handlerIndex);
    // Unnamed, the call is named by a copy of its function below it, should it overrun. The copy
    // takes room the stack has: growing it could need memory that ran out.
    const bool named = what || L->ci->top - L->top < 2;
    const int function = lua_gettop(L) - argCount;
    if (!named) {
        if (handlerIndex < 0)
            handlerIndex += lua_gettop(L) + 1;
        lua_pushvalue(L, function);
        lua_insert(L, function);
        if (handlerIndex >= function)
            ++handlerIndex;
    }
    const int status = lua_pcall(L, argCount, resultCount, handlerIndex);
    if (!named) {
        if (LuaWatchdogTime().Overran())
            t_watch.callee = FunctionName(L, function);
        lua_remove(L, function);
    }
    LuaCollectAfterFailedAllocation(L);
    LuaNoteCallEnd(L, status == 0);
    return status;
}

void LuaInstallWatchdog(lua_State* L)
{
    lua_sethook(L, WatchdogHook, LuaWatchdogMask(L), kLuaHookInstructions);
}

void LuaWatchdogCount(lua_State* L)
{
    Watch& watch = t_watch;
    if (!watch.stopping) {
        // A thread sped up to stop an earlier call counts at the usual pace again; one that runs
        // since a function was taken out sees calls too.
        const int mask = lua_gethookmask(L) | LuaWatchdogMask(L);
        if (lua_gethookcount(L) != kLuaHookInstructions || mask != lua_gethookmask(L))
            lua_sethook(L, lua_gethook(L), mask, kLuaHookInstructions);
        // The flag is the watchdog's thread's word that the call is over its time; the thread's
        // own clock confirms it, as the flag may be left from a call that ended as it was set.
        if (watch.depth == 0 || !LuaWatchdogFlagged() || !LuaWatchdogOverdue())
            return;
        watch.stopping = true;
        if (watch.message.empty())
            watch.message = StopMessage(L, int32_t(LuaWatchdogLimit() / 1000000000ull));
    }
    // Until the error reaches the engine every instruction raises it again, so that a script's own
    // pcall cannot hold the stop up.
    lua_sethook(L, lua_gethook(L), lua_gethookmask(L) | LuaWatchdogMask(L), 1);
    // Raised from a hook, the error's message handler would run with the thread's hooks off; a
    // script's handler is watched like the rest. The protected call that catches the error puts
    // the thread's own setting back.
    if (ScriptHandlesErrors(L))
        L->allowhook = 1;
    lua_pushlstring(L, watch.message.data(), watch.message.size());
    lua_error(L);
}

void LuaWatchdogRestart()
{
    if (t_watch.depth > 0)
        LuaWatchdogArm(LuaWatchdogLimit());
}

} // namespace KGE
