#pragma once

struct lua_Debug;
struct lua_State;

namespace KGE {

// A ring of the last script lines executed by the hooked script threads, turned into readable text
// (source position and the line itself) for developers and crash reports.
constexpr int kLuaBacktraceSize = 1000;

// Registers SetBacktraceHook, LuaBacktrace and LuaBacktraceDump in g_pLuaState and installs the
// script section of crash reports.
void LuaRegisterBacktrace();

void LuaBacktraceHook(lua_State* L, lua_Debug* ar);
void LuaBacktraceAdd(const char* source, int line);

// Passes the text of the last n entries (clamped to 1..count) to `output`, oldest first. Reading
// resolves file lines through the root file system; without `resolveFiles` (crash reports, which
// may neither wait nor allocate) an entry not resolved before shows its source and line only.
using LuaBacktraceOutput = void (*)(const char* text);
void LuaBacktraceRead(int n, LuaBacktraceOutput output, bool resolveFiles = true);

// Sections of crash and hang reports.
void LuaCrashReportBacktrace(int n);  // to the debugger output
const char* LuaCrashReportLastLine(); // "" when nothing was recorded
void LuaCrashReportRealm();           // realm folder and every recorded line, to the report log
void LuaCrashReportStack(lua_State* L);
void LuaDumpStackValue(lua_State* L, int index, int depth, int number);

// The game session's current realm folder for crash reports; null when no session exists. The
// session installs it; the function must neither wait nor allocate.
using LuaRealmNameSource = const char* (*)();
void LuaSetRealmNameSource(LuaRealmNameSource source);

} // namespace KGE
