#pragma once
// The summary of a DDS file's 128-byte header ("DDS " and the 124-byte surface description) that
// the level readers and the header cache work with.
#include "platform/gfx/gfxTypes.h"

#include <cstddef>
#include <cstdint>

namespace KR {

namespace DDSFlags {
constexpr uint32_t kWidth = 0x4;
constexpr uint32_t kPitch = 0x8;
constexpr uint32_t kPixelFormat = 0x40; // where no width bit is set: an RGB layout follows
constexpr uint32_t kMipMapCount = 0x20000;
} // namespace DDSFlags

constexpr size_t kDDSHeaderSize = 128;

struct DDSHeaderInfo {
    uint32_t flags = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t pitchOrLinearSize = 0;
    uint32_t depth = 0;
    uint32_t mipCount = 0; // 1 when the flags lack kMipMapCount
    plat::GfxFormat format = plat::GfxFormat::Unknown;
};

// The pixel format the readers go by: with the width bit set only the block formats DXT1 to DXT5
// count; without it an RGB bit count of 16, 24 or 32 gives A4R4G4B4, R8G8B8 or A8R8G8B8.
plat::GfxFormat DDSFormatFromHeader(const uint8_t* header);
// False unless `size` bytes hold at least a whole header that begins with "DDS " and declares
// its size as 124.
bool ParseDDSHeader(const void* memory, size_t size, DDSHeaderInfo* info);
// Fills a missing pitch or linear size of a power-of-two image and a missing mip count; true when
// both are known afterwards.
bool EnsureDDSLinearSize(DDSHeaderInfo& info, plat::GfxFormat format);

} // namespace KR
