/*
 * Gives Lua scripts developer globals that print call stacks, run a function under a watched
 * protected call, crash the process and measure tables. LuaRegisterDebugFunctions hands the name
 * table to LuaRegisterGlobals; each entry then takes its arguments from the Lua stack and returns
 * the number of results it pushed. The stack functions share one argument reader. Object
 * statistics and the memory report go through two function pointers that the setters install
 * before or after registration, as they are read only when a script calls.
 */
#include "KGE/lua/debug/luaDebugExports.h"

#include <csignal>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaClassRecords.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaLoadFile.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"

extern "C" {
#include "lobject.h"
}

namespace KGE {

namespace {

// Null until the setter installs a function, and null again if the setter is given null; both
// users test the pointer before calling it.
LuaObjectStatsSource g_objectStatsSource = nullptr;
LuaObjectMemoryReport g_objectMemoryReport = nullptr;

// The thread and start level of "[thread,] level": a first argument that is no thread means the
// calling thread; a level that is no number, or a negative one, counts as 0.
struct StackRequest {
    lua_State* thread;
    int level;
};

StackRequest ReadStackRequest(lua_State* L)
{
    StackRequest request{L, 0};
    int levelIndex = 1;
    // A thread in front moves the level to argument 2: (co, 2) means thread co at level 2, (2)
    // means the calling thread at level 2, and (-3) gives level 0.
    if (lua_type(L, 1) == LUA_TTHREAD) {
        request.thread = lua_tothread(L, 1);
        levelIndex = 2;
    }
    if (lua_type(L, levelIndex) == LUA_TNUMBER)
        request.level = std::max(0, static_cast<int>(lua_tointeger(L, levelIndex)));
    return request;
}

int Crash(lua_State*)
{
    std::raise(SIGSEGV);
    return 0;
}

int DumpStack(lua_State* L)
{
    const StackRequest request = ReadStackRequest(L);
    const std::string text = LuaCallStackText(request.thread, request.level);
    // Each line goes out on its own, without its newline. For "a", newline, "b", newline the
    // passes start at offsets 0 and 2, and start = 4 equals the size and ends the loop.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        ConsoleOutput(line.c_str());
        KSL_PRINTF(KSL::g_catDebug, "%s", line.c_str());
    }
    return 0;
}

int DumpStackForErrMsg(lua_State* L)
{
    const StackRequest request = ReadStackRequest(L);
    LuaDumpCallStack(request.thread, request.level);
    return 0;
}

int GetStack(lua_State* L)
{
    const StackRequest request = ReadStackRequest(L);
    return LuaReturnString(L, LuaCallStackText(request.thread, request.level));
}

// On success the script gets true and all results of the function, on failure false and the error
// value. A call without arguments raises a Lua error before the protected part begins.
int ProtectedCall(lua_State* L)
{
    luaL_checkany(L, 1);
    const int argumentCount = lua_gettop(L) - 1;
    // The handler must lie below the function, at index 1, which is the index passed to the call.
    // For procall(f, 1, 2) the count is 2 and the stack becomes handler, f, 1, 2.
    lua_pushcfunction(L, LuaErrorHandler);
    lua_insert(L, 1);
    if (LuaWatchedPcall(L, argumentCount, LUA_MULTRET, 1) != 0) {
        lua_pushboolean(L, false);
        // The error value is on top, so false is moved below it; the handler stays underneath and
        // is not among the 2 returned values.
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, true);
    // Overwriting the handler's slot puts true in front of the results without shifting them, so
    // the whole stack is the answer.
    lua_replace(L, 1);
    return lua_gettop(L);
}

// The foundation keeps neither allocation statistics nor a native profile in this build, so the
// resets and reports that act on them find nothing to do beyond checking their arguments.
int ResetMemStats(lua_State*)
{
    return 0;
}

int ResetProfile(lua_State* L)
{
    const char* file = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, file).error)
        return LuaReportAndReturn(L, error);
    return 0;
}

int DebugPrint(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, text).error)
        return LuaReportAndReturn(L, error);
    // The script's text is an argument and not the format, so a percent sign in it prints as it
    // is.
    KSL_PRINTF(KSL::g_catDebug, "%s", text);
    return 0;
}

int IsErrorRaised(lua_State* L)
{
    return LuaReturnBool(L, KSL::Debug::IsErrorRaised());
}

int IsDebuggerPresent(lua_State* L)
{
    return LuaReturnBool(L, KSL::IsDebuggerPresent());
}

// Slot memory of a table: array slots of 8 bytes and hash nodes of 20, as scripts budget them.
int GetTableSizes(lua_State* L)
{
    const int index = lua_gettop(L);
    if (index == 0 || !lua_istable(L, index))
        return LuaReportAndReturn(L, LuaArgs::TypeError(L, index == 0 ? 1 : index, "table"));
    const Table* table = static_cast<const Table*>(lua_topointer(L, index));
    const int32_t arraySize = table->sizearray;
    const int32_t hashSize = sizenode(table);
    // A table with 4 array slots and 2 hash nodes gives 4 * 8 + 2 * 20 = 72, then 4 and 2. Slots
    // count whether or not they are filled.
    lua_pushinteger(L, arraySize * 8 + hashSize * 20);
    lua_pushinteger(L, arraySize);
    lua_pushinteger(L, hashSize);
    return 3;
}

int DoNothing(lua_State*)
{
    return 0;
}

int GameObjectStats(lua_State* L)
{
    return LuaReturnString(L, g_objectStatsSource ? g_objectStatsSource() : std::string());
}

int ReportObjectMemory(lua_State*)
{
    if (g_objectMemoryReport)
        g_objectMemoryReport();
    return 0;
}

int ReloadClasses(lua_State*)
{
    ReloadStaticClasses();
    return 0;
}

// The array has no closing null row, so it is handed over as an array and not walked to a
// sentinel.
const luaL_Reg kDebugFunctions[] = {
    {"Crash", Crash},
    {"DumpStack", DumpStack},
    {"DumpStackForErrMsg", DumpStackForErrMsg},
    {"GetStack", GetStack},
    {"procall", ProtectedCall},
    {"ResetMemStats", ResetMemStats},
    {"ResetProfile", ResetProfile},
    {"DebugPrint", DebugPrint},
    {"IsErrorRaised", IsErrorRaised},
    {"IsDebuggerPresent", IsDebuggerPresent},
    {"gettablesizes", GetTableSizes},
    {"MemCheckpoint", DoNothing},
    {"dbgMemoryAllocationTest", DoNothing},
    {"DumpMemStats", DoNothing},
    {"AllocALot", DoNothing},
    {"GameObjectStats", GameObjectStats},
    {"dbgReportObjectMemory", ReportObjectMemory},
    {"ReloadStaticClasses", ReloadClasses},
};

} // namespace

void LuaRegisterDebugFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kDebugFunctions);
}

void LuaSetObjectStatsSource(LuaObjectStatsSource source)
{
    g_objectStatsSource = source;
}

void LuaSetObjectMemoryReport(LuaObjectMemoryReport report)
{
    g_objectMemoryReport = report;
}

} // namespace KGE
