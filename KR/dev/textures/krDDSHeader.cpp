/*
 * Turns the fixed 128-byte header of a DDS texture into a DDSHeaderInfo and computes a size that
 * the header left at zero. ParseDDSHeader checks the bytes and has DDSFormatFromHeader pick the
 * pixel format. EnsureDDSLinearSize works on the filled summary alone and needs no bytes.
 */
#include "KR/dev/textures/krDDSHeader.h"

#include <cstring>

namespace KR {

namespace {
uint32_t ReadU32(const uint8_t* bytes, size_t offset)
{
    // Assembled byte by byte, so neither alignment nor the host's byte order matters: 7C 00 00 00
    // gives 124.
    return uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8) | (uint32_t(bytes[offset + 2]) << 16) |
           (uint32_t(bytes[offset + 3]) << 24);
}

// Offsets in the 128 bytes, magic included.
constexpr size_t kSizeAt = 4, kFlagsAt = 8, kHeightAt = 12, kWidthAt = 16, kPitchAt = 20, kDepthAt = 24,
                 kMipCountAt = 28, kFourCCAt = 84, kRGBBitCountAt = 88;
constexpr uint32_t kDeclaredSize = 124;

bool IsPowerOfTwo(uint32_t v)
{
    // Zero is refused first; 64 & 63 is 0 and passes, 96 & 95 is 64 and fails.
    return v && !(v & (v - 1));
}
} // namespace

plat::GfxFormat DDSFormatFromHeader(const uint8_t* header)
{
    const uint32_t flags = ReadU32(header, kFlagsAt);
    // Tested first and returning on both paths, so a header with both bits set never reaches the
    // bit count.
    if (flags & DDSFlags::kWidth) {
        const auto fourCC = plat::GfxFormat(ReadU32(header, kFourCCAt));
        switch (fourCC) {
        case plat::GfxFormat::DXT1:
        case plat::GfxFormat::DXT2:
        case plat::GfxFormat::DXT3:
        case plat::GfxFormat::DXT4:
        case plat::GfxFormat::DXT5: return fourCC;
        default: return plat::GfxFormat::Unknown;
        }
    }
    if (flags & DDSFlags::kPixelFormat) {
        switch (ReadU32(header, kRGBBitCountAt)) {
        case 16: return plat::GfxFormat::A4R4G4B4;
        case 24: return plat::GfxFormat::R8G8B8;
        case 32: return plat::GfxFormat::A8R8G8B8;
        default: break;
        }
    }
    return plat::GfxFormat::Unknown;
}

bool ParseDDSHeader(const void* memory, size_t size, DDSHeaderInfo* info)
{
    if (!memory || size < kDDSHeaderSize)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(memory);
    if (std::memcmp(bytes, "DDS ", 4) != 0 || ReadU32(bytes, kSizeAt) != kDeclaredSize)
        return false;
    // Written only after the checks, so a refused block leaves the caller's summary as it was.
    info->flags = ReadU32(bytes, kFlagsAt);
    info->height = ReadU32(bytes, kHeightAt);
    info->width = ReadU32(bytes, kWidthAt);
    info->pitchOrLinearSize = ReadU32(bytes, kPitchAt);
    info->depth = ReadU32(bytes, kDepthAt);
    info->mipCount = (info->flags & DDSFlags::kMipMapCount) ? ReadU32(bytes, kMipCountAt) : 1;
    info->format = DDSFormatFromHeader(bytes);
    return true;
}

bool EnsureDDSLinearSize(DDSHeaderInfo& info, plat::GfxFormat format)
{
    if (info.pitchOrLinearSize == 0 && IsPowerOfTwo(info.width) && IsPowerOfTwo(info.height)) {
        const bool pitch = info.flags & DDSFlags::kPitch;
        // Taken in 64 bits, since 65536 x 65536 is 2^32; as DXT1 it halves to 2^31, which still
        // fits the field.
        const uint64_t pixels = uint64_t(info.width) * info.height;
        uint64_t size = 0;
        // DXT1 takes half a byte per pixel, DXT2 to DXT5 a whole one: 256 x 256 gives 32768 or
        // 65536. For A8R8G8B8 the value is one row, 1024 bytes at that width. Other pairs stay at
        // 0.
        if (format == plat::GfxFormat::DXT1 && !pitch)
            size = pixels / 2;
        else if ((format == plat::GfxFormat::DXT2 || format == plat::GfxFormat::DXT3 ||
                  format == plat::GfxFormat::DXT4 || format == plat::GfxFormat::DXT5) &&
                 !pitch)
            size = pixels;
        else if (format == plat::GfxFormat::A8R8G8B8 && pitch)
            size = uint64_t(info.width) * 4;
        // A size that does not fit the header's field stays unknown.
        info.pitchOrLinearSize = size <= UINT32_MAX ? uint32_t(size) : 0;
    }
    if (!(info.flags & DDSFlags::kMipMapCount))
        info.mipCount = 1;
    return info.pitchOrLinearSize != 0 && info.mipCount != 0;
}

} // namespace KR
