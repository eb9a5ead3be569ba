#pragma once
#include <cstdint>

namespace KSL {

// A clamped linear mapping of the input range input0..input1 onto value0..value1.
struct LerpRange {
    int32_t value0;
    int32_t value1;
    int32_t input0;
    int32_t input1;

    static int32_t Eval(const LerpRange& range, int32_t input);
    // ARGB colour from four ranges in the order red, green, blue, alpha; with gamma, red, green and
    // blue pass through GammaToLinear.
    static uint32_t EvalColor(int32_t input, const LerpRange ranges[4], bool gamma);
};

// An 8-bit channel converted with the exponent 2.2.
uint32_t GammaToLinear(uint32_t channel);
// Per-channel interpolation by t; t = 0 gives colour0, t = 1 colour1, others extrapolate and wrap.
uint32_t LerpColorARGB(uint32_t colour0, uint32_t colour1, float t);
// Value in bits 0-9, saturation 10-19, hue 20-29 (six sectors of 170) to RGB with alpha 0.
uint32_t PackedHSVToRGB(uint32_t packed);

} // namespace KSL
