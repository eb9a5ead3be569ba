/*
 * Gives scripts access to the configuration variables by name. GetVar and EnumVars hand values out
 * through Push, and SetVar takes one in through SetFromLua; both switch on the variable's kind and
 * cast to the class that goes with it. On the way in, a conversion helper first turns the script
 * value into the kind's type, then the variable's own setter has the last word on numbers and
 * strings. A failed call reports an error and returns no results.
 */
#include "KGE/lua/luaVars.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"

namespace KGE {

namespace {

// Returns a table from name to value, the names without the prefix: with "config.", the variable
// "config.LuaWatchdogSeconds" is found under "LuaWatchdogSeconds". An empty prefix leaves the
// names whole.
int EnumVars(lua_State* L)
{
    const char* prefix = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, prefix);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    size_t prefixLength = std::strlen(prefix);
    lua_newtable(L);
    LuaVar::ForEachWithPrefix(prefix, [&](LuaVar& variable) {
        lua_pushstring(L, variable.GetName() + prefixLength);
        Push(L, variable);
        lua_rawset(L, -3);
    });
    return 1;
}

LuaVar* FindNamedBy(lua_State* L, int index)
{
    // The strict type test keeps numbers out: lua_tostring would turn a number on the stack into a
    // string in place.
    return lua_type(L, index) == LUA_TSTRING ? LuaVar::Find(lua_tostring(L, index)) : nullptr;
}

// The range of a number setting as an error names it; empty for the other kinds.
std::string RangeText(const LuaVar& variable)
{
    char text[96];
    switch (variable.GetKind()) {
    case LuaVar::Kind::Int: {
        const auto& range = static_cast<const LuaInt&>(variable).GetRange();
        std::snprintf(text, sizeof text, " (a whole number from %d to %d)", range.min, range.max);
        return text;
    }
    case LuaVar::Kind::Float: {
        const auto& range = static_cast<const LuaFloat&>(variable).GetRange();
        std::snprintf(text, sizeof text, " (a finite number from %g to %g)", range.min, range.max);
        return text;
    }
    default: return "";
    }
}

int Touch(lua_State* L)
{
    if (lua_gettop(L) != 1) {
        LuaReportError(L, "Touch(VarID): Invalid number of arguments (1 expected)", 1);
        return 0;
    }
    LuaVar* variable = FindNamedBy(L, 1);
    if (!variable) {
        LuaReportError(L, "Touch(VarID): Invalid VarID", 1);
        return 0;
    }
    variable->Touch();
    return LuaReturnBool(L, true);
}

// Gives two results, the value and the name of its type, since a float and a string both arrive as
// text.
int GetVar(lua_State* L)
{
    const char* name = nullptr;
    LuaArgs::Result args = LuaArgs::Read_Str(L, name);
    if (args.error) {
        LuaReportError(args.state, args.error, 1);
        return 0;
    }
    LuaVar* variable = LuaVar::Find(name);
    if (!variable) {
        LuaReportError(L, "GetVar(VarID): Invalid VarID", 1);
        return 0;
    }
    Push(L, *variable);
    lua_pushstring(L, variable->TypeName());
    return 2;
}

int SetVar(lua_State* L)
{
    if (lua_gettop(L) != 2) {
        LuaReportError(L, "SetVar(VarID, Value): Invalid number of arguments (2 expected)", 1);
        return 0;
    }
    LuaVar* variable = FindNamedBy(L, 1);
    if (!variable) {
        LuaReportError(L, "SetVar(VarID, Value): Invalid VarID", 1);
        return 0;
    }
    // SetFromLua does not look at this flag, so the test has to come before it.
    if (variable->IsEngineOnly()) {
        char text[1024];
        std::snprintf(text, sizeof text, "SetVar(VarID, Value): VarID %s is read only", variable->GetName());
        LuaReportError(L, text, 1);
        return 0;
    }
    if (!SetFromLua(*variable, L, 2)) {
        char text[1024];
        const std::string range = RangeText(*variable);
        std::snprintf(text, sizeof text, "SetVar(VarID, Value): Invalid Value for VarID %s%s", variable->GetName(),
                      range.c_str());
        LuaReportError(L, text, 1);
        return 0;
    }
    return LuaReturnBool(L, true);
}

// A whole decimal integer text, or a 32-bit pattern in hexadecimal after "0x" (colours and masks
// are written so); blanks may surround it. A text with anything more, or a number beyond 32 bits,
// is refused rather than read in part or wrapped.
bool ScanInt(const char* text, int32_t& out)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    // The index is 1 after a sign and 0 otherwise, so a digit must follow directly. This refuses
    // an empty text, and a blank after "0x", which strtoull would skip. A decimal text such as
    // "abc" passes here but fails below, where strtoll stops at its first letter.
    if (!std::isxdigit(static_cast<unsigned char>(digits[*digits == '-' || *digits == '+'])))
        return false;
    // The conversions set errno only on overflow and never clear it, so an older error would look
    // like one of theirs.
    errno = 0;
    char* end = nullptr;
    const long long value =
        hex ? static_cast<long long>(std::strtoull(digits, &end, 16)) : std::strtoll(text, &end, 10);
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    // strtoull accepts a sign and negates the result, so "0x-1" has to be refused by hand.
    if (errno != 0 || *end != '\0' || (hex && (*digits == '-' || *digits == '+')))
        return false;
    // Hexadecimal may use all 32 bits, decimal only the signed range: "0xFFFFFFFF" passes and
    // becomes -1, while "4294967295" is refused. A pattern with bit 63 set shows up as a negative
    // value here.
    if (hex ? value < 0 || value > int64_t{UINT32_MAX} : value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

// A whole decimal number text ("2.5", "-1e3"); blanks may surround it.
bool ScanFloat(const char* text, float& out)
{
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // No number was found, as in an empty or blank text; `out` is written only on success.
    if (end == text)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end != '\0')
        return false;
    out = value;
    return true;
}

// The conversions of each kind: a number, a boolean or an integer text.
bool ToInt(lua_State* L, int index, int32_t& value)
{
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: value = lua_tointeger(L, index); return true;
    case LUA_TBOOLEAN: value = lua_toboolean(L, index) ? 1 : 0; return true;
    case LUA_TSTRING: return ScanInt(lua_tostring(L, index), value);
    default: return false;
    }
}

