#pragma once
// The terrain of a realm, and its one pathfinding setting, as the navigation mesh reads them. The
// geometric pathfinding installs at start a source that gives the current realm's terrain; a ground
// set directly (a test's hand-made one) takes its place.
#include <cstdint>

namespace KGE {

class INavGround {
public:
    virtual ~INavGround() = default;
    // Height points (200 units apart) across and down.
    virtual int32_t GetHeightPointsAcross() const = 0;
    virtual int32_t GetHeightPointsDown() const = 0;
    // Point (column i, row j) of the base height grid.
    virtual uint16_t GetBaseHeight(int32_t i, int32_t j) const = 0;
    // The visible heights sampled at a world point (200-unit cells, points outside clamped in).
    virtual uint16_t GetHeight(int32_t x, int32_t y) const = 0;
    // Water points (800 units apart) across and down, and the water level at one; 0 is dry.
    virtual int32_t GetWaterPointsAcross() const = 0;
    virtual int32_t GetWaterPointsDown() const = 0;
    virtual uint16_t GetWaterLevel(int32_t i, int32_t j) const = 0;
    // The realm's pathfinding setting pathfind.pfGeometric.SubtractTerrainSlope.
    virtual bool GetSubtractTerrainSlope() const = 0;
};

// The ground set directly, else the source's; null while there is none.
INavGround* GetCurrentNavGround();
void SetCurrentNavGround(INavGround* ground);
using NavGroundSource = INavGround* (*)();
void SetNavGroundSource(NavGroundSource source);
// Height of the current ground at a float point truncated to integers; 0 without a ground.
float CurrentGroundHeight(float x, float y);

} // namespace KGE
