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

// Object snapping's tuning; the three distances recompute its derived tolerances when they change.
extern KGE::LuaInt g_SnapRadius, g_SnapDistXYTolerance, g_SnapDistZTolerance, g_SnapAngleTolerance,
    g_SnapAxisAngleTolerance, g_SnapScaleTolerance, g_SnapDistXYCoef, g_SnapDistZCoef, g_SnapAngleCoef,
    g_SnapScaleCoef, g_SnapDrawWarningFitnessTreshold;
extern KGE::LuaFloat g_SnapBoxSize;

extern KGE::LuaFloat g_VerticalTextureZThreshold;
// The largest scale in percent that the editor's scaling gives; its inverse (10000 / it) is the
// smallest.
extern KGE::LuaInt g_MaxScale;

// The gizmos' geometry (render units) and colours.
extern KGE::LuaFloat g_RenderGizmoScreenDist, g_AxisCylinderRadius, g_AxisCylinderHeight, g_AxisConusRadius,
    g_AxisConusHeight, g_PlaneLineRadius, g_PlaneLineHeight, g_MaxSingleScale, g_PyramidSize, g_PyramidSideRadius;
extern KGE::LuaInt g_AxisCylinderSlices, g_AxisConusSlices, g_PlaneLineSlices, g_XAxisColor, g_YAxisColor, g_ZAxisColor,
    g_XAxisColorSelected, g_YAxisColorSelected, g_ZAxisColorSelected, g_PlaneColor, g_PyramidSideSlices, g_PyramidColor,
    g_SelectedSideColor;
extern KGE::LuaFloat g_AxisRadius, g_AxisLength, g_TorusRadius1, g_TorusRadius2, g_BigTorusRadius, g_BigTorusRadius2,
    g_TangentLength, g_TangentRadius, g_TangentConusHeight, g_TangentConusRadius;
extern KGE::LuaInt g_AxisSlices, g_TorusRings, g_TorusSlices, g_BigTorusRings, g_BigTorusSlices, g_BigTorusColor,
    g_BigTorusColorSelected, g_TangentColor, g_TangentSlices, g_SphereRings, g_SphereSlices, g_SphereColor,
    g_WorldDirections;

// Where the status icons of the brushes live.
inline constexpr const char kStatusIconFolder[] = "Common/ui/editor/status/";

} // namespace EDIT
