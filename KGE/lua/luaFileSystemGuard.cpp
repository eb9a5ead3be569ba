#include "KGE/lua/luaFileSystemGuard.h"

#include <cstring>

#include "KGE/lua/luaHeaders.h"

namespace KGE {

namespace {

// The functions that change the disk or the process's current folder, with how many leading
// path arguments each takes.
struct GuardedFunction {
    const char* name;
    int pathArguments;
};
constexpr GuardedFunction kGuarded[] = {
    {"mkdir", 1}, {"rmdir", 1}, {"touch", 1}, {"chdir", 1}, {"lock_dir", 1}, {"link", 2},
};

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

int CallGuarded(lua_State* L)
{
    int pathArguments = lua_tointeger(L, lua_upvalueindex(2));
    for (int i = 1; i <= pathArguments; ++i) {
        const char* path = lua_tostring(L, i);
        if (path && !LuaIsConfinedPath(path)) {
            lua_pushnil(L);
            lua_pushfstring(L, "%s: path refused", path);
            return 2;
        }
    }
    int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

bool LuaIsConfinedPath(const char* path)
{
    if (!path || !*path || IsSeparator(path[0]) || std::strchr(path, ':'))
        return false;
    for (const char* segment = path; *segment;) {
        size_t length = std::strcspn(segment, "/\\");
        if (length == 2 && segment[0] == '.' && segment[1] == '.')
            return false;
        segment += length;
        while (IsSeparator(*segment))
            ++segment;
    }
    return true;
}

void LuaGuardDirectoryLibrary(lua_State* L)
{
    lua_getglobal(L, "lfs");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    for (const GuardedFunction& function : kGuarded) {
        lua_getfield(L, -1, function.name);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushinteger(L, function.pathArguments);
        lua_pushcclosure(L, CallGuarded, 2);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);
}

} // namespace KGE
