/*
 * Turns a batch of file changes into a Lua array and passes it to the script function
 * FileSystemChanged, logging a script error to the console instead of handing it back to the
 * folder watch.
 */
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/reload/luaChangeMonitor.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"
#include "KSL/core/crText.h"

namespace KGE {

namespace {

const char* ChangeName(int kind)
{
    switch (kind) {
    case 0: return "Created";
    case 1: return "Modified";
    case 2: return "Deleted";
    default: return "Unknown";
    }
}

} // namespace

void CLuaChangeNotificationsMonitor::OnChanges(const std::vector<KSL::FileChange>& changes)
{
    lua_State* L = g_pLuaState;
    if (!L)
        return;
    // Restoring this top at the end also removes the error value of a failed call.
    const int top = lua_gettop(L);
    LuaPushNamedFunction(L, nullptr, "FileSystemChanged");
    lua_createtable(L, static_cast<int>(changes.size()), 0);
    int index = 0;
    for (const KSL::FileChange& change : changes) {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, change.name.c_str());
        lua_setfield(L, -2, "filename");
        lua_pushstring(L, ChangeName(change.kind));
        lua_setfield(L, -2, "change");
        // The increment comes first, so the array starts at Lua's index 1 and keeps the batch's
        // order.
        lua_rawseti(L, -2, ++index);
    }
    // The folder watch is walking its listeners and its changes.
    ScriptCallbackScope scope("FileSystemChanged");
    const int status = LuaWatchedPcall(L, 1, 0, 0);
    if (status != 0) {
        // Null when the error value is neither a string nor a number.
        const char* message = lua_tostring(L, -1);
        ConsoleError(
            KSL::FormatString("Error while calling LUA function: %s\n%s", "FileSystemChanged", message ? message : "")
                .c_str());
    }
    lua_settop(L, top);
}

} // namespace KGE
