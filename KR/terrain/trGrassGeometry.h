#pragma once
// How the grass of a cell becomes static geometry: which decoration records are kept at a density,
// the per-cell quantisation of positions into 16 bits, the tint, the wind offsets and the 24-byte
// vertices each instance of a class mesh is written as.
#include "KR/dev/meshes/krMesh.h"

#include <cstdint>
#include <vector>

namespace KR {

struct GrassVertex {
    int16_t position[4]; // quantised x, y, z; w = 1 or the terrain-light factor
    uint32_t colour0;    // a rotated vector packed as bytes
    uint32_t colour1;    // a second rotated vector (or 0) and the tint's blue in the top byte
    uint32_t texture0;   // tint red, wind y + 128, wind x + 128, tint green
    int16_t uv[2];       // u and v times 5000
};
static_assert(sizeof(GrassVertex) == 24);

// One unpacked decoration record.
struct GrassInstance {
    float position[3] = {0, 0, 0}; // world units; x and y from the cell's origin
    int32_t scale = 100;           // percent
    int32_t axis[3] = {0, 0, 4096};
    int32_t angle = 0; // degrees
    uint8_t classIndex = 0;
};

uint32_t GrassRecordHash(uint32_t record);
// Whether a record is drawn at a density (percent).
bool KeepGrassRecord(uint32_t record, int32_t density);

// Red, green and blue of an instance at a position (metres), between two ARGB colours.
void GrassTint(const float position[3], uint32_t minimum, uint32_t maximum, uint8_t out[3]);

// The wind table shared with the meshes' vertex code: entry k is (sin, cos) of 2 pi k / 512.
const float* GrassWindEntry(uint32_t k);

// Positions of one cell, in metres from its origin, mapped into about -60..60 on each axis.
struct GrassQuantisation {
    float centre[3] = {0, 0, 0};
    float scale = 1;

    // From the box (world units) of the kept positions: its largest side, at least 1000, spans
    // 119.9 units around the box's centre.
    static GrassQuantisation FromBox(const float boxMin[3], const float boxMax[3]);
    void Apply(const float metres[3], float out[3]) const;
};

// What one slot has received of a cell's geometry: its staging arrays, their use and its bounds in
// quantised units (the union of its instances' spheres).
struct GrassSlotBuild {
    GrassVertex* vertices = nullptr;
    uint32_t vertexCapacity = 0;
    uint16_t* indices = nullptr;
    uint32_t indexCapacity = 0;
    uint32_t usedVertices = 0, usedIndices = 0;
    bool boxValid = false;
    float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
    float centre[3] = {0, 0, 0};
    float radius = 0;

    void CopyBounds(const GrassSlotBuild& other);
};

// Writes one instance of a mesh; false (nothing written) when its vertices or indices would reach
// the slot's capacity. `light` is the vertices' w: 1, or the terrain-light factor times 300.
// The mesh is a class mesh as the static mesh cache reads it back (15 floats a vertex).
bool AppendGrassInstance(GrassSlotBuild& slot, const GrassInstance& instance, const MeshProperties& mesh,
                         const GrassQuantisation& quantisation, int16_t light, uint32_t tintMinimum,
                         uint32_t tintMaximum);

} // namespace KR
