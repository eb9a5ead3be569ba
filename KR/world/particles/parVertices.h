#pragma once
// The 16-byte particle vertex: a position quantised to 16 bits inside its operation's box, the
// colour, and bytes for the texture coordinates and the quad's corner. Camera-facing particles keep
// their centre and let the shader expand the corner; oriented ones carry their corner positions and
// their facing normal.
#include "KR/world/particles/parParticle.h"

#include <cstdint>

namespace KR::Particles {

struct ParticleVertex {
    int16_t x, y, z;
    int16_t cornerX; // oriented: the facing normal's z byte
    uint32_t color;  // ARGB, B G R A in memory
    uint8_t u, v;    // texture coordinate × 180
    uint8_t angle;   // camera-facing: the rotation, 255 a full turn; oriented: the normal's x byte
    uint8_t cornerY; // oriented: the normal's y byte
};
static_assert(sizeof(ParticleVertex) == 16);

// The box an operation's positions are quantised in, and its largest particle size.
struct QuantBox {
    Vec3 center, half;
    float maxSize = 0;
};

// A particle's atlas cell as texture coordinates, pulled in by `shrink` on every side.
struct CellRect {
    float u0, v0, u1, v1;
};
CellRect AtlasCell(const Particle& p, int framesX, int framesY, float shrink);

// (trunc(angle) mod 360) × 255 / 360 in integers; negative angles keep C's remainder.
uint8_t AngleByte(float degrees);
// round((position − centre) × 32767 / half) per axis; a flat axis gives 0.
void Quantise(const Vec3& position, const QuantBox& box, ParticleVertex& out);

// The four corners (left bottom, right bottom, right top, left top) of a camera-facing particle.
void WriteFacing(const Particle& p, const QuantBox& box, const CellRect& cell, ParticleVertex out[4]);

// The camera's axes in the particles' space: what oriented quads fall back on.
struct ViewAxes {
    Vec3 right, up, forward;
};
// The four corners of a particle facing its own direction or stretched along its movement.
void WriteOriented(const Particle& p, const QuantBox& box, const CellRect& cell, const ViewAxes& view,
                   ParticleVertex out[4]);

} // namespace KR::Particles
