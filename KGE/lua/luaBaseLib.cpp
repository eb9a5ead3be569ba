/*
 * Gives scripts an assert and a printerror of the engine's own, a utf8 table and a foreachv in the
 * table library. A failed assert and a printerror call do not raise: they write the message and
 * call stack to the console and the script runs on. In developer mode both may open a dialog, and
 * they share g_bInLuaErrorDialog so that one does not open over another. The utf8 functions find
 * characters by skipping continuation bytes; on bad arguments they report and return the number 0.
 * Two registration functions install everything in a state.
 */
#include "KGE/lua/luaBaseLib.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaLoadFile.h"
#include "KSL/core/crDebug.h"
#include "KSL/term/crDisplayPath.h"
#include "KSL/term/crAssert.h"

namespace KGE {

namespace {

// Running assert calls: an assert raised while one reports (in its stack dump or dialog) returns.
int g_assertGuard = 0;

void AssertLine(const char* text)
{
    ConsoleOutput(text);
    KSL_PRINTF(KSL::g_catDebug, "%s", text);
}

void DumpAssertStack(lua_State* L)
{
    AssertLine("......... Dumping stack .........");
    lua_Debug ar{};
    // Level 0 is assert itself, so the walk starts at its caller, the line that gets the marker.
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Sl", &ar);
        std::string source = std::strcmp(ar.short_src, "[C]") == 0 ? std::string("C function caller")
                             : ar.source[0] == '@'                 ? KSL::ResolveDisplayPath(ar.source + 1)
                                                                   : std::string(ar.short_src);
        char line[1024 + 64];
        std::snprintf(line, sizeof line, level == 1 ? "%s(%d)   <--- Assertion failed here" : "%s(%d)", source.c_str(),
                      ar.currentline);
        AssertLine(line);
    }
    AssertLine("........ End of stack dump .......");
}

void ShowAssertDialog(lua_State* L)
{
    lua_Debug ar{};
    if (!lua_getstack(L, 1, &ar))
        return;
    lua_getinfo(L, "Sl", &ar);
    const char* lineText = nullptr;
    std::string copy;
    // Without the source line's text the dialog still opens, with an empty string in its place.
    if (LuaCallGetline(L, ar.source, ar.currentline, lineText) && lineText)
        copy = lineText;
    if (KSL::Debug::LuaAssert(ar.source, ar.currentline, copy.c_str()))
        LuaCallFunction(L, nullptr, "startdebugger");
}

// Unlike the standard assert, a true condition returns nothing, so a script cannot write `local f
// = assert(open())`. The guard must be cleared on every way out, and before luaL_argerror and
// luaL_typerror, which do not return; left set, it would make each later assert pass unchecked.
int Assert(lua_State* L)
{
    if (g_assertGuard != 0)
        return 0;
    g_assertGuard = 1;
    if (lua_gettop(L) == 0) {
        g_assertGuard = 0;
        return luaL_argerror(L, 1, "value expected");
    }
    if (lua_toboolean(L, 1)) {
        g_assertGuard = 0;
        return 0;
    }
    const char* message = "";
    if (lua_gettop(L) >= 2) {
        if (!lua_isstring(L, 2)) {
            g_assertGuard = 0;
            return luaL_typerror(L, 2, "string");
        }
        message = lua_tostring(L, 2);
    }
    AssertLine("Assert failed");
    AssertLine(message);
    DumpAssertStack(L);
    if (g_bDeveloper) {
        // With a dialog already open only the text is written, and the call hands its own
        // arguments back.
        if (g_bInLuaErrorDialog) {
            g_assertGuard = 0;
            return lua_gettop(L);
        }
        g_bInLuaErrorDialog = true;
        ShowAssertDialog(L);
        g_bInLuaErrorDialog = false;
    }
    g_assertGuard = 0;
    return 0;
}

// An optional leading thread shifts the other arguments by one. The message and level are still
// read from the calling stack; only the position and call stack come from that thread.
int PrintError(lua_State* L)
{
    lua_State* target = L;
    int first = 1;
    if (lua_type(L, 1) == LUA_TTHREAD) {
        target = lua_tothread(L, 1);
        first = 2;
    }
    const char* message = "-- no error message given --";
    if (lua_type(L, first) == LUA_TSTRING || lua_type(L, first) == LUA_TNUMBER)
        message = lua_tostring(L, first);
    int level = lua_type(L, first + 1) == LUA_TNUMBER ? lua_tointeger(L, first + 1) : 1;
    LuaReportError(target, message, level);
    return 0;
}

// The byte offset where character `index` (0-based) starts, or the text's length past the end.
size_t CharacterOffset(const char* text, size_t length, int index)
{
    // For "aéb" (bytes 61 C3 A9 62), index 2 steps to 1, then to 2 and over A9 to 3, where "b"
    // starts.
    size_t offset = 0;
    for (int n = 0; n < index && offset < length; ++n) {
        ++offset;
        while (offset < length && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return offset;
}

int CharacterCount(const char* text, size_t length)
{
    int count = 0;
    for (size_t i = 0; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    return count;
}

int Utf8Len(lua_State* L)
{
    const char* text = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, text);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return LuaReturnInt(L, 0);
    }
    // lua_objlen gives the byte length, so text after an embedded zero is counted too.
    return LuaReturnInt(L, CharacterCount(text, lua_objlen(L, 1)));
}

int Utf8Sub(lua_State* L)
{
    const char* text = nullptr;
    int32_t first = 0, last = -1;
    LuaArgs::Result args =
        lua_gettop(L) == 3 ? LuaArgs::Read_Str_Int_Int(L, text, first, last) : LuaArgs::Read_Str_Int(L, text, first);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return LuaReturnInt(L, 0);
    }
    if (lua_gettop(L) == 2)
        last = -1;
    size_t length = lua_objlen(L, 1);
    int count = CharacterCount(text, length);
    // Negative positions count from the end: in "héllo" (5 characters) -3 and -2 become 3 and 4,
    // which select bytes 3 up to 5, "ll".
    if (first < 0)
        first = count + 1 + first;
    if (last < 0)
        last = count + 1 + last;
    // Positions outside the text are taken at its ends; an empty range gives the empty string.
    if (first < 1)
        first = 1;
    if (last > count)
        last = count;
    if (last < first) {
        lua_pushliteral(L, "");
        return 1;
    }
    size_t begin = CharacterOffset(text, length, first - 1);
    // `last` is 1-based, so as a 0-based index it names the character after the range, which makes
    // `end` exclusive.
    size_t end = CharacterOffset(text, length, last);
    lua_pushlstring(L, text + begin, end - begin);
    return 1;
}

int Utf8Byte(lua_State* L)
{
    const char* text = nullptr;
    int32_t index = 0;
    LuaArgs::Result args = LuaArgs::Read_Str_Int(L, text, index);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return LuaReturnInt(L, 0);
    }
    size_t length = lua_objlen(L, 1);
    // The index counts from 0 here, while Utf8Sub counts from 1. A negative index reads the first
    // character and one past the end gives 0.
    size_t offset = CharacterOffset(text, length, index < 0 ? 0 : index);
    if (offset >= length)
        return LuaReturnInt(L, 0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text) + offset;
    const unsigned char* end = reinterpret_cast<const unsigned char*>(text) + length;
    uint32_t code = *p;
    int continuation = 0;
    if (code >= 0xF0) {
        code &= 0x07;
        continuation = 3;
    } else if (code >= 0xE0) {
        code &= 0x0F;
        continuation = 2;
    } else if (code >= 0xC0) {
        code &= 0x1F;
        continuation = 1;
    }
    // E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC. A sequence cut short by the text's end
    // or another lead byte yields the bits gathered so far.
    for (++p; continuation > 0 && p < end && (*p & 0xC0) == 0x80; --continuation, ++p)
        code = (code << 6) | (*p & 0x3F);
    // The first UTF-16 unit: a lead surrogate for characters beyond the basic plane.
    if (code > 0xFFFF)
        code = 0xD800 + ((code - 0x10000) >> 10);
    return LuaReturnInt(L, static_cast<int32_t>(code));
}

