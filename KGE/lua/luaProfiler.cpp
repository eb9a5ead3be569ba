#include "KGE/lua/luaProfiler.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <pthread.h>
#include <sched.h>

#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/sys/sysClock.h"

namespace KGE {

namespace {

struct FunctionRecord {
    std::string sourceText;
    std::string functionName;
    int32_t lineDefined = 0;
    uint64_t totalTime = 0, localTime = 0, maxLocalTime = 0, maxTotalTime = 0;
    uint32_t calls = 0;
};

struct Frame {
    FunctionRecord* record;
    uint64_t frameLocal = 0;
    uint64_t frameTotal = 0;
};

// A profiled script thread. The registry reference keeps the thread alive while its record
// exists, so that stopping can always unhook it and no later thread can take its address.
struct ThreadRecord {
    int reference = LUA_NOREF;
    std::vector<Frame> stack;
    std::map<FunctionRecord*, int> recursion;
};

bool g_running = false;
uint64_t g_lastReading = 0;
// Keyed by source (plus the name for C functions and main chunks), then by the defining line; the
// map keeps each record's address for the frames that point to it.
std::map<std::string, std::map<int32_t, FunctionRecord>> g_functions;
std::map<lua_State*, ThreadRecord> g_threads;
cpu_set_t g_savedAffinity;
bool g_affinitySaved = false;

uint64_t ReadCounter()
{
    return plat::MonotonicNanoseconds();
}

void Hook(lua_State* L, lua_Debug* ar);

void InstallHook(lua_State* thread)
{
    lua_sethook(thread, Hook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, kLuaHookInstructions);
}

FunctionRecord& FindFunction(const lua_Debug& ar)
{
    std::string key = ar.source ? ar.source : "?";
    if (ar.linedefined < 1)
        key += ar.name ? ar.name : "?";
    FunctionRecord& record = g_functions[key][ar.linedefined];
    if (record.functionName.empty()) {
        record.sourceText = ar.source ? ar.source : "?";
        record.functionName = ar.name ? ar.name : "unknown name";
        record.lineDefined = ar.linedefined;
    }
    return record;
}

// On first sight a thread's record takes the functions already running on it, outermost first;
// they were entered before profiling, so no call is counted for them.
ThreadRecord& FindThread(lua_State* L, int fromLevel)
{
    auto found = g_threads.find(L);
    if (found != g_threads.end())
        return found->second;
    ThreadRecord& thread = g_threads[L];
    lua_pushthread(L);
    thread.reference = luaL_ref(L, LUA_REGISTRYINDEX);
    std::vector<FunctionRecord*> running;
    lua_Debug ar;
    for (int level = fromLevel; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "nS", &ar);
        running.push_back(&FindFunction(ar));
    }
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        thread.stack.push_back(Frame{*it});
        ++thread.recursion[*it];
    }
    return thread;
}

void CallStep(lua_State* L, const lua_Debug& ar)
{
    uint64_t now = ReadCounter();
    ThreadRecord& thread = FindThread(L, 1);
    FunctionRecord& record = FindFunction(ar);
    if (!thread.stack.empty()) {
        Frame& caller = thread.stack.back();
        caller.frameLocal += now - g_lastReading;
        caller.frameTotal += now - g_lastReading;
    }
    thread.stack.push_back(Frame{&record});
    ++thread.recursion[&record];
    ++record.calls;
    g_lastReading = ReadCounter();
}

void ReturnStep(ThreadRecord& thread)
{
    uint64_t d = ReadCounter() - g_lastReading;
    if (thread.stack.empty())
        return;
    Frame frame = thread.stack.back();
    frame.frameLocal += d;
    frame.frameTotal += d;
    FunctionRecord& record = *frame.record;
    record.maxLocalTime = std::max(record.maxLocalTime, frame.frameLocal);
    record.localTime += frame.frameLocal;
    int& depth = thread.recursion[&record];
    if (depth <= 1) {
        record.maxTotalTime = std::max(record.maxTotalTime, frame.frameTotal);
        record.totalTime += frame.frameTotal;
    }
    --depth;
    thread.stack.pop_back();
    if (!thread.stack.empty())
        thread.stack.back().frameTotal += frame.frameTotal;
    g_lastReading = ReadCounter();
}

void Hook(lua_State* L, lua_Debug* ar)
{
    if (!g_running) {
        LuaInstallWatchdog(L);
        return;
    }
    if (ar->event == LUA_HOOKCOUNT) {
        LuaWatchdogCount(L);
        return;
    }
    if (ar->event == LUA_HOOKCALL) {
        lua_getinfo(L, "nS", ar);
        CallStep(L, *ar);
    } else if (ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET) {
        ReturnStep(FindThread(L, 0));
    }
}

// The time since the last reading belongs to the function on top of the thread that ran it.
void ChargeTopFrame(lua_State* L)
{
    uint64_t d = ReadCounter() - g_lastReading;
    ThreadRecord& thread = FindThread(L, 0);
    if (!thread.stack.empty()) {
        thread.stack.back().frameLocal += d;
        thread.stack.back().frameTotal += d;
    }
}

// Readings are compared only when taken on one processor: the profiling thread keeps to the
// lowest one the process may use.
void PinToOneProcessor()
{
    cpu_set_t process;
    if (sched_getaffinity(0, sizeof process, &process) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &process)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            g_savedAffinity = process;
            g_affinitySaved = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
            return;
        }
    }
}

