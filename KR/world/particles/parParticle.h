#pragma once
// One particle as every behaviour reads and writes it. Times are simulation steps; positions are
// metres in the system's own space, or in world space when Global is set.
#include "KR/world/particles/parVec.h"

#include <cstdint>
#include <vector>

namespace KR::Particles {

// OrientFlags: Facing is valid; the quad is stretched along the movement.
constexpr uint32_t kOrientFacing = 1;
constexpr uint32_t kOrientAlongMovement = 2;

// What every step reads and writes comes first and fills one cache line; the fields of birth and
// drawing follow.
struct alignas(64) Particle {
    Vec3 Position;
    Vec3 Velocity;
    float Angle = 0;           // degrees
    float AngularVelocity = 0; // degrees per second
    int32_t Lifetime = 0;      // 0 = unlimited
    int32_t Age = 0;
    uint32_t Color = 0; // ARGB
    uint32_t BaseColor = 0;
    uint32_t Bins = 0;
    uint32_t OrientFlags = 0;
    int8_t EmitterIndex = 0;
    int8_t EmitterNumber = 0;
    uint8_t FrameColumn = 0, FrameRow = 0;
    bool Global = false;

    Vec3 Facing;
    float SizeX = 0, SizeY = 0;
    float BirthSizeX = 0, BirthSizeY = 0;
    float AngularVelocityChange = 0;
    int32_t BirthStep = 0;
    float SurfaceOffset = 0;
};

using ParticleVector = std::vector<Particle>;

} // namespace KR::Particles
