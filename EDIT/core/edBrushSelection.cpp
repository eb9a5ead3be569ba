// Which brush EditorState.BrushType names, and the status texts and icons the editor's interface
// shows for it.
#include "EDIT/core/edEditorConstants.h"
#include "EDIT/objects/edDeleteObjectsBrush.h"
#include "EDIT/core/edEditorCore.h"
#include "EDIT/gizmos/edGizmoMoveBrush.h"
#include "EDIT/gizmos/edGizmoRotateBrush.h"
#include "EDIT/gizmos/edGizmoScaleBrush.h"
#include "EDIT/terrain/edHeightBrushes.h"
#include "EDIT/terrain/edPassabilityBrush.h"
#include "EDIT/objects/edPlaceObjectsBrush.h"
#include "EDIT/objects/edPlaceSingleObjectBrush.h"
#include "EDIT/objects/edSelectObjectsBrush.h"
#include "EDIT/prefabs/edSelectPrefabBrush.h"
#include "EDIT/terrain/edTerrainRampBrush.h"
#include "EDIT/terrain/edVertexPushBrush.h"
#include "EDIT/terrain/edTerrainTypeBrush.h"
#include "EDIT/terrain/edWaterBrushes.h"
#include "KGE/map/terrain/geTerrainTypes.h"

#include <cstdio>
#include <string>

