#pragma once
// A realm's pathfinding settings, read from the scripts' table `pathfind`: base step costs, the
// heap's size hint, seven pathfinding classes (stat0..stat6) and the cost table of the running search.
#include <cstdint>

namespace KGE {

class Terrain;

constexpr int kPathfindClassCount = 7;

struct PathfindClass {
    int32_t depth = 0;
    int32_t road0 = 0;
    int32_t road1 = 0;
    int32_t terrain = 0;
    uint8_t gates = 0;
    uint8_t water = 0;
    uint8_t destlock = 0;
    uint8_t passFlags = 0;
    int32_t maxRadius = 0;
};

struct PathfindCost {
    int32_t hor = 0;
    int32_t diag = 0;
};

struct PathfindSettings {
    static constexpr int kRoadRow = 0;
    static constexpr int kTerrainRow = 4;

    PathfindClass classes[kPathfindClassCount];
    int32_t hor = 0;
    int32_t diag = 0;
    int32_t pqInitSize = 0;
    PathfindCost costTable[6];
    int32_t currentClass = 0;
    const Terrain* terrain = nullptr;
    uint8_t buildOnApplyClearSurfaces = 0;
    uint8_t subtractTerrainSlope = 0;

    // The class of the running search; an index outside 0..6 reads class 0.
    const PathfindClass& Class(int32_t index) const;
    // The step cost of a cell for the running search: the road row on the road grid, else the terrain row.
    int32_t CellCost(int32_t x, int32_t y) const;
    // Whether a cell's centre is passable for the running search's class.
    bool IsCellPassable(int32_t x, int32_t y) const;
};

// Bit set of the passability tests for a class: water classes need water cells, the others land.
uint8_t PassFlagsFor(bool water, bool gates);

void LoadPathfindSettings(PathfindSettings& settings);
void UpdateCostTable(PathfindSettings& settings, int32_t pfClass, const Terrain* terrain);

} // namespace KGE
