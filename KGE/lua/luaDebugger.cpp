/*
 * Gives the debugger script its native half: a hook that counts call depth, checks steps and
 * breakpoints on each line, and hands control to g_LuaDebugger. The script's calls only change
 * g_debugger, the condition table in the registry or a thread's hook; DebuggerHook acts on them at
 * its next event. A line that ends a step or meets a breakpoint runs the script's Break, during
 * which the script may ask for the next step. Conditions are Lua functions kept by number in the
 * registry, and DebuggerIndex resolves their names through conditionContext, which is set only
 * while a condition runs.
 */
#include "KGE/lua/luaDebugger.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"

namespace KGE {

namespace {

enum StepMode : int32_t { kStepNone = 0, kStepInto = 1, kStepOver = 2, kStepOut = 3 };

// Calls and returns keep stepDepth, lines drive breakpoints and steps, and the count event serves
// the watchdog and the debugger's tick.
constexpr int kHookMask = LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT;
constexpr int kHookCount = kLuaHookInstructions;
constexpr char kConditionTable[] = "__dbgcond";
constexpr float kMaxLoadFactor = 4.0f;

// condition is a slot in the registry's condition table, -1 for an unconditional stop. names is
// filled at the first evaluation and kept: a function's second local is stored as 2, its first
// upvalue as -1.
struct Breakpoint {
    bool prepared = false;
    int32_t condition = -1;
    // Locals of the stopped function count up from 1, its upvalues down from -1.
    std::unordered_map<std::string, int32_t> names;
};

using BreakpointsBySource = std::unordered_map<std::string, Breakpoint>;

// Breakpoints are keyed by line first and lower-case source second. stepDepth is relative to the
// function where the step began: 1 inside a function it calls, -1 back in its caller.
// conditionContext points into breakpoints; map elements keep their address when the map grows,
// but not when it is cleared.
struct DebuggerState {
    int32_t stepMode = kStepNone;
    int32_t stepDepth = 0;
    lua_State* stepThread = nullptr;
    bool breakRequested = false;
    bool hookEnabled = true;
    std::unordered_map<int32_t, BreakpointsBySource> breakpoints;
    int32_t conditionCounter = 0;
    const Breakpoint* conditionContext = nullptr;
};

DebuggerState g_debugger;

int ReportArgError(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return LuaReturnBool(L, false);
}

// Pushes the condition table, creating it when no one has cleared the breakpoints yet.
void PushConditionTable(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kConditionTable);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_createtable(L, 0, 32);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kConditionTable);
}

// Among locals of the same name the later slot replaces the earlier, as an inner local hides an
// outer one: with x in slots 1 and 3, the map ends with 3.
void PrepareNames(lua_State* L, lua_Debug* ar, Breakpoint& breakpoint)
{
    for (int n = 1;; ++n) {
        const char* name = lua_getlocal(L, ar, n);
        if (!name)
            break;
        lua_pop(L, 1);
        // The control values of a loop and the temporaries of the running expression are no
        // locals a condition can name; the locals after them are.
        if (name[0] == '(')
            continue;
        breakpoint.names[name] = n;
    }
    // Pushes the running function, which stays below each upvalue until the last pop.
    lua_getinfo(L, "f", ar);
    for (int n = 1;; ++n) {
        const char* name = lua_getupvalue(L, -1, n);
        if (!name)
            break;
        lua_pop(L, 1);
        breakpoint.names[name] = -n;
    }
    lua_pop(L, 1);
    breakpoint.prepared = true;
}

