/*
 * Registers the general utility functions as Lua globals: language and translation, safe mode,
 * console and debug output, and facts about the machine and build. Most are thin bridges that read
 * arguments from the Lua stack, call the engine and push the result. State lives in process-wide
 * variables such as g_bSafeMode and g_bAltLanguage, so a change made by one script is seen by the
 * others. Some entries give fixed answers or do nothing, which keeps scripts that call them
 * running.
 */
#include "KGE/lua/utility/luaUtilityLib.h"

#include <cstdio>
#include <string>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/utility/luaUtilityFiles.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crText.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crTranslation.h"
#include "platform/sys/sysNetwork.h"

namespace KGE {

// Atomic, so threads can read it while a script clears it. The functions here can lower the flag
// but not raise it.
std::atomic<bool> g_bSafeMode{false};

namespace {

// Reports the error and still returns a string, so a script that joins the result to other text
// does not meet a nil.
int ReturnEmpty(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return LuaReturnString(L, "");
}

int IsDeveloper(lua_State* L)
{
    return LuaReturnBool(L, g_bDeveloper);
}

int StartInSafeMode(lua_State* L)
{
    return LuaReturnBool(L, g_bSafeMode);
}

int ClearSafeModeFlag(lua_State*)
{
    g_bSafeMode = false;
    return 0;
}

int IsAltLanguage(lua_State* L)
{
    return LuaReturnBool(L, KSL::g_bAltLanguage);
}

// Returns nothing on success and false when the argument is no boolean, in which case the language
// stays as it was.
int UseAltLanguage(lua_State* L)
{
    bool alternative = false;
    if (const char* error = LuaArgs::Read_Bool(L, alternative).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    // The flag is set directly so that it is right even without a translation table; a table that
    // exists is told as well, to keep its own option in step.
    KSL::g_bAltLanguage = alternative;
    if (KSL::g_pTranslationTable)
        KSL::g_pTranslationTable->SetOption(alternative ? 1 : 0);
    return 0;
}

int GetLanguage(lua_State* L)
{
    return LuaReturnString(L, KSL::GetLanguage());
}

int Translate(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, text).error)
        return ReturnEmpty(L, error);
    return LuaReturnString(L, KSL::TranslateCStr(text));
}

int TranslateTuple(lua_State* L)
{
    const char* tuple = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, tuple).error)
        return ReturnEmpty(L, error);
    return LuaReturnString(L, KSL::TranslateTuple(tuple));
}

// Formats a translated text with the arguments that follow it. The whole call is refused if one of
// them is neither a string nor a number, and the reported error is the condition that failed.
int Translatef(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 1)
        return ReturnEmpty(L, "iArgs > 0");
    if (lua_type(L, 1) != LUA_TSTRING)
        return ReturnEmpty(L, "lua_type(L, 1) == LUA_TSTRING");
    KSL::FormatArgs args;
    // Argument 1 is the text, so the values begin at 2. A number is passed on in Lua's text form:
    // 5 becomes "5".
    for (int i = 2; i <= count; ++i) {
        if (lua_type(L, i) != LUA_TSTRING && lua_type(L, i) != LUA_TNUMBER)
            return ReturnEmpty(L, "lua_isstring(L, i) || lua_isnumber(L, i)");
        lua_pushvalue(L, i); // converting a copy leaves the argument a number
        args.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    std::string text;
    KSL::FormatTranslated(lua_tostring(L, 1), KSL::g_pTranslationTable, text, args);
    return LuaReturnString(L, text);
}

int WcharToUtf8(lua_State* L)
{
    int32_t code = 0;
    if (const char* error = LuaArgs::Read_Int(L, code).error)
        return ReturnEmpty(L, error);
    // Just the low 16 bits are used: 0xE9 gives the bytes C3 A9, and so does 0x100E9. The second
    // unit ends the text, so code 0 gives an empty string.
    const char16_t unit[2] = {static_cast<char16_t>(code & 0xFFFF), 0};
    return LuaReturnString(L, KSL::WideToUtf8String(unit));
}

int ConsolePrint(lua_State* L)
{
    // luaL_checkstring raises a Lua error for a wrong argument and does not return, unlike
    // LuaArgs, whose error the caller handles.
    ConsoleError(luaL_checkstring(L, 1));
    return 0;
}

int OutputDebugString(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    // The argument is checked even when output is off. No line break is added to the text.
    if (KSL::Debug::GetOutputDebugString())
        std::fputs(text, stderr);
    return 0;
}

int GetClock(lua_State* L)
{
    // The milliseconds are cut to a signed 32-bit number, which turns negative after 2147483647,
    // about 24.9 days.
    return LuaReturnInt(L, static_cast<int32_t>(KSL::GetTimeMs()));
}

int IsThereInternetConnection(lua_State* L)
{
    return LuaReturnBool(L, plat::HasNetworkConnection());
}

int GetProcessorDescription(lua_State* L)
{
    // The structure is local, so the name is taken from it within the same statement, while it
    // still exists.
    KSL::CPUInfo info{};
    return LuaReturnString(L, KSL::GetCPUName(*KSL::GetCPUInfo(&info)));
}

int GetBuildType(lua_State* L)
{
    lua_pushstring(L, "goldmaster");
    lua_pushstring(L, "retail");
    return 2;
}

// Answers true for every string, the empty one included; a wrong argument is reported and answers
// false.
int IsEntangled(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, text).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    return LuaReturnBool(L, true);
}

// Entangle and Disentangle hand their text back unchanged: the stored texts are plain.
int Unchanged(lua_State* L)
{
    const char* text = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, text).error)
        return ReturnEmpty(L, error);
    // Drops extra arguments so that the top of the stack, which is what gets returned, is the
    // first one.
    lua_settop(L, 1);
    return 1;
}

// The foundation keeps no allocation statistics in this build: there is nothing to save or clear.
int SaveAllocStats(lua_State* L)
{
    // The file name is checked although it is not used, so a wrong call is still reported.
    const char* file = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, file).error)
        LuaReportError(L, error, 1);
    return 0;
}

int DoNothing(lua_State*)
{
    return 0;
}

// Several names may share one function, as Entangle and Disentangle do. There is no closing null
// pair, so the list can't go to luaL_register.
const luaL_Reg kUtilityFunctions[] = {
    {"IsDeveloper", IsDeveloper},
    {"StartInSafeMode", StartInSafeMode},
    {"ClearSafeModeFlag", ClearSafeModeFlag},
    {"IsAltLanguage", IsAltLanguage},
    {"UseAltLanguage", UseAltLanguage},
    {"GetLanguage", GetLanguage},
    {"Translate", Translate},
    {"TranslateTuple", TranslateTuple},
    {"Translatef", Translatef},
    {"WcharToUtf8", WcharToUtf8},
    {"ConsolePrint", ConsolePrint},
    {"OutputDebugString", OutputDebugString},
    {"GetClock", GetClock},
    {"IsThereInternetConnection", IsThereInternetConnection},
    {"GetProcessorDescription", GetProcessorDescription},
    {"GetBuildType", GetBuildType},
    {"IsEntangled", IsEntangled},
    {"Entangle", Unchanged},
    {"Disentangle", Unchanged},
    {"SaveAllocStats", SaveAllocStats},
    {"ResetAllocStats", DoNothing},
    {"XenonAchievementUnlock", DoNothing},
};

} // namespace

// One call registers both groups, so the caller need not register the file functions separately.
void LuaRegisterUtilityFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kUtilityFunctions);
    LuaRegisterUtilityFileFunctions(L);
}

} // namespace KGE
