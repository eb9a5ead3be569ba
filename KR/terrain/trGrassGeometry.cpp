/*
 * Turns decoration records into packed vertices. The box of a cell's kept positions gives one
 * GrassQuantisation, which all instances of that cell must share, because a single transform
 * undoes it when drawing. AppendGrassInstance then rotates, scales and places a mesh in metres,
 * maps it into quantised units, writes it behind what the slot already holds and grows the slot's
 * bounds. Tint, wind and the choice of records depend only on their inputs, so a rebuilt cell
 * looks the same.
 */
#include "KR/terrain/trGrassGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace KR {

namespace {

// Kept positions reach at most about 59.95 units, or 17985 steps. 16 bits reach about 109 units,
// which leaves room for mesh parts that extend beyond the positions.
constexpr float kQuantisedUnits = 300.0f;

// Rotation about an axis given in 4096ths. The axis is not normalised, so it must have about unit
// length or the matrix also distorts. A zero axis becomes z; 90 degrees about z turns (1, 0, 0)
// into (0, 1, 0).
struct Rotation {
    float m[3][3];

    Rotation(const int32_t axis[3], int32_t degrees)
    {
        float a[3] = {float(axis[0]) / 4096.0f, float(axis[1]) / 4096.0f, float(axis[2]) / 4096.0f};
        if (a[0] == 0 && a[1] == 0 && a[2] == 0)
            a[2] = 1;
        const double radians = double(degrees) * 3.14159265358979323846 / 180.0;
        const float c = float(std::cos(radians)), s = float(std::sin(radians)), t = 1 - c;
        m[0][0] = c + t * a[0] * a[0];
        m[0][1] = t * a[0] * a[1] - s * a[2];
        m[0][2] = t * a[0] * a[2] + s * a[1];
        m[1][0] = t * a[0] * a[1] + s * a[2];
        m[1][1] = c + t * a[1] * a[1];
        m[1][2] = t * a[1] * a[2] - s * a[0];
        m[2][0] = t * a[0] * a[2] - s * a[1];
        m[2][1] = t * a[1] * a[2] + s * a[0];
        m[2][2] = c + t * a[2] * a[2];
    }
    void Apply(const float v[3], float out[3]) const
    {
        for (int r = 0; r < 3; ++r)
            out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
    }
};

// Maps -1..1 to 0..255, with 0 landing on 128. The clamp comes before the conversion because
// converting a float outside the integer's range is undefined; NaN gets its own value since the
// clamp would let it through.
uint32_t PackByte(float v)
{
    const float scaled = std::nearbyint((v + 1.0f) * 127.5f);
    return std::isnan(scaled) ? 127u : uint32_t(std::clamp(scaled, 0.0f, 255.0f));
}

// Red from x, green from y, blue from z, alpha from w.
uint32_t PackColour(const float v[3], float w)
{
    return PackByte(v[0]) << 16 | PackByte(v[1]) << 8 | PackByte(v[2]) | PackByte(w) << 24;
}

// 128 steps per metre of height, limited to a signed byte: 0.5 at half a metre gives 512 / 16 =
// 32. Vertices at height 0 get no offset, so the foot of the mesh stays still.
int32_t WindOffset(float trig, float height)
{
    const auto scaled = int32_t(std::nearbyint(trig * height * 2048.0f));
    return std::clamp(scaled / 16, -128, 127);
}

int16_t Quantise(float v)
{
    return int16_t(int32_t(std::nearbyint(v * kQuantisedUnits)));
}

// The first sphere sets the box and later ones widen it. The slot's sphere is then drawn around
// the whole box, so even a single instance of radius 1 gives a radius of about 1.73.
void Grow(GrassSlotBuild& slot, const float centre[3], float radius)
{
    for (int i = 0; i < 3; ++i) {
        const float low = centre[i] - radius, high = centre[i] + radius;
        slot.boxMin[i] = slot.boxValid ? std::min(slot.boxMin[i], low) : low;
        slot.boxMax[i] = slot.boxValid ? std::max(slot.boxMax[i], high) : high;
    }
    slot.boxValid = true;
    float squared = 0;
    for (int i = 0; i < 3; ++i) {
        slot.centre[i] = (slot.boxMin[i] + slot.boxMax[i]) * 0.5f;
        const float half = slot.boxMax[i] - slot.centre[i];
        squared += half * half;
    }
    slot.radius = std::sqrt(squared);
}

} // namespace