void RestoreAffinity()
{
    if (g_affinitySaved)
        pthread_setaffinity_np(pthread_self(), sizeof g_savedAffinity, &g_savedAffinity);
    g_affinitySaved = false;
}

int CoroutineCreate(lua_State* L)
{
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_State* thread = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, thread, 1);
    InstallHook(thread);
    return 1;
}

int CoroutineResume(lua_State* L)
{
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    InstallHook(co);
    int arguments = lua_gettop(L) - 1;
    // Two more than the arguments: a coroutine seen for the first time is referenced through its
    // own stack (the thread and the registry's free list).
    if (!lua_checkstack(co, arguments + 2))
        return luaL_error(L, "too many arguments to resume");
    if (co == L) {
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "cannot resume non-suspended coroutine");
        return 2;
    }
    if (lua_status(co) == 0 && lua_gettop(co) == 0) {
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "cannot resume dead coroutine");
        return 2;
    }
    lua_xmove(L, co, arguments);
    if (g_running) {
        ChargeTopFrame(L);
        FindThread(co, 0);
        g_lastReading = ReadCounter();
    }
    int status = lua_resume(co, arguments);
    if (status != 0 && status != LUA_YIELD) {
        lua_pushboolean(L, 0);
        lua_xmove(co, L, 1);
        return 2;
    }
    int results = lua_gettop(co);
    if (!lua_checkstack(L, results + 1))
        return luaL_error(L, "too many results to resume");
    lua_pushboolean(L, 1);
    lua_xmove(co, L, results);
    return results + 1;
}

int CoroutineYield(lua_State* L)
{
    if (g_running) {
        ChargeTopFrame(L);
        g_lastReading = ReadCounter();
    }
    return lua_yield(L, lua_gettop(L));
}

void InstallCoroutineWrappers(lua_State* L)
{
    lua_getglobal(L, "coroutine");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, CoroutineCreate);
    lua_setfield(L, -2, "create");
    lua_pushcfunction(L, CoroutineResume);
    lua_setfield(L, -2, "resume");
    lua_pushcfunction(L, CoroutineYield);
    lua_setfield(L, -2, "yield");
    lua_pop(L, 1);
}

int Start(lua_State* L)
{
    // A second start keeps the running profile: its records are on the thread stacks.
    if (g_running) {
        lua_pushboolean(L, 1);
        return 1;
    }
    PinToOneProcessor();
    g_running = true;
    InstallCoroutineWrappers(L);
    g_functions.clear();
    g_lastReading = ReadCounter();
    InstallHook(L);
    lua_Debug ar{};
    ar.source = "=[C]";
    ar.name = "start";
    ar.linedefined = -1;
    CallStep(L, ar);
    lua_pushboolean(L, 1);
    return 1;
}

std::vector<LuaProfileRow> BuildRows()
{
    std::vector<LuaProfileRow> rows;
    for (auto& [key, byLine] : g_functions) {
        for (auto& [line, record] : byLine) {
            LuaProfileRow row;
            char lineText[16];
            std::snprintf(lineText, sizeof lineText, "(%d)", line);
            row.displayName = record.functionName + " - " + record.sourceText + (line == -1 ? "" : lineText);
            row.maxLocalTime = record.maxLocalTime;
            row.maxTotalTime = record.maxTotalTime;
            row.localTime = record.localTime;
            row.totalTime = record.totalTime;
            row.calls = record.calls;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Report file errors are silent: the report is a developer's aid and the profile is over anyway.
void WriteReport(const std::string& html)
{
    KSL::ReplaceFile(kLuaProfileReportPath, html);
}

int Stop(lua_State* L)
{
    if (!g_running) {
        lua_pushnil(L);
        lua_pushliteral(L, "the profiler is stopped already");
        return 2;
    }
    g_running = false;
    for (auto& [thread, record] : g_threads) {
        while (!record.stack.empty())
            ReturnStep(record);
        LuaInstallWatchdog(thread);
        luaL_unref(L, LUA_REGISTRYINDEX, record.reference);
    }
    g_threads.clear();
    RestoreAffinity();
    WriteReport(LuaProfileReportHtml(BuildRows()));
    g_functions.clear();
    return 0;
}

const luaL_Reg kProfilerFunctions[] = {
    {"start", Start},
    {"stop", Stop},
    {nullptr, nullptr},
};

} // namespace

int LuaOpenProfiler(lua_State* L)
{
    // A new script state starts unprofiled: whatever a closed state left running died with it.
    g_running = false;
    g_threads.clear();
    g_functions.clear();
    RestoreAffinity();
    luaL_register(L, "profiler", kProfilerFunctions);
    lua_pushliteral(L, "2.0");
    lua_setfield(L, -2, "_VERSION");
    lua_pushliteral(L, "profiler");
    lua_setfield(L, -2, "_NAME");
    lua_pushliteral(L, "Measures the time of script and C function calls and writes it as an HTML report");
    lua_setfield(L, -2, "_DESCRIPTION");
    lua_pushliteral(L, "Copyright the engine's authors");
    lua_setfield(L, -2, "_COPYRIGHT");
    return 1;
}

} // namespace KGE
