/*
 * Registers the gizmo functions in the scripts' "editor" table and passes class filters to the
 * gizmo brushes. The script functions act on the current brush, and only if it is of the kind they
 * need; the filter functions reach the gizmo brushes in their slots, current or not. Moves and
 * scalings return an operation that goes to the editor's undo queue.
 */
#include "KGE/editor/edGizmoLua.h"

#include "KGE/editor/edEditorCore.h"
#include "KGE/editor/edGizmoMoveBrush.h"
#include "KGE/editor/edGizmoScaleBrush.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"

namespace EDIT {

namespace {

template <class Brush>
Brush* CurrentGizmo()
{
    Editor* editor = CurrentEditor();
    // The dynamic_cast turns an empty pointer or a brush of another kind into null, so callers
    // need a single test.
    return editor ? dynamic_cast<Brush*>(editor->GetCurrentBrush().Get()) : nullptr;
}

void PushUndo(const EditOpPtr& op)
{
    // A gizmo may return no operation; then nothing is queued.
    if (Editor* editor = CurrentEditor(); editor && op)
        editor->UndoQueue().Push(op);
}

// A Lua C function takes only the state, so the axis is a template argument and each axis gets its
// own function to register.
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
    // Without a move gizmo the script gets no value at all, which reads as nil when assigned, so
    // it can be told from false.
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

const luaL_Reg kGizmoFunctions[] = {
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

// Slots that are empty or hold no gizmo are skipped by the cast, so filters set before the brushes
// exist don't reach them.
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
    // luaL_register adds to an existing "editor" table or creates it, and reads entries up to the
    // null pair that ends the array.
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
