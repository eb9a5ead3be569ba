#pragma once
// Small vertex packers of the mesh loaders and the box transform of particle bounds.
#include <cstdint>

namespace KR {

struct Short4 {
    int16_t x, y, z, w;
};

// Each coordinate times the scale, rounded to the nearest integer (halves to even), kept in 16 bits
// (NaN as 0); w is 1.
Short4 QuantizeVectorToShort4(const float v[3], int scale);
// The box (min x, y, z, max x, y, z) of the eight corners transformed as row vectors by a 4x4
// matrix whose fourth column is ignored.
void TransformAABB(const float m[16], float box[6]);
// 0x00RRGGBB from a unit vector, each channel (c + 1) * 127.5 rounded to the nearest (halves to even);
// a NaN coordinate counts as 0.
uint32_t PackNormalToColor(const float v[3]);

} // namespace KR
