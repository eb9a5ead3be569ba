/*
 * Fetches a grid argument through a check function installed at run time; until one is set,
 * GetGrid raises an argument error for any value.
 */
#include "KGE/lua/luaGridArgs.h"

#include "KGE/lua/luaHeaders.h"

namespace KGE {

namespace {

LuaGridCheck g_check = nullptr;

} // namespace

void LuaSetGridCheck(LuaGridCheck check)
{
    g_check = check;
}

namespace LuaArgs {

const char* GetGrid(lua_State* L, int index, FloatGrid*& out)
{
    out = nullptr;
    if (!g_check)
        luaL_argerror(L, index, "'grid' expected");
    out = g_check(L, index);
    return nullptr;
}

} // namespace LuaArgs

} // namespace KGE