uint32_t GrassRecordHash(uint32_t u)
{
    return ((((u >> 7) * (u >> 3)) ^ (u >> 6)) >> 5 ^ u) & 0xfff;
}

// The hash lies in 0..4095 and depends on the record alone, so the records kept at a low density
// are also kept at any higher one. At 50 percent the limit is 2047.
bool KeepGrassRecord(uint32_t record, int32_t density)
{
    return int32_t(GrassRecordHash(record)) < density * 4095 / 100;
}

// The bytes of the position seed a small generator that is stepped once per channel, so equal
// positions get equal tints. The low 16 bits act as a fraction: between 100 and 200, 0x8000 gives
// 150.
void GrassTint(const float position[3], uint32_t minimum, uint32_t maximum, uint8_t out[3])
{
    uint8_t bytes[12];
    std::memcpy(bytes, position, sizeof bytes);
    uint32_t x = 0;
    for (uint8_t byte : bytes)
        x += byte;
    for (int channel = 0; channel < 3; ++channel) {
        x = x * 1664525u + 1013904223u;
        const int shift = 16 - 8 * channel;
        const int32_t low = int32_t((minimum >> shift) & 0xff), high = int32_t((maximum >> shift) & 0xff);
        out[channel] = uint8_t(low + (((high - low) * int32_t(x & 0xffff)) >> 16));
    }
}

const float* GrassWindEntry(uint32_t k)
{
    static const std::array<float, 1024> table = [] {
        std::array<float, 1024> entries{};
        for (int i = 0; i < 512; ++i) {
            const double angle = 2.0 * 3.14159265358979323846 * i / 512.0;
            entries[size_t(2 * i)] = float(std::sin(angle));
            entries[size_t(2 * i + 1)] = float(std::cos(angle));
        }
        return entries;
    }();
    // The mask wraps the phase, also for a negative one cast to unsigned: -1 reads entry 511.
    return &table[size_t(k & 511) * 2];
}

GrassQuantisation GrassQuantisation::FromBox(const float boxMin[3], const float boxMax[3])
{
    // The minimum keeps the scale at 11.99 or less and rules out a division by zero for a single
    // position.
    float extent = 1000.0f;
    for (int i = 0; i < 3; ++i)
        extent = std::max(extent, boxMax[i] - boxMin[i]);
    GrassQuantisation q;
    for (int i = 0; i < 3; ++i)
        q.centre[i] = (boxMin[i] + extent / 2) * 0.01f;
    q.scale = 119.9f / (extent * 0.01f);
    return q;
}

void GrassQuantisation::Apply(const float metres[3], float out[3]) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = (metres[i] - centre[i]) * scale;
}

// Takes over the bounds only; the arrays, capacities and use counts stay the slot's own.
void GrassSlotBuild::CopyBounds(const GrassSlotBuild& other)
{
    boxValid = other.boxValid;
    std::copy_n(other.boxMin, 3, boxMin);
    std::copy_n(other.boxMax, 3, boxMax);
    std::copy_n(other.centre, 3, centre);
    radius = other.radius;
}

