/*
 * Turns Granny source vertices into packed device vertices. The bounds of a mesh give its
 * quantisation, and the converter uses that to pack the positions. For each vertex it reads the
 * members the format has into a common struct, then writes 4-byte slots in the order the format's
 * packing lists. The quantisation used for packing must also be the one used for drawing, as its
 * decode matrix and record undo the scaling.
 */
#include "KR/dev/models/krGrannyVFConvert.h"

#include "KR/dev/shaders/krGrannyVF.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace KR {

namespace {

// What one 4-byte slot of a packed vertex holds (a position takes two slots).
enum class Slot : uint8_t { Position, UV0, UV1, UV2, Noise, Normal, Tangent, Binormal, BoneIndices, BoneWeights, Pad };

struct Packing {
    std::array<Slot, 8> slots; // in byte order, Pad filling the rest
    bool wideTangentFrame;     // tangent and binormal as c * 110 + 128, handedness 255
};

using S = Slot;
constexpr S P = S::Pad;

// Indexed by format id; each list fills the format's PackedSize from byte 0 (the position's
// eight bytes count as the first two slots).
const Packing kPackings[kGrannyVFCount] = {
    {{S::Position, S::Position, S::UV0, S::Normal, P, P, P, P}, false},
    {{S::Position, S::Position, S::UV0, S::Noise, S::Normal, P, P, P}, false},
    {{S::Position, S::Position, S::UV0, S::UV1, S::Noise, S::Normal, P, P}, false},
    {{S::Position, S::Position, S::UV0, S::Noise, S::Tangent, S::Binormal, P, P}, false},
    {{S::Position, S::Position, S::UV0, S::UV1, S::Tangent, S::Binormal, P, P}, true},
    {{S::Position, S::Position, S::UV0, S::UV1, S::Noise, S::Tangent, S::Binormal, P}, false},
    {{S::Position, S::Position, S::UV0, S::UV1, S::UV2, S::Noise, S::Tangent, S::Binormal}, false},
    {{S::Position, S::Position, S::UV0, S::Noise, S::Normal, S::BoneIndices, S::BoneWeights, P}, false},
    {{S::Position, S::Position, S::UV0, S::UV1, S::Normal, S::BoneIndices, S::BoneWeights, P}, false},
    {{S::Position, S::Position, S::UV0, S::Noise, S::Tangent, S::Binormal, S::BoneIndices, S::BoneWeights}, false},
    {{S::Position, S::Position, S::UV0, S::UV1, S::Tangent, S::Binormal, S::BoneIndices, S::BoneWeights}, false},
};

// A source vertex with every member the formats know; absent members stay zero.
struct Source {
    float position[3] = {}, normal[3] = {}, tangent[3] = {}, binormal[3] = {};
    float uv[3][2] = {};
    uint8_t weights[4] = {}, indices[4] = {};
};

// Byte offsets of the known members within one format's source layout, -1 when absent.
struct SourceOffsets {
    int position = -1, normal = -1, tangent = -1, binormal = -1, uv[3] = {-1, -1, -1}, weights = -1, indices = -1;
};

// Source members are taken as tightly packed, so each offset is the sum of the sizes before it. A
// name that matches none of the eight tested ones counts as the bone indices. The id must already
// be checked.
SourceOffsets OffsetsOf(int id)
{
    SourceOffsets o;
    uint32_t at = 0;
    for (const plat::MdlVertexMember& m : *GrannyVF_GetSourceLayout(id)) {
        const std::string_view n = m.name;
        int* slot = n == "Position"              ? &o.position
                    : n == "Normal"              ? &o.normal
                    : n == "Tangent"             ? &o.tangent
                    : n == "Binormal"            ? &o.binormal
                    : n == "TextureCoordinates0" ? &o.uv[0]
                    : n == "TextureCoordinates1" ? &o.uv[1]
                    : n == "TextureCoordinates2" ? &o.uv[2]
                    : n == "BoneWeights"         ? &o.weights
                                                 : &o.indices;
        *slot = int(at);
        at += plat::MdlMemberSize(m);
    }
    return o;
}

// Copies with memcpy because a member's offset need not be aligned for floats.
Source Read(const uint8_t* vertex, const SourceOffsets& o)
{
    Source s;
    auto floats = [&](int offset, float* out, int n) {
        if (offset >= 0)
            std::memcpy(out, vertex + offset, sizeof(float) * n);
    };
    floats(o.position, s.position, 3);
    floats(o.normal, s.normal, 3);
    floats(o.tangent, s.tangent, 3);
    floats(o.binormal, s.binormal, 3);
    for (int i = 0; i < 3; ++i)
        floats(o.uv[i], s.uv[i], 2);
    if (o.weights >= 0)
        std::memcpy(s.weights, vertex + o.weights, 4);
    if (o.indices >= 0)
        std::memcpy(s.indices, vertex + o.indices, 4);
    return s;
}

// Values outside the packed range saturate rather than wrap, so a stray vertex stays near its
// neighbours instead of jumping across the mesh.
int16_t ToShort(double v)
{
    // Written as a negated comparison so that NaN also ends here, since converting NaN to an
    // integer is undefined. The fraction is cut off towards zero.
    if (!(v > -32768.0))
        return -32768;
    return int16_t(std::min(v, 32767.0));
}

uint8_t ToByte(double v)
{
    // NaN fails the comparison too and becomes 0.
    if (!(v > 0.0))
        return 0;
    return uint8_t(std::min(v, 255.0));
}

void PutShorts(uint8_t* out, int16_t a, int16_t b)
{
    std::memcpy(out, &a, 2);
    std::memcpy(out + 2, &b, 2);
}

// Direction bytes in the order z, y, x, w, so that a colour fetch returns (x, y, z, w).
void PutDirection(uint8_t* out, const float c[3], bool wide, uint8_t w)
{
    // The narrow form maps -1, 0 and 1 to 0, 127 and 254; the wide form maps them to 18, 128 and
    // 238. A narrow (0, 0, 1) is stored as 254, 127, 127.
    for (int i = 0; i < 3; ++i)
        out[2 - i] = wide ? ToByte(double(c[i]) * 110.0 + 128.0) : ToByte((double(c[i]) + 1.0) * 127.0);
    out[3] = w;
}

// Tells on which side of the tangent plane the normal lies, by the sign of its dot product with
// tangent x binormal. Tangent (1, 0, 0) and binormal (0, 1, 0) give (0, 0, 1), so normal (0, 0, 1)
// yields 254 or 255 and (0, 0, -1) yields 0. The small tolerance puts a zero product, as from an
// absent normal, on the positive side.
uint8_t Handedness(const Source& s, bool wide)
{
    const float* t = s.tangent;
    const float* b = s.binormal;
    const float cross[3] = {t[1] * b[2] - t[2] * b[1], t[2] * b[0] - t[0] * b[2], t[0] * b[1] - t[1] * b[0]};
    const float dot = s.normal[0] * cross[0] + s.normal[1] * cross[1] + s.normal[2] * cross[2];
    if (dot > -0.00001f)
        return wide ? 255 : 254;
    return 0;
}

struct NoiseTable {
    float sine[512], cosine[512];
    NoiseTable()
    {
        for (int i = 0; i < 512; ++i) {
            const double a = 2.0 * std::numbers::pi * i / 512.0;
            sine[i] = float(std::sin(a));
            cosine[i] = float(std::cos(a));
        }
    }
};

// Stores a sine and cosine pair whose angle comes from x + y and whose size comes from z, or from
// fixed factors in wind mode 3. At (pi, pi, 1) in another mode the step is 256, half the table, so
// the shorts are 0 and -2048.
void PutNoise(uint8_t* out, const Source& s, int wind)
{
    static const NoiseTable table;
    const float* p = s.position;
    const double px = wind == 3 ? 3.0 * p[0] : p[0];
    const double py = wind == 3 ? 5.0 * p[1] : p[1];
    const double scale = wind == 3 ? 20.0 : p[2];
    // The second modulo brings negative steps into the table: -1 becomes 511.
    const double step = std::round((px + py) * 256.0 / (2.0 * std::numbers::pi));
    // Far-off or broken positions land on entry 0 rather than overflowing the index.
    const long index = std::isfinite(step) && std::fabs(step) < 1e15 ? ((long(step) % 512) + 512) % 512 : 0;
    PutShorts(out, ToShort(std::round(table.sine[index] * scale * 2048.0)),
              ToShort(std::round(table.cosine[index] * scale * 2048.0)));
}

void Pack(const Source& s, const Packing& packing, const GrannyQuantization& q, int wind, uint8_t* out,
          uint32_t packedSize)
{
    // Stops at the packed size, so trailing Pad slots beyond it are not written. The size can be
    // at most 32 bytes, the eight slots of a packing.
    for (uint32_t i = 0; i * 4 < packedSize; ++i) {
        uint8_t* at = out + i * 4;
        switch (packing.slots[i]) {
        case S::Position:
            // The first position slot writes all eight bytes, three shorts and two zero bytes; the
            // second one has nothing left to do.
            if (i == 0) {
                for (int a = 0; a < 3; ++a) {
                    // For a box from 0 to 3 on x the scale is 16383.5 and the offset -24575.25, so
                    // x = 3 packs to 24575, which decodes to just under 3.
                    const int16_t v = ToShort(double(s.position[a] * q.scale[a] + q.offset[a]));
                    std::memcpy(at + a * 2, &v, 2);
                }
                std::memset(at + 6, 0, 2);
            }
            break;
        case S::UV0:
        case S::UV1:
        case S::UV2: {
            // Relies on UV0, UV1 and UV2 being consecutive in Slot. At 4000 steps per unit, 0.5
            // becomes 2000 and coordinates beyond about 8.19 saturate.
            const float* uv = s.uv[int(packing.slots[i]) - int(S::UV0)];
            PutShorts(at, ToShort(double(uv[0]) * 4000.0), ToShort(double(uv[1]) * 4000.0));
            break;
        }
        case S::Noise: PutNoise(at, s, wind); break;
        case S::Normal: PutDirection(at, s.normal, false, 0); break;
        case S::Tangent:
            PutDirection(at, s.tangent, packing.wideTangentFrame, Handedness(s, packing.wideTangentFrame));
            break;
        case S::Binormal: PutDirection(at, s.binormal, packing.wideTangentFrame, 0); break;
        case S::BoneIndices:
            // Each bone takes three float4 rows, so the stored value is the bone's first row. The
            // largest index that still fits a byte is 85, as 85 * 3 = 255.
            at[0] = uint8_t(s.indices[2] * 3);
            at[1] = uint8_t(s.indices[1] * 3);
            at[2] = uint8_t(s.indices[0] * 3);
            at[3] = uint8_t(s.indices[3] * 3);
            break;
        case S::BoneWeights:
            // Weights follow the same 2, 1, 0, 3 order as the indices; change both together or
            // weights will go to the wrong bones.
            at[0] = s.weights[2];
            at[1] = s.weights[1];
            at[2] = s.weights[0];
            at[3] = s.weights[3];
            break;
        case S::Pad: std::memset(at, 0, 4); break;
        }
    }
}

} // namespace