// Anything: nil is false, a number is true when not 0, any other value true.
bool ToBool(lua_State* L, int index)
{
    // Strings count as true whatever they say, "0" and "false" included.
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: return lua_tointeger(L, index) != 0;
    case LUA_TBOOLEAN: return lua_toboolean(L, index) != 0;
    case LUA_TNIL: return false;
    default: return true;
    }
}

// A number or a number text.
bool ToFloat(lua_State* L, int index, float& value)
{
    switch (lua_type(L, index)) {
    case LUA_TNUMBER: value = static_cast<float>(lua_tointeger(L, index)); return true;
    case LUA_TSTRING: return ScanFloat(lua_tostring(L, index), value);
    default: return false;
    }
}

} // namespace

// A failed conversion ends the && before the setter is called, so the variable keeps its value.
bool SetFromLua(LuaVar& variable, lua_State* L, int index)
{
    switch (variable.GetKind()) {
    case LuaVar::Kind::Int: {
        int32_t value = 0;
        return ToInt(L, index, value) && static_cast<LuaInt&>(variable).SetValue(value);
    }
    case LuaVar::Kind::Bool: static_cast<LuaBool&>(variable).SetValue(ToBool(L, index)); return true;
    case LuaVar::Kind::Float: {
        float value = 0;
        return ToFloat(L, index, value) && static_cast<LuaFloat&>(variable).SetValue(value);
    }
    case LuaVar::Kind::Str:
        if (lua_type(L, index) != LUA_TSTRING)
            return false;
        // Taking the length from Lua keeps zero bytes inside the string, which a plain C string
        // would cut off.
        return static_cast<LuaStr&>(variable).Assign(std::string(lua_tostring(L, index), lua_objlen(L, index)));
    }
    return false;
}

void Push(lua_State* L, const LuaVar& variable)
{
    switch (variable.GetKind()) {
    case LuaVar::Kind::Int: lua_pushinteger(L, static_cast<const LuaInt&>(variable).GetValue()); return;
    case LuaVar::Kind::Bool: lua_pushboolean(L, static_cast<const LuaBool&>(variable).GetValue()); return;
    case LuaVar::Kind::Float: {
        // The longest float text, a sign, 39 digits, the point and five decimals, is 46 characters
        // and fits.
        char text[64];
        const double value = static_cast<const LuaFloat&>(variable).GetValue();
        // SetFromLua reads this text back through ScanFloat, so a script can return what it got,
        // rounded to five decimals: 0.000001 comes back as 0.
        std::snprintf(text, sizeof text, "%.5f", value);
        lua_pushstring(L, text);
        return;
    }
    case LuaVar::Kind::Str: {
        const std::string value = static_cast<const LuaStr&>(variable).GetValue();
        lua_pushlstring(L, value.data(), value.size());
        return;
    }
    }
}

void LuaRegisterVarFunctions(lua_State* L)
{
    lua_register(L, "EnumVars", EnumVars);
    lua_register(L, "Touch", Touch);
    lua_register(L, "GetVar", GetVar);
    lua_register(L, "SetVar", SetVar);
}

// Call this once g_pLuaState points to the state that is to get the functions.
void LuaRegisterVarFunctions()
{
    LuaRegisterVarFunctions(g_pLuaState);
}

} // namespace KGE