bool AppendGrassInstance(GrassSlotBuild& slot, const GrassInstance& instance, const MeshProperties& mesh,
                         const GrassQuantisation& quantisation, int16_t light, uint32_t tintMinimum,
                         uint32_t tintMaximum)
{
    const auto vertexCount = uint32_t(mesh.vertices.size() / MeshProperties::kFloatsPerVertex);
    const auto indexCount = uint32_t(mesh.indices.size());
    // Tested before anything is written, so a refused instance leaves the slot unchanged. An exact
    // fit is refused too: with 90 of 100 vertices used, 9 more fit but 10 do not.
    if (slot.usedVertices + vertexCount >= slot.vertexCapacity || slot.usedIndices + indexCount >= slot.indexCapacity)
        return false;
    const float p[3] = {instance.position[0] * 0.01f, instance.position[1] * 0.01f, instance.position[2] * 0.01f};
    const float s = float(instance.scale) * 0.01f;
    const Rotation rotation(instance.axis, instance.angle);
    uint8_t tint[3];
    GrassTint(p, tintMinimum, tintMaximum, tint);
    const float up[3] = {0, 0, 1};
    float rotatedUp[3];
    rotation.Apply(up, rotatedUp);

    GrassVertex* out = slot.vertices + slot.usedVertices;
    for (uint32_t i = 0; i < vertexCount; ++i, ++out) {
        const float* v = &mesh.vertices[size_t(i) * MeshProperties::kFloatsPerVertex];
        // One wind cycle spans about 12.57 metres of x + y, so neighbouring plants sway nearly
        // together; a sum of 3.14 gives entry 128, a quarter turn. The cast goes through a signed
        // integer because the sum can be negative.
        const float* wind = GrassWindEntry(uint32_t(int32_t(std::nearbyint((p[0] + p[1] + v[0] + v[1]) * 40.743664f))));
        const int32_t windX = WindOffset(wind[0], v[2]), windY = WindOffset(wind[1], v[2]);
        float rotated[3], world[3], quantised[3];
        rotation.Apply(v, rotated);
        for (int k = 0; k < 3; ++k)
            world[k] = p[k] + rotated[k] * s;
        quantisation.Apply(world, quantised);
        out->position[0] = Quantise(quantised[0]);
        out->position[1] = Quantise(quantised[1]);
        out->position[2] = Quantise(quantised[2]);
        out->position[3] = light;
        float first[3], second[3];
        if (mesh.tangentFlag) {
            rotation.Apply(v + 6, first);
            rotation.Apply(v + 10, second);
            out->colour0 = PackColour(first, v[9]);
            // The mask drops the packed w, which would be 128, to make room for the tint's blue.
            out->colour1 = (PackColour(second, 0) & 0xffffffu) | uint32_t(tint[2]) << 24;
        } else {
            // Upright normals share the vector rotated once before the loop.
            const bool upright = std::fabs(v[3]) < 0.001f && std::fabs(v[4]) < 0.001f && v[5] > 0.999f;
            if (upright)
                std::copy_n(rotatedUp, 3, first);
            else
                rotation.Apply(v + 3, first);
            out->colour0 = PackColour(first, -1.0f);
            out->colour1 = uint32_t(tint[2]) << 24;
        }
        out->texture0 =
            uint32_t(tint[0]) | uint32_t(windY + 128) << 8 | uint32_t(windX + 128) << 16 | uint32_t(tint[1]) << 24;
        // 16 bits hold u and v up to about 6.55 either way.
        out->uv[0] = int16_t(int32_t(std::nearbyint(v[13] * 5000.0f)));
        out->uv[1] = int16_t(int32_t(std::nearbyint(v[14] * 5000.0f)));
    }
    // Mesh indices are shifted by the vertices already in the slot, so this must run before
    // usedVertices grows. Being 16 bits wide, they can address at most 65536 vertices per slot.
    for (uint32_t i = 0; i < indexCount; ++i)
        slot.indices[slot.usedIndices + i] = uint16_t(mesh.indices[i] + slot.usedVertices);
    slot.usedVertices += vertexCount;
    slot.usedIndices += indexCount;

    float centre[3], world[3], quantised[3];
    rotation.Apply(mesh.centre, centre);
    for (int k = 0; k < 3; ++k)
        world[k] = p[k] + centre[k] * s;
    quantisation.Apply(world, quantised);
    // The radius takes both scales: 0.5 metres at 100 percent and a quantisation of 11.99 gives
    // 5.995 units.
    Grow(slot, quantised, mesh.radius * s * quantisation.scale);
    return true;
}

} // namespace KR
