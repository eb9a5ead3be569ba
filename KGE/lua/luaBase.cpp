#include "KGE/lua/luaBase.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaDebugger.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaLoadFile.h"
#include "KGE/lua/luaStackValue.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/core/crDebug.h"
#include "KSL/fs/fsOSPath.h"
#include "KSL/term/crAssert.h"

extern "C" {
#include "ltable.h"
}

namespace KGE {

char g_LuaArgError[kLuaArgErrorSize];
bool g_bLuaArgElementForm = false;
bool g_bInLuaErrorDialog = false;
bool g_bInCallStackDump = false;
std::atomic<bool> g_bDeveloper{false};

namespace {

LuaObjectPusher g_objectPusher = nullptr;
LuaObjectResolver g_objectResolver = nullptr;
LuaRecordOfValue g_recordOf = nullptr;
LuaValueOfRecord g_valueOf = nullptr;

constexpr char kObjectKey[] = "__cobject";
constexpr size_t kObjectKeyLength = sizeof kObjectKey - 1;
// The registry slot of the key in the states made by LuaCreateState (each new state takes the same
// slot, the first reference it makes), or LUA_NOREF.
std::atomic<int> s_objectKeyRef{LUA_NOREF};

// Pushing the text would hash it and search the interned strings on every call; the kept string is
// an array read. A slot that holds anything else (a state the key was not kept in) is passed over.
void PushObjectKey(lua_State* L)
{
    if (const int ref = s_objectKeyRef.load(std::memory_order_relaxed); ref > 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        size_t length = 0;
        const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
        if (text && length == kObjectKeyLength && std::memcmp(text, kObjectKey, length) == 0)
            return;
        lua_pop(L, 1);
    }
    lua_pushlstring(L, kObjectKey, kObjectKeyLength);
}

const char* FormatArgError(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* FormatArgError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_LuaArgError, sizeof g_LuaArgError, format, args);
    va_end(args);
    return g_LuaArgError;
}

int AbsIndex(lua_State* L, int index)
{
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// A number, or a string the core converts to one.
bool ToNumber(lua_State* L, int index, int32_t& out)
{
    if (!lua_isnumber(L, index))
        return false;
    out = lua_tointeger(L, index);
    return true;
}

// The core answers every level below 0 as a lost tail call: a stack listed from a script's
// negative level would run through billions of them.
int FirstDumpedLevel(int level)
{
    return level < 0 ? 0 : level;
}

const char* ShortSourceForDump(const lua_Debug& ar)
{
    return std::strcmp(ar.short_src, "[C]") == 0 ? "C function caller" : ar.short_src;
}

// "source(line)" of a frame, a script file by its operating-system path so that a debugger's
// output window can open it.
std::string StackLine(const lua_Debug& ar)
{
    const std::string source =
        ar.source && ar.source[0] == '@' ? KSL::ToOSPath(ar.source + 1) : std::string(ShortSourceForDump(ar));
    return source + "(" + std::to_string(ar.currentline) + ")";
}

// The name of a global that holds the function at `index`, or empty.
std::string GlobalNameOf(lua_State* L, int index)
{
    std::string name;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, index)) {
            name = lua_tostring(L, -2);
            lua_pop(L, 2);
            break;
        }
        lua_pop(L, 1);
    }
    return name;
}

} // namespace

