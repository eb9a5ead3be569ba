/*
 * Lets scripts drive the editor's prefab and the selection it is captured from. A binding that
 * takes arguments reads them first, and on a bad one reports the error and returns no results. The
 * bindings then fetch the current editor, which may be null, and pass the work to its prefab or to
 * the brush in the selection slot. Without an editor they change nothing, and those with results
 * push defaults, so scripts get the same number of values either way.
 */
#include "EDIT/prefabs/edPrefabLua.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/prefabs/edSelectPrefabBrush.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"

namespace EDIT {

namespace {

IEditBrush* SelectionBrush(Editor& editor)
{
    // The pointer is borrowed: callers here use it at once and do not keep it.
    return editor.GetBrush(kSlotSelectPrefab).Get();
}

int IsPrefabActive(lua_State* L)
{
    Editor* editor = CurrentEditor();
    lua_pushboolean(L, editor && !editor->GetPrefab().IsEmpty());
    return 1;
}

int IsPrefabSelectionEmpty(lua_State* L)
{
    Editor* editor = CurrentEditor();
    // The argument's type picks the brush function of the same name, not this binding. False also
    // comes back when there is no editor, so it does not prove that a selection exists.
    lua_pushboolean(L, editor && IsPrefabSelectionEmpty(SelectionBrush(*editor)));
    return 1;
}

int SetPrefabSelection(lua_State* L)
{
    KSL::Point *a = nullptr, *b = nullptr;
    if (const char* error = KGE::LuaArgs::Read_Point_Point(L, a, b).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    // The order of the two corners does not matter, since the brush sorts them.
    if (Editor* editor = CurrentEditor())
        SetPrefabSelection(SelectionBrush(*editor), *a, *b);
    return 0;
}

int GetPrefabGrids(lua_State* L)
{
    Prefab::Grids grids;
    // These defaults reach the script when there is no editor or nothing is selected, because a
    // failed capture leaves the grids untouched: three empty texts and four points without a
    // position.
    const KSL::Point none(0, 0, KSL::Point::NoHeight);
    grids.size = grids.typeSize = grids.worldSize = grids.position = none;
    if (Editor* editor = CurrentEditor())
        GetPrefabSelectionGrids(SelectionBrush(*editor), grids);
    lua_pushstring(L, grids.heights.c_str());
    KGE::LuaReturnPoint(L, grids.size);
    lua_pushstring(L, grids.visible.c_str());
    lua_pushstring(L, grids.types.c_str());
    KGE::LuaReturnPoint(L, grids.typeSize);
    KGE::LuaReturnPoint(L, grids.worldSize);
    KGE::LuaReturnPoint(L, grids.position);
    // The count must match the pushes above, three texts and four points. The first five results
    // are in the order SetPrefabGrids takes its arguments, so a script can hand them straight
    // back.
    return 7;
}

int SetPrefabGrids(lua_State* L)
{
    const char *heights = nullptr, *visible = nullptr, *types = nullptr;
    KSL::Point *size = nullptr, *typeSize = nullptr;
    if (const char* error =
            KGE::LuaArgs::Read_Str_Point_Str_Str_Point(L, heights, size, visible, types, typeSize).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (Editor* editor = CurrentEditor())
        editor->LoadPrefabAtScreenCentre(heights, *size, visible, types, *typeSize);
    return 0;
}

int ApplyPrefabGrids(lua_State* L)
{
    KSL::Point* p = nullptr;
    bool exact = false;
    if (const char* error = KGE::LuaArgs::Read_Point_Bool(L, p, exact).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    Editor* editor = CurrentEditor();
    // Without an editor the script still gets a box, a default one.
    return KGE::LuaReturnBox(L, editor ? editor->GetPrefab().Apply(*p, exact) : KSL::Box());
}

int PrefabApplyTransform(lua_State* L)
{
    KSL::Point *origin = nullptr, *axis = nullptr, *pos = nullptr;
    int32_t angle = 0, scale = 0;
    if (const char* error = KGE::LuaArgs::Read_Point_Int_Point_Int_Point(L, origin, angle, axis, scale, pos).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    Editor* editor = CurrentEditor();
    KGE::IRealm* realm = KGE::g_pGameSession ? KGE::g_pGameSession->GetRealm() : nullptr;
    KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    // TransformObject updates its arguments in place, so it works on copies of the axis and
    // position, and the points read from the script's arguments keep their values. If the editor,
    // session, realm or terrain is absent, the object's placement is returned as it came in.
    KSL::Point newAxis = *axis, newPos = *pos;
    if (editor && terrain)
        editor->GetPrefab().TransformObject(*terrain, *origin, angle, newAxis, scale, newPos);
    lua_pushinteger(L, angle);
    KGE::LuaReturnPoint(L, newAxis);
    lua_pushinteger(L, scale);
    KGE::LuaReturnPoint(L, newPos);
    return 4;
}

int PrefabContainsPoint(lua_State* L)
{
    KSL::Point* p = nullptr;
    bool solidOnly = false;
    if (const char* error = KGE::LuaArgs::Read_Point_Bool(L, p, solidOnly).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    Editor* editor = CurrentEditor();
    // The null test comes first, so without an editor the answer is false and the prefab is never
    // reached.
    lua_pushboolean(L, editor && editor->GetPrefab().ContainsPoint(*p, solidOnly));
    return 1;
}

int GetPrefabPos(lua_State* L)
{
    Editor* editor = CurrentEditor();
    return KGE::LuaReturnPoint(L, editor ? editor->GetPrefab().GetPos() : KSL::Point(0, 0, KSL::Point::NoHeight));
}

int ClearPrefab(lua_State*)
{
    if (Editor* editor = CurrentEditor())
        editor->GetPrefab().Clear();
    return 0;
}

int PrefabCopyType(lua_State* L)
{
    KSL::Point *centre = nullptr, *local = nullptr;
    int32_t radius = 0, angle = 0;
    if (const char* error = KGE::LuaArgs::Read_Point_Point_Int_Int(L, centre, local, radius, angle).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (Editor* editor = CurrentEditor())
        editor->GetPrefab().CopyTypeInCircle(*centre, *local, radius, angle);
    return 0;
}

// The names on the left are what scripts call. The null pair must stay last, as luaL_register
// walks the array until it meets it.
const luaL_Reg kPrefabFunctions[] = {
    {"IsPrefabActive", IsPrefabActive},
    {"IsPrefabSelectionEmpty", IsPrefabSelectionEmpty},
    {"SetPrefabGrids", SetPrefabGrids},
    {"ApplyPrefabGrids", ApplyPrefabGrids},
    {"PrefabApplyTransform", PrefabApplyTransform},
    {"PrefabContainsPoint", PrefabContainsPoint},
    {"GetPrefabGrids", GetPrefabGrids},
    {"GetPrefabPos", GetPrefabPos},
    {"ClearPrefab", ClearPrefab},
    {"PrefabCopyType", PrefabCopyType},
    {"SetPrefabSelection", SetPrefabSelection},
    {nullptr, nullptr},
};

} // namespace

void RegisterPrefabEditorLua(lua_State* L)
{
    // luaL_register adds to an existing `editor` table or creates one, and leaves it on the stack.
    // Restoring the saved top keeps the caller's stack balanced.
    const int top = lua_gettop(L);
    luaL_register(L, "editor", kPrefabFunctions);
    lua_settop(L, top);
}

} // namespace EDIT
