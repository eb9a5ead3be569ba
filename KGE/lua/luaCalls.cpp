/*
 * Calls script functions and script text for the engine and turns failures into a log line plus a
 * false or default answer. Named calls push an error handler and a small C closure, then the
 * arguments, and run through LuaProtectedCall; the evaluators format a chunk and pass its result
 * to a lambda that converts it. The evaluators and LuaEvalCallString take the game lock and use
 * g_pLuaState, while functions that are given a state take no lock themselves.
 */
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"

namespace KGE {

namespace {

// Counts the terminating zero, so the longest chunk that runs has 1023 characters.
constexpr size_t kEvalTextSize = 1024;

// Formats the chunk, runs it under the game lock with the stack top restored afterwards, and hands
// its one result to `read` on success. A text that does not fit is not run at all: a cut chunk could
// still be valid script with another meaning.
template <class Read>
void Evaluate(const char* format, va_list args, Read read)
{
    char chunk[kEvalTextSize];
    const int length = std::vsnprintf(chunk, sizeof chunk, format, args);
    if (length < 0 || static_cast<size_t>(length) >= sizeof chunk) {
        KSL_PRINTF(KSL::g_catDebug, "LuaEval %s", "chunk text too long; not evaluated");
        return;
    }
    KSL::ScopedLock lock(g_GameLock);
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    // The engine reads its settings in the midst of its work (a sound, a path search, a brush), and
    // a read may reach a script's metamethod.
    ScriptCallbackScope scope("a script setting the engine reads");
    int top = lua_gettop(L);
    int status = luaL_loadbuffer(L, chunk, std::strlen(chunk), chunk);
    if (status == 0)
        status = LuaWatchedPcall(L, 0, 1, 0);
    if (status != 0)
        KSL_PRINTF(KSL::g_catDebug, "LuaEval %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
        read(L);
    // Drops the result or the error value alike; `read` must have copied what it wants, since a
    // string off the stack may be collected.
    lua_settop(L, top);
}

void LogErrorValue(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    ConsoleError(text ? text : "(error value without text)");
}

// The named function is found inside the protected call: the global table and the named table
// are the scripts' own, and their metamethods may raise. Only tables and userdata can be indexed;
// anything else fails as a call of nil would, unless the caller lets the function be left out.
int CallNamedFunction(lua_State* L)
{
    const int argCount = lua_gettop(L);
    const char* tableName = static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* functionName = static_cast<const char*>(lua_touserdata(L, lua_upvalueindex(2)));
    bool* found = static_cast<bool*>(lua_touserdata(L, lua_upvalueindex(3)));
    if (tableName) {
        lua_getglobal(L, tableName);
        if (lua_istable(L, -1) || lua_isuserdata(L, -1))
            lua_getfield(L, -1, functionName);
        else
            lua_pushnil(L);
        lua_remove(L, -2);
    } else {
        lua_getglobal(L, functionName);
    }
    if (found) {
        *found = lua_isfunction(L, -1);
        // Returning no results lets the protected call succeed; Lua fills the results the caller
        // asked for with nil.
        if (!*found)
            return 0;
    }
    // Moves the function below its arguments, as lua_call expects: a, b, f becomes f, a, b. The
    // call consumes all three, so the stack size afterwards is the number of results.
    lua_insert(L, 1);
    lua_call(L, argCount, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

void LuaPushFunction(lua_State* L, const char* tableName, const char* functionName, bool* found)
{
    lua_pushcfunction(L, LuaErrorHandler);
    LuaPushNamedFunction(L, tableName, functionName, found);
}

void LuaPushNamedFunction(lua_State* L, const char* tableName, const char* functionName, bool* found)
{
    // Cleared up front, since a call that fails before the lookup is done does not write it.
    if (found)
        *found = false;
    // The closure carries bare pointers, not copies. A null `tableName` or `found` comes back as
    // null from lua_touserdata, which is how CallNamedFunction recognises a global function and
    // one that must exist.
    lua_pushlightuserdata(L, const_cast<char*>(tableName));
    lua_pushlightuserdata(L, const_cast<char*>(functionName));
    lua_pushlightuserdata(L, found);
    lua_pushcclosure(L, CallNamedFunction, 3);
}

int LuaProtectedCall(lua_State* L, int argCount, int resultCount, const char* name)
{
    // Counts from the top past the arguments and the function to the handler: with two arguments
    // these sit at -2 and -1, the function at -3 and the handler at -4. The handler stays below
    // the results, so callers must remove it as well.
    const int status = LuaWatchedPcall(L, argCount, resultCount, -(argCount + 2), name);
    if (status != 0) {
        const char* text = lua_tostring(L, -1);
        char line[1024];
        std::snprintf(line, sizeof line, "%s error: %s", name ? name : "?", text ? text : "unknown");
        ConsoleError(line);
    }
    return status;
}

bool LuaCallFunction(lua_State* L, const char* tableName, const char* functionName)
{
    int top = lua_gettop(L);
    LuaPushFunction(L, tableName, functionName);
    int status = LuaProtectedCall(L, 0, 1, functionName);
    lua_settop(L, top);
    return status == 0;
}

bool LuaCallNumberFunction(lua_State* L, const char* functionName, int32_t& value)
{
    const int top = lua_gettop(L);
    bool found = false;
    LuaPushFunction(L, nullptr, functionName, &found);
    ScriptCallbackScope scope(functionName);
    // The call has to come first, as it writes `found` and puts the result on top. A text such as
    // "12" passes lua_isnumber too and is converted.
    const bool answered = LuaProtectedCall(L, 0, 1, functionName) == 0 && found && lua_isnumber(L, -1);
    if (answered)
        value = static_cast<int32_t>(lua_tointeger(L, -1));
    lua_settop(L, top);
    return answered;
}

// Asks for no results, so success leaves the stack as it was; a failure leaves one error value,
// popped here after it is logged.
bool LuaDoString(lua_State* L, const char* text)
{
    int status = luaL_loadbuffer(L, text, std::strlen(text), text);
    if (status == 0)
        status = LuaWatchedPcall(L, 0, 0, 0);
    if (status != 0) {
        LogErrorValue(L);
        lua_pop(L, 1);
        return false;
    }
    return true;
}

std::string LuaEvalString(const char* defaultText, const char* format, ...)
{
    std::string result = defaultText ? defaultText : "";
    va_list args;
    va_start(args, format);
    // A number is not turned into text: a chunk that returns 5 gives the default. The length comes
    // from the state, so zero bytes inside the string are kept.
    Evaluate(format, args, [&](lua_State* L) {
        if (lua_type(L, -1) == LUA_TSTRING)
            result.assign(lua_tostring(L, -1), lua_objlen(L, -1));
    });
    va_end(args);
    return result;
}

float LuaEvalFloat(float defaultValue, const char* format, ...)
{
    float result = defaultValue;
    va_list args;
    va_start(args, format);
    Evaluate(format, args, [&](lua_State* L) {
        if (lua_type(L, -1) == LUA_TNUMBER)
            result = static_cast<float>(lua_tointeger(L, -1));
        else if (lua_type(L, -1) == LUA_TSTRING)
            std::sscanf(lua_tostring(L, -1), "%f", &result);
    });
    va_end(args);
    return result;
}

int32_t LuaEvalInt(int32_t defaultValue, const char* format, ...)
{
    int32_t result = defaultValue;
    va_list args;
    va_start(args, format);
    Evaluate(format, args, [&](lua_State* L) {
        switch (lua_type(L, -1)) {
        case LUA_TNUMBER: result = lua_tointeger(L, -1); break;
        case LUA_TBOOLEAN: result = lua_toboolean(L, -1) ? 1 : 0; break;
        case LUA_TSTRING: {
            const char* text = lua_tostring(L, -1);
            // The prefix picks the base: "0x1F" is read as hexadecimal and gives 31, "25" as
            // decimal. The second character is looked at only after a '0', so an empty string is
            // not read past its end. Text without a leading number matches nothing and keeps the
            // default.
            bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
            std::sscanf(text, hex ? "%x" : "%d", &result);
            break;
        }
        default: break;
        }
    });
    va_end(args);
    return result;
}

std::string LuaEvalCallString(const char* defaultText, const char* functionName, const std::string& argument)
{
    std::string result = defaultText ? defaultText : "";
    KSL::ScopedLock lock(g_GameLock);
    lua_State* L = g_pLuaState;
    if (!L)
        return result;
    // Everything that touches the state runs protected: this is how messages are translated, also
    // the message of a failure that left the state without memory.
    struct Call {
        const char* functionName;
        const std::string* argument;
        std::string* result;
    } call{functionName, &argument, &result};
    int top = lua_gettop(L);
    ScriptCallbackScope scope(functionName);
    LuaWatchedCall watch(functionName);
    // lua_cpcall also creates the closure for the lambda under protection, so running out of
    // memory there comes back as a status. The argument is pushed as data, so quotes or line
    // breaks in it have no meaning as script.
    const int status = lua_cpcall(
        L,
        [](lua_State* S) {
            const Call& call = *static_cast<const Call*>(lua_touserdata(S, 1));
            lua_getglobal(S, call.functionName);
            lua_pushlstring(S, call.argument->data(), call.argument->size());
            lua_call(S, 1, 1);
            if (lua_type(S, -1) == LUA_TSTRING)
                call.result->assign(lua_tostring(S, -1), lua_objlen(S, -1));
            return 0;
        },
        &call);
    if (status != 0)
        KSL_PRINTF(KSL::g_catDebug, "LuaEval %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_settop(L, top);
    return result;
}

void LuaSetConst(lua_State* L, const char* name, int32_t value)
{
    lua_pushstring(L, "const");
    lua_rawget(L, LUA_GLOBALSINDEX);
    // A global "const" that holds something other than a table is replaced. Access is raw
    // throughout, so metamethods on the globals or on the table do not run.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, "const");
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_pushstring(L, name);
    lua_pushinteger(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// The return value says whether the call worked, not whether there is a line: a getline that
// answers with no string gives true and a null `text`.
bool LuaCallGetline(lua_State* L, const char* source, int line, const char*& text)
{
    text = nullptr;
    int top = lua_gettop(L);
    LuaPushFunction(L, nullptr, "getline");
    lua_pushstring(L, source);
    lua_pushinteger(L, line);
    ScriptCallbackScope scope("getline");
    if (LuaProtectedCall(L, 2, 1, "getline") != 0) {
        lua_settop(L, top);
        return false;
    }
    if (lua_type(L, -1) == LUA_TSTRING)
        text = lua_tostring(L, -1);
    lua_settop(L, top);
    return true;
}

} // namespace KGE
