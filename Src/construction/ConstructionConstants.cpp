/*
 * Defines the tunable numbers of the construction rules as script-visible variables, each with a
 * default and a permitted range, and the class names the rules compare against. The shape code
 * reads the numbers while it builds a shape and hands the names to the class manager's kind test.
 */
#include "Src/construction/ConstructionConstants.h"

// Read by the scripts' own placement rules only.
KGE::LuaInt g_PlaceMaxHeightDiversion("const.PlaceMaxHeightDiversion", nullptr, 300, KGE::Within(0, 1000000));
KGE::LuaInt g_PlaceBlurRadius("const.PlaceBlurRadius", nullptr, 4, KGE::Within(0, 64));
KGE::LuaInt g_PlaceNeightboursTiles("const.PlaceNeightboursTiles", nullptr, 4, KGE::Within(0, 64));
KGE::LuaInt g_PlaceBlockedTolerance("const.PlaceBlockedTolerance", nullptr, 250, KGE::Within(0, 1000000));
KGE::LuaInt g_PlaceBlockedToleranceEntrnaces("const.PlaceBlockedToleranceEntrnaces", nullptr, 100,
                                             KGE::Within(0, 1000000));
KGE::LuaInt g_TerrainTypeCheckTolerance("const.TerrainTypeCheckTolerance", nullptr, 50, KGE::Within(0, 1000000));
KGE::LuaInt g_RoadBlurRadius("const.RoadBlurRadius", nullptr, 6, KGE::Within(0, 64));
KGE::LuaInt g_RoadSmoothStep("const.RoadSmoothStep", nullptr, 1500, KGE::Within(1, 1000000));
KGE::LuaInt g_RoadMaxSlopeAngle("const.RoadMaxSlopeAngle", nullptr, 30, KGE::Within(0, 90));
KGE::LuaInt g_RoadMaxTiltAngle("const.RoadMaxTiltAngle", nullptr, 20, KGE::Within(0, 90));

// Grows a unit's octagonal footprint on every side, before the object's scale is applied.
KGE::LuaInt g_UnitsPlaceBorder("const.UnitsPlaceBorder", nullptr, 250, KGE::Within(0, 1000000));
KGE::LuaInt g_RoadWidth("const.RoadWidth", nullptr, 400, KGE::Within(0, 1000000));
KGE::LuaInt g_EdgeSnapDistance("const.EdgeSnapDistance", nullptr, 200, KGE::Within(0, 1000000));
// Half of it grows footprints and shrinks service areas; a negative value does the reverse. Entity
// shapes are cached, so a new value reaches only entities whose shape is not built yet.
KGE::LuaInt g_PlaceBorder("const.PlaceBorder", nullptr, 0, KGE::Within(-1000000, 1000000));
KGE::LuaInt g_PlaceToleranceZ("const.PlaceToleranceZ", nullptr, 50, KGE::Within(0, 1000000));

KSL::DebugCategory g_catConstruction(KSL::DebugCategory::kAll, "Construction");

namespace ClassKind {
const KSL::StrID& Shapeshifter()
{
    // Built on the first call, so its use does not depend on the start order of static objects.
    static const KSL::StrID name("ShapeshifterClass");
    return name;
}
const KSL::StrID& Unit()
{
    static const KSL::StrID name("Unit");
    return name;
}
const KSL::StrID& Tree()
{
    static const KSL::StrID name("Tree");
    return name;
}
const KSL::StrID& Bush()
{
    static const KSL::StrID name("Bush");
    return name;
}
} // namespace ClassKind
