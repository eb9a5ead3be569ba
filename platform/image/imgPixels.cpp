/*
 * Converts surfaces between pixel formats by way of one common form: four floats per pixel in the
 * order red, green, blue, alpha. DecodeSurface and EncodeSurface first ask ImageCanConvert, then
 * go pixel by pixel through DecodePixel or EncodePixel. Block-compressed formats instead pass
 * through 8-bit RGBA and the squish library, so they carry no more than 8 bits a channel. The
 * format switches must stay in step: a format accepted by ImageCanConvert but missing from a pixel
 * switch would decode to ones or write nothing, without an error.
 */
#include "platform/image/imgPixels.h"

#include "platform/gfx/gfxFormat.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

// Clamps to 0..1 and rounds to the nearest step, so 0.5 with max 255 becomes 128 and values
// outside the range saturate.
uint32_t Unorm(float v, uint32_t max)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return uint32_t(v * float(max) + 0.5f);
}

float FromUnorm(uint32_t v, uint32_t max)
{
    return float(v) / float(max);
}

template <class T>
T Load(const uint8_t* p)
{
    // Copying bytes avoids a misaligned or wrongly typed read, since a pixel may start at any
    // address. The value comes out in the host's byte order.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

float Luminance(const float* c)
{
    // The weights add up to 1, so white stays at full brightness and a grey keeps its value.
    return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
}

// Also serves as the test for whether squish handles a format. DXT2 and DXT4 share the block
// layout of DXT3 and DXT5 and differ in having premultiplied alpha, which is passed through as it
// is.
bool SquishFlags(GfxFormat format, int* flags)
{
    switch (format) {
    case GfxFormat::DXT1: *flags = squish::kDxt1; return true;
    case GfxFormat::DXT2:
    case GfxFormat::DXT3: *flags = squish::kDxt3; return true;
    case GfxFormat::DXT4:
    case GfxFormat::DXT5: *flags = squish::kDxt5; return true;
    default: return false;
    }
}

void DecodePixel(GfxFormat f, const uint8_t* p, float* c)
{
    // Channels a format lacks stay at 1: an R32F pixel reads as (r, 1, 1, 1), and the X formats
    // come out opaque.
    c[0] = c[1] = c[2] = c[3] = 1.0f;
    switch (f) {
    case GfxFormat::A8R8G8B8:
    case GfxFormat::X8R8G8B8: {
        uint32_t v = Load<uint32_t>(p);
        c[0] = FromUnorm((v >> 16) & 0xFF, 255);
        c[1] = FromUnorm((v >> 8) & 0xFF, 255);
        c[2] = FromUnorm(v & 0xFF, 255);
        if (f == GfxFormat::A8R8G8B8)
            c[3] = FromUnorm(v >> 24, 255);
        break;
    }
    case GfxFormat::A8B8G8R8:
    case GfxFormat::X8B8G8R8: {
        uint32_t v = Load<uint32_t>(p);
        c[0] = FromUnorm(v & 0xFF, 255);
        c[1] = FromUnorm((v >> 8) & 0xFF, 255);
        c[2] = FromUnorm((v >> 16) & 0xFF, 255);
        if (f == GfxFormat::A8B8G8R8)
            c[3] = FromUnorm(v >> 24, 255);
        break;
    }
    // The bytes lie in memory as blue, green, red, the reverse of the order in c.
    case GfxFormat::R8G8B8:
        c[2] = FromUnorm(p[0], 255);
        c[1] = FromUnorm(p[1], 255);
        c[0] = FromUnorm(p[2], 255);
        break;
    case GfxFormat::R5G6B5: {
        uint16_t v = Load<uint16_t>(p);
        c[0] = FromUnorm(v >> 11, 31);
        c[1] = FromUnorm((v >> 5) & 63, 63);
        c[2] = FromUnorm(v & 31, 31);
        break;
    }
    case GfxFormat::A1R5G5B5:
    case GfxFormat::X1R5G5B5: {
        uint16_t v = Load<uint16_t>(p);
        c[0] = FromUnorm((v >> 10) & 31, 31);
        c[1] = FromUnorm((v >> 5) & 31, 31);
        c[2] = FromUnorm(v & 31, 31);
        if (f == GfxFormat::A1R5G5B5)
            c[3] = float(v >> 15);
        break;
    }
    case GfxFormat::A4R4G4B4:
    case GfxFormat::X4R4G4B4: {
        uint16_t v = Load<uint16_t>(p);
        c[0] = FromUnorm((v >> 8) & 15, 15);
        c[1] = FromUnorm((v >> 4) & 15, 15);
        c[2] = FromUnorm(v & 15, 15);
        if (f == GfxFormat::A4R4G4B4)
            c[3] = FromUnorm(v >> 12, 15);
        break;
    }
    case GfxFormat::L8: c[0] = c[1] = c[2] = FromUnorm(p[0], 255); break;
    case GfxFormat::A8:
        // An alpha-only pixel gets black rather than the default white.
        c[0] = c[1] = c[2] = 0.0f;
        c[3] = FromUnorm(p[0], 255);
        break;
    case GfxFormat::A8L8:
        c[0] = c[1] = c[2] = FromUnorm(p[0], 255);
        c[3] = FromUnorm(p[1], 255);
        break;
    case GfxFormat::G16R16:
        c[0] = FromUnorm(Load<uint16_t>(p), 65535);
        c[1] = FromUnorm(Load<uint16_t>(p + 2), 65535);
        break;
    case GfxFormat::A16B16G16R16:
        for (int i = 0; i < 4; ++i)
            c[i] = FromUnorm(Load<uint16_t>(p + 2 * i), 65535);
        break;
    // Float formats are passed on unclamped, so values outside 0..1, infinities and NaN reach the
    // caller.
    case GfxFormat::R16F: c[0] = HalfToFloat(Load<uint16_t>(p)); break;
    case GfxFormat::G16R16F:
        c[0] = HalfToFloat(Load<uint16_t>(p));
        c[1] = HalfToFloat(Load<uint16_t>(p + 2));
        break;
    case GfxFormat::A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            c[i] = HalfToFloat(Load<uint16_t>(p + 2 * i));
        break;
    case GfxFormat::R32F: c[0] = Load<float>(p); break;
    case GfxFormat::G32R32F:
        c[0] = Load<float>(p);
        c[1] = Load<float>(p + 4);
        break;
    case GfxFormat::A32B32G32R32F:
        for (int i = 0; i < 4; ++i)
            c[i] = Load<float>(p + 4 * i);
        break;
    default: break;
    }
}

// The counterpart of DecodePixel: channels the format lacks are dropped, and the unused bits of
// the X formats are filled with ones, so reading them as alpha gives opaque.
void EncodePixel(GfxFormat f, const float* c, uint8_t* p)
{
    switch (f) {
    case GfxFormat::A8R8G8B8:
    case GfxFormat::X8R8G8B8: {
        uint32_t a = f == GfxFormat::A8R8G8B8 ? Unorm(c[3], 255) : 255;
        Store<uint32_t>(p, (a << 24) | (Unorm(c[0], 255) << 16) | (Unorm(c[1], 255) << 8) | Unorm(c[2], 255));
        break;
    }
    case GfxFormat::A8B8G8R8:
    case GfxFormat::X8B8G8R8: {
        uint32_t a = f == GfxFormat::A8B8G8R8 ? Unorm(c[3], 255) : 255;
        Store<uint32_t>(p, (a << 24) | (Unorm(c[2], 255) << 16) | (Unorm(c[1], 255) << 8) | Unorm(c[0], 255));
        break;
    }
    case GfxFormat::R8G8B8:
        p[0] = uint8_t(Unorm(c[2], 255));
        p[1] = uint8_t(Unorm(c[1], 255));
        p[2] = uint8_t(Unorm(c[0], 255));
        break;
    case GfxFormat::R5G6B5:
        // For (1, 0.5, 0) the fields are 31, 32 and 0, giving 0xF800 | 0x0400 = 0xFC00.
        Store<uint16_t>(p, uint16_t((Unorm(c[0], 31) << 11) | (Unorm(c[1], 63) << 5) | Unorm(c[2], 31)));
        break;
    case GfxFormat::A1R5G5B5:
    case GfxFormat::X1R5G5B5: {
        // One bit of alpha is a threshold: 0.5 and above counts as opaque.
        uint32_t a = f == GfxFormat::A1R5G5B5 ? (c[3] >= 0.5f ? 1 : 0) : 1;
        Store<uint16_t>(p, uint16_t((a << 15) | (Unorm(c[0], 31) << 10) | (Unorm(c[1], 31) << 5) | Unorm(c[2], 31)));
        break;
    }
    case GfxFormat::A4R4G4B4:
    case GfxFormat::X4R4G4B4: {
        uint32_t a = f == GfxFormat::A4R4G4B4 ? Unorm(c[3], 15) : 15;
        Store<uint16_t>(p, uint16_t((a << 12) | (Unorm(c[0], 15) << 8) | (Unorm(c[1], 15) << 4) | Unorm(c[2], 15)));
        break;
    }
    // Colour collapses to its luminance here, so converting to L8 or A8L8 and back yields grey.
    case GfxFormat::L8: p[0] = uint8_t(Unorm(Luminance(c), 255)); break;
    case GfxFormat::A8: p[0] = uint8_t(Unorm(c[3], 255)); break;
    case GfxFormat::A8L8:
        p[0] = uint8_t(Unorm(Luminance(c), 255));
        p[1] = uint8_t(Unorm(c[3], 255));
        break;
    case GfxFormat::G16R16:
        Store<uint16_t>(p, uint16_t(Unorm(c[0], 65535)));
        Store<uint16_t>(p + 2, uint16_t(Unorm(c[1], 65535)));
        break;
    case GfxFormat::A16B16G16R16:
        for (int i = 0; i < 4; ++i)
            Store<uint16_t>(p + 2 * i, uint16_t(Unorm(c[i], 65535)));
        break;
    case GfxFormat::R16F: Store<uint16_t>(p, FloatToHalf(c[0])); break;
    case GfxFormat::G16R16F:
        Store<uint16_t>(p, FloatToHalf(c[0]));
        Store<uint16_t>(p + 2, FloatToHalf(c[1]));
        break;
    case GfxFormat::A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            Store<uint16_t>(p + 2 * i, FloatToHalf(c[i]));
        break;
    case GfxFormat::R32F: Store<float>(p, c[0]); break;
    case GfxFormat::G32R32F:
        Store<float>(p, c[0]);
        Store<float>(p + 4, c[1]);
        break;
    case GfxFormat::A32B32G32R32F:
        for (int i = 0; i < 4; ++i)
            Store<float>(p + 4 * i, c[i]);
        break;
    default: break;
    }
}

} // namespace

