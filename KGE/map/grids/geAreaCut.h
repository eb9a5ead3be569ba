#pragma once
// Cutting the non-zero cells of a grid into numbered areas, each described by a centre cell and a
// rotation; the scripts place groups of objects over the areas.
#include "KGE/map/grids/geFloatGrid.h"

#include <cstdint>
#include <vector>

namespace KGE {

// One area of AreaCut: its extent in its own randomly rotated frame.
struct AreaCut {
    AreaCut(int32_t areaNumber, float sourceValue);

    int32_t minU = 100000, minV = 100000;
    int32_t maxU = -100000, maxV = -100000;
    int32_t number;
    int32_t rotation;
    float sine, cosine;
    float value;
};

// Grid cells are taken to be 200 world units apart.
constexpr int32_t kAreaCutCellSize = 200;

struct AreaOfCut {
    int32_t x, y; // world units
    int32_t rotation;
};

struct AreaCutResult {
    FloatGrid* numbers = nullptr; // owned by the caller; null when memory runs out
    std::vector<AreaOfCut> areas; // areas[i] is area number i + 1 (AreaCut) or its record number
};

// Grows areas from seeds found from the centre outwards, in the order of value similarity, and
// closes an area once its rotated extent reaches `limit`. A negative limit only marks the cells.
AreaCutResult CutAreas(const FloatGrid& source, int32_t limit);

// Cuts the grid into blocks of `k` cells, each row shifted by a small varying amount; `areas` is
// indexed by area number - 1. Refuses k below 1; k above the side is one block.
AreaCutResult CutAreasFast(const FloatGrid& source, int32_t k);

} // namespace KGE
