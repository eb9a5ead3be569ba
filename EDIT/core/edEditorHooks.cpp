/*
 * Carries editor events from C++ to the Lua scripts and brings their answers back. The calls that
 * build their own Lua stack frame share one pattern: give up if there is no Lua state, note the
 * stack height, push the function and then its arguments, run it protected, read any result, and
 * restore the height. CallDefinedHook does this for notifications and CallEditor for functions of
 * the editor table, with small lambdas supplying the arguments and reading the results. The object
 * callbacks add one more layer that puts the action and the object list first.
 */
#include "EDIT/core/edEditorHooks.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaWatchdog.h"

#include <string>

namespace EDIT {

namespace {

// Calls the hook when the scripts define it, with what `push` pushes (it says how many values); a
// failing hook, or a failing read of the table that holds it, is shown on the console.
template <class Push>
void CallDefinedHook(bool inEditorTable, const char* name, Push push)
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return;
    // The saved height lets one lua_settop at the end drop whatever the call left, be it results
    // or an error value, so repeated hooks cannot grow the stack.
    const int top = lua_gettop(L);
    bool defined = false;
    KGE::LuaPushNamedFunction(L, inEditorTable ? "editor" : nullptr, name, &defined);
    KGE::ScriptCallbackScope scope(name);
    // The push runs before the call starts, so its values land above the function, as Lua
    // requires. The count it returns must equal what it pushed; otherwise Lua would take the wrong
    // stack slot for the function.
    if (KGE::LuaWatchedPcall(L, push(L), 0, 0) != 0) {
        // A script can raise any value as an error. For one that is neither string nor number
        // lua_tostring gives null, and the type name is logged instead: error({}) shows "table".
        // The text belongs to the Lua stack, so it is logged before the stack is restored.
        const char* text = lua_tostring(L, -1);
        KGE::ConsoleLog(text ? text : luaL_typename(L, -1));
    }
    lua_settop(L, top);
}

int PushNothing(lua_State*)
{
    return 0;
}

} // namespace

void CallStopDrawingHook()
{
    CallDefinedHook(true, "OnStopDrawing", PushNothing);
}

void CallStartDraggingHook()
{
    CallDefinedHook(false, "EditorStartDraggingHook", PushNothing);
}

void CallGizmoMissed(const KSL::Point& point)
{
    CallDefinedHook(true, "GizmoMissed", [&point](lua_State* L) {
        KGE::LuaReturnPoint(L, point);
        return 1;
    });
}

// Gives null unless the hook succeeds and returns a table that yields an object; a missing Lua
// state, an error, nil or a number all end in null.
KGE::GameObject* CallParticleOnClick(KGE::GameObject* object)
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return nullptr;
    const int top = lua_gettop(L);
    KGE::GameObject* result = nullptr;
    KGE::LuaPushNamedFunction(L, nullptr, "ParticleOnClick");
    KGE::LuaPushObject(L, object);
    if (KGE::LuaWatchedPcall(L, 1, 1, 0) != 0) {
        const char* text = lua_tostring(L, -1);
        KGE::ConsoleError(
            (std::string("Error while calling LUA function: ParticleOnClick\n") + (text ? text : "")).c_str());
    } else if (lua_istable(L, -1)) {
        KGE::LuaArgs::GetObject(L, -1, result);
    }
    lua_settop(L, top);
    return result;
}

bool IsGroupsDlgOpen()
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return false;
    const int top = lua_gettop(L);
    KGE::LuaPushFunction(L, "UI", "IsGroupsDlgOpen");
    // The result is read only after a successful call, because on failure the top holds no answer.
    // Lua's truth rules apply: only nil and false mean closed, so a returned 0 counts as open.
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
    // The return value says whether the call succeeded, not what the script answered: the one
    // result asked for is dropped unread.
    const bool called = KGE::LuaProtectedCall(L, 3, 1, "UI.GroupsDlgSetDrag") == 0;
    lua_settop(L, top);
    return called;
}

bool IsCameraEditorLocked()
{
    // The chunk turns Lua truth into a number because the helper yields an integer: locked returns
    // 1, and otherwise the chunk returns nothing.
    return KGE::LuaEvalInt(0, "if UI.IsCameraEditorLocked() then return 1 end") != 0;
}

namespace {

// Calls editor.<name> with what `push` pushes; on success `read` sees the results at the top.
template <class Push, class Read>
bool CallEditor(const char* name, int results, Push push, Read read)
{
    lua_State* L = KGE::g_pLuaState;
    if (!L)
        return false;
    const int top = lua_gettop(L);
    KGE::LuaPushFunction(L, "editor", name);
    // The arguments are pushed ahead of the call so that their count is known when it is made.
    const int args = push(L);
    KGE::ScriptCallbackScope scope(name);
    const bool called = KGE::LuaProtectedCall(L, args, results, name) == 0;
    // The reader runs only on success and before the stack is restored, since the results are gone
    // afterwards. On failure, or without a Lua state, the caller's output variables keep their old
    // values, so the returned flag must be checked first.
    if (called)
        read(L);
    lua_settop(L, top);
    return called;
}

void ReadNothing(lua_State*) {}

} // namespace

