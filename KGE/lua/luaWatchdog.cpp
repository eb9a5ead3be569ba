#include "KGE/lua/luaWatchdog.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "KGE/lua/luaHeaders.h"
#include "KSL/settings/crConfigVar.h"
#include "platform/sys/sysClock.h"

namespace KGE {

namespace {

constexpr int32_t kLongestLimitSeconds = 24 * 60 * 60;

// 0 turns the watchdog off; a value below is 0, one beyond a day a day.
void ClampLimit(LuaVar* variable)
{
    auto& limit = static_cast<LuaInt&>(*variable);
    limit.SetValue(std::clamp(limit.GetValue(), 0, kLongestLimitSeconds));
}

// Generous: a frame's scripts take milliseconds, a realm's set-up under a second; the sanitizers'
// builds run the same work several times slower.
LuaInt s_limitSeconds("config.LuaWatchdogSeconds", ClampLimit, 60);

struct Watch {
    int depth = 0;
    uint64_t start = 0;
    // Set from the moment the running call is over its time until the error reaches the engine.
    bool stopping = false;
    std::string message;
};

thread_local Watch t_watch;

// 0 when the watchdog is off.
uint64_t LimitNanoseconds()
{
    return uint64_t(s_limitSeconds.GetValue()) * 1000000000ull;
}

void WatchdogHook(lua_State* L, lua_Debug*)
{
    LuaWatchdogCount(L);
}

std::string StopMessage(lua_State* L, int32_t seconds)
{
    lua_Debug ar{};
    char text[512];
    if (!lua_getstack(L, 0, &ar) || !lua_getinfo(L, "nSl", &ar)) {
        std::snprintf(text, sizeof text, "the script ran for more than %d s and was stopped", seconds);
        return text;
    }
    char function[256];
    if (ar.name)
        std::snprintf(function, sizeof function, "function '%s' (%s:%d)", ar.name, ar.short_src, ar.linedefined);
    else
        std::snprintf(function, sizeof function, "function <%s:%d>", ar.short_src, ar.linedefined);
    std::snprintf(text, sizeof text, "%s:%d: the script ran for more than %d s and was stopped in %s", ar.short_src,
                  ar.currentline, seconds, function);
    return text;
}

} // namespace

LuaWatchedCall::LuaWatchedCall()
{
    Watch& watch = t_watch;
    if (watch.depth++ == 0)
        watch.start = plat::ThreadCpuNanoseconds();
}

LuaWatchedCall::~LuaWatchedCall()
{
    Watch& watch = t_watch;
    // The error has reached the engine. An outer call that goes on is over its time too, and is
    // stopped with the same message at its next instruction.
    watch.stopping = false;
    if (--watch.depth == 0)
        watch.message.clear();
}

void LuaInstallWatchdog(lua_State* L)
{
    lua_sethook(L, WatchdogHook, LUA_MASKCOUNT, kLuaHookInstructions);
}

void LuaWatchdogCount(lua_State* L)
{
    Watch& watch = t_watch;
    if (!watch.stopping) {
        // A thread sped up to stop an earlier call counts at the usual pace again.
        if (lua_gethookcount(L) != kLuaHookInstructions)
            lua_sethook(L, lua_gethook(L), lua_gethookmask(L), kLuaHookInstructions);
        const uint64_t limit = LimitNanoseconds();
        if (watch.depth == 0 || limit == 0 || plat::ThreadCpuNanoseconds() - watch.start < limit)
            return;
        watch.stopping = true;
        if (watch.message.empty())
            watch.message = StopMessage(L, int32_t(limit / 1000000000ull));
    }
    // Until the error reaches the engine every instruction raises it again, so that a script's own
    // pcall cannot hold the stop up.
    lua_sethook(L, lua_gethook(L), lua_gethookmask(L) | LUA_MASKCOUNT, 1);
    lua_pushlstring(L, watch.message.data(), watch.message.size());
    lua_error(L);
}

void LuaWatchdogRestart()
{
    t_watch.start = plat::ThreadCpuNanoseconds();
}

} // namespace KGE