int Foreachv(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    int n = 0;
    if (!LuaArgs::ListLength(L, 1, n))
        return luaL_argerror(L, 1, LuaArgs::kListLengthCountsHoles);
    // The length is taken once, so elements the callback appends are not visited, and a hole is
    // passed as nil. Any result but nil, false included, ends the loop and is returned.
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, 2);
        lua_rawgeti(L, 1, i);
        lua_call(L, 1, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    return 0;
}

const luaL_Reg kUtf8Functions[] = {{"len", Utf8Len}, {"sub", Utf8Sub}, {"byte", Utf8Byte}, {nullptr, nullptr}};

} // namespace

int LuaRegisterBaseFunctions(lua_State* L)
{
    // This replaces a global assert already present, so opening the standard base library
    // afterwards would put its own back.
    lua_register(L, "assert", Assert);
    lua_register(L, "printerror", PrintError);
    LuaRegisterFileFunctions(L);
    luaL_register(L, "utf8", kUtf8Functions);
    // The one result is the utf8 table, which luaL_register leaves on top of the stack.
    return 1;
}

int LuaRegisterForeachv(lua_State* L)
{
    // The table library must be open by now: setting a field on a nil global would raise an error.
    lua_getglobal(L, "table");
    lua_pushcfunction(L, Foreachv);
    lua_setfield(L, -2, "foreachv");
    lua_pop(L, 1);
    return 0;
}

} // namespace KGE
