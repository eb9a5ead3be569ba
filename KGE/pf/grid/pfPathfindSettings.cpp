/*
 * Reads the pathfinding settings from Lua and turns one class at a time into the costs and
 * passability that a running search asks for. LoadPathfindSettings fills the base costs and the
 * classes; UpdateCostTable then multiplies the two for the chosen class. It must run before
 * CellCost or IsCellPassable, which read the class, costs and terrain pointer it stores, and that
 * pointer starts null.
 */
#include "KGE/pf/grid/pfPathfindSettings.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/pf/core/pfPathfinder.h"

#include <cstdio>

namespace KGE {

const PathfindClass& PathfindSettings::Class(int32_t index) const
{
    return classes[(index >= 0 && index < kPathfindClassCount) ? index : 0];
}

int32_t PathfindSettings::CellCost(int32_t x, int32_t y) const
{
    const bool road = terrain->GetGrid(Terrain::kRoad)->Get(uint32_t(y), uint32_t(x));
    return costTable[road ? kRoadRow : kTerrainRow].hor;
}

// The mask keeps the two low bits: flags 13 and 5 both become 1 and water's 2 stays 2, so gates
// make no difference to this test.
bool PathfindSettings::IsCellPassable(int32_t x, int32_t y) const
{
    // The cell's own test: the same answer as the test of its centre, one call fewer.
    return terrain->IsPassableCell(y, x, Class(currentClass).passFlags & 3u);
}

uint8_t PassFlagsFor(bool water, bool gates)
{
    return water ? 2 : gates ? 5 : 13;
}

void LoadPathfindSettings(PathfindSettings& settings)
{
    settings.hor = LuaEvalInt(0, "return pathfind.basedefs.hor");
    settings.diag = LuaEvalInt(0, "return pathfind.basedefs.diag");
    settings.pqInitSize = LuaEvalInt(0, "return pathfind.basedefs.pqInitSize");
    // Classes are read up to the first missing statN: without stat3, classes 3 to 6 keep the
    // values they held before, even if stat4 exists.
    for (int n = 0; n < kPathfindClassCount; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "stat%d", n);
        if (LuaEvalInt(0, "return pathfind.%s and 1 or 0", name) == 0)
            break;
        PathfindClass& c = settings.classes[n];
        c.depth = LuaEvalInt(0, "return pathfind.%s.depth", name);
        c.road0 = LuaEvalInt(0, "return pathfind.%s.road0", name);
        c.road1 = LuaEvalInt(0, "return pathfind.%s.road1", name);
        c.terrain = LuaEvalInt(0, "return pathfind.%s.terrain", name);
        c.gates = LuaEvalInt(0, "return pathfind.%s.gates", name) != 0;
        c.water = LuaEvalInt(0, "return pathfind.%s.water", name) != 0;
        c.destlock = LuaEvalInt(1, "return pathfind.%s.destlock", name) != 0;
        c.maxRadius = LuaEvalInt(200, "return pathfind.%s.max_radius", name);
        c.passFlags = PassFlagsFor(c.water, c.gates);
    }
    settings.buildOnApplyClearSurfaces = LuaEvalInt(0, "return pathfind.pfGeometric.BuildOnApplyClearSurfaces") != 0;
    settings.subtractTerrainSlope = LuaEvalInt(0, "return pathfind.pfGeometric.SubtractTerrainSlope") != 0;
}

void UpdateCostTable(PathfindSettings& settings, int32_t pfClass, const Terrain* terrain)
{
    const PathfindClass& c = settings.Class(pfClass);
    auto row = [&](int32_t k) {
        // The products are formed unsigned, so a huge script value wraps instead of overflowing a
        // signed integer, which C++ leaves undefined. With k = 2 and a base hor of 10 the row's
        // hor is 20.
        return PathfindCost{int32_t(uint32_t(k) * uint32_t(settings.hor)),
                            int32_t(uint32_t(k) * uint32_t(settings.diag))};
    };
    settings.costTable[0] = row(c.road0);
    settings.costTable[1] = row(c.road1);
    settings.costTable[2] = row(c.road0);
    settings.costTable[3] = row(c.road1);
    settings.costTable[4] = row(c.terrain);
    settings.costTable[5] = PathfindCost{0x7fffffff, 0x7fffffff};
    settings.currentClass = pfClass;
    settings.terrain = terrain;
}

} // namespace KGE