namespace LuaArgs {

const char* TypeError(lua_State* L, int index, const char* typeName)
{
    const char* got = index > lua_gettop(L) ? "no value" : lua_typename(L, lua_type(L, index));
    if (g_bLuaArgElementForm)
        return FormatArgError("expected '%s', got '%s'.", typeName, got);
    return FormatArgError("\narg %d - '%s' expected, got '%s'.", index, typeName, got);
}

const char* CountError(int expected, int given)
{
    return FormatArgError("Invalid number of arguments - %d expected, got %d", expected, given);
}

const char* GetInt(lua_State* L, int index, int32_t& out)
{
    out = 0;
    // Numbers are the core's 32-bit integers: a value on the stack is read as it lies.
    if (const TValue* value = LuaStackValue(L, index)) {
        if (!ttisnumber(value))
            return TypeError(L, index, "number");
        out = static_cast<int32_t>(nvalue(value));
        return nullptr;
    }
    if (lua_type(L, index) != LUA_TNUMBER)
        return TypeError(L, index, "number");
    out = lua_tointeger(L, index);
    return nullptr;
}

const char* GetBool(lua_State* L, int index, bool& out)
{
    out = false;
    if (lua_type(L, index) != LUA_TBOOLEAN)
        return TypeError(L, index, "boolean");
    out = lua_toboolean(L, index) != 0;
    return nullptr;
}

const char* GetString(lua_State* L, int index, const char*& out)
{
    out = nullptr;
    if (lua_type(L, index) != LUA_TSTRING)
        return TypeError(L, index, "string");
    out = lua_tostring(L, index);
    return nullptr;
}

const char* GetStrId(lua_State* L, int index, KSL::StrID& out)
{
    out = KSL::StrID();
    if (lua_type(L, index) != LUA_TSTRING)
        return TypeError(L, index, "string (strid)");
    out = KSL::StrID(lua_tostring(L, index));
    return nullptr;
}

const char* GetObject(lua_State* L, int index, GameObject*& out)
{
    // The object first: it is what almost every call passes.
    out = LuaToObject(L, index);
    if (out || (lua_type(L, index) == LUA_TBOOLEAN && !lua_toboolean(L, index)))
        return nullptr;
    return TypeError(L, index, "luaGameObject");
}

const char kListLengthCountsHoles[] = "the table's length counts holes: it is more than the table holds";

bool ListLength(lua_State* L, int index, int& length)
{
    const auto* table = static_cast<const Table*>(lua_topointer(L, index));
    const size_t counted = lua_objlen(L, index);
    // A refused length reads as an empty list, so that a caller that reports it and goes on loops
    // over nothing.
    if (counted > static_cast<size_t>(table->sizearray) + sizenode(table) || counted > INT_MAX) {
        length = 0;
        return false;
    }
    length = static_cast<int>(counted);
    return true;
}

bool ToObjList(lua_State* L, int index, std::vector<GameObject*>& out)
{
    index = AbsIndex(L, index);
    out.clear();
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    lua_getfield(L, index, "userdatatype__");
    bool isList = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "objlist") == 0;
    lua_pop(L, 1);
    int n = 0;
    if (!isList || !ListLength(L, index, n))
        return false;
    for (int i = 1; i <= n; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, index);
        // An element that names no live object is skipped.
        if (GameObject* object = LuaToObject(L, -1))
            out.push_back(object);
        lua_pop(L, 1);
    }
    return true;
}

const char* GetObjList(lua_State* L, int index, std::vector<GameObject*>& out)
{
    return ToObjList(L, index, out) ? nullptr : TypeError(L, index, "objlist");
}

bool GetNumberVector(lua_State* L, int index, std::vector<int32_t>& out)
{
    index = AbsIndex(L, index);
    out.clear();
    int n = 0;
    if (lua_type(L, index) != LUA_TTABLE || !ListLength(L, index, n))
        return false;
    out.assign(static_cast<size_t>(n), 0);
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        ToNumber(L, -1, out[static_cast<size_t>(i - 1)]);
        lua_pop(L, 1);
    }
    return true;
}

bool GetNumberVectorVector(lua_State* L, int index, std::vector<std::vector<int32_t>>& out)
{
    index = AbsIndex(L, index);
    out.clear();
    int n = 0;
    if (lua_type(L, index) != LUA_TTABLE || !ListLength(L, index, n))
        return false;
    out.resize(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        std::vector<int32_t>& inner = out[static_cast<size_t>(i - 1)];
        int32_t value = 0;
        // An inner table's length is held to its room as the outer one's is.
        const bool fits = lua_type(L, -1) != LUA_TTABLE || GetNumberVector(L, lua_gettop(L), inner);
        if (lua_type(L, -1) != LUA_TTABLE && ToNumber(L, -1, value))
            inner.push_back(value);
        lua_pop(L, 1);
        if (!fits) {
            out.clear();
            return false;
        }
    }
    return true;
}

bool GetIntIntMap(lua_State* L, int index, std::map<int32_t, int32_t>& out)
{
    out.clear();
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    int table = AbsIndex(L, index);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        int32_t key = 0, value = 0;
        // Converting a copy keeps the key on the stack untouched for the traversal.
        lua_pushvalue(L, -2);
        bool fits = ToNumber(L, -1, key) && ToNumber(L, -2, value);
        lua_pop(L, 1);
        if (!fits) {
            lua_pop(L, 2);
            return false;
        }
        out[key] = value;
        lua_pop(L, 1);
    }
    return true;
}

bool GetStringIntMap(lua_State* L, int index, std::map<std::string, int32_t>& out)
{
    out.clear();
    if (lua_type(L, index) != LUA_TTABLE)
        return false;
    int table = AbsIndex(L, index);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        int32_t value = 0;
        // Only string keys fit, so the traversal key is never converted in place.
        if (lua_type(L, -2) != LUA_TSTRING || !ToNumber(L, -1, value)) {
            lua_pop(L, 2);
            return false;
        }
        size_t length = 0;
        const char* key = lua_tolstring(L, -2, &length);
        out[std::string(key, length)] = value;
        lua_pop(L, 1);
    }
    return true;
}

} // namespace LuaArgs

