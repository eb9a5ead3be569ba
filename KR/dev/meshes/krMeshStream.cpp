/*
 * Decodes little-endian values and arrays from a read stream, whatever the byte order of the
 * machine. The typed array readers go through ReadDecoded, which fetches the raw bytes with
 * ReadBytes and then assembles the elements one by one. A failed read returns false without
 * rewinding the stream, so the caller has to give up on the file.
 */
#include "KR/dev/meshes/krMeshStream.h"

#include <algorithm>
#include <cstring>

namespace KR {

namespace {

constexpr uint64_t kMaxArrayBytes = uint64_t(1) << 31;
constexpr uint32_t kReadStep = 1 << 16;

// An array of `count` little-endian elements, each decoded from its sizeof(T) bytes.
template <class T, class Decode>
bool ReadDecoded(MeshStream& stream, std::vector<T>& values, uint64_t count, Decode decode)
{
    std::vector<uint8_t> bytes;
    if (!stream.ReadBytes(bytes, count, sizeof(T)))
        return false;
    values.resize(count);
    for (uint64_t i = 0; i < count; ++i)
        values[i] = decode(&bytes[i * sizeof(T)]);
    return true;
}

} // namespace

uint32_t GetU32LE(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

float GetF32LE(const uint8_t* bytes)
{
    const uint32_t bits = GetU32LE(bytes);
    float value;
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool MeshStream::ReadU32(uint32_t& value)
{
    uint8_t bytes[4];
    if (m_stream.Read(bytes, 4))
        return false;
    value = GetU32LE(bytes);
    return true;
}

bool MeshStream::ReadF32(float& value)
{
    uint8_t bytes[4];
    if (m_stream.Read(bytes, 4))
        return false;
    value = GetF32LE(bytes);
    return true;
}

bool MeshStream::ReadF32s(float* values, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadF32(values[i]))
            return false;
    return true;
}

bool MeshStream::Skip(uint32_t bytes)
{
    return m_stream.Skip(bytes) == nullptr;
}

bool MeshStream::ReadBytes(std::vector<uint8_t>& bytes, uint64_t count, uint32_t elementBytes)
{
    const uint64_t total = count * elementBytes;
    bytes.clear();
    // Testing count by itself keeps a wrapped product out: once count is at most 2^31, its product
    // with a 32-bit element size fits in 64 bits.
    if (count > kMaxArrayBytes || total > kMaxArrayBytes)
        return false;
    while (bytes.size() < total) {
        const size_t done = bytes.size();
        // The buffer grows by at most 64 KiB a pass: 150000 bytes arrive as 65536, 65536 and
        // 18928.
        const uint32_t step = uint32_t(std::min<uint64_t>(kReadStep, total - done));
        bytes.resize(done + step);
        if (m_stream.Read(bytes.data() + done, step))
            return false;
    }
    return true;
}

bool MeshStream::ReadFloats(std::vector<float>& values, uint64_t count)
{
    return ReadDecoded(*this, values, count, [](const uint8_t* at) { return GetF32LE(at); });
}

bool MeshStream::ReadU16s(std::vector<uint16_t>& values, uint64_t count)
{
    return ReadDecoded(*this, values, count, [](const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); });
}

bool MeshStream::ReadU32s(std::vector<uint32_t>& values, uint64_t count)
{
    return ReadDecoded(*this, values, count, [](const uint8_t* at) { return GetU32LE(at); });
}

} // namespace KR
