/*
 * Opens Lua's debug library and puts a guard in the place of eight of its functions, keeping the
 * originals in s_originals. A guard that lets a call through runs the original inside the same Lua
 * call, so arguments and stack levels mean what they did without it. Outside developer mode the
 * registry is handed out as a view that passes on the listed keys alone. LuaOpenDebugLibrary has
 * to run before a guard is called, because it fills s_originals.
 */
#include "KGE/lua/luaDebugLibrary.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaScriptHook.h"

#include <cstring>

namespace KGE {

namespace {

// The registry entries the scripts keep themselves: the link from engine objects to their tables.
constexpr const char* kScriptRegistryKeys[] = {"__cobjectToCObject"};

// The values index kNames, s_originals and kGuards alike, so a new entry goes to the same position
// in each list.
enum Original { kSetMetatable, kSetFenv, kSetLocal, kSetUpvalue, kDebug, kGetLocal, kGetRegistry, kSetHook, kCount };
constexpr const char* kNames[kCount] = {"setmetatable", "setfenv",     "setlocal", "setupvalue", "debug",
                                        "getlocal",     "getregistry", "sethook"};
// The library's own functions, the same for every state.
lua_CFunction s_originals[kCount];

int RefuseOutsideDeveloperMode(lua_State* L, Original which)
{
    return luaL_error(L, "debug.%s is available in developer mode only", kNames[which]);
}

template <Original which>
int DeveloperOnly(lua_State* L)
{
    if (!g_bDeveloper)
        return RefuseOutsideDeveloperMode(L, which);
    return s_originals[which](L);
}

// Locals of a native function's frame hold the engine's working values: a script sees none.
int GetLocal(lua_State* L)
{
    if (g_bDeveloper)
        return s_originals[kGetLocal](L);
    // A leading thread shifts the level to argument 2: getlocal(co, 1, 2) asks about level 1 of
    // co, getlocal(1, 2) about level 1 of the calling thread.
    lua_State* thread = lua_isthread(L, 1) ? lua_tothread(L, 1) : L;
    const int levelArg = lua_isthread(L, 1) ? 2 : 1;
    lua_Debug ar;
    if (lua_getstack(thread, static_cast<int>(luaL_checkinteger(L, levelArg)), &ar) && lua_getinfo(thread, "S", &ar) &&
        std::strcmp(ar.what, "C") == 0) {
        lua_pushnil(L);
        return 1;
    }
    // A level beyond the stack also ends up here, and the original raises its usual argument
    // error.
    return s_originals[kGetLocal](L);
}

bool IsScriptRegistryKey(lua_State* L, int index)
{
    // The type is tested first because lua_tostring would turn a number key into a string in
    // place.
    if (lua_type(L, index) != LUA_TSTRING)
        return false;
    for (const char* key : kScriptRegistryKeys)
        if (std::strcmp(lua_tostring(L, index), key) == 0)
            return true;
    return false;
}

int RegistryViewIndex(lua_State* L)
{
    if (!IsScriptRegistryKey(L, 2))
        return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return 1;
}

int RegistryViewNewIndex(lua_State* L)
{
    if (!IsScriptRegistryKey(L, 2))
        return luaL_error(L, "the registry's entries are the engine's outside developer mode");
    // Exactly table, key and value may remain, as lua_rawset takes the top two.
    lua_settop(L, 3);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 0;
}

int GetRegistry(lua_State* L)
{
    if (g_bDeveloper)
        return s_originals[kGetRegistry](L);
    // The view itself is empty, so ordinary reads and writes of a key reach the two metamethods.
    lua_newtable(L);
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, RegistryViewIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RegistryViewNewIndex);
    lua_setfield(L, -2, "__newindex");
    // With this field false, the base getmetatable returns false and the base setmetatable raises
    // an error.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    return 1;
}

// A hook of the script's own runs behind the watchdog's, never in its place.
int SetHook(lua_State* L)
{
    const int threadIndex = lua_isthread(L, 1) ? 1 : 0;
    const int results = s_originals[kSetHook](L);
    LuaChainScriptHook(L, threadIndex);
    return results;
}

constexpr lua_CFunction kGuards[kCount] = {DeveloperOnly<kSetMetatable>, DeveloperOnly<kSetFenv>,
                                           DeveloperOnly<kSetLocal>,     DeveloperOnly<kSetUpvalue>,
                                           DeveloperOnly<kDebug>,        GetLocal,
                                           GetRegistry,                  SetHook};

} // namespace

int LuaOpenDebugLibrary(lua_State* L)
{
    lua_pushcfunction(L, luaopen_debug);
    lua_call(L, 0, 1);
    for (int i = 0; i < kCount; ++i) {
        lua_getfield(L, -1, kNames[i]);
        // The original has to be read before the guard overwrites its field.
        s_originals[i] = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        lua_pushcfunction(L, kGuards[i]);
        lua_setfield(L, -2, kNames[i]);
    }
    return 1;
}

} // namespace KGE