std::string LuaFormatErrorLocation(lua_State* L, const char* message, int level)
{
    std::string text;
    lua_Debug here{};
    bool hasLevel = lua_getstack(L, level, &here) && lua_getinfo(L, "Sln", &here);
    // A function handed to another one that runs it (`pcall(PlaySound, 5)`) has no name from its
    // call: it is named by its global, and the script line is where the nearest script called.
    std::string global;
    lua_Debug below{};
    const bool hasBelow = level >= 1 && lua_getstack(L, level - 1, &below) && lua_getinfo(L, "nf", &below);
    // The message handler runs below the function that failed, which its level names.
    bool handler = false;
    if (hasBelow) {
        handler = lua_tocfunction(L, -1) == LuaErrorHandler;
        if (!below.name && !handler) {
            global = GlobalNameOf(L, lua_gettop(L));
            for (int up = level; !global.empty() && hasLevel && here.currentline <= 0; ++up)
                hasLevel = lua_getstack(L, up + 1, &here) && lua_getinfo(L, "Sl", &here);
        }
        lua_pop(L, 1);
    }
    if (hasLevel && here.currentline > 0) {
        // Script error texts begin with their position already.
        size_t sourceLength = std::strlen(here.short_src);
        if (std::strncmp(message, here.short_src, sourceLength) != 0) {
            char prefix[LUA_IDSIZE + 32];
            std::snprintf(prefix, sizeof prefix, "%s(%d): ", here.short_src, here.currentline);
            text += prefix;
        }
    }
    if (hasBelow) {
        const char* name = nullptr;
        if (below.name && std::strcmp(below.name, "printerror") != 0)
            name = below.name;
        else if (!global.empty())
            name = global.c_str();
        else if ((below.name || handler) && hasLevel && here.name && std::strcmp(here.name, "?") != 0)
            name = here.name;
        if (name) {
            text += "function '";
            text += name;
            text += "' - ";
        }
    }
    text += message ? message : "";
    return text;
}

std::string LuaCallStackText(lua_State* L, int level)
{
    std::string text;
    lua_Debug ar{};
    for (int i = FirstDumpedLevel(level); lua_getstack(L, i, &ar); ++i) {
        lua_getinfo(L, "Sl", &ar);
        text += StackLine(ar) + "\n";
    }
    return text;
}

void LuaDumpCallStack(lua_State* L, int level)
{
    if (g_bInCallStackDump)
        return;
    g_bInCallStackDump = true;
    ConsoleError("--- Called from : ---");
    lua_Debug ar{};
    for (int i = FirstDumpedLevel(level); lua_getstack(L, i, &ar); ++i) {
        lua_getinfo(L, "Sl", &ar);
        const std::string line = StackLine(ar);
        ConsoleOutput(line.c_str());
        KSL_PRINTF(KSL::g_catDebug, "%s", line.c_str());
    }
    ConsoleError("--- End of stack dump ---");
    ConsoleError("\n");
    g_bInCallStackDump = false;
}

void LuaReportError(lua_State* L, const char* message, int level)
{
    std::string text = LuaFormatErrorLocation(L, message, level);
    ConsoleError(text.c_str());
    LuaDumpCallStack(L, level);
    if (!g_bInLuaErrorDialog && g_bDeveloper) {
        g_bInLuaErrorDialog = true;
        if (KSL::Debug::LuaError(text.c_str()))
            LuaStartDebugger(L);
        g_bInLuaErrorDialog = false;
    }
}

int LuaErrorHandler(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER) {
        // A number becomes its text here, and goes on to the caller as that text.
        const char* text = lua_tostring(L, 1);
        LuaReportError(L, text, 1);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "(error value is a %s)", luaL_typename(L, 1));
        LuaReportError(L, text, 1);
    }
    return 1;
}

int LuaReturnInt(lua_State* L, int32_t value)
{
    lua_pushinteger(L, value);
    return 1;
}

int LuaReportAndReturn(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return 0;
}

int LuaReturnBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

int LuaReturnString(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return 1;
}

int LuaReturnNilAndError(lua_State* L, const char* error)
{
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}

