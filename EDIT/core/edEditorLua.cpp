/*
 * Lets Lua scripts drive the map editor: its selection, undo queue, brush settings, water and the
 * pause of the game. RegisterEditorLua puts the functions into the script table `editor`, and
 * control then comes from the scripts. A typical function reads its arguments with a LuaArgs
 * reader, reports a mismatch to Lua, looks up the editor afresh and hands the work to it, to one
 * of its brushes or to its undo queue. Two pairs of calls share state and belong together in
 * order: Enter and Leave through g_savedPause, BegOperation and EndOperation through the editor's
 * pending operation.
 */
#include "EDIT/core/edEditorLua.h"

#include "EDIT/core/edEditorCore.h"
#include "EDIT/core/edEditorHooks.h"
#include "EDIT/gizmos/edGizmoLua.h"
#include "EDIT/terrain/edHeightBrushes.h"
#include "EDIT/undo/edObjectEditOps.h"
#include "EDIT/terrain/edPassabilityBrush.h"
#include "EDIT/objects/edPlaceObjectsBrush.h"
#include "EDIT/objects/edPlaceSingleObjectBrush.h"
#include "EDIT/objects/edSelectObjectsBrush.h"
#include "EDIT/prefabs/edPrefabLua.h"
#include "EDIT/mapgen/edPrefabScript.h"
#include "EDIT/undo/edTerrainEditOps.h"
#include "EDIT/terrain/edTerrainTypeBrush.h"
#include "EDIT/terrain/edVertexPushBrush.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/term/crTerminalInput.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace EDIT {