void CallSelChangedHook()
{
    // The outcome is discarded, so the caller cannot tell whether the script handled the selection
    // change.
    CallEditor(
        "EditorSelChangedHook", 0, [](lua_State*) { return 0; }, ReadNothing);
}

bool CallCreateUndoEntry(KGE::GameObject* object, int32_t& entry)
{
    return CallEditor(
        "CreateUndoEntrty", 1,
        [object](lua_State* L) {
            KGE::LuaPushObject(L, object);
            return 1;
        },
        [&entry](lua_State* L) { entry = int32_t(lua_tointeger(L, -1)); });
}

bool CallCopyUndoEntry(int32_t entry, int32_t& copy)
{
    return CallEditor(
        "CopyUndoEntry", 1,
        [entry](lua_State* L) {
            lua_pushinteger(L, entry);
            return 1;
        },
        [&copy](lua_State* L) { copy = int32_t(lua_tointeger(L, -1)); });
}

bool CallFreeUndoEntry(int32_t entry)
{
    return CallEditor(
        "FreeUndoEntry", 0,
        [entry](lua_State* L) {
            lua_pushinteger(L, entry);
            return 1;
        },
        ReadNothing);
}

bool CallApplyUndoEntry(KGE::GameObject* object, int32_t entry)
{
    return CallEditor(
        "ApplyUndoEntrty", 0,
        [object, entry](lua_State* L) {
            KGE::LuaPushObject(L, object);
            lua_pushinteger(L, entry);
            return 2;
        },
        ReadNothing);
}

namespace {

// editor.ObjectsCallback (action, objects, ...): `more` pushes what follows the two and says how
// many values it pushed.
template <class PushMore>
bool CallObjectsCallbackWith(const char* action, const std::vector<KGE::GameObject*>& objects, PushMore more)
{
    return CallEditor(
        "ObjectsCallback", 0,
        [&](lua_State* L) {
            lua_pushstring(L, action);
            KGE::LuaPushObjList(L, objects);
            // The action and the list are already on the stack when the extra values are pushed,
            // which fixes the order the script sees. A move passes 2 + 2 = 4 arguments, a rotation
            // 2 + 4 = 6.
            return 2 + more(L);
        },
        ReadNothing);
}

} // namespace

bool CallObjectsCallback(const char* action, const std::vector<KGE::GameObject*>& objects)
{
    return CallObjectsCallbackWith(action, objects, [](lua_State*) { return 0; });
}

bool CallObjectsDeleteCallback(const std::vector<KGE::GameObject*>& objects)
{
    return CallObjectsCallback("delete", objects);
}

bool CallObjectsMoveCallback(const char* action, const std::vector<KGE::GameObject*>& objects,
                             const std::vector<KSL::Point>& before, const std::vector<KSL::Point>& after)
{
    // Capturing by reference is enough, as the lambda runs before this call returns. The vectors
    // go over as given, so keeping them in step with the objects is up to the caller.
    return CallObjectsCallbackWith(action, objects, [&](lua_State* L) {
        KGE::LuaReturnPointVec(L, before);
        KGE::LuaReturnPointVec(L, after);
        return 2;
    });
}

bool CallObjectsRotateCallback(const char* action, const std::vector<KGE::GameObject*>& objects,
                               const std::vector<KSL::Point>& axesBefore, const std::vector<int32_t>& anglesBefore,
                               const std::vector<KSL::Point>& axesAfter, const std::vector<int32_t>& anglesAfter)
{
    // Axes and angles travel as separate lists, the complete old state before the new one; the
    // script receives them by position, so this order is part of its interface.
    return CallObjectsCallbackWith(action, objects, [&](lua_State* L) {
        KGE::LuaReturnPointVec(L, axesBefore);
        KGE::LuaReturnIntVec(L, anglesBefore);
        KGE::LuaReturnPointVec(L, axesAfter);
        KGE::LuaReturnIntVec(L, anglesAfter);
        return 4;
    });
}

bool CallObjectsScaleCallback(const char* action, const std::vector<KGE::GameObject*>& objects,
                              const std::vector<int32_t>& before, const std::vector<int32_t>& after)
{
    return CallObjectsCallbackWith(action, objects, [&](lua_State* L) {
        KGE::LuaReturnIntVec(L, before);
        KGE::LuaReturnIntVec(L, after);
        return 2;
    });
}

} // namespace EDIT