bool ConditionHolds(lua_State* L, lua_Debug* ar, Breakpoint& breakpoint)
{
    if (breakpoint.condition < 0)
        return true;
    if (!breakpoint.prepared)
        PrepareNames(L, ar, breakpoint);
    const int top = lua_gettop(L);
    // The previous context is put back afterwards, so an evaluation started within another leaves
    // the outer one its names.
    const Breakpoint* outer = g_debugger.conditionContext;
    g_debugger.conditionContext = &breakpoint;
    PushConditionTable(L);
    lua_rawgeti(L, -1, breakpoint.condition);
    // Stays true when the condition raises an error: the message is printed and the debugger
    // stops, rather than passing the breakpoint silently.
    bool hit = true;
    if (LuaWatchedPcall(L, 0, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        KSL_PRINTF(KSL::g_catDebug, "Condition error: %s", message ? message : "(error object is not a string)");
    } else {
        hit = lua_toboolean(L, -1) != 0;
    }
    g_debugger.conditionContext = outer;
    // Drops the condition table together with the result or the error object, leaving the stopped
    // thread's stack as it was.
    lua_settop(L, top);
    return hit;
}

bool BreakpointHit(lua_State* L, lua_Debug* ar)
{
    // The line number is looked up first because this runs on line events; the source is fetched
    // and lower-cased only when some file has a breakpoint on that line.
    auto line = g_debugger.breakpoints.find(ar->currentline);
    if (line == g_debugger.breakpoints.end())
        return false;
    lua_getinfo(L, "S", ar);
    auto breakpoint = line->second.find(KSL::ToLower(ar->short_src));
    if (breakpoint == line->second.end())
        return false;
    return ConditionHolds(L, ar, breakpoint->second);
}

// Stepping over a line that calls f, the depth is 1 inside f, so its lines pass, and 0 after the
// return, so the next line stops. Stepping out waits for -1, the caller. Lines of other coroutines
// never end the step.
bool StepEnds(lua_State* L)
{
    if (L != g_debugger.stepThread)
        return false;
    switch (g_debugger.stepMode) {
    case kStepInto: return true;
    case kStepOver: return g_debugger.stepDepth <= 0;
    case kStepOut: return g_debugger.stepDepth < 0;
    default: return false;
    }
}

// The time the script stood still in the debugger is no work of its own.
void Break(lua_State* L)
{
    LuaDoString(L, "g_LuaDebugger:Break()");
    LuaWatchdogRestart();
}

void OnLine(lua_State* L, lua_Debug* ar)
{
    if (g_debugger.breakRequested) {
        // Cleared before the script runs, so a request made during the stop is kept for a later
        // line.
        g_debugger.breakRequested = false;
        Break(L);
        return;
    }
    if (!StepEnds(L) && !BreakpointHit(L, ar))
        return;
    // The step is cleared before Break because the script may call DebuggerStep from there;
    // clearing it afterwards would lose the new step.
    g_debugger.stepMode = kStepNone;
    g_debugger.stepThread = nullptr;
    Break(L);
}

// Lua switches hooks off while one runs, so the debugger script's own calls raise no events.
void DebuggerHook(lua_State* L, lua_Debug* ar)
{
    switch (ar->event) {
    case LUA_HOOKCALL:
        if (L == g_debugger.stepThread)
            ++g_debugger.stepDepth;
        break;
    case LUA_HOOKRET:
    // A tail return stands for a frame that a tail call replaced. Its call was counted, so it has
    // to be counted out as well or the depth would stay too high.
    case LUA_HOOKTAILRET:
        if (L == g_debugger.stepThread)
            --g_debugger.stepDepth;
        break;
    case LUA_HOOKCOUNT:
        // The debugger's hook replaces the one the thread had, so the watchdog gets its count from
        // here.
        LuaWatchdogCount(L);
        LuaDoString(L, "g_LuaDebugger:DebuggerTick()");
        break;
    case LUA_HOOKLINE: OnLine(L, ar); break;
    default: break;
    }
}

int DebuggerInit(lua_State*)
{
    return 0;
}

// Hands the main state back to the watchdog. Breakpoints stay until they are cleared or the
// debugger is reset.
int DebuggerDone(lua_State*)
{
    if (g_pLuaState)
        LuaInstallWatchdog(g_pLuaState);
    return 0;
}

// Without arguments the main state is hooked; a single argument must be the thread to hook.
int DebuggerSetHook(lua_State* L)
{
    lua_State* target = g_pLuaState ? g_pLuaState : L;
    if (lua_gettop(L) == 1) {
        if (lua_type(L, 1) != LUA_TTHREAD) {
            LuaReportError(L, "Invalid parameter (thread expected)", 1);
            return 0;
        }
        target = lua_tothread(L, 1);
    }
    lua_sethook(target, DebuggerHook, kHookMask, kHookCount);
    return 0;
}

int DebuggerEnableHook(lua_State* L)
{
    bool enabled = false;
    if (const char* error = LuaArgs::Read_Bool(L, enabled).error)
        return ReportArgError(L, error);
    g_debugger.hookEnabled = enabled;
    return 0;
}

// Takes the mode in any letter case; an unknown text leaves the current step alone. Break runs the
// script on the stopped thread, so L is the thread to step. Stepping into needs no depth, as the
// next line on that thread ends it.
int DebuggerStep(lua_State* L)
{
    const char* mode = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, mode).error)
        return ReportArgError(L, error);
    const std::string lower = KSL::ToLower(mode);
    if (lower == "step into") {
        g_debugger.stepMode = kStepInto;
    } else if (lower == "step over") {
        g_debugger.stepMode = kStepOver;
        g_debugger.stepDepth = 0;
    } else if (lower == "step out") {
        g_debugger.stepMode = kStepOut;
        g_debugger.stepDepth = 0;
    } else {
        return 0;
    }
    g_debugger.stepThread = L;
    return 0;
}

int DebuggerAddBreakpoint(lua_State* L)
{
    const char* file = "";
    int32_t line = 0;
    const int given = lua_gettop(L);
    if (given == 2 || given == 3) {
        if (const char* error = LuaArgs::Read<false, LuaArgs::Token::Str, LuaArgs::Token::Int>(L, file, line).error)
            return ReportArgError(L, error);
    }
    BreakpointsBySource& sources = g_debugger.breakpoints[line];
    sources.max_load_factor(kMaxLoadFactor);
    auto [entry, inserted] = sources.try_emplace(KSL::ToLower(file));
    // A breakpoint already on this line of this file keeps its own condition.
    if (!inserted || given != 3)
        return 0;
    // The first condition after a clear gets number 0, the next 1. Storing the function in the
    // registry table also keeps it from being collected.
    entry->second.condition = g_debugger.conditionCounter++;
    PushConditionTable(L);
    lua_pushvalue(L, 3);
    lua_rawseti(L, -2, entry->second.condition);
    lua_pop(L, 1);
    return 0;
}