int LuaReturnString(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

namespace {

// The key kept in the registry slot, when the slot holds it.
TString* KeptObjectKey(lua_State* L)
{
    const int ref = s_objectKeyRef.load(std::memory_order_relaxed);
    if (ref <= 0)
        return nullptr;
    const TValue* slot = luaH_getnum(hvalue(registry(L)), ref);
    if (!ttisstring(slot))
        return nullptr;
    TString* key = rawtsvalue(slot);
    return key->tsv.len == kObjectKeyLength && std::memcmp(getstr(key), kObjectKey, kObjectKeyLength) == 0 ? key
                                                                                                           : nullptr;
}

const void* ObjectAddress(const TValue* value)
{
    if (ttislightuserdata(value))
        return pvalue(value);
    return ttisuserdata(value) ? rawuvalue(value) + 1 : nullptr;
}

} // namespace

// Every object method reads its object through here, twice or more a placement: the table at a
// stack index and its key are read in place, which the calls through the interface (each checking
// its index, pushing and popping) cost several times over. A pseudo-index, or a state the key is
// not kept in, goes through the interface.
GameObject* LuaToObject(lua_State* L, int index)
{
    if (!g_objectResolver)
        return nullptr;
    if (const TValue* table = LuaStackValue(L, index)) {
        if (!ttistable(table))
            return nullptr;
        if (TString* key = KeptObjectKey(L)) {
            const void* address = ObjectAddress(luaH_getstr(hvalue(table), key));
            return address ? g_objectResolver(address) : nullptr;
        }
    }
    if (lua_type(L, index) != LUA_TTABLE)
        return nullptr;
    PushObjectKey(L);
    lua_rawget(L, index < 0 && index > LUA_REGISTRYINDEX ? index - 1 : index);
    const int type = lua_type(L, -1);
    const void* address = type == LUA_TLIGHTUSERDATA || type == LUA_TUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return address ? g_objectResolver(address) : nullptr;
}

void LuaKeepObjectKey(lua_State* L)
{
    lua_pushlstring(L, kObjectKey, kObjectKeyLength);
    s_objectKeyRef.store(luaL_ref(L, LUA_REGISTRYINDEX), std::memory_order_relaxed);
}

void LuaSetObjectResolver(LuaObjectResolver resolver)
{
    g_objectResolver = resolver;
}

void LuaSetObjectRecords(LuaRecordOfValue recordOf, LuaValueOfRecord valueOf)
{
    g_recordOf = recordOf;
    g_valueOf = valueOf;
}

const void* LuaRecordOf(const void* value)
{
    return g_recordOf ? g_recordOf(value) : value;
}

const void* LuaValueOf(KSL::IPersistent* record)
{
    return g_valueOf ? g_valueOf(record) : record;
}

void LuaSetObjectPusher(LuaObjectPusher pusher)
{
    g_objectPusher = pusher;
}

void LuaPushObject(lua_State* L, GameObject* object)
{
    if (object && g_objectPusher)
        g_objectPusher(L, object);
    else
        lua_pushnil(L);
}

int LuaReturnObject(lua_State* L, GameObject* object)
{
    LuaPushObject(L, object);
    return 1;
}

void LuaPushObjList(lua_State* L, const std::vector<GameObject*>& objects)
{
    // objlist:new(), found inside the protected call: the global table and objlist are the
    // scripts' own, and a missing or broken one fails there with the core's own message.
    lua_pushcfunction(L, [](lua_State* S) {
        lua_getglobal(S, "objlist");
        lua_getfield(S, -1, "new");
        lua_insert(S, -2);
        lua_call(S, 1, 1);
        return 1;
    });
    // A native answering a list holds the objects it gathered.
    ScriptCallbackScope scope("objlist:new");
    if (LuaWatchedPcall(L, 0, 1, 0) != 0) {
        KSL_PRINTF(KSL::g_catDebug, "Error creating objlist - couldn't call 'objlist:new' Lua function: %s",
                   lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        // The callers count one pushed value: nil stands for the list that could not be made.
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    if (!lua_istable(L, -1)) { // nothing to fill: stored raw into a non-table would corrupt the state
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    int index = 0;
    for (GameObject* object : objects) {
        if (!object)
            continue;
        LuaPushObject(L, object);
        lua_rawseti(L, -2, ++index);
    }
}

void LuaPushStringList(lua_State* L, const std::vector<std::string>& strings)
{
    LuaReturnStringVec(L, strings);
}

int LuaReturnIntVec(lua_State* L, const std::vector<int32_t>& values)
{
    lua_createtable(L, static_cast<int>(values.size()), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        lua_pushinteger(L, values[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int LuaReturnStringVec(lua_State* L, const std::vector<std::string>& values)
{
    lua_createtable(L, static_cast<int>(values.size()), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        lua_pushlstring(L, values[i].data(), values[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int LuaReturnCStrVec(lua_State* L, const std::vector<const char*>& values)
{
    lua_createtable(L, static_cast<int>(values.size()), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            continue;
        lua_pushstring(L, values[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

} // namespace KGE
