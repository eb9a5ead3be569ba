/*
 * Lets the editor call script functions and turns the outcome into plain results. The functions
 * that work on the Lua stack note its height first and restore it at the end, so neither results
 * nor error values pile up.
 */
#include "KGE/editor/edEditorHooks.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"

namespace EDIT {

void CallStopDrawingHook()
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return;
    const int top = lua_gettop(L);
    lua_getglobal(L, "editor");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "OnStopDrawing");
        if (lua_isfunction(L, -1) && lua_pcall(L, 0, 0, 0) != 0) {
            const char* text = lua_tostring(L, -1);
            // A failed lua_pcall leaves the error value on top. It needn't be a string, so its
            // type name is logged when it has no text.
            KGE::ConsoleLog(text ? text : luaL_typename(L, -1));
        }
    }
    lua_settop(L, top);
}

bool IsGroupsDlgOpen()
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return false;
    const int top = lua_gettop(L);
    KGE::LuaPushFunction(L, "UI", "IsGroupsDlgOpen");
    // The result must be read before lua_settop discards it.
    const bool open = KGE::LuaProtectedCall(L, 0, 1, "UI.IsGroupsDlgOpen") == 0 && lua_toboolean(L, -1);
    lua_settop(L, top);
    return open;
}

bool GroupsDlgSetDrag(bool dragging, bool shift, bool ctrl)
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return false;
    const int top = lua_gettop(L);
    KGE::LuaPushFunction(L, "UI", "GroupsDlgSetDrag");
    lua_pushboolean(L, dragging);
    lua_pushboolean(L, shift);
    lua_pushboolean(L, ctrl);
    // This reports that the call succeeded; the script's own return value is dropped.
    const bool called = KGE::LuaProtectedCall(L, 3, 1, "UI.GroupsDlgSetDrag") == 0;
    lua_settop(L, top);
    return called;
}

bool IsCameraEditorLocked()
{
    return KGE::LuaEvalInt(0, "if UI.IsCameraEditorLocked() then return 1 end") != 0;
}

} // namespace EDIT