// The table and the counter start afresh together, so numbers given out again cannot meet old
// functions. The context is dropped because its breakpoint has just been destroyed.
int DebuggerClearBreakpoints(lua_State* L)
{
    g_debugger.breakpoints.clear();
    g_debugger.conditionContext = nullptr;
    g_debugger.conditionCounter = 0;
    lua_createtable(L, 0, 32);
    lua_setfield(L, LUA_REGISTRYINDEX, kConditionTable);
    return 0;
}

int DebuggerBreakExecution(lua_State*)
{
    // Only sets the flag; the next line event on any hooked thread takes it and stops there.
    g_debugger.breakRequested = true;
    return 0;
}

// The __index of a condition's environment: the stopped function's locals and upvalues by name,
// else the globals. Seen from here the stopped function is two levels up (the condition between).
int DebuggerIndex(lua_State* L)
{
    const Breakpoint* context = g_debugger.conditionContext;
    if (context && lua_type(L, 2) == LUA_TSTRING) {
        auto name = context->names.find(lua_tostring(L, 2));
        lua_Debug ar{};
        if (name != context->names.end() && lua_getstack(L, 2, &ar)) {
            if (name->second > 0) {
                if (lua_getlocal(L, &ar, name->second))
                    return 1;
            } else {
                lua_getinfo(L, "f", &ar);
                if (lua_getupvalue(L, -1, -name->second))
                    return 1;
                lua_pop(L, 1);
            }
            // A name known to the function but not readable now gives nil, not a global that
            // happens to share the name.
            lua_pushnil(L);
            return 1;
        }
    }
    lua_pushvalue(L, 2);
    // A plain get rather than a raw one, so a metatable on the globals still applies.
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}

int DebuggerPreThreadResume(lua_State*)
{
    return 0;
}

int DebuggerPostThreadYield(lua_State* L)
{
    return LuaReturnInt(L, 0);
}

int DebuggerTracingEnabled(lua_State* L)
{
    return LuaReturnBool(L, false);
}

// No trace is ever recorded, so there is nothing to remove.
int DebuggerClearThreadHistory(lua_State*)
{
    return 0;
}

int DebuggerGetTrace(lua_State* L)
{
    return LuaReturnString(L, "");
}

const luaL_Reg kDebuggerFunctions[] = {
    {"DebuggerInit", DebuggerInit},
    {"DebuggerDone", DebuggerDone},
    {"DebuggerSetHook", DebuggerSetHook},
    {"DebuggerEnableHook", DebuggerEnableHook},
    {"DebuggerStep", DebuggerStep},
    {"DebuggerAddBreakpoint", DebuggerAddBreakpoint},
    {"DebuggerClearBreakpoints", DebuggerClearBreakpoints},
    {"DebuggerBreakExecution", DebuggerBreakExecution},
    {"DebuggerIndex", DebuggerIndex},
};

// These answer with fixed values, so the debugger script can call them around coroutines without a
// trace behind them.
const luaL_Reg kTraceFunctions[] = {
    {"DebuggerPreThreadResume", DebuggerPreThreadResume},
    {"DebuggerPostThreadYield", DebuggerPostThreadYield},
    {"DebuggerTracingEnabled", DebuggerTracingEnabled},
    {"DebuggerClearThreadHistory", DebuggerClearThreadHistory},
    {"DebuggerGetTrace", DebuggerGetTrace},
};

} // namespace

void LuaRegisterDebugger(lua_State* L)
{
    LuaRegisterGlobals(L, kDebuggerFunctions);
}

void LuaRegisterDebuggerTrace(lua_State* L)
{
    LuaRegisterGlobals(L, kTraceFunctions);
}

bool LuaStartDebugger(lua_State* L)
{
    lua_State* main = g_pLuaState ? g_pLuaState : L;
    if (L == main)
        return LuaCallFunction(main, nullptr, "startdebugger");
    const int top = lua_gettop(main);
    // The function goes onto the main stack before the thread, because a call expects its
    // arguments above it. Running on the main state leaves the failing coroutine's frames in place
    // for the debugger to look at.
    LuaPushFunction(main, nullptr, "startdebugger");
    lua_pushthread(L);
    lua_xmove(L, main, 1);
    const bool succeeded = LuaProtectedCall(main, 1, 1, "startdebugger") == 0;
    lua_settop(main, top);
    return succeeded;
}

// Also drops stepThread, a pointer into a script state. Condition numbers start at 0 again and
// overwrite what the registry table holds under them.
void LuaResetDebugger()
{
    g_debugger = DebuggerState{};
}

} // namespace KGE
