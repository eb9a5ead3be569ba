#pragma once
// The mesh of one road segment as its render object draws it: 20 cross-sections of 3 vertices
// along a road, or a 3 x 3 grid over a crossroad's quad, draped on the terrain. Vertices hold
// 16-bit centimetres relative to the segment's origin and two directions in 8 bits per component.
#include "KR/world/roads/krRoadSystem.h"

#include <cstdint>

namespace KR {

struct RoadVertex {
    int16_t position[4]; // x, y, z in centimetres from the origin; w = 1
    int16_t uv[2];       // thousandths
    uint32_t direction;  // along the road (a crossroad's first side)
    uint32_t across;     // across it (a crossroad's second side)
};
static_assert(sizeof(RoadVertex) == 20);

struct RoadMesh {
    static constexpr int kRoadRows = 20, kCrossroadRows = 3, kMaxVertices = kRoadRows * 3;

    RoadVertex vertices[kMaxVertices];
    int vertexCount = 0;
    // Metres: the road object's visual position (height 0 for a crossroad).
    float origin[3] = {0, 0, 0};
    // Minimum and maximum corner of the road's edges, relative to the origin.
    float box[6] = {0, 0, 0, 0, 0, 0};
    float radius = 0;
};

// Each component from -1..1 to 0..255: x in bits 16-23, y in 8-15, z in 0-7.
uint32_t PackRoadDirection(float x, float y, float z);
// False when the segment has no object.
bool BuildRoadMesh(const RoadSystem& system, int32_t segment, RoadMesh& out);

} // namespace KR
