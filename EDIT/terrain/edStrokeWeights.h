#pragma once
// A stroke accumulates a weight per grid point; brushes then rewrite the terrain from the snapshot
// taken when the stroke began and these weights.
#include "KSL/math/crPoint.h"

#include <cstdint>

namespace EDIT {

// Adds the falloff weight w (0..1) of one segment to a point's weight p, with the stroke's strength.
using WeightStep = float (*)(float w, float p, int32_t strength);

float SetHeightWeightStep(float w, float p, int32_t strength);
inline constexpr WeightStep ChangeHeightWeightStep = SetHeightWeightStep;
// Ten times stronger than the set and change steps.
float SmoothHeightWeightStep(float w, float p, int32_t strength);
// Only full coverage counts.
float FullWeightOnly(float w, float p, int32_t strength);
inline constexpr WeightStep TerrainTypeWeightStep = FullWeightOnly;
inline constexpr WeightStep DeleteObjectsWeightStep = FullWeightOnly;

// Weights the grid points within `outer` of the segment: 1 up to `inner`, falling linearly to 0 at
// `outer`. Grid point (x, y) stands at (x * cell, y * cell) in world units.
void BrushSegmentWeights(float* weights, int32_t width, int32_t height, const KSL::Point& start, const KSL::Point& end,
                         int32_t inner, int32_t outer, WeightStep step, int32_t strength, int32_t cell);

} // namespace EDIT
