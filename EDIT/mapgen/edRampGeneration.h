#pragma once
// Ramps for map generation on square float grids: how high a ramp along each cell's slope direction
// would climb, ramps grown down from seed cells, and lines of cells picked for cutting ramps.
// Directions are degrees; a negative direction means a cell has none. The results are new grids of
// the first grid's side, null when one cannot be made.
#include <cstdint>

namespace KGE {

class FloatGrid;

// Per cell with a direction, the higher of the climbs walking forward and back along it, over all
// cells scaled to 0..1 (all 0 when every cell climbs the same).
FloatGrid* CalculateRamps(const FloatGrid& directions, const FloatGrid& heights);
// The heights lowered outward from the seed cells (seeds > 0) within the mask (mask != 0): each
// cell comes down to its settled neighbours' mean plus a step between minStep and maxStep that
// grows with how far it stood above them (up to maxDiff). The four numbers are divided by divisor.
FloatGrid* GenerateRamp(const FloatGrid& heights, const FloatGrid& seeds, const FloatGrid& mask, int32_t maxDiff,
                        int32_t minStep, int32_t maxStep, int32_t divisor);
// Lines of candidate cells (> 0) whose directions stay within maxAngle of the line's first cell,
// each started at the strongest candidate still free, until percent of the candidates are used;
// 1 on the line cells.
FloatGrid* CutRampLines(const FloatGrid& candidates, const FloatGrid& directions, int32_t percent, int32_t maxAngle);

} // namespace KGE
