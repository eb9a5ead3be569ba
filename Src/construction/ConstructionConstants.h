#pragma once
// The tunable numbers of the construction rules, script-visible as "const.<name>", and the names
// of the class kinds the rules tell apart.
#include "KSL/core/crDebug.h"
#include "KSL/core/crStrID.h"
#include "KSL/settings/crConfigVar.h"

extern KGE::LuaInt g_UnitsPlaceBorder;
extern KGE::LuaInt g_RoadWidth;
extern KGE::LuaInt g_RoadBlurRadius;
extern KGE::LuaInt g_RoadSmoothStep;
extern KGE::LuaInt g_RoadMaxSlopeAngle;
extern KGE::LuaInt g_RoadMaxTiltAngle;
extern KGE::LuaInt g_EdgeSnapDistance;
extern KGE::LuaInt g_PlaceBorder;
extern KGE::LuaInt g_PlaceToleranceZ;

extern KSL::DebugCategory g_catConstruction;

// Class kinds, by the names the scripts' classes derive from.
namespace ClassKind {
const KSL::StrID& Shapeshifter();
const KSL::StrID& Unit();
const KSL::StrID& Tree();
const KSL::StrID& Bush();
} // namespace ClassKind
