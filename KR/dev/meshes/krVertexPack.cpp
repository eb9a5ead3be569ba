#include "KR/dev/meshes/krVertexPack.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace KR {

namespace {

// Nearest integer with halves to the even neighbour (the default rounding mode). Values from files
// may be NaN or beyond every integer: NaN counts as 0, and llrint answers an unspecified value instead
// of undefined behaviour for the rest; callers keep only low bits.
int64_t RoundEven(float value)
{
    return std::isnan(value) ? 0 : int64_t(std::llrint(value));
}

} // namespace

Short4 QuantizeVectorToShort4(const float v[3], int scale)
{
    const float s = float(scale);
    return Short4{int16_t(uint16_t(RoundEven(v[0] * s))), int16_t(uint16_t(RoundEven(v[1] * s))),
                  int16_t(uint16_t(RoundEven(v[2] * s))), 1};
}

void TransformAABB(const float m[16], float box[6])
{
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int corner = 0; corner < 8; ++corner) {
        const float x = box[(corner & 1) ? 3 : 0], y = box[(corner & 2) ? 4 : 1], z = box[(corner & 4) ? 5 : 2];
        for (int c = 0; c < 3; ++c) {
            const float t = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
            lo[c] = std::min(lo[c], t);
            hi[c] = std::max(hi[c], t);
        }
    }
    for (int c = 0; c < 3; ++c) {
        box[c] = lo[c];
        box[3 + c] = hi[c];
    }
}

uint32_t PackNormalToColor(const float v[3])
{
    auto channel = [](float c) { return uint32_t(RoundEven(((std::isnan(c) ? 0.0f : c) + 1.0f) * 127.5f)) & 0xFF; };
    return (channel(v[0]) << 16) | (channel(v[1]) << 8) | channel(v[2]);
}

} // namespace KR
