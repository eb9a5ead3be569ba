#pragma once
// The 16-bit fixed-point packing shared by the own mesh formats' GPU vertices.
#include <cstdint>
#include <cstring>

namespace KR {

constexpr float kStaticPositionScale = 300.0f;
constexpr float kSkinPositionScale = 1000.0f;
constexpr float kTextureScale = 5000.0f;
constexpr float kTangentScale = 1000.0f;

// The scaled single-precision value rounded to the nearest integer (halves to even), of which the
// low 16 bits are kept.
int16_t PackShort(float value, float scale);

// The wind sway values of a vertex from its file position: an angle of (x + y) / 2 radians on a
// 512-step circle, with an amplitude growing with the height z.
void SwayPair(float x, float y, float z, int16_t out[2]);

// Appends little-endian values to a vertex being packed.
class VertexWriter {
public:
    explicit VertexWriter(uint8_t* at) : m_at(at) {}
    VertexWriter& Short(int16_t value)
    {
        m_at[0] = uint8_t(uint16_t(value));
        m_at[1] = uint8_t(uint16_t(value) >> 8);
        m_at += 2;
        return *this;
    }
    VertexWriter& U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_at[i] = uint8_t(value >> (8 * i));
        m_at += 4;
        return *this;
    }
    // The tangent (with its handedness) and binormal of a normal-mapped vertex.
    VertexWriter& TangentFrame(const float tangent[4], const float binormal[3])
    {
        for (int c = 0; c < 4; ++c)
            Short(PackShort(tangent[c], kTangentScale));
        for (int c = 0; c < 3; ++c)
            Short(PackShort(binormal[c], kTangentScale));
        return *this;
    }
    uint8_t* Position() const { return m_at; }

private:
    uint8_t* m_at;
};

} // namespace KR
