#pragma once
// The navigation mesh's script functions and the debug state they set. The program registers
// neither table with its script state; whoever wants them publishes them (LuaRegisterGlobals).
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "KGE/lua/luaHeaders.h"
#include "KSL/core/crStrID.h"
#include "KSL/math/crVecF.h"

namespace KGE {

class RealmNavMesh;

// Generation and editing of the mesh of the current realm, and a few queries.
extern const std::array<luaL_Reg, 10> g_NavMeshFunctions;
// The debug state: draw modes, debug vertices, a selected store and debug parameters.
extern const std::array<luaL_Reg, 5> g_NavMeshDebugFunctions;

extern RealmNavMesh* g_NavDebugMesh;
extern std::vector<KSL::VecF> g_NavDebugVerts;
extern KSL::VecF g_NavDebugPointA, g_NavDebugPointB;
extern int32_t g_NavDebugPointC[3];
extern int32_t g_NavDebugValues[3];
// Interned texts ordered by their one copy.
struct StrIDOrder {
    bool operator()(const KSL::StrID& a, const KSL::StrID& b) const
    {
        return std::less<const char*>()(a.c_str(), b.c_str());
    }
};
// No code enters a mode; the functions read and set the modes that are entered.
extern std::map<KSL::StrID, bool*, StrIDOrder> g_NavDebugDrawModes;

} // namespace KGE
