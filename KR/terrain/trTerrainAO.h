#pragma once
// Ambient occlusion of the terrain, baked from its heights into one 2048 x 2048 grey picture of the
// whole map: a horizon scan in eight directions darkens hollows and the feet of slopes. Kept as a
// DXT1 DDS with its full mip chain.
#include "KSL/math/crBox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KGE {
class Terrain;
}

namespace KR::TerrainAO {

constexpr int32_t kSize = 2048;

// The base heights averaged 2 x 2: (width / 2) x (height / 2) samples.
std::vector<uint16_t> HalfHeights(const KGE::Terrain& terrain, int32_t& width, int32_t& height);
// For every sample, the sum over eight directions of trunc(atan(s) x 162.34283) for the steepest
// slope s > 0 up to an earlier sample within `window` samples along the line (heights x `scale`,
// samples `spacing` apart, diagonals 1.4142135 times that).
std::vector<uint16_t> HorizonScan(const std::vector<uint16_t>& heights, int32_t width, int32_t height, float spacing,
                                  float scale, int32_t window);
// The grey of one texel: the occlusion scaled by the contrast and limited by the minimum, an object's
// darkening if larger, then v = (255 - a)^2 / 255.
uint8_t TexelValue(uint32_t occlusion, int32_t contrast, int32_t minimum, uint8_t object);
// An object that darkens the ground round its foot: its bounding sphere, the percentage of the
// radius its spot reaches and the height it stands at (world units).
struct Occluder {
    KSL::Point centre;
    int32_t radius = 0, percent = 0, z = 0;
};
// The darkening of the objects over the realm's box, kSize x kSize bytes: 255 - the grey their
// distance from the object (the ground's height counted in) gives, at least `minimum`.
std::vector<uint8_t> OccluderMap(const std::vector<Occluder>& occluders, const KSL::Box& realm,
                                 const KGE::Terrain& terrain, int32_t minimum);
// The whole bake: kSize x kSize greys, row after row; `objects` is an occluder map or empty.
std::vector<uint8_t> Bake(const KGE::Terrain& terrain, int32_t contrast, int32_t minimum,
                          const std::vector<uint8_t>& objects);
// The greys as a DXT1 DDS file with every mip level down to 1 x 1 (2 x 2 averages); empty when the
// file cannot be written.
std::vector<uint8_t> EncodeDDS(const std::vector<uint8_t>& greys);

} // namespace KR::TerrainAO
