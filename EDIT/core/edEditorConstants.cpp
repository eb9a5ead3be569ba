/*
 * Defines the tuning values that the editor's C++ code and its Lua scripts share, each bound to a
 * name under "const." by which the scripts reach it. A definition gives, in order, the script
 * name, an optional change callback, the starting value and, for many, the range it must lie in.
 * Nearly all are plain values that the code reads when it needs them; three snapping distances
 * also call back on change, so that values derived from them stay current. The objects are built
 * during static initialization, so initializers in other source files must not rely on them.
 */
#include "EDIT/core/edEditorConstants.h"

#include "EDIT/objects/edObjectSnapping.h"

namespace EDIT {

// Until the scripts assign them, the brush ids are equal at 0 and cannot tell one brush from
// another. The quoted name is the contract with the scripts: changing it here alone cuts the link
// without a compile error.
KGE::LuaInt g_ebtTerrainType("const.ebtTerrainType", nullptr, 0);
KGE::LuaInt g_ebtRoadType("const.ebtRoadType", nullptr, 0);
KGE::LuaInt g_ebtTerrainSetHeight("const.ebtTerrainSetHeight", nullptr, 0);
KGE::LuaInt g_ebtTerrainChangeHeight("const.ebtTerrainChangeHeight", nullptr, 0);
KGE::LuaInt g_ebtTerrainSmoothHeight("const.ebtTerrainSmoothHeight", nullptr, 0);
KGE::LuaInt g_ebtAddWater("const.ebtAddWater", nullptr, 0);
KGE::LuaInt g_ebtRemoveWater("const.ebtRemoveWater", nullptr, 0);
KGE::LuaInt g_ebtObjects("const.ebtObjects", nullptr, 0);
KGE::LuaInt g_ebtDeleteObjects("const.ebtDeleteObjects", nullptr, 0);
KGE::LuaInt g_ebtPlaceObjects("const.ebtPlaceObjects", nullptr, 0);
KGE::LuaInt g_ebtPlaceSingleObject("const.ebtPlaceSingleObject", nullptr, 0);
KGE::LuaInt g_ebtGizmoMove("const.ebtGizmoMove", nullptr, 0);
KGE::LuaInt g_ebtGizmoScale("const.ebtGizmoScale", nullptr, 0);
KGE::LuaInt g_ebtGizmoRotate("const.ebtGizmoRotate", nullptr, 0);
// The ids do not follow the BrushSlot order: this one comes after the gizmos here but before
// kSlotDeleteObjects there. An id therefore must not be used as a slot index.
KGE::LuaInt g_ebtSelectPrefab("const.ebtSelectPrefab", nullptr, 0);
KGE::LuaInt g_ebtEnrichTerrain("const.ebtEnrichTerrain", nullptr, 0);
KGE::LuaInt g_ebtVertexPushHeight("const.ebtVertexPushHeight", nullptr, 0);
KGE::LuaInt g_ebtTerrainMakePath("const.ebtTerrainMakePath", nullptr, 0);
KGE::LuaInt g_ebtTerrainRamp("const.ebtTerrainRamp", nullptr, 0);
KGE::LuaInt g_ebtPassability("const.ebtPassability", nullptr, 0);

// The range protects the inverse, 10000 / value: the lower bound of 1 rules out a division by
// zero, and the upper bound of 10000 keeps the smallest scale at 1 percent or more. With the
// default of 200, scaling runs from 50 to 200 percent.
KGE::LuaInt g_MaxScale("const.MaxScale", nullptr, 200, KGE::Within(1, 10000));

// The gizmos' geometry and colours.
KGE::LuaInt g_SphereColor("const.SphereColor", nullptr, 0x00C0C0C0);
// Lengths from here on are render units, each 100 world units, so the axis cylinder's height of
// 4.0 spans 400 world units.
KGE::LuaFloat g_RenderGizmoScreenDist("const.RenderGizmoScreenDist", nullptr, 20.0f, KGE::Within(0.0f, 10000.0f));
KGE::LuaFloat g_AxisCylinderRadius("const.AxisCylinderRadius", nullptr, 0.1f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_AxisCylinderHeight("const.AxisCylinderHeight", nullptr, 4.0f, KGE::Within(0.0f, 1000.0f));
// Three is the fewest sides that can enclose a volume, hence the lower bound on the slice and ring
// counts; the upper bound of 256 limits how much geometry a script can ask for.
KGE::LuaInt g_AxisCylinderSlices("const.AxisCylinderSlices", nullptr, 10, KGE::Within(3, 256));
KGE::LuaFloat g_AxisConusRadius("const.AxisConusRadius", nullptr, 0.45f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_AxisConusHeight("const.AxisConusHeight", nullptr, 1.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_AxisConusSlices("const.AxisConusSlices", nullptr, 10, KGE::Within(3, 256));
KGE::LuaFloat g_PlaneLineRadius("const.PlaneLineRadius", nullptr, 0.05f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_PlaneLineHeight("const.PlaneLineHeight", nullptr, 1.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_PlaneLineSlices("const.PlaneLineSlices", nullptr, 10, KGE::Within(3, 256));
// Colours are ARGB. With an opaque alpha the literal exceeds the largest int32_t, so it is written
// unsigned and cast, which keeps the bit pattern and makes the stored number negative.
KGE::LuaInt g_XAxisColor("const.XAxisColor", nullptr, int32_t(0xFFC00000u));
KGE::LuaInt g_YAxisColor("const.YAxisColor", nullptr, int32_t(0xFF00C000u));
KGE::LuaInt g_ZAxisColor("const.ZAxisColor", nullptr, int32_t(0xFF0000BFu));
// The selected variants keep the hue and raise the channel to its full 0xFF, so a highlighted axis
// differs from an idle one by brightness alone.
KGE::LuaInt g_XAxisColorSelected("const.XAxisColorSelected", nullptr, int32_t(0xFFFF0000u));
KGE::LuaInt g_YAxisColorSelected("const.YAxisColorSelected", nullptr, int32_t(0xFF00FF00u));
KGE::LuaInt g_ZAxisColorSelected("const.ZAxisColorSelected", nullptr, int32_t(0xFF0000FFu));
// The alpha of 0xC8 is 200 of 255, about 78 percent opaque.
KGE::LuaInt g_PlaneColor("const.PlaneColor", nullptr, int32_t(0xC8FFFF00u));
KGE::LuaInt g_WorldDirections("const.WorldDirections", nullptr, 8, KGE::Within(1, 360));
KGE::LuaInt g_AxisSlices("const.AxisSlices", nullptr, 10, KGE::Within(3, 256));
KGE::LuaFloat g_AxisRadius("const.AxisRadius", nullptr, 0.1f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_AxisLength("const.AxisLength", nullptr, 2.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_TorusRings("const.TorusRings", nullptr, 10, KGE::Within(3, 256));
KGE::LuaInt g_TorusSlices("const.TorusSlices", nullptr, 10, KGE::Within(3, 256));
KGE::LuaFloat g_TorusRadius1("const.TorusRadius1", nullptr, 5.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_TorusRadius2("const.TorusRadius2", nullptr, 0.3f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_TangentLength("const.TangentLength", nullptr, 2.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_TangentColor("const.TangentColor", nullptr, int32_t(0xFFFFFF00u));
// The default sits at the bottom of the range, giving a three-sided rod.
KGE::LuaInt g_TangentSlices("const.TangentSlices", nullptr, 3, KGE::Within(3, 256));
KGE::LuaFloat g_TangentRadius("const.TangentRadius", nullptr, 0.1f, KGE::Within(0.0f, 1000.0f));
// The tangent's cone has half the default size of the axis cone: 0.5 against 1.0 in height and
// 0.225 against 0.45 in radius. The two sets are independent, so changing one does not rescale the
// other.
KGE::LuaFloat g_TangentConusHeight("const.TangentConusHeight", nullptr, 0.5f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_TangentConusRadius("const.TangentConusRadius", nullptr, 0.225f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_SphereRings("const.SphereRings", nullptr, 30, KGE::Within(3, 256));
KGE::LuaInt g_SphereSlices("const.SphereSlices", nullptr, 20, KGE::Within(3, 256));
KGE::LuaFloat g_BigTorusRadius("const.BigTorusRadius", nullptr, 3.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_BigTorusRadius2("const.BigTorusRadius2", nullptr, 0.3f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_BigTorusRings("const.BigTorusRings", nullptr, 15, KGE::Within(3, 256));
KGE::LuaInt g_BigTorusSlices("const.BigTorusSlices", nullptr, 15, KGE::Within(3, 256));
KGE::LuaInt g_BigTorusColor("const.BigTorusColor", nullptr, int32_t(0xFFC0C000u));
KGE::LuaInt g_BigTorusColorSelected("const.BigTorusColorSelected", nullptr, int32_t(0xFFFFFF00u));
KGE::LuaFloat g_MaxSingleScale("const.MaxSingleScale", nullptr, 3.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_PyramidSize("const.PyramidSize", nullptr, 1.5f, KGE::Within(0.0f, 1000.0f));
KGE::LuaFloat g_PyramidSideRadius("const.PyramidSideRadius", nullptr, 0.1f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_PyramidSideSlices("const.PyramidSideSlices", nullptr, 10, KGE::Within(3, 256));
KGE::LuaInt g_PyramidColor("const.PyramidColor", nullptr, int32_t(0xFF00C0C0u));
KGE::LuaInt g_SelectedSideColor("const.SelectedSideColor", nullptr, int32_t(0xC8FFFF00u));

namespace {

// The argument is ignored because the derived tolerances are recomputed together, whichever
// distance changed.
void OnToleranceChanged(KGE::LuaVar*)
{
    UpdateSnapTolerances();
}

} // namespace

// This distance and the XY and Z tolerances below feed the derived tolerances. Any further
// variable that UpdateSnapTolerances comes to read needs the same callback, or a script's change
// would leave the derived values stale.
KGE::LuaInt g_SnapRadius("const.SnapRadius", OnToleranceChanged, 20, KGE::Within(0, 100000));
KGE::LuaFloat g_SnapBoxSize("const.SnapBoxSize", nullptr, 0.1f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt g_SnapDistXYTolerance("const.SnapDistXYTolerance", OnToleranceChanged, 10, KGE::Within(0, 100000));
KGE::LuaInt g_SnapDistZTolerance("const.SnapDistZTolerance", OnToleranceChanged, 10, KGE::Within(0, 100000));
// No callback here or on the remaining snapping values, since the derived tolerances do not depend
// on them.
KGE::LuaInt g_SnapAngleTolerance("const.SnapAngleTolerance", nullptr, 180, KGE::Within(0, 360));
KGE::LuaInt g_SnapAxisAngleTolerance("const.SnapAxisAngleTolerance", nullptr, 10, KGE::Within(0, 360));
KGE::LuaInt g_SnapScaleTolerance("const.SnapScaleTolerance", nullptr, 20, KGE::Within(0, 100));
// The default coefficients are 1 for both distances, 3 for angle and 2 for scale; each may be set
// to 0.
KGE::LuaInt g_SnapDistXYCoef("const.SnapDistXYCoef", nullptr, 1, KGE::Within(0, 1000));
KGE::LuaInt g_SnapDistZCoef("const.SnapDistZCoef", nullptr, 1, KGE::Within(0, 1000));
KGE::LuaInt g_SnapAngleCoef("const.SnapAngleCoef", nullptr, 3, KGE::Within(0, 1000));
KGE::LuaInt g_SnapScaleCoef("const.SnapScaleCoef", nullptr, 2, KGE::Within(0, 1000));
KGE::LuaInt g_SnapDrawWarningFitnessTreshold("const.SnapDrawWarningFitnessTreshold", nullptr, 2000);

// No range is given, so negative thresholds are accepted as well.
KGE::LuaFloat g_VerticalTextureZThreshold("const.VerticalTextureZThreshold", nullptr, 0.0f);

} // namespace EDIT
