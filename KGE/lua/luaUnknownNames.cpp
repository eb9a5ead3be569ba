/*
 * Logs each pair of function and name once per process, whichever Lua state asks, by remembering
 * the reported pairs in a static set.
 */
#include "KGE/lua/luaUnknownNames.h"

#include "KGE/lua/luaHeaders.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace KGE {

void LuaReportUnknownName(lua_State* L, KSL::DebugCategory& category, const char* function, const char* kind,
                          const char* name, const char* consequence)
{
    static std::mutex lock;
    static std::unordered_set<std::string> reported;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The zero byte keeps "ab" with "c" apart from "a" with "bc".
        if (!reported.insert(std::string(function) + '\0' + name).second)
            return;
    }
    luaL_where(L, 1);
    KSL_ERROR(category, "%s%s: no %s is named '%s'%s\n", lua_tostring(L, -1), function, kind, name, consequence);
    lua_pop(L, 1);
}

} // namespace KGE
