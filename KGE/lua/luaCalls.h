#pragma once
#include <cstdint>
#include <string>

struct lua_State;

namespace KGE {

// Pushes the message handler and the function `functionName` of the global table `tableName` (a
// global function when the table name is null), which LuaProtectedCall finds inside the protected
// call: a table that is not there or whose metamethods raise fails that call. The names must
// outlive the call; `found` is as for LuaPushNamedFunction.
void LuaPushFunction(lua_State* L, const char* tableName, const char* functionName, bool* found = nullptr);
// Pushes only the function of LuaPushFunction, for callers that report errors their own way.
// With `found`, a function the scripts may leave out: when the name holds no function the call
// returns nothing and succeeds, and *found (written during the call) says whether it was there.
void LuaPushNamedFunction(lua_State* L, const char* tableName, const char* functionName, bool* found = nullptr);
// Calls what LuaPushFunction pushed, with `argCount` arguments pushed after it, as a call the
// watchdog times (luaWatchdog.h). A failure has been reported by the handler and is logged as
// "<name> error: <text>"; the error value stays on the stack.
int LuaProtectedCall(lua_State* L, int argCount, int resultCount, const char* name);
// Calls a function by name without arguments; the stack is as before afterwards.
bool LuaCallFunction(lua_State* L, const char* tableName, const char* functionName);
// Calls the global function `functionName`, when the scripts define it, without arguments and
// reads its number result into `value` (left alone otherwise). False when there is no such
// function, its call fails (reported as LuaProtectedCall reports) or it returns no number.
bool LuaCallNumberFunction(lua_State* L, const char* functionName, int32_t& value);
// Runs script text as a call the watchdog times; its errors are logged as one error line.
bool LuaDoString(lua_State* L, const char* text);
// Runs a script file of the root file system in g_pLuaState, leaving its results on the stack.
// A file that does not open or read gives false without a log line; a load or run error is logged.
// Without `popError` the reason (the file's or the script's) is left on the stack.
bool LuaDoFile(const char* path, bool popError);
// Runs a chunk of script text built like printf, in g_pLuaState under the game lock, and returns
// its first result, or the default. The format and its arguments are the engine's own: text from
// outside (players, files, scripts) is passed with LuaEvalCallString instead.
std::string LuaEvalString(const char* defaultText, const char* format, ...) __attribute__((format(printf, 2, 3)));
float LuaEvalFloat(float defaultValue, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t LuaEvalInt(int32_t defaultValue, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Calls the global function `functionName` with one text argument, in g_pLuaState under the game
// lock, and returns its string result, or the default. Failures reach only the "Debug" log.
std::string LuaEvalCallString(const char* defaultText, const char* functionName, const std::string& argument);
// const[name] = value; the table "const" is created when missing.
void LuaSetConst(lua_State* L, const char* name, int32_t value);
// Asks the script function getline for the text of a source line. The text belongs to the state.
bool LuaCallGetline(lua_State* L, const char* source, int line, const char*& text);

} // namespace KGE
