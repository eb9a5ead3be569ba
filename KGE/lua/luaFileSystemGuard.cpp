#include "KGE/lua/luaFileSystemGuard.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KSL/fs/fsNativeLocation.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace KGE {

namespace {

// The functions whose first argument is a path: those that read, and those that change the game's
// folders, which only a developer may do.
constexpr const char* kReaders[] = {"attributes", "symlinkattributes", "dir"};
constexpr const char* kChangers[] = {"mkdir", "rmdir", "touch", "lock_dir"};
// Links are never followed below a root, and the current folder is the root of every lfs path.
constexpr const char* kRefused[] = {"link", "chdir"};

int Refuse(lua_State* L, const char* what)
{
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s", what, "path refused");
    return 2;
}

// Holds the current folder open for the length of one call.
class CurrentFolder {
public:
    CurrentFolder() : m_fd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~CurrentFolder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The path is handed on as the folder found, by its descriptor, and the name inside it, so the
// call reaches what was checked even when names on the way are changed meanwhile.
int CallGuarded(lua_State* L)
{
    const char* path = lua_tostring(L, 1);
    if (!path)
        return Refuse(L, "no path");
    if (lua_toboolean(L, lua_upvalueindex(2)) && !g_bDeveloper) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", path, "changes to the game's folders need developer mode");
        return 2;
    }
    CurrentFolder root;
    KSL::NativeLocation at;
    if (root.Get() < 0 || KSL::LocateNative(root.Get(), ".", path, at))
        return Refuse(L, path);
    const std::string reached = "/proc/self/fd/" + std::to_string(at.Folder()) + "/" + at.Name();
    lua_pushstring(L, reached.c_str());
    lua_replace(L, 1);
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

int CallRefused(lua_State* L)
{
    return Refuse(L, lua_tostring(L, lua_upvalueindex(1)));
}

} // namespace

void LuaGuardDirectoryLibrary(lua_State* L)
{
    lua_getglobal(L, "lfs");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const auto guard = [L](const char* name, bool changes) {
        lua_getfield(L, -1, name);
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        lua_pushboolean(L, changes);
        lua_pushcclosure(L, CallGuarded, 2);
        lua_setfield(L, -2, name);
    };
    for (const char* name : kReaders)
        guard(name, false);
    for (const char* name : kChangers)
        guard(name, true);
    for (const char* name : kRefused) {
        lua_pushstring(L, (std::string("lfs.") + name).c_str());
        lua_pushcclosure(L, CallRefused, 1);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

} // namespace KGE
