/*
 * Packs vertex values into 16-bit integers, wrapping instead of clamping: 200 at scale 300 is
 * 60000 and comes out as -5536. SwayPair looks its angle up in a table built on first use.
 */
#include "KR/dev/meshes/krMeshVertexPack.h"

#include <array>
#include <cmath>

namespace KR {

namespace {

constexpr int kSwaySteps = 512;

struct SwayTable {
    std::array<float, kSwaySteps> sine, cosine;
    SwayTable()
    {
        for (int k = 0; k < kSwaySteps; ++k) {
            const float angle = 2.0f * float(M_PI) * float(k) / float(kSwaySteps);
            sine[k] = std::sin(angle);
            cosine[k] = std::cos(angle);
        }
    }
};

int16_t LowBits(float rounded)
{
    // llrint answers an unspecified value instead of undefined behaviour for out-of-range input.
    return int16_t(uint16_t(uint64_t(std::llrint(rounded))));
}

} // namespace

int16_t PackShort(float value, float scale)
{
    const float scaled = value * scale;
    return LowBits(scaled);
}

void SwayPair(float x, float y, float z, int16_t out[2])
{
    static const SwayTable table;
    // 512 steps / 4π is 40.743664, so x + y = 2π lands on step 256, half the circle.
    const float turns = (x + y) * 40.743664f;
    // The mask wraps negative steps too: -1 becomes 511.
    const int k = int(uint64_t(std::llrint(turns)) & (kSwaySteps - 1));
    const float sz = table.sine[k] * z * 2048.0f;
    const float cz = table.cosine[k] * z * 2048.0f;
    out[0] = LowBits(sz);
    out[1] = LowBits(cz);
}

} // namespace KR
