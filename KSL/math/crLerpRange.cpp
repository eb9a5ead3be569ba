/*
 * Maps integers through clamped linear ranges and converts packed colours. EvalColor runs Eval
 * once per channel, passes red, green and blue through GammaToLinear on request, and packs the
 * results as ARGB. The other two functions stand alone, and nothing here keeps state.
 */
#include "KSL/math/crLerpRange.h"

#include <bit>
#include <cmath>

namespace KSL {

int32_t LerpRange::Eval(const LerpRange& range, int32_t input)
{
    // Equal ends would divide by zero below. input0 should not exceed input1: reversed ends turn
    // the ramp into a step from value0 to value1 at input0.
    if (range.input0 == range.input1)
        return range.value0;
    if (input < range.input0)
        input = range.input0;
    else if (input > range.input1)
        input = range.input1;
    // Each difference spans up to 2^32 and their product up to 2^64, so it is taken in 128 bits.
    // The quotient lies between 0 and value1 - value0, so the result falls between the two values.
    __extension__ using Wide = __int128;
    const Wide num = Wide(int64_t(input) - range.input0) * (int64_t(range.value1) - range.value0);
    // Division truncates towards value0: 10..0 over inputs 0..3 gives 7 at input 1.
    return static_cast<int32_t>(range.value0 + static_cast<int64_t>(num / (int64_t(range.input1) - range.input0)));
}

uint32_t LerpRange::EvalColor(int32_t input, const LerpRange ranges[4], bool gamma)
{
    uint32_t channel[4];
    for (int i = 0; i < 4; ++i) {
        uint32_t v = static_cast<uint32_t>(Eval(ranges[i], input));
        if (gamma && i < 3)
            v = GammaToLinear(v);
        // Values outside 0..255 wrap instead of saturating, so 256 becomes 0.
        channel[i] = v & 0xFF;
    }
    return channel[3] << 24 | channel[0] << 16 | channel[1] << 8 | channel[2];
}

uint32_t GammaToLinear(uint32_t channel)
{
    // Just above 1/255, as single precision.
    const float kInv255 = std::bit_cast<float>(0x3B808083u);
    float unit = static_cast<float>(channel) * kInv255;
    double linear = std::pow(static_cast<double>(unit), static_cast<double>(2.2f)) * 255.0;
    // The fraction is cut off: 128 gives 55.98 and returns 55.
    return static_cast<uint32_t>(static_cast<int64_t>(linear));
}

uint32_t LerpColorARGB(uint32_t colour0, uint32_t colour1, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int32_t a0 = static_cast<int32_t>((colour0 >> shift) & 0xFF);
        int32_t a1 = static_cast<int32_t>((colour1 >> shift) & 0xFF);
        float v = static_cast<float>(a1 - a0) * t + static_cast<float>(a0);
        // The mask keeps an extrapolated channel out of its neighbours: 10 to 20 at t = -2 gives
        // -10, stored as 246.
        out |= (static_cast<uint32_t>(static_cast<int64_t>(v)) & 0xFF) << shift;
    }
    return out;
}

uint32_t PackedHSVToRGB(uint32_t packed)
{
    int32_t v = static_cast<int32_t>(packed & 0x3FF);
    int32_t s = static_cast<int32_t>((packed >> 10) & 0x3FF);
    int32_t h = static_cast<int32_t>((packed >> 20) & 0x3FF);
    uint32_t w = static_cast<uint32_t>(v >> 2);
    if (s == 0)
        return w * 0x010101u;
    // f is the saturation scaled by the position within the sector. Hue 85 with saturation and
    // value 1023 gives f = 511, p = 0, t = 127 and w = 255, so RGB (255, 127, 0).
    int32_t f = s * (h % 170) / 170;
    uint32_t p = static_cast<uint32_t>(((1024 - s) * v) >> 12);
    uint32_t q = static_cast<uint32_t>(((1024 - f) * v) >> 12);
    uint32_t t = static_cast<uint32_t>(((f - s + 1024) * v) >> 12);
    uint32_t r, g, b;
    // Dividing the low 30 bits yields hue / 170. Even sectors have a rising channel t, odd ones a
    // falling q; hues 1020..1023 reach the default and give black.
    switch ((packed & 0x3FFFFFFF) / (170u << 20)) {
    case 0:
        r = w;
        g = t;
        b = p;
        break;
    case 1:
        r = q;
        g = w;
        b = p;
        break;
    case 2:
        r = p;
        g = w;
        b = t;
        break;
    case 3:
        r = p;
        g = q;
        b = w;
        break;
    case 4:
        r = t;
        g = p;
        b = w;
        break;
    case 5:
        r = w;
        g = p;
        b = q;
        break;
    default: return 0;
    }
    return r << 16 | g << 8 | b;
}

} // namespace KSL
