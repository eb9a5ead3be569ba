/*
 * Spreads a brush segment over the height points near it and merges each point's falloff weight
 * into the stored one through a step function. The steps differ in how fast repeated passes build
 * up.
 */
#include "EDIT/terrain/edStrokeWeights.h"

#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"

#include <algorithm>

namespace EDIT {

float SetHeightWeightStep(float w, float p, int32_t strength)
{
    // Strength 50 at w = 0.5 adds 0.025 per pass.
    return std::min(1.0f, p + float(strength) * w * 0.001f);
}

float SmoothHeightWeightStep(float w, float p, int32_t strength)
{
    // Builds up ten times faster: the same values add 0.25.
    return std::min(1.0f, p + float(strength) * w * 0.01f);
}

float FullWeightOnly(float w, float p, int32_t)
{
    // The falloff band leaves the stored weight alone; only the inner core counts.
    return w >= 1.0f ? 1.0f : p;
}

void BrushSegmentWeights(float* weights, int32_t width, int32_t height, const KSL::Point& start, const KSL::Point& end,
                         int32_t inner, int32_t outer, WeightStep step, int32_t strength, int32_t cell)
{
    if (!weights || cell <= 0)
        return;
    const int32_t x0 = std::max(0, (std::min(start.x, end.x) - outer) / cell);
    const int32_t x1 = std::min(width - 1, (std::max(start.x, end.x) + outer) / cell);
    const int32_t y0 = std::max(0, (std::min(start.y, end.y) - outer) / cell);
    const int32_t y1 = std::min(height - 1, (std::max(start.y, end.y) + outer) / cell);
    // May be zero: with equal radii the first branch below takes every point in reach, so nothing
    // divides by it.
    const float band = float(outer - inner);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const KSL::Point p(x * cell, y * cell, KSL::Point::NoHeight);
            const int32_t d = int32_t(KSL::ISqrt64(uint64_t(KSL::DistSegmentToPt2D2(start, end, p))));
            float w;
            if (d <= inner)
                w = 1.0f;
            else if (d <= outer)
                w = 1.0f - float(d - inner) / band;
            else
                continue;
            float& weight = weights[size_t(x) + size_t(width) * size_t(y)];
            // Keeps the stored weight within 0..1 whatever the step returns, for instance with a
            // negative strength.
            weight = std::clamp(step(w, weight, strength), 0.0f, 1.0f);
        }
}

} // namespace EDIT