namespace {

// The stricter lookup, for functions that step through or record undo history: an editor that
// exists but is switched off counts as none. Functions that only read or set properties use
// CurrentEditor directly.
Editor* ActiveEditor()
{
    Editor* editor = CurrentEditor();
    return editor && editor->IsActive() ? editor : nullptr;
}

// Whether the game time ran before editor.Enter stopped it.
bool g_savedPause = false;

// Pauses the game for editing. It asks for g_pEditor and not for an active editor, so it also
// works before the editor is switched on.
int Enter(lua_State*)
{
    if (g_pEditor && KGE::g_pGameSession) {
        uint8_t& paused = KGE::g_pGameSession->Time().gamePaused;
        // True when the game was already paused on entry; Leave then keeps it paused. The value
        // must be saved before the flag is set below, or it would read true after each Enter.
        g_savedPause = paused != 0;
        if (!paused)
            paused = 1;
    }
    return 0;
}

// Undoes Enter, but only while the editor still counts as active; called after that, it changes
// nothing and the game stays paused.
int Leave(lua_State*)
{
    if (!g_pEditor || !g_pEditor->IsActive())
        return 0;
    // Gives up the mouse capture, so that a stroke or drag cut short by leaving does not keep
    // receiving the mouse.
    KSL::Terminal::SetMouseCaptureTarget(nullptr);
    if (Editor* editor = CurrentEditor())
        editor->DropSelectionDrag();
    if (KGE::g_pGameSession) {
        uint8_t& paused = KGE::g_pGameSession->Time().gamePaused;
        // Resumes the game only if it ran when Enter was called: entered running, g_savedPause is
        // false and the pause is lifted; entered paused, it is true and the pause stays.
        if (paused && !g_savedPause)
            paused = 0;
    }
    return 0;
}

int Reload(lua_State*)
{
    ReloadEditor(false);
    return 0;
}

int Undo(lua_State*)
{
    if (Editor* editor = ActiveEditor())
        editor->UndoQueue().Undo();
    return 0;
}

int Redo(lua_State*)
{
    if (Editor* editor = ActiveEditor())
        editor->UndoQueue().Redo();
    return 0;
}

// Reports the error and also leaves the number 0 as the function's one result. Callers return this
// value directly, since it is the count of results. A script that tests the result should know
// that 0 counts as true in Lua.
int ReportError(lua_State* L, const char* error)
{
    KGE::LuaReportError(L, error, 1);
    lua_pushinteger(L, 0);
    return 1;
}

int GetDirtyFlag(lua_State* L)
{
    int32_t mask = 0;
    if (const char* error = KGE::LuaArgs::Read_Int(L, mask).error)
        return ReportError(L, error);
    Editor* editor = CurrentEditor();
    // One shared bit is enough: with flags 4, a mask of 6 gives true and a mask of 3 gives false.
    // The cast keeps the bit pattern, so a mask of -1 asks for all 32 flags. Without an editor
    // nothing is dirty.
    lua_pushboolean(L, editor && (editor->UndoQueue().GetDirtyFlags() & uint32_t(mask)) != 0);
    return 1;
}

int ClearDirtyFlag(lua_State* L)
{
    int32_t mask = 0;
    if (const char* error = KGE::LuaArgs::Read_Int(L, mask).error)
        return ReportError(L, error);
    // Uses the same bit mask as GetDirtyFlag, so a script can clear the flags it has dealt with
    // and leave the others set.
    if (Editor* editor = CurrentEditor())
        editor->UndoQueue().ClearDirtyFlags(uint32_t(mask));
    return 0;
}

int SetChangeHeightBrushMode(lua_State* L)
{
    int32_t mode = 0;
    if (const char* error = KGE::LuaArgs::Read_Int(L, mode).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (Editor* editor = CurrentEditor())
        SetChangeHeightMode(editor->GetCurrentBrush().Get(), mode);
    return 0;
}

int GetChangeHeightBrushMode(lua_State* L)
{
    int32_t mode = 0;
    Editor* editor = CurrentEditor();
    // The result is a number when the current brush has such a mode and the boolean false
    // otherwise. Scripts can thus tell mode 0 from no mode, because in Lua 0 is not false.
    if (editor && GetChangeHeightMode(editor->GetCurrentBrush().Get(), mode))
        lua_pushinteger(L, mode);
    else
        lua_pushboolean(L, false);
    return 1;
}

// The type after or before the brush's horizontal or vertical type, wrapping at the ends of the
// type list; 0 while another brush is current.
int StepTerrainType(lua_State* L, int32_t step)
{
    bool vertical = false;
    if (const char* error = KGE::LuaArgs::Read_Bool(L, vertical).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    Editor* editor = CurrentEditor();
    int32_t result = 0;
    if (editor && IsTerrainTypeBrush(editor->GetCurrentBrush().Get())) {
        // Type indexes run from 0 to last. With six types last is 5: a step up from 5 gives 6,
        // which is beyond last and wraps to 0; a step down from 0 gives -1, which wraps to 5.
        const int32_t last = int32_t(KGE::g_TerrainTypes.Count()) - 1;
        // The step starts from the editor's copy of the settings, not from the script variables.
        // The new type is only returned, not stored, so the script has to set it itself.
        const int32_t v = (vertical ? editor->State().VerticalType : editor->State().HorizontalType) + step;
        if (step > 0)
            result = v > last || (vertical && v < 0) ? 0 : v;
        else
            result = v < 0 ? last : v;
    }
    lua_pushinteger(L, result);
    return 1;
}

int GetNextTerrainType(lua_State* L)
{
    return StepTerrainType(L, 1);
}

int GetPrevTerrainType(lua_State* L)
{
    return StepTerrainType(L, -1);
}

int VertexPushHeight(lua_State* L)
{
    int32_t amount = 0;
    if (const char* error = KGE::LuaArgs::Read_Int(L, amount).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    EditOpPtr op;
    Editor* editor = CurrentEditor();
    // This calls the brush's three-argument function of the same name, not itself. The operation
    // is filled in by that call and goes to the undo queue only when the call returns true, so a
    // refused push leaves no empty undo step.
    if (editor && VertexPushHeight(editor->GetCurrentBrush().Get(), amount, op))
        editor->UndoQueue().Push(op);
    return 0;
}

// The scatter brush whether or not it is the current one, so its settings can be read and changed
// while another brush is in use. The result may be null and is passed on as it is, so functions
// that receive it have to accept null.
IEditBrush* PlaceObjects()
{
    Editor* editor = CurrentEditor();
    return editor ? editor->GetPlaceObjectsBrush().Get() : nullptr;
}

// Unlike PlaceObjects, this follows the brush in use: stepping to the next or previous object acts
// on whichever brush is current.
IEditBrush* CurrentBrush()
{
    Editor* editor = CurrentEditor();
    return editor ? editor->GetCurrentBrush().Get() : nullptr;
}

int SetNextObject(lua_State*)
{
    NextObject(CurrentBrush());
    return 0;
}

int SetPrevObject(lua_State*)
{
    PrevObject(CurrentBrush());
    return 0;
}

int GetLastPlacedObjects(lua_State* L)
{
    Editor* editor = CurrentEditor();
    // The editor keeps handles of what it placed last. LiveObjects turns them into pointers and
    // leaves out objects that have died since, so the list can be shorter than what was placed.
    KGE::LuaPushObjList(L, editor ? LiveObjects(editor->LastPlaced()) : std::vector<KGE::GameObject*>());
    return 1;
}

int LuaLoadEnrichTerrainTable(lua_State*)
{
    ReloadEnrichTable(PlaceObjects());
    return 0;
}

// True when there is no scatter brush (no editor, or one not yet active).
int LuaGetRandomizeRotation(lua_State* L)
{
    lua_pushboolean(L, GetRandomizeRotation(PlaceObjects()));
    return 1;
}

int LuaGetRandomizeSize(lua_State* L)
{
    lua_pushboolean(L, GetRandomizeSize(PlaceObjects()));
    return 1;
}

// Any count but one sets the flag; one argument sets it only when it is true.
bool FlagArgument(lua_State* L)
{
    // No argument gives true, and so do two or more. A single true gives true; a single false, nil
    // or 1 gives false, because a lone argument must be a real boolean and Lua's looser truth
    // rules are not applied.
    return lua_gettop(L) != 1 || (lua_isboolean(L, 1) && lua_toboolean(L, 1));
}

int LuaSetRandomizeRotation(lua_State* L)
{
    SetRandomizeRotation(PlaceObjects(), FlagArgument(L));
    return 0;
}

int LuaSetRandomizeSize(lua_State* L)
{
    SetRandomizeSize(PlaceObjects(), FlagArgument(L));
    return 0;
}

int SetPatternsAngleScale(lua_State* L)
{
    int32_t angle = 0, scale = 0;
    if (const char* error = KGE::LuaArgs::Read_Int_Int(L, angle, scale).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (Editor* editor = CurrentEditor())
        editor->SetPatternAngleScale(scale, angle);
    return 0;
}

int PassBrushSetProps(lua_State* L)
{
    bool passable = false, erase = false;
    if (const char* error = KGE::LuaArgs::Read_Bool_Bool(L, passable, erase).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (Editor* editor = CurrentEditor())
        SetPassabilityProps(editor->GetPassabilityBrush().Get(), passable, erase);
    return 0;
}

int PassBrushGetProps(lua_State* L)
{
    // Both stay false when there is no editor, so the script still gets its two results.
    bool passable = false, erase = false;
    if (Editor* editor = CurrentEditor())
        GetPassabilityProps(editor->GetPassabilityBrush().Get(), passable, erase);
    lua_pushboolean(L, passable);
    lua_pushboolean(L, erase);
    return 2;
}

// Floods the water at the point to the point's height. A point without height would flood the
// whole map to the top, so it is refused; the change is undoable like a brush stroke.
int ApplyWater(lua_State* L)
{
    KSL::Point point;
    if (const char* error = KGE::LuaArgs::Read_PointVal(L, point).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (!point.HasHeight()) {
        KGE::LuaReportError(L, "editor.ApplyWater: the point needs a height", 1);
        return 0;
    }
    KGE::IRealm* realm = KGE::g_pGameSession ? KGE::g_pGameSession->GetRealm() : nullptr;
    KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (!terrain)
        return 0;
    // The water has to be copied before it is drained, because the undo step needs the levels from
    // before both changes.
    const std::vector<uint16_t> before(terrain->Water(), terrain->Water() + terrain->WaterCount());
    KSL::Box drained, flooded;
    // The old water is drained first so that a lower level can take effect: a fill only to the new
    // height would have to start from water already standing above it. The box receives the area
    // that changed.
    terrain->DrainWater(point, drained, KSL::Box());
    // A height beyond the water's 16-bit levels floods to the top, one below them to the ground: cut to
    // its low bits, 65536 would drain and -1 flood everything.
    const auto level = uint16_t(std::clamp<int64_t>(point.z, 0, UINT16_MAX));
    terrain->FloodFillWater(point, flooded, int32_t(terrain->HeightCount()), level);
    // The drained and the flooded area can differ, for example when a large lake becomes a small
    // one, so the refresh and the undo step cover the box around both.
    KSL::Box changed = drained;
    changed.AddBox(flooded);
    terrain->InvalidateHeightRect(changed);
    terrain->InvalidatePassRect(changed);
    realm->InvalidateRect(changed, asBlockPass);
    // The water is changed even without an editor; only the undo step is then left out. The
    // current heights are passed because only the water was changed, while the old water comes
    // from the copy.
    if (Editor* editor = CurrentEditor())
        editor->UndoQueue().Push(CreateHeightEditOp(terrain->Heights(), nullptr, before.data(), *terrain, changed));
    return 0;
}

// A script brackets any change of objects: the objects before it are recorded here, those after it
// by EndOperation, and the pair becomes one undoable step.
int BegOperation(lua_State* L)
{
    std::vector<KGE::GameObject*> objects;
    if (const char* error = KGE::LuaArgs::Read_ObjList(L, objects).error)
        return ReportError(L, error);
    // The operation waits in the editor between the two script calls. A second BegOperation before
    // EndOperation replaces it, so brackets cannot be nested. The script has to call this before
    // it touches the objects, while they are still in their old state.
    if (Editor* editor = ActiveEditor())
        editor->PendingOp() = CreateDeleteObjectsEditOp(objects);
    return 0;
}

int EndOperation(lua_State* L)
{
    std::vector<KGE::GameObject*> objects;
    if (const char* error = KGE::LuaArgs::Read_ObjList(L, objects).error)
        return ReportError(L, error);
    // The recorded old state goes first in the pair and the new objects second. This call needs an
    // active editor just as BegOperation does, so a bracket made while the editor is off records
    // nothing.
    if (Editor* editor = ActiveEditor())
        editor->UndoQueue().Push(CreateTupleEditOp(editor->PendingOp(), CreatePlaceObjectsEditOp(objects)));
    return 0;
}

int GetSel(lua_State* L)
{
    Editor* editor = CurrentEditor();
    KGE::LuaPushObjList(L, editor ? editor->GetSelection() : std::vector<KGE::GameObject*>());
    return 1;
}

// Selects the objects and tells the scripts (editor.EditorSelChangedHook).
int AddToSel(lua_State* L)
{
    std::vector<KGE::GameObject*> objects;
    if (const char* error = KGE::LuaArgs::Read_ObjList(L, objects).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    Editor* editor = CurrentEditor();
    if (!editor)
        return 0;
    for (KGE::GameObject* object : objects)
        editor->AddToSelection(object);
    // Called once after the whole list, not for each object, so the hook sees the finished
    // selection. An empty list also triggers it; a missing editor does not.
    CallSelChangedHook();
    return 0;
}

// The brush that owns the selection tools, whichever brush is in use. It is null when there is no
// editor or when the editor has no such brush, so callers test the result once for both cases.
SelectObjectsBrush* SelectionBrush()
{
    Editor* editor = CurrentEditor();
    return editor ? editor->GetSelectObjectsBrush() : nullptr;
}

int GetDraggingObjects(lua_State* L)
{
    SelectObjectsBrush* brush = SelectionBrush();
    KGE::LuaPushObjList(L, brush ? brush->GetWorkObjects() : std::vector<KGE::GameObject*>());
    return 1;
}

int ClearSel(lua_State*)
{
    if (SelectObjectsBrush* brush = SelectionBrush())
        brush->ClearSelection();
    return 0;
}

int DelSelWithUndoRedo(lua_State*)
{
    if (SelectObjectsBrush* brush = SelectionBrush())
        brush->DeleteSelectionWithUndo();
    return 0;
}

int ClearSelWithUndoRedo(lua_State*)
{
    if (SelectObjectsBrush* brush = SelectionBrush())
        brush->ClearSelectionWithUndo();
    return 0;
}

int ChangeSelWithUndoRedo(lua_State* L)
{
    std::vector<KGE::GameObject*> objects;
    if (const char* error = KGE::LuaArgs::Read_ObjList(L, objects).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (SelectObjectsBrush* brush = SelectionBrush())
        brush->ChangeSelectionWithUndo(objects);
    return 0;
}

// The one string argument, or null after reporting what is wrong with the arguments.
const char* ReadOneString(lua_State* L)
{
    const int given = lua_gettop(L);
    const char* text = nullptr;
    // The count is checked first, so GetString runs only when there is exactly one argument. An
    // empty string is a valid result and is not null; callers rely on this to tell it from an
    // error.
    const char* error = given != 1 ? KGE::LuaArgs::CountError(1, given) : KGE::LuaArgs::GetString(L, 1, text);
    if (error) {
        KGE::LuaReportError(L, error, 1);
        return nullptr;
    }
    return text;
}

int SetSelectionFilter(lua_State* L)
{
    const char* text = ReadOneString(L);
    if (!text)
        return 0;
    // An empty text stands for the base filter "CObject". The brush and the gizmos get the same
    // text, so that both accept the same objects; the gizmo filter is set even when there is no
    // brush.
    if (SelectObjectsBrush* brush = SelectionBrush())
        brush->SetFilter(*text ? text : "CObject");
    SetGizmoClassFilters(*text ? text : "CObject");
    return 0;
}

int GetSelectionFilter(lua_State* L)
{
    SelectObjectsBrush* brush = SelectionBrush();
    // An empty filter is reported as "CObject", the same name that SetSelectionFilter puts in for
    // an empty text.
    const KGE::ClassList filter =
        brush && !brush->GetFilter().empty() ? brush->GetFilter() : KGE::ClassList{KSL::StrID("CObject")};
    lua_createtable(L, int(filter.size()), 0);
    for (size_t i = 0; i < filter.size(); ++i) {
        lua_pushstring(L, filter[i].c_str());
        // Lua lists start at 1, so element 0 goes to index 1. The table is at -2 because the
        // string lies above it, and lua_rawseti pops that string again.
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int SetInvertSelectionFilter(lua_State* L)
{
    bool inverted = false;
    if (const char* error = KGE::LuaArgs::Read_Bool(L, inverted).error) {
        KGE::LuaReportError(L, error, 1);
        return 0;
    }
    if (SelectObjectsBrush* brush = SelectionBrush())
        brush->SetFilterInverted(inverted);
    // Kept in step with the brush, like the class names in SetSelectionFilter.
    SetGizmoFilterExcludes(inverted);
    return 0;
}

int IsSelectionFilterInverted(lua_State* L)
{
    SelectObjectsBrush* brush = SelectionBrush();
    lua_pushboolean(L, brush && brush->IsFilterInverted());
    return 1;
}

int ToggleSelectionLock(lua_State* L)
{
    Editor* editor = CurrentEditor();
    SelectObjectsBrush* brush = SelectionBrush();
    // The lock can be toggled only while the selection brush is in use; otherwise the script gets
    // false and nothing changes. The editor needs no check of its own here: a brush that is not
    // null was obtained from it.
    const bool current = brush && editor->GetCurrentBrush().Get() == brush;
    lua_pushboolean(L, current && brush->ToggleLock());
    return 1;
}

int AcceptedBySelectionFilter(lua_State* L)
{
    const char* className = ReadOneString(L);
    if (!className)
        return 0;
    SelectObjectsBrush* brush = SelectionBrush();
    // Asks the brush about a class name alone, so a script can test a class without having an
    // object of it. Without a brush nothing is accepted.
    lua_pushboolean(L, brush && brush->FilterNames(KSL::StrID(className)));
    return 1;
}

int GenerateGroupIDs(lua_State*)
{
    if (Editor* editor = CurrentEditor())
        editor->GenerateGroupIDs();
    return 0;
}

// The names scripts use in the `editor` table. luaL_register reads up to the pair of nulls, so new
// entries must go before it.
const luaL_Reg kEditorFunctions[] = {
    {"GetSel", GetSel},
    {"GetDraggingObjects", GetDraggingObjects},
    {"ClearSel", ClearSel},
    {"AddToSel", AddToSel},
    {"DelSelWithUndoRedo", DelSelWithUndoRedo},
    {"ClearSelWithUndoRedo", ClearSelWithUndoRedo},
    {"ChangeSelWithUndoRedo", ChangeSelWithUndoRedo},
    {"SetSelectionFilter", SetSelectionFilter},
    {"GetSelectionFilter", GetSelectionFilter},
    {"SetInvertSelectionFilter", SetInvertSelectionFilter},
    {"IsSelectionFilterInverted", IsSelectionFilterInverted},
    {"ToggleSelectionLock", ToggleSelectionLock},
    {"AcceptedBySelectionFilter", AcceptedBySelectionFilter},
    {"Enter", Enter},
    {"Leave", Leave},
    {"Reload", Reload},
    {"Redo", Redo},
    {"Undo", Undo},
    {"GetDirtyFlag", GetDirtyFlag},
    {"ClearDirtyFlag", ClearDirtyFlag},
    {"SetChangeHeightBrushMode", SetChangeHeightBrushMode},
    {"GetChangeHeightBrushMode", GetChangeHeightBrushMode},
    {"LoadEnrichTerrainTable", LuaLoadEnrichTerrainTable},
    {"SetNextObject", SetNextObject},
    {"SetPrevObject", SetPrevObject},
    {"GetLastPlacedObjects", GetLastPlacedObjects},
    {"GetRandomizeRotation", LuaGetRandomizeRotation},
    {"GetRandomizeSize", LuaGetRandomizeSize},
    {"SetRandomizeRotation", LuaSetRandomizeRotation},
    {"SetRandomizeSize", LuaSetRandomizeSize},
    {"ApplyWater", ApplyWater},
    {"SetPatternsAngleScale", SetPatternsAngleScale},
    {"VertexPushHeight", VertexPushHeight},
    {"GetNextTerrainType", GetNextTerrainType},
    {"GetPrevTerrainType", GetPrevTerrainType},
    {"PassBrushSetProps", PassBrushSetProps},
    {"PassBrushGetProps", PassBrushGetProps},
    {"BegOperation", BegOperation},
    {"EndOperation", EndOperation},
    {nullptr, nullptr},
};

const luaL_Reg kGlobals[] = {{"GenerateGroupIDs", GenerateGroupIDs}};

} // namespace

void RegisterEditorLua(lua_State* L)
{
    // luaL_register leaves its table on the stack. The height is remembered here and restored at
    // the end, so the caller finds the stack as it was, whatever the calls in between leave on it.
    const int top = lua_gettop(L);
    luaL_register(L, "editor", kEditorFunctions);
    KGE::LuaSetConst(L, "SetChangeHeightBrushModeSet", kChangeHeightSet);
    KGE::LuaSetConst(L, "SetChangeHeightBrushModeRaise", kChangeHeightRaise);
    KGE::LuaSetConst(L, "SetChangeHeightBrushModeLower", kChangeHeightLower);
    KGE::LuaRegisterGlobals(L, kGlobals);
    RegisterPrefabEditorLua(L);
    RegisterGizmoEditorLua(L);
    KGE::RegisterPrefabLua(L);
    lua_settop(L, top);
}

} // namespace EDIT