void GrannyVF_GetBounds(const void* vertices, uint32_t count, uint32_t stride, float min[3], float max[3])
{
    // The position has to be the first member of the vertex, and the stride at least 12 bytes.
    for (int a = 0; a < 3; ++a)
        min[a] = max[a] = 0;
    const uint8_t* at = static_cast<const uint8_t*>(vertices);
    for (uint32_t v = 0; v < count; ++v, at += stride) {
        float p[3];
        std::memcpy(p, at, sizeof p);
        for (int a = 0; a < 3; ++a) {
            min[a] = v == 0 ? p[a] : std::min(min[a], p[a]);
            max[a] = v == 0 ? p[a] : std::max(max[a], p[a]);
        }
    }
}

GrannyQuantization GrannyVF_ComputeQuantization(const float min[3], const float max[3])
{
    float centre[3];
    float lo = 0, hi = 0;
    // One range is taken over all three axes, so the scale is uniform and the longest axis sets
    // the precision of the others.
    for (int a = 0; a < 3; ++a) {
        centre[a] = (min[a] + max[a]) / 2;
        lo = a == 0 ? min[a] - centre[a] : std::min(lo, min[a] - centre[a]);
        hi = a == 0 ? max[a] - centre[a] : std::max(hi, max[a] - centre[a]);
    }
    // Rounding outwards to whole units leaves room at the edges: an extent of -1.5 to 1.5 becomes
    // -2 to 2, a half range of 2.
    float halfRange = (std::ceil(hi) - std::floor(lo)) / 2;
    if (!(halfRange > 0))
        halfRange = 1;
    GrannyQuantization q;
    const float scale = 32767.0f / halfRange;
    const float step = halfRange / 32767.0f;
    for (int a = 0; a < 3; ++a) {
        q.scale[a] = scale;
        q.offset[a] = -scale * centre[a];
        // Elements 0, 5 and 10 are the diagonal and 12 to 14 the translation row.
        q.decode[a * 5] = step;
        q.decode[12 + a] = centre[a];
        q.record[a] = centre[a];
    }
    q.decode[15] = 1;
    q.record[3] = step;
    return q;
}

bool GrannyVF_ConvertVertices(int id, uint32_t count, const void* source, const GrannyQuantization& q,
                              void* destination, int wind)
{
    // Must come before the lookups below, which index tables by the id.
    if (id < 0 || id >= kGrannyVFCount)
        return false;
    const SourceOffsets offsets = OffsetsOf(id);
    const uint32_t sourceSize = GrannyVF_GetSourceSize(id);
    const uint32_t packedSize = GrannyVF_GetPackedSize(id);
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (uint32_t v = 0; v < count; ++v)
        Pack(Read(in + size_t(v) * sourceSize, offsets), kPackings[id], q, wind, out + size_t(v) * packedSize,
             packedSize);
    return true;
}

} // namespace KR