namespace EDIT {

namespace {

std::string Icon(const char* file)
{
    return std::string(kStatusIconFolder) + file;
}

// Formats with up to three ints; arguments the format does not name are ignored, and the text is
// cut at 127 characters.
std::string Format(const char* format, int32_t a, int32_t b = 0, int32_t c = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The record a type position shows through the table's remapping; a position outside the table
// shows as an unnamed type.
const KGE::TerrainType* TypeAt(int32_t position)
{
    // order maps the position to a record index, and each index is checked against its own table
    // before use.
    const KGE::TerrainTypeTable& table = KGE::g_TerrainTypes;
    if (position < 0 || size_t(position) >= table.order.size())
        return nullptr;
    const int32_t record = table.order[size_t(position)];
    return record >= 0 && size_t(record) < table.types.size() ? &table.types[size_t(record)] : nullptr;
}

// Fills both status pairs, including the first one that SelectBrush has just cleared. An unnamed
// type gets an empty icon and the bare text "Terrain: ".
void ShowTerrainTypes(EditorState& s)
{
    const KGE::TerrainType* horizontal = TypeAt(s.HorizontalType);
    const KGE::TerrainType* vertical = TypeAt(s.VerticalType);
    s.StatusIcon1 = horizontal ? "UI/editor/" + horizontal->diffuse : "";
    s.StatusText1 = "Terrain: " + (horizontal ? horizontal->name : std::string());
    s.StatusIcon2 = vertical ? "UI/editor/" + vertical->diffuse : "";
    s.StatusText2 = "Terrain: " + (vertical ? vertical->name : std::string());
}

std::string Shortened(const std::string& list)
{
    // A list of 40 characters becomes its first 35 plus three dots.
    return list.size() <= 35 ? list : list.substr(0, 35) + "...";
}

// The settings the status line shows after a brush's title.
enum class Settings { kNone, kSize, kSizeStrength, kSizeChangeStrength, kSizeDensity };

// One brush type in the order the types are compared: the slot it makes current, its icon (null
// leaves the icon), its title and its settings. The terrain type, change height, delete, place and
// single placement rows add to this in SelectBrush.
struct BrushRow {
    // A reference, so the value is read at each comparison instead of being fixed when the table
    // is built. SelectBrush also uses its address to tell rows apart.
    const KGE::LuaInt& type;
    int slot;
    const char* icon;
    const char* title;
    Settings settings;
};

// SelectBrush takes the first row whose type matches, so the order decides if two constants hold
// the same value. Placing and enriching share one slot and thus one brush object.
const BrushRow kBrushRows[] = {
    {g_ebtTerrainType, kSlotTerrainType, nullptr, nullptr, Settings::kSize},
    {g_ebtTerrainSetHeight, kSlotSetHeight, "set height.tga", "Height", Settings::kSizeStrength},
    {g_ebtTerrainChangeHeight, kSlotChangeHeight, "change height up.tga", "Height change",
     Settings::kSizeChangeStrength},
    {g_ebtTerrainSmoothHeight, kSlotSmoothHeight, "smooth terrain.tga", "Smooth", Settings::kSizeStrength},
    {g_ebtAddWater, kSlotAddWater, "add water.tga", "Add water", Settings::kNone},
    {g_ebtSelectPrefab, kSlotSelectPrefab, nullptr, "Select prefab", Settings::kNone},
    {g_ebtRemoveWater, kSlotRemoveWater, "remove water.tga", "Remove water", Settings::kNone},
    {g_ebtObjects, kSlotSelectObjects, "select objects.tga", "Select objects", Settings::kNone},
    {g_ebtDeleteObjects, kSlotDeleteObjects, "delete objects.tga", nullptr, Settings::kSize},
    {g_ebtPlaceObjects, kSlotPlaceObjects, "place objects.tga", nullptr, Settings::kSizeDensity},
    {g_ebtEnrichTerrain, kSlotPlaceObjects, "place objects.tga", "Enrich Terrain", Settings::kSizeDensity},
    {g_ebtPlaceSingleObject, kSlotPlaceSingleObject, "place single object.tga", nullptr, Settings::kNone},
    {g_ebtGizmoMove, kSlotGizmoMove, "place single object.tga", "Move Gizmo", Settings::kNone},
    {g_ebtGizmoScale, kSlotGizmoScale, "place single object.tga", "Scale Gizmo", Settings::kNone},
    {g_ebtGizmoRotate, kSlotGizmoRotate, "place single object.tga", "Rotate Gizmo", Settings::kNone},
    {g_ebtVertexPushHeight, kSlotVertexPush, "set height.tga", "Vertex Push", Settings::kSizeStrength},
    {g_ebtTerrainMakePath, kSlotMakePath, "set height.tga", "Make Path Tool", Settings::kSize},
    {g_ebtTerrainRamp, kSlotTerrainRamp, "ramp.tga", "Ramp Tool", Settings::kSize},
    {g_ebtPassability, kSlotPassability, "passability.tga", "Passability", Settings::kNone},
};

// The format's placeholders must match the fields passed after it in number and order. kNone gives
// an empty string, which leaves StatusText3 blank.
std::string SettingsText(Settings settings, const EditorState& s)
{
    switch (settings) {
    case Settings::kSize: return Format("Brush Size %d", s.Size);
    case Settings::kSizeStrength: return Format("Brush Size %d; Strength %d", s.Size, s.BrushStrength);
    case Settings::kSizeChangeStrength:
        return Format("Brush Size %d; Height change %d; Strength %d", s.Size, s.BrushHeightChange, s.BrushStrength);
    case Settings::kSizeDensity: return Format("Brush Size %d; Density %d", s.Size, s.BrushObjectsDensity);
    case Settings::kNone: break;
    }
    return {};
}

} // namespace

// Creates the brush for one slot; CreateBrushes calls it for each slot index in turn. A slot
// without a case gives a null pointer, which BeginBrushes and ResetBrushes skip.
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

// Makes the brush for the state's BrushType current and rebuilds the status line. On first use
// CreateBrushes itself calls SelectBrush after setting m_bBrushesReady, so the nested call passes
// straight through CreateBrushes and the recursion stops there. While the editor is inactive and
// has no ready brushes, it returns with the current brush and the texts unchanged.
void Editor::SelectBrush()
{
    CreateBrushes();
    if (!m_bBrushesReady)
        return;
    // The walker that waits under the mouse belongs to the placement brush alone.
    DestroyCursorObjects(m_Brushes[kSlotPlaceSingleObject].Get());
    EditorState& s = m_state;
    // StatusIcon2 and StatusText2 are not cleared here, because a row with a null icon or title
    // keeps what they hold.
    s.StatusIcon1.clear();
    s.StatusText1.clear();
    s.StatusText3.clear();
    const int32_t type = s.BrushType;
    const BrushRow* row = nullptr;
    for (const BrushRow& candidate : kBrushRows)
        if (type == candidate.type.GetValue()) {
            row = &candidate;
            break;
        }
    // A type that matches no row falls back to selecting objects, with StatusText2 emptied and
    // StatusIcon2 kept.
    const int slot = row ? row->slot : kSlotSelectObjects;
    if (!row) {
        s.StatusText2.clear();
    } else {
        if (row->icon)
            s.StatusIcon2 = Icon(row->icon);
        if (row->title)
            s.StatusText2 = row->title;
        s.StatusText3 = SettingsText(row->settings, s);
        // These cases run after the row's own icon and title are set, so they can replace them, as
        // a negative height change does with the icon.
        switch (slot) {
        case kSlotTerrainType: ShowTerrainTypes(s); break;
        case kSlotChangeHeight:
            if (s.BrushHeightChange < 0)
                s.StatusIcon2 = Icon("change height down.tga");
            break;
        case kSlotDeleteObjects: s.StatusText2 = "Delete [" + Shortened(s.ObjClassList) + "]"; break;
        case kSlotPlaceObjects: {
            // Compares addresses, since both rows lead to this slot. The shared brush has to be
            // told each time, or it would keep the mode of the previous selection.
            const bool enrich = &row->type == &g_ebtEnrichTerrain;
            SetEnrich(m_Brushes[slot].Get(), enrich);
            if (!enrich)
                s.StatusText2 = "Place [" + s.ObjClassList + "]";
            break;
        }
        case kSlotPlaceSingleObject:
            // The row has no title, so a text already there stays and the default fills an empty
            // one.
            if (s.StatusText2.empty())
                s.StatusText2 = "Place Single Object";
            break;
        default: break;
        }
    }
    // Compared before the assignment below, which would make the two equal. The class list is
    // reloaded here only when the placement brush was not current before.
    const bool becomesCurrent = m_pCurrentBrush.Get() != m_Brushes[slot].Get();
    m_pCurrentBrush = m_Brushes[slot];
    s.WriteVars();
    if (slot == kSlotPlaceSingleObject) {
        if (becomesCurrent)
            ReloadClassList(m_pCurrentBrush.Get());
        // The objects destroyed at the top are made again on each selection, after the brush has
        // been given the last cursor position.
        FollowCursor(m_pCurrentBrush.Get(), GetCursor());
        CreateCursorObjects(m_pCurrentBrush.Get());
    }
}

} // namespace EDIT
