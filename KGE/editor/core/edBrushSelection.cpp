// Which brush EditorState.BrushType names, and the status texts and icons the editor's interface
// shows for it.
#include "KGE/editor/core/edEditorConstants.h"
#include "KGE/editor/objects/edDeleteObjectsBrush.h"
#include "KGE/editor/core/edEditorCore.h"
#include "KGE/editor/gizmos/edGizmoMoveBrush.h"
#include "KGE/editor/gizmos/edGizmoRotateBrush.h"
#include "KGE/editor/gizmos/edGizmoScaleBrush.h"
#include "KGE/editor/terrain/edHeightBrushes.h"
#include "KGE/editor/terrain/edPassabilityBrush.h"
#include "KGE/editor/objects/edPlaceObjectsBrush.h"
#include "KGE/editor/objects/edPlaceSingleObjectBrush.h"
#include "KGE/editor/objects/edSelectObjectsBrush.h"
#include "KGE/editor/prefabs/edSelectPrefabBrush.h"
#include "KGE/editor/terrain/edTerrainRampBrush.h"
#include "KGE/editor/terrain/edVertexPushBrush.h"
#include "KGE/editor/terrain/edTerrainTypeBrush.h"
#include "KGE/editor/terrain/edWaterBrushes.h"
#include "KGE/map/terrain/geTerrainTypes.h"

#include <cstdio>
#include <string>