// Each half value has an exact float, so nothing is rounded. The exponent bias changes from 15 to
// 127, hence the 112: 0x3C00 has exponent 15, which becomes 127, and that is 1.0.
float HalfToFloat(uint16_t h)
{
    uint32_t sign = uint32_t(h >> 15) << 31;
    uint32_t exp = (h >> 10) & 31, mant = h & 1023;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise.
            int e = -1;
            // Shifts until the leading one reaches bit 10, counting in e how far the exponent must
            // drop. For 0x0001 that takes ten shifts, so e = 9 and the exponent is 103, which is 2
            // to the power -24.
            do {
                ++e;
                mant <<= 1;
            } while (!(mant & 1024));
            bits = sign | (uint32_t(127 - 15 - e) << 23) | ((mant & 1023) << 13);
        }
    } else if (exp == 31) {
        // Infinity has a zero mantissa and stays infinity; a NaN keeps its mantissa bits.
        bits = sign | 0x7F800000u | (mant << 13);
    } else {
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Rounds to the nearest half, with ties going to the even mantissa. Too large a value becomes
// infinity, too small a one a zero with its sign kept, and a NaN stays a NaN but loses its
// payload.
uint16_t FloatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    uint32_t sign = (bits >> 16) & 0x8000;
    int32_t exp = int32_t((bits >> 23) & 255) - 127 + 15;
    uint32_t mant = bits & 0x7FFFFF;
    if (((bits >> 23) & 255) == 255)
        return uint16_t(sign | 0x7C00 | (mant ? 0x200 : 0));
    if (exp >= 31)
        return uint16_t(sign | 0x7C00);
    if (exp <= 0) {
        // Below 2 to the power -25, less than half the smallest subnormal, the result is zero. The
        // check also keeps the shift below at 24 or less.
        if (exp < -10)
            return uint16_t(sign);
        // A subnormal half has no implied leading one, so the float's must be made explicit before
        // shifting.
        mant |= 0x800000;
        uint32_t shift = uint32_t(14 - exp);
        uint32_t half = mant >> shift;
        uint32_t rest = mant & ((1u << shift) - 1), mid = 1u << (shift - 1);
        if (rest > mid || (rest == mid && (half & 1)))
            ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = sign | (uint32_t(exp) << 10) | (mant >> 13);
    uint32_t rest = mant & 0x1FFF;
    // A carry out of the mantissa runs into the exponent, which is the right next value: 65520 is
    // a tie above 0x7BFF and rounds up to 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return uint16_t(half);
}

// Answers for both directions, so a format belongs in this list once DecodePixel and EncodePixel
// both handle it.
bool ImageCanConvert(GfxFormat format)
{
    int flags;
    if (SquishFlags(format, &flags))
        return true;
    switch (format) {
    case GfxFormat::A8R8G8B8:
    case GfxFormat::X8R8G8B8:
    case GfxFormat::A8B8G8R8:
    case GfxFormat::X8B8G8R8:
    case GfxFormat::R8G8B8:
    case GfxFormat::R5G6B5:
    case GfxFormat::A1R5G5B5:
    case GfxFormat::X1R5G5B5:
    case GfxFormat::A4R4G4B4:
    case GfxFormat::X4R4G4B4:
    case GfxFormat::L8:
    case GfxFormat::A8:
    case GfxFormat::A8L8:
    case GfxFormat::G16R16:
    case GfxFormat::A16B16G16R16:
    case GfxFormat::R16F:
    case GfxFormat::G16R16F:
    case GfxFormat::A16B16G16R16F:
    case GfxFormat::R32F:
    case GfxFormat::G32R32F:
    case GfxFormat::A32B32G32R32F: return true;
    default: return false;
    }
}

// rgba must hold width * height * 4 bytes. The blocks are read tightly packed, with sizes rounded
// up to whole blocks: a 5x5 image takes four.
bool DecodeBlocks(GfxFormat format, const uint8_t* blocks, uint32_t width, uint32_t height, uint8_t* rgba)
{
    int flags;
    if (!SquishFlags(format, &flags))
        return false;
    squish::DecompressImage(rgba, int(width), int(height), blocks, flags);
    return true;
}

bool EncodeBlocks(GfxFormat format, const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks, bool fast)
{
    int flags;
    if (!SquishFlags(format, &flags))
        return false;
    // Range fit is the quick method for choosing a block's colours; cluster fit searches longer
    // for a closer match.
    flags |= fast ? squish::kColourRangeFit : squish::kColourClusterFit;
    squish::CompressImage(rgba, int(width), int(height), blocks, flags);
    return true;
}

// Fills rgba with tightly packed rows, top to bottom in the order they are stored, whatever the
// pitch of the source. An unsupported format leaves the vector alone, but a block surface with the
// wrong pitch fails after it has been resized.
bool DecodeSurface(GfxFormat format, const uint8_t* bits, uint32_t pitch, uint32_t width, uint32_t height,
                   std::vector<float>* rgba)
{
    if (!ImageCanConvert(format))
        return false;
    rgba->resize(size_t(width) * height * 4);
    if (GfxIsBlockFormat(format)) {
        std::vector<uint8_t> bytes(size_t(width) * height * 4);
        // Blocks of a level are packed at the pitch, which is the packed row of blocks.
        if (pitch != GfxRowPitch(format, width))
            return false;
        // The result needs no check, because a block format gets past ImageCanConvert just when
        // SquishFlags knows it.
        DecodeBlocks(format, bits, width, height, bytes.data());
        for (size_t i = 0; i < bytes.size(); ++i)
            (*rgba)[i] = float(bytes[i]) / 255.0f;
        return true;
    }
    // The uncompressed formats accepted here take whole bytes per pixel, so the division loses
    // nothing.
    uint32_t bpp = GfxGetFormatInfo(format).bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            DecodePixel(format, bits + size_t(y) * pitch + size_t(x) * bpp, rgba->data() + (size_t(y) * width + x) * 4);
    return true;
}

bool EncodeSurface(GfxFormat format, const float* rgba, uint32_t width, uint32_t height, uint8_t* bits, uint32_t pitch,
                   bool fast)
{
    if (!ImageCanConvert(format))
        return false;
    if (GfxIsBlockFormat(format)) {
        // EncodeBlocks takes no pitch and writes its rows of blocks back to back, so a padded
        // destination has to be refused.
        if (pitch != GfxRowPitch(format, width))
            return false;
        std::vector<uint8_t> bytes(size_t(width) * height * 4);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(Unorm(rgba[i], 255));
        return EncodeBlocks(format, bytes.data(), width, height, bits, fast);
    }
    uint32_t bpp = GfxGetFormatInfo(format).bitsPerPixel / 8;
    // Bytes between the end of a row and the pitch are left as they were.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            EncodePixel(format, rgba + (size_t(y) * width + x) * 4, bits + size_t(y) * pitch + size_t(x) * bpp);
    return true;
}

} // namespace plat
