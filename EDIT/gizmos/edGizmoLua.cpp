/*
 * Exposes the gizmos to Lua and hands the class filter on to them. A script call reads its
 * arguments first, then looks up the current brush by type, and does nothing to the objects when
 * another brush is current. Calls that change objects get an edit operation back from the gizmo
 * and push it on the editor's undo queue. The two filter setters work differently: they reach the
 * gizmos through their brush slots, whichever brush is current.
 */
#include "EDIT/gizmos/edGizmoLua.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/gizmos/edGizmoMoveBrush.h"
#include "EDIT/gizmos/edGizmoRotateBrush.h"
#include "EDIT/gizmos/edGizmoScaleBrush.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"

#include <cmath>

namespace EDIT {

namespace {

// Null without an editor, without a current brush, or when that brush is of another type. The
// callers rely on this one check to decide whether they may act.
template <class Brush>
Brush* CurrentGizmo()
{
    Editor* editor = CurrentEditor();
    return editor ? dynamic_cast<Brush*>(editor->GetCurrentBrush().Get()) : nullptr;
}

// An empty operation is skipped, since a gizmo may have had nothing to do, as when
// SetObjectsOnTerrain finds no terrain.
void PushUndo(const EditOpPtr& op)
{
    if (Editor* editor = CurrentEditor(); editor && op)
        editor->UndoQueue().Push(op);
}

// The axis is a template argument because a Lua C function takes just the state: each instance
// becomes a separate entry in the table below, with 0, 1 and 2 for x, y and z.
template <int kAxis>
int GizmoGetMoveAxis(lua_State* L)
{
    GizmoMoveBrush* gizmo = CurrentGizmo<GizmoMoveBrush>();
    if (!gizmo) {
        lua_pushnil(L);
        return 1;
    }
    return KGE::LuaReturnPoint(L, gizmo->GetAxis(kAxis));
}

int GizmoMoveObjects(lua_State* L)
{
    KSL::Point* offset = nullptr;
    // A bad argument is reported whichever brush is current, and offset is dereferenced only after
    // this check has passed.
    if (const char* error = KGE::LuaArgs::Read_Point(L, offset).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (GizmoMoveBrush* gizmo = CurrentGizmo<GizmoMoveBrush>())
        PushUndo(gizmo->MoveObjectsBy(*offset));
    return 0;
}

int SetObjectsOnTerrain(lua_State*)
{
    if (GizmoMoveBrush* gizmo = CurrentGizmo<GizmoMoveBrush>())
        PushUndo(gizmo->SetObjectsOnTerrain());
    return 0;
}

int IsGizmoMoveInLocalCoordinateSystem(lua_State* L)
{
    GizmoMoveBrush* gizmo = CurrentGizmo<GizmoMoveBrush>();
    // Returning 0 pushes no result, so a script that assigns the call gets nil, which it can tell
    // from false.
    if (!gizmo)
        return 0;
    lua_pushboolean(L, gizmo->IsLocal());
    return 1;
}

int GizmoMoveToggleLocalCoordinateSystem(lua_State*)
{
    if (GizmoMoveBrush* gizmo = CurrentGizmo<GizmoMoveBrush>())
        gizmo->ToggleLocal();
    return 0;
}

int GizmoScaleObjects(lua_State* L)
{
    int32_t percent = 0;
    if (const char* error = KGE::LuaArgs::Read_Int(L, percent).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (GizmoScaleBrush* gizmo = CurrentGizmo<GizmoScaleBrush>())
        PushUndo(gizmo->ScaleObjectsBy(percent));
    return 0;
}

template <int kAxis>
int GizmoGetRotAxis(lua_State* L)
{
    GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>();
    if (!gizmo) {
        lua_pushnil(L);
        return 1;
    }
    return KGE::LuaReturnPoint(L, gizmo->GetAxis(kAxis));
}

template <int kAxis>
int GizmoGetRotScreenAxis(lua_State* L)
{
    GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>();
    KSL::Point axis;
    // The two failures, no rotate gizmo and no such axis at the moment, look the same to the
    // script: nil.
    if (!gizmo || !gizmo->GetScreenAxis(kAxis, axis)) {
        lua_pushnil(L);
        return 1;
    }
    return KGE::LuaReturnPoint(L, axis);
}

int GizmoGetRotRayToCenterAxis(lua_State* L)
{
    GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>();
    KSL::Point ray;
    if (!gizmo || !gizmo->GetRayToCentre(ray)) {
        lua_pushnil(L);
        return 1;
    }
    return KGE::LuaReturnPoint(L, ray);
}

// A script's axis as a direction of length 4096; a point without a height lies in the ground's plane.
// False for an axis of no length, which names no direction to turn about.
bool UnitAxis(const KSL::Point& p, KSL::Point& axis)
{
    // Doubles, because squares of large int32_t coordinates would overflow an integer.
    const double x = p.x, y = p.y, z = p.HasHeight() ? p.z : 0;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (length == 0)
        return false;
    const double scale = 4096 / length;
    // Truncation leaves the result slightly short of 4096: (3, 4, 0) has length 5 and scale 819.2,
    // and becomes (2457, 3276, 0).
    axis = KSL::Point(int32_t(x * scale), int32_t(y * scale), int32_t(z * scale));
    return true;
}

int GizmoRotateObjects(lua_State* L)
{
    KSL::Point* given = nullptr;
    int32_t angle = 0;
    if (const char* error = KGE::LuaArgs::Read_Point_Int(L, given, angle).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    KSL::Point axis;
    // Checked before the brush lookup, so a script hears of a zero axis even when the rotate gizmo
    // is not current.
    if (!UnitAxis(*given, axis)) {
        KGE::LuaReportError(L, "editor.GizmoRotateObjects: the axis has no length", 1);
        return 0;
    }
    // The gizmo gets the rescaled axis, so the length of the script's vector has no effect on the
    // turn; the angle goes through unchanged.
    if (GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>())
        PushUndo(gizmo->RotateByScript(axis, angle));
    return 0;
}

int IsGizmoRotateInLocalCoordinateSystem(lua_State* L)
{
    GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>();
    if (!gizmo)
        return 0;
    lua_pushboolean(L, gizmo->IsLocal());
    return 1;
}

int GizmoRotateToggleLocalCoordinateSystem(lua_State*)
{
    if (GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>())
        gizmo->ToggleLocal();
    return 0;
}

int IsGizmoRotateInWorldDirections(lua_State* L)
{
    GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>();
    if (!gizmo)
        return 0;
    lua_pushboolean(L, gizmo->IsWorldDirections());
    return 1;
}

int GizmoRotateToggleWorldDirections(lua_State*)
{
    if (GizmoRotateBrush* gizmo = CurrentGizmo<GizmoRotateBrush>())
        gizmo->ToggleWorldDirections();
    return 0;
}

// The names are what scripts call, so renaming one breaks them. The null pair ends the table and
// must stay last, as luaL_register reads up to it.
const luaL_Reg kGizmoFunctions[] = {
    {"GizmoGetRotAxisX", GizmoGetRotAxis<0>},
    {"GizmoGetRotAxisY", GizmoGetRotAxis<1>},
    {"GizmoGetRotAxisZ", GizmoGetRotAxis<2>},
    {"GizmoGetRotScreenAxisX", GizmoGetRotScreenAxis<0>},
    {"GizmoGetRotScreenAxisY", GizmoGetRotScreenAxis<1>},
    {"GizmoGetRotRayToCenterAxis", GizmoGetRotRayToCenterAxis},
    {"GizmoRotateObjects", GizmoRotateObjects},
    {"IsGizmoRotateInLocalCoordinateSystem", IsGizmoRotateInLocalCoordinateSystem},
    {"GizmoRotateToggleLocalCoordinateSystem", GizmoRotateToggleLocalCoordinateSystem},
    {"IsGizmoRotateInWorldDirections", IsGizmoRotateInWorldDirections},
    {"GizmoRotateToggleWorldDirections", GizmoRotateToggleWorldDirections},
    {"GizmoGetMoveAxisX", GizmoGetMoveAxis<0>},
    {"GizmoGetMoveAxisY", GizmoGetMoveAxis<1>},
    {"GizmoGetMoveAxisZ", GizmoGetMoveAxis<2>},
    {"GizmoMoveObjects", GizmoMoveObjects},
    {"SetObjectsOnTerrain", SetObjectsOnTerrain},
    {"IsGizmoMoveInLocalCoordinateSystem", IsGizmoMoveInLocalCoordinateSystem},
    {"GizmoMoveToggleLocalCoordinateSystem", GizmoMoveToggleLocalCoordinateSystem},
    {"GizmoScaleObjects", GizmoScaleObjects},
    {nullptr, nullptr},
};

// Each gizmo holds its own filter, so a change has to reach the three slots. An empty slot, or one
// holding another kind of brush, fails the cast and is passed over.
template <class Apply>
void ForEachGizmo(Apply apply)
{
    if (Editor* editor = CurrentEditor())
        for (int slot : {kSlotGizmoMove, kSlotGizmoScale, kSlotGizmoRotate})
            if (auto* gizmo = dynamic_cast<IGizmoBrush*>(editor->GetBrush(slot).Get()))
                apply(*gizmo);
}

} // namespace

void RegisterGizmoEditorLua(lua_State* L)
{
    // Adds to the global table `editor` if it exists and creates it otherwise. The table is left
    // on top of the Lua stack.
    luaL_register(L, "editor", kGizmoFunctions);
}

void SetGizmoClassFilters(const char* text)
{
    ForEachGizmo([text](IGizmoBrush& gizmo) { gizmo.SetClassFilter(text); });
}

void SetGizmoFilterExcludes(bool excludes)
{
    ForEachGizmo([excludes](IGizmoBrush& gizmo) { gizmo.SetFilterExcludes(excludes); });
}

} // namespace EDIT
