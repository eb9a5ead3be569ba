#pragma once
// Packing Granny source vertices into the device formats of krGrannyVF: the position
// quantisation of a mesh, its bounds, and the per-format converters.
#include <cstddef>
#include <cstdint>

namespace KR {

struct GrannyQuantization {
    float scale[3] = {1, 1, 1};
    float offset[3] = {0, 0, 0};
    float decode[16] = {}; // row-vector matrix: Scaling(step) then Translation(centre)
    float record[4] = {};  // centre x, y, z and step, as skinned draws pass it to the shader
};

// Min and max of the first three floats of each of `count` vertices, `stride` bytes apart.
// A mesh without vertices gives an empty box at the origin.
void GrannyVF_GetBounds(const void* vertices, uint32_t count, uint32_t stride, float min[3], float max[3]);

// The quantisation that maps the box onto signed 16-bit positions. A box without extent takes a
// half range of 1, so that its one point still packs to 0.
GrannyQuantization GrannyVF_ComputeQuantization(const float min[3], const float max[3]);

// Packs `count` source vertices of format `id` (its SourceSize each) into `destination` (its
// PackedSize each). Wind mode 3 takes the noise from (3x, 5y, 20), any other mode from the
// position. False outside the table.
bool GrannyVF_ConvertVertices(int id, uint32_t count, const void* source, const GrannyQuantization& q,
                              void* destination, int wind);

} // namespace KR
