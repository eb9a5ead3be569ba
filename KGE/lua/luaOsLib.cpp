/*
 * Provides the script's "os" table: time and date, starting programs, sleeping, environment,
 * locale, and removing or renaming files. Bad arguments raise a script error, while failed file
 * operations come back as nil and a text. File paths pass the script write check before the
 * engine's file system sees them, and both ways of starting a program split the command into
 * arguments and hand it to LuaRunProcess. The functions share no state of their own, but setlocale
 * and exit act on the whole process.
 */
#include "KGE/lua/luaOsLib.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <thread>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaProcess.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KGE/lua/luaWatchdogThread.h"
#include "KSL/fs/fsGlobal.h"

namespace KGE {

namespace {

constexpr char kDeveloperOnly[] = "running programs is available in developer mode only";

int PushResult(lua_State* L, const char* error)
{
    if (!error) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

// Processor time in milliseconds, cut to whole seconds by the integer division: 2750 ms gives 2750
// / 1000 * 1000 = 2000.
int OsClock(lua_State* L)
{
    long long milliseconds = static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC;
    lua_pushinteger(L, static_cast<lua_Integer>(milliseconds / 1000 * 1000));
    return 1;
}

void SetField(lua_State* L, const char* key, int value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

int OsDate(lua_State* L)
{
    const char* format = luaL_optstring(L, 1, "%c");
    // The default -1 stands for the present time, so a script that passes -1 gets the present time
    // as well.
    std::time_t t = static_cast<std::time_t>(luaL_optinteger(L, 2, -1));
    if (t == -1)
        t = std::time(nullptr);
    std::tm parts{};
    bool utc = *format == '!';
    if (utc)
        ++format;
    // The conversion gives null when the year does not fit the tm structure; the script then gets
    // nil.
    if (!(utc ? gmtime_r(&t, &parts) : localtime_r(&t, &parts))) {
        lua_pushnil(L);
        return 1;
    }
    if (std::strcmp(format, "*t") == 0) {
        lua_createtable(L, 0, 9);
        SetField(L, "sec", parts.tm_sec);
        SetField(L, "min", parts.tm_min);
        SetField(L, "hour", parts.tm_hour);
        SetField(L, "day", parts.tm_mday);
        // The C structure counts months and weekdays from 0 and years from 1900, Lua from 1 and
        // from year 0; OsTime reverses the month and year shifts.
        SetField(L, "month", parts.tm_mon + 1);
        SetField(L, "year", parts.tm_year + 1900);
        SetField(L, "wday", parts.tm_wday + 1);
        SetField(L, "yday", parts.tm_yday + 1);
        lua_pushboolean(L, parts.tm_isdst > 0);
        lua_setfield(L, -2, "isdst");
        return 1;
    }
    char buffer[256];
    // strftime returns 0 when the buffer is too small, so an empty format, whose proper result is
    // also 0 characters, is kept away from it.
    size_t length = *format ? std::strftime(buffer, sizeof buffer, format, &parts) : 0;
    if (length == 0 && *format)
        return luaL_error(L, "`date' format too long");
    lua_pushlstring(L, buffer, length);
    return 1;
}

// Reads a field of the table on top of the stack. A negative fallback marks the field as required:
// a missing hour gives 12, a missing day raises an error. A negative value that is present is
// returned as it stands.
int GetDateField(lua_State* L, const char* key, int fallback)
{
    lua_getfield(L, -1, key);
    bool present = lua_isnumber(L, -1);
    int value = present ? static_cast<int>(lua_tointeger(L, -1)) : fallback;
    lua_pop(L, 1);
    if (!present && fallback < 0)
        return luaL_error(L, "field `%s' missing in date table", key);
    return value;
}

int OsTime(lua_State* L)
{
    std::time_t t;
    if (lua_isnoneornil(L, 1)) {
        t = std::time(nullptr);
    } else {
        luaL_checktype(L, 1, LUA_TTABLE);
        // GetDateField looks for the table at the top, so further arguments are dropped first.
        lua_settop(L, 1);
        std::tm parts{};
        parts.tm_sec = GetDateField(L, "sec", 0);
        parts.tm_min = GetDateField(L, "min", 0);
        parts.tm_hour = GetDateField(L, "hour", 12);
        parts.tm_mday = GetDateField(L, "day", -1);
        parts.tm_mon = GetDateField(L, "month", -1) - 1;
        parts.tm_year = GetDateField(L, "year", -1) - 1900;
        lua_getfield(L, -1, "isdst");
        // -1 leaves it to mktime to find out whether daylight saving time applies.
        parts.tm_isdst = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
        lua_pop(L, 1);
        // mktime carries fields that are out of range: year 2024, month 14, day 1 arrives as
        // tm_year 124, tm_mon 13 and becomes 1 February 2025.
        t = std::mktime(&parts);
    }
    // Results are held to signed 32 bits: 2147483647, in January 2038, is the last second
    // returned, and later ones give nil, as does a failed mktime.
    if (t == static_cast<std::time_t>(-1) || t < std::numeric_limits<int32_t>::min() ||
        t > std::numeric_limits<int32_t>::max())
        lua_pushnil(L);
    else
        lua_pushinteger(L, static_cast<lua_Integer>(t));
    return 1;
}

int OsDiffTime(lua_State* L)
{
    double seconds = std::difftime(static_cast<std::time_t>(luaL_checkinteger(L, 1)),
                                   static_cast<std::time_t>(luaL_optinteger(L, 2, 0)));
    lua_pushinteger(L, static_cast<lua_Integer>(seconds));
    return 1;
}

// os.execute keeps its one-text form, but the text is split into arguments and started without a
// shell; the result is the program's exit status, -1 when it could not run.
int OsExecute(lua_State* L)
{
    const char* command = luaL_checkstring(L, 1);
    if (!g_bDeveloper)
        return luaL_error(L, kDeveloperOnly);
    LuaProcessRequest request;
    request.argv = LuaSplitCommandLine(command);
    request.wait = true;
    LuaProcessResult result;
    std::string message;
    // A null return means the program ran to its end. One that was ended for running past the
    // call's time limit returns a message, so it gives -1 too.
    lua_pushinteger(L, LuaRunProcess(request, result, message) ? -1 : result.exitCode);
    return 1;
}

// Every option is checked before the request is built, so a bad one stops the call before anything
// is started.
void CheckOption(lua_State* L, const char* key, int type, const char* error)
{
    lua_getfield(L, 1, key);
    // A missing option passes. luaL_error does not return, so the pop below is reached with an
    // accepted value.
    if (!lua_isnil(L, -1) && lua_type(L, -1) != type)
        luaL_error(L, error);
    lua_pop(L, 1);
}

// Returns exit code, output, errors and process id, or 1, an empty text and the message when the
// start fails. Outside developer mode the refusal comes back this way, where os.execute raises it.
int OsExec(lua_State* L)
{
    if (lua_isnoneornil(L, 1))
        return luaL_error(L, "no command to execute.");
    const bool table = lua_istable(L, 1);
    if (!table && lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER)
        return luaL_error(L, "table or string expected.");
    if (table) {
        lua_getfield(L, 1, "command");
        if (lua_type(L, -1) != LUA_TSTRING)
            return luaL_error(L, "'command' string expected");
        lua_pop(L, 1);
        CheckOption(L, "stdin", LUA_TSTRING, "'stdin' should be a string");
        // Programs get no console window here, so the title and window state have nothing to act on.
        CheckOption(L, "title", LUA_TSTRING, "'title' should be a string");
        CheckOption(L, "wait", LUA_TBOOLEAN, "'wait' should be a boolean");
        CheckOption(L, "hidden", LUA_TBOOLEAN, "'hidden' should be a boolean");
        CheckOption(L, "minimized", LUA_TBOOLEAN, "'minimized' should be a boolean");
    }

    LuaProcessRequest request;
    if (!table) {
        // The plain text form leaves wait false: the call returns at once with exit code 0, two
        // empty texts and the process id.
        request.argv = LuaSplitCommandLine(lua_tostring(L, 1));
    } else {
        lua_getfield(L, 1, "command");
        request.argv = LuaSplitCommandLine(lua_tostring(L, -1));
        lua_getfield(L, 1, "stdin");
        // An empty stdin text still counts as input, so the program reads the end at once; without
        // the option it inherits the engine's standard input. The explicit length keeps zero bytes
        // in the text.
        if ((request.feedInput = !lua_isnil(L, -1)))
            request.input.assign(lua_tostring(L, -1), lua_objlen(L, -1));
        lua_getfield(L, 1, "wait");
        // A missing wait is nil and so reads as false.
        request.wait = lua_toboolean(L, -1) != 0;
        lua_pop(L, 3);
    }
    LuaProcessResult result;
    std::string message;
    const char* error = g_bDeveloper ? LuaRunProcess(request, result, message) : kDeveloperOnly;
    if (error) {
        lua_pushinteger(L, 1);
        lua_pushliteral(L, "");
        lua_pushstring(L, error);
        return 3;
    }
    lua_pushinteger(L, result.exitCode);
    lua_pushlstring(L, result.output.data(), result.output.size());
    lua_pushlstring(L, result.errors.data(), result.errors.size());
    lua_pushinteger(L, result.processId);
    return 4;
}

int OsSleep(lua_State* L)
{
    const lua_Integer milliseconds = luaL_checkinteger(L, 1);
    // A sleep is the call's time as work is: it lasts no longer than what is left of the call's
    // limit, and a loop of short ones is stopped when the limit is reached.
    LuaWatchdogWait wait;
    const std::chrono::nanoseconds wanted = std::chrono::milliseconds(std::max<lua_Integer>(milliseconds, 0));
    // With no time limit LeftNanoseconds is INT64_MAX and the wanted time wins; 5000 ms with 2 s
    // left sleeps 2 s.
    std::this_thread::sleep_for(std::min(wanted, std::chrono::nanoseconds(wait.LeftNanoseconds())));
    return 0;
}

int OsExit(lua_State* L)
{
    // std::exit runs static destructors but does not unwind the stack, so local objects of the
    // calling C++ frames are not destroyed.
    std::exit(static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS)));
}

int OsGetEnv(lua_State* L)
{
    // getenv gives null for an unset variable, which lua_pushstring turns into nil.
    lua_pushstring(L, std::getenv(luaL_checkstring(L, 1)));
    return 1;
}

int OsRemove(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    std::string path;
    const char* error = LuaCheckScriptWritePath(text, path);
    return PushResult(L, error ? error : KSL::FS::Delete(path.c_str()));
}

int OsRename(lua_State* L)
{
    const char* fromText = luaL_checkstring(L, 1);
    const char* toText = luaL_checkstring(L, 2);
    std::string from, to;
    const char* error = LuaCheckScriptWritePath(fromText, from);
    // Both paths are checked before the rename, so a refused target leaves the source untouched.
    if (!error)
        error = LuaCheckScriptWritePath(toText, to);
    return PushResult(L, error ? error : KSL::FS::Rename(from.c_str(), to.c_str()));
}

int OsSetLocale(lua_State* L)
{
    // The option index from names picks the category, so both arrays must keep the same order.
    static const int categories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char* const names[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
    const char* locale = luaL_optstring(L, 1, nullptr);
    int option = luaL_checkoption(L, 2, "all", names);
    // A null locale asks for the current setting without changing it; a locale the system does not
    // know gives nil.
    lua_pushstring(L, std::setlocale(categories[option], locale));
    return 1;
}

int OsTmpName(lua_State* L)
{
    return luaL_error(L, "`tmpname' not supported");
}

const luaL_Reg kOsFunctions[] = {
    {"clock", OsClock},     {"date", OsDate},     {"difftime", OsDiffTime}, {"time", OsTime},
    {"execute", OsExecute}, {"exec", OsExec},     {"sleep", OsSleep},       {"exit", OsExit},
    {"getenv", OsGetEnv},   {"remove", OsRemove}, {"rename", OsRename},     {"setlocale", OsSetLocale},
    {"tmpname", OsTmpName}, {nullptr, nullptr},
};

} // namespace

int LuaOpenOsLibrary(lua_State* L)
{
    luaL_register(L, "os", kOsFunctions);
    return 1;
}

} // namespace KGE
