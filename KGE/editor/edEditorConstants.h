#pragma once
// The variables the editor shares with its user-interface scripts: the brush type ids (the scripts
// give them their values; all start at 0), the gizmo geometry and colours, the snapping parameters,
// and the steepness above which the type brush paints the vertical type.
#include "KSL/settings/crConfigVar.h"

namespace EDIT {

// Brush type ids, in the order of their creation.
extern KGE::LuaInt g_ebtTerrainType, g_ebtRoadType, g_ebtTerrainSetHeight, g_ebtTerrainChangeHeight,
    g_ebtTerrainSmoothHeight, g_ebtAddWater, g_ebtRemoveWater, g_ebtObjects, g_ebtDeleteObjects, g_ebtPlaceObjects,
    g_ebtPlaceSingleObject, g_ebtGizmoMove, g_ebtGizmoScale, g_ebtGizmoRotate, g_ebtSelectPrefab, g_ebtEnrichTerrain,
    g_ebtVertexPushHeight, g_ebtTerrainMakePath, g_ebtTerrainRamp, g_ebtPassability;

extern KGE::LuaFloat g_VerticalTextureZThreshold;
// The largest scale in percent that the editor's scaling gives; its inverse (10000 / it) is the
// smallest.
extern KGE::LuaInt g_MaxScale;

// Where the status icons of the brushes live.
inline constexpr const char kStatusIconFolder[] = "Common/ui/editor/status/";

} // namespace EDIT
