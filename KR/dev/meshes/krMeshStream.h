#pragma once
// Reading mesh and animation files, which are outside input: little-endian values, and arrays
// whose element counts come from the file. An array grows only as its bytes actually arrive, so a
// damaged count ends in a short read rather than a huge allocation.
#include "KSL/fs/fsBlockStream.h"

#include <cstdint>
#include <vector>

namespace KR {

class MeshStream {
public:
    explicit MeshStream(KSL::IReadStream& stream) : m_stream(stream) {}

    bool ReadU32(uint32_t& value);
    bool ReadF32(float& value);
    bool ReadF32s(float* values, uint32_t count);
    bool Skip(uint32_t bytes);
    // count elements of elementBytes each; false when the product passes 2 GiB or the stream ends.
    bool ReadBytes(std::vector<uint8_t>& bytes, uint64_t count, uint32_t elementBytes);
    bool ReadFloats(std::vector<float>& values, uint64_t count);
    bool ReadU16s(std::vector<uint16_t>& values, uint64_t count);
    bool ReadU32s(std::vector<uint32_t>& values, uint64_t count);

private:
    KSL::IReadStream& m_stream;
};

uint32_t GetU32LE(const uint8_t* bytes);
float GetF32LE(const uint8_t* bytes);

} // namespace KR