namespace EDIT {

namespace {

// The result is the status folder plus the bare file name; "ramp.tga" gives
// "Common/ui/editor/status/ramp.tga".
std::string Icon(const char* file)
{
    return std::string(kStatusIconFolder) + file;
}

std::string Format(const char* format, int32_t a, int32_t b = 0, int32_t c = 0)
{
    char text[128];
    // All three numbers are always passed and printf ignores those the format doesn't use, so one
    // helper serves texts with one to three values. The longest text used here, with three
    // numbers, has 38 fixed characters and at most 11 per number, 71 in all, which fits the
    // buffer; snprintf would cut anything longer.
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// A type number outside the table shows as an unnamed type.
const KGE::TerrainType* TypeAt(int32_t index)
{
    const auto& types = KGE::g_TerrainTypes.types;
    return index >= 0 && size_t(index) < types.size() ? &types[size_t(index)] : nullptr;
}

// The horizontal type fills the first icon and text, the vertical type the second. A type outside
// the table leaves its icon empty and its text as the bare "Terrain: " label.
void ShowTerrainTypes(EditorState& s)
{
    const KGE::TerrainType* horizontal = TypeAt(s.HorizontalType);
    const KGE::TerrainType* vertical = TypeAt(s.VerticalType);
    s.StatusIcon1 = horizontal ? "UI/editor/" + horizontal->diffuse : "";
    s.StatusText1 = "Terrain: " + (horizontal ? horizontal->name : std::string());
    s.StatusIcon2 = vertical ? "UI/editor/" + vertical->diffuse : "";
    s.StatusText2 = "Terrain: " + (vertical ? vertical->name : std::string());
    s.StatusText3 = Format("Brush Size %d", s.Size);
}

std::string Shortened(const std::string& list)
{
    // Up to 35 characters pass unchanged; a list of 50 becomes its first 35 plus "...", 38 in all.
    return list.size() <= 35 ? list : list.substr(0, 35) + "...";
}

} // namespace

// Slots are fixed constants that index the editor's brush array, unlike the BrushType ids, which
// are variables the scripts fill in. A slot without a case gives an empty pointer.
EditBrushPtr MakeBrush(int slot)
{
    switch (slot) {
    case kSlotTerrainType: return CreateTerrainTypeBrush();
    case kSlotSetHeight: return CreateSetHeightBrush();
    case kSlotChangeHeight: return CreateChangeHeightBrush();
    case kSlotSmoothHeight: return CreateSmoothHeightBrush();
    case kSlotMakePath: return CreateMakePathBrush();
    case kSlotAddWater: return CreateAddWaterBrush();
    case kSlotRemoveWater: return CreateRemoveWaterBrush();
    case kSlotVertexPush: return CreateVertexPushBrush();
    case kSlotTerrainRamp: return CreateTerrainRampBrush();
    case kSlotSelectPrefab: return CreateSelectPrefabBrush();
    case kSlotDeleteObjects: return CreateDeleteObjectsBrush();
    case kSlotPlaceObjects: return CreatePlaceObjectsBrush();
    case kSlotPlaceSingleObject: return CreatePlaceSingleObjectBrush();
    case kSlotPassability: return CreatePassabilityBrush();
    case kSlotSelectObjects: return CreateSelectObjectsBrush();
    case kSlotGizmoMove: return CreateGizmoMoveBrush();
    case kSlotGizmoScale: return CreateGizmoScaleBrush();
    case kSlotGizmoRotate: return CreateGizmoRotateBrush();
    default: return {};
    }
}

// Turns the script-side BrushType into a slot, fills the status fields for it and makes that
// slot's brush current. Calling it again with the same type is useful: it refreshes the texts
// after a change of size or strength.
void Editor::SelectBrush()
{
    CreateBrushes();
    // Without brushes the state and the current brush stay as they were.
    if (!m_bBrushesReady)
        return;
    // The walker that waits under the mouse belongs to the placement brush alone.
    DestroyCursorObjects(m_Brushes[kSlotPlaceSingleObject].Get());
    EditorState& s = m_state;
    // These three are cleared because several branches don't set them; the water brushes, for
    // instance, have no third text. StatusText2 is kept, since the single-object branch looks at
    // what it already holds.
    s.StatusIcon1.clear();
    s.StatusText1.clear();
    s.StatusText3.clear();
    const int32_t type = s.BrushType;
    // Object selection is the fallback, so the g_ebtObjects branch and unknown types needn't set a
    // slot.
    int slot = kSlotSelectObjects;
    // The ids are variables, so a switch can't be used and the order of the tests matters when ids
    // are equal. Until the scripts assign them they are all 0, and a BrushType of 0 then ends in
    // this first branch.
    if (type == g_ebtTerrainType) {
        slot = kSlotTerrainType;
        ShowTerrainTypes(s);
    } else if (type == g_ebtTerrainSetHeight) {
        slot = kSlotSetHeight;
        s.StatusIcon2 = Icon("set height.tga");
        s.StatusText2 = "Height";
        s.StatusText3 = Format("Brush Size %d; Strength %d", s.Size, s.BrushStrength);
    } else if (type == g_ebtTerrainChangeHeight) {
        slot = kSlotChangeHeight;
        // A change of 0 counts as upward.
        s.StatusIcon2 = Icon(s.BrushHeightChange >= 0 ? "change height up.tga" : "change height down.tga");
        s.StatusText2 = "Height change";
        s.StatusText3 =
            Format("Brush Size %d; Height change %d; Strength %d", s.Size, s.BrushHeightChange, s.BrushStrength);
    } else if (type == g_ebtTerrainSmoothHeight) {
        slot = kSlotSmoothHeight;
        s.StatusIcon2 = Icon("smooth terrain.tga");
        s.StatusText2 = "Smooth";
        s.StatusText3 = Format("Brush Size %d; Strength %d", s.Size, s.BrushStrength);
    } else if (type == g_ebtAddWater) {
        slot = kSlotAddWater;
        s.StatusIcon2 = Icon("add water.tga");
        s.StatusText2 = "Add water";
    } else if (type == g_ebtSelectPrefab) {
        slot = kSlotSelectPrefab;
        s.StatusText2 = "Select prefab";
    } else if (type == g_ebtRemoveWater) {
        slot = kSlotRemoveWater;
        s.StatusIcon2 = Icon("remove water.tga");
        s.StatusText2 = "Remove water";
    } else if (type == g_ebtObjects) {
        s.StatusIcon2 = Icon("select objects.tga");
        s.StatusText2 = "Select objects";
    } else if (type == g_ebtDeleteObjects) {
        slot = kSlotDeleteObjects;
        s.StatusIcon2 = Icon("delete objects.tga");
        // Only the delete text is shortened; the placement text below shows the full class list.
        s.StatusText2 = "Delete [" + Shortened(s.ObjClassList) + "]";
        s.StatusText3 = Format("Brush Size %d", s.Size);
    } else if (type == g_ebtPlaceObjects || type == g_ebtEnrichTerrain) {
        slot = kSlotPlaceObjects;
        // Placing and enriching share one brush object, so the mode is set on every selection;
        // otherwise the brush would keep the mode of its last use.
        SetEnrich(m_Brushes[slot].Get(), type == g_ebtEnrichTerrain);
        s.StatusIcon2 = Icon("place objects.tga");
        s.StatusText2 = type == g_ebtPlaceObjects ? "Place [" + s.ObjClassList + "]" : "Enrich Terrain";
        s.StatusText3 = Format("Brush Size %d; Density %d", s.Size, s.BrushObjectsDensity);
    } else if (type == g_ebtPlaceSingleObject) {
        slot = kSlotPlaceSingleObject;
        s.StatusIcon2 = Icon("place single object.tga");
        // A text that is already there is left alone, and the default is used only for an empty
        // one.
        if (s.StatusText2.empty())
            s.StatusText2 = "Place Single Object";
    } else if (type == g_ebtGizmoMove || type == g_ebtGizmoScale || type == g_ebtGizmoRotate) {
        // The move, scale and rotate gizmos share the status icon but have separate slots and
        // texts.
        slot = type == g_ebtGizmoMove ? kSlotGizmoMove : type == g_ebtGizmoScale ? kSlotGizmoScale : kSlotGizmoRotate;
        s.StatusIcon2 = Icon("place single object.tga");
        s.StatusText2 = type == g_ebtGizmoMove    ? "Move Gizmo"
                        : type == g_ebtGizmoScale ? "Scale Gizmo"
                                                  : "Rotate Gizmo";
    } else if (type == g_ebtVertexPushHeight) {
        slot = kSlotVertexPush;
        s.StatusIcon2 = Icon("set height.tga");
        s.StatusText2 = "Vertex Push";
        s.StatusText3 = Format("Brush Size %d; Strength %d", s.Size, s.BrushStrength);
    } else if (type == g_ebtTerrainMakePath) {
        slot = kSlotMakePath;
        s.StatusIcon2 = Icon("set height.tga");
        s.StatusText2 = "Make Path Tool";
        s.StatusText3 = Format("Brush Size %d", s.Size);
    } else if (type == g_ebtTerrainRamp) {
        slot = kSlotTerrainRamp;
        s.StatusIcon2 = Icon("ramp.tga");
        s.StatusText2 = "Ramp Tool";
        s.StatusText3 = Format("Brush Size %d", s.Size);
    } else if (type == g_ebtPassability) {
        slot = kSlotPassability;
        s.StatusIcon2 = Icon("passability.tga");
        s.StatusText2 = "Passability";
    } else {
        // A type without a branch selects objects and shows no text, so the old brush's text
        // doesn't linger.
        s.StatusText2.clear();
    }
    // This has to be worked out before the assignment below, after which the two pointers are the
    // same.
    const bool becomesCurrent = m_pCurrentBrush.Get() != m_Brushes[slot].Get();
    m_pCurrentBrush = m_Brushes[slot];
    // The write comes after the branches, so that it covers the status fields they have just set.
    s.WriteVars();
    if (slot == kSlotPlaceSingleObject) {
        // The class list is reloaded only on a switch to this brush. The cursor objects were
        // destroyed at the top of the function, so they are made again on every call, after the
        // brush has been given the cursor position.
        if (becomesCurrent)
            ReloadClassList(m_pCurrentBrush.Get());
        FollowCursor(m_pCurrentBrush.Get(), GetCursor());
        CreateCursorObjects(m_pCurrentBrush.Get());
    }
}

} // namespace EDIT
