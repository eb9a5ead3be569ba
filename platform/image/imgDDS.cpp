/*
 * Converts between DDS files in memory and Image. ReadDDSInfo validates the header and ReadDDS
 * builds on it, copying the payload only after checking that all of it is there; WriteDDS fills a
 * header from an Image and appends the planes. Both directions share kMaskFormats and FormatOf, so
 * a pixel format is written only in a form the reader recognises. Pixels are copied as they are,
 * face by face and, within a face, from the largest level down.
 */
#include "platform/image/imgDDS.h"

#include <cstring>

namespace plat {

namespace {

constexpr uint32_t kMagic = GfxFourCC('D', 'D', 'S', ' ');

namespace Flag {
constexpr uint32_t Caps = 0x1, Height = 0x2, Width = 0x4, Pitch = 0x8, PixelFormat = 0x1000, MipMapCount = 0x20000,
                   LinearSize = 0x80000, Depth = 0x800000;
}
namespace PF {
constexpr uint32_t AlphaPixels = 0x1, Alpha = 0x2, FourCC = 0x4, Rgb = 0x40, Luminance = 0x20000;
}
namespace Caps {
constexpr uint32_t Complex = 0x8, Texture = 0x1000, MipMap = 0x400000;
}
namespace Caps2 {
constexpr uint32_t CubeMap = 0x200, AllFaces = 0xFC00, Volume = 0x200000;
}

// Eight 32-bit fields, 32 bytes, which is the value the reader demands in size and the writer
// stores there.
struct PixelFormat {
    uint32_t size, flags, fourCC, bits, r, g, b, a;
};

// Copied to and from the file as raw memory, so the order and width of the fields are the file
// layout and must not change. This relies on a host with the file's little-endian byte order.
struct Header {
    uint32_t size, flags, height, width, pitchOrLinearSize, depth, mipMapCount;
    uint32_t reserved1[11];
    PixelFormat pf;
    uint32_t caps, caps2, caps3, caps4, reserved2;
};
// 7 + 11 + 8 + 5 fields of 4 bytes make 124; with the magic before them that is kDDSHeaderBytes.
static_assert(sizeof(Header) == 124);

// One row serves both ways: the reader searches by flags, bits and masks, the writer by format.
struct MaskFormat {
    GfxFormat format;
    uint32_t flags, bits, r, g, b, a;
};

// Formats stored by channel masks; anything else is stored by its format number as FourCC.
constexpr MaskFormat kMaskFormats[] = {
    {GfxFormat::A8R8G8B8, PF::Rgb | PF::AlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {GfxFormat::X8R8G8B8, PF::Rgb, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {GfxFormat::A8B8G8R8, PF::Rgb | PF::AlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {GfxFormat::X8B8G8R8, PF::Rgb, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {GfxFormat::G16R16, PF::Rgb, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {GfxFormat::R8G8B8, PF::Rgb, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {GfxFormat::R5G6B5, PF::Rgb, 16, 0xF800, 0x7E0, 0x1F, 0},
    {GfxFormat::A1R5G5B5, PF::Rgb | PF::AlphaPixels, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {GfxFormat::X1R5G5B5, PF::Rgb, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {GfxFormat::A4R4G4B4, PF::Rgb | PF::AlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {GfxFormat::X4R4G4B4, PF::Rgb, 16, 0xF00, 0xF0, 0xF, 0},
    {GfxFormat::A8L8, PF::Luminance | PF::AlphaPixels, 16, 0xFF, 0, 0, 0xFF00},
    {GfxFormat::L8, PF::Luminance, 8, 0xFF, 0, 0, 0},
    {GfxFormat::A8, PF::Alpha, 8, 0, 0, 0, 0xFF},
};

bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

// Gives Unknown for anything the rest of the code should not handle. A FourCC is taken directly as
// a format number, so the list below decides which numbers are let through.
GfxFormat FormatOf(const PixelFormat& pf)
{
    if (pf.flags & PF::FourCC) {
        GfxFormat f = GfxFormat(pf.fourCC);
        switch (f) {
        case GfxFormat::DXT1:
        case GfxFormat::DXT2:
        case GfxFormat::DXT3:
        case GfxFormat::DXT4:
        case GfxFormat::DXT5:
        case GfxFormat::R16F:
        case GfxFormat::G16R16F:
        case GfxFormat::A16B16G16R16F:
        case GfxFormat::R32F:
        case GfxFormat::G32R32F:
        case GfxFormat::A32B32G32R32F:
        case GfxFormat::A16B16G16R16: return f;
        default: return GfxFormat::Unknown;
        }
    }
    // Alpha pixels are left out of the comparison, since the alpha mask itself settles that below.
    uint32_t kind = pf.flags & (PF::Rgb | PF::Luminance | PF::Alpha);
    for (const MaskFormat& m : kMaskFormats) {
        if ((m.flags & (PF::Rgb | PF::Luminance | PF::Alpha)) != kind || m.bits != pf.bits)
            continue;
        // An alpha mask counts only when a flag announces it. A 32-bit RGB header with mask
        // 0xFF000000 but no alpha flag has a = 0 here, so it misses A8R8G8B8 and matches X8R8G8B8.
        uint32_t a = (pf.flags & (PF::AlphaPixels | PF::Alpha)) ? pf.a : 0;
        if (m.r == pf.r && m.g == pf.g && m.b == pf.b && m.a == a)
            return m.format;
    }
    return GfxFormat::Unknown;
}

} // namespace

// Fills info only after every check has passed, so a refused file leaves it untouched. The pointer
// must not be null.
bool ReadDDSInfo(const uint8_t* data, size_t size, ImageInfo* info, std::string* error)
{
    if (!data || size < kDDSHeaderBytes)
        return Fail(error, "file too short for a DDS header");
    uint32_t magic;
    std::memcpy(&magic, data, 4);
    Header h;
    // memcpy rather than a cast, because the caller's bytes may have any alignment.
    std::memcpy(&h, data + 4, sizeof h);
    if (magic != kMagic || h.size != 124 || h.pf.size != 32)
        return Fail(error, "not a DDS file");
    if (h.caps2 & Caps2::Volume)
        return Fail(error, "volume textures are not supported");
    if (h.width == 0 || h.height == 0 || h.width > kImageMaxEdge || h.height > kImageMaxEdge)
        return Fail(error, "DDS size out of range");
    GfxFormat format = FormatOf(h.pf);
    if (format == GfxFormat::Unknown)
        return Fail(error, "unsupported DDS pixel format");
    bool cube = h.caps2 & Caps2::CubeMap;
    // A cube map needs all six face bits and square faces, as ReadDDS goes on to read six equal
    // faces.
    if (cube && ((h.caps2 & Caps2::AllFaces) != Caps2::AllFaces || h.width != h.height))
        return Fail(error, "incomplete cube map");
    // The count is believed only when its flag is set; a missing flag or a count of 0 means a
    // single level.
    uint32_t levels = (h.flags & Flag::MipMapCount) && h.mipMapCount ? h.mipMapCount : 1;
    if (levels > GfxFullMipCount(h.width, h.height))
        return Fail(error, "DDS mip count out of range");
    info->width = h.width;
    info->height = h.height;
    info->depth = 1;
    info->mipLevels = levels;
    info->format = format;
    info->kind = cube ? GfxResourceKind::CubeTexture : GfxResourceKind::Texture;
    info->fileFormat = ImageFileFormat::Dds;
    return true;
}

bool ReadDDS(const uint8_t* data, size_t size, Image* image, std::string* error)
{
    ImageInfo info;
    if (!ReadDDSInfo(data, size, &info, error))
        return false;
    uint32_t faces = info.kind == GfxResourceKind::CubeTexture ? 6 : 1;
    // Check the whole payload is present before allocating for it.
    size_t need = 0;
    // Sizes come from the format and dimensions; the header's own pitchOrLinearSize is not
    // consulted.
    for (uint32_t l = 0; l < info.mipLevels; ++l)
        need += GfxSurfaceBytes(info.format, GfxMipSize(info.width, l), GfxMipSize(info.height, l));
    need *= faces;
    // The subtraction cannot wrap, because ReadDDSInfo has already refused anything shorter than
    // the header. Extra bytes after the payload are accepted.
    if (size - kDDSHeaderBytes < need)
        return Fail(error, "DDS file truncated");
    // Built apart from the caller's image, which is replaced only once every plane is copied.
    Image img(info.format, info.width, info.height, info.mipLevels, faces);
    const uint8_t* p = data + kDDSHeaderBytes;
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < info.mipLevels; ++l) {
            // The same size computation as in the sum above, so p stays within the checked
            // payload.
            size_t n = img.LevelBytes(l);
            std::memcpy(img.Bits(f, l), p, n);
            p += n;
        }
    *image = std::move(img);
    return true;
}

// Every refusal comes before out is cleared, so a false return leaves the caller's bytes as they
// were.
bool WriteDDS(const Image& image, std::vector<uint8_t>* out)
{
    if (image.Empty() || !out)
        return false;
    Header h{};
    h.size = 124;
    h.flags = Flag::Caps | Flag::Height | Flag::Width | Flag::PixelFormat;
    h.height = image.Height();
    h.width = image.Width();
    h.pf.size = 32;
    bool block = GfxIsBlockFormat(image.Format());
    // The one header field has two meanings: the byte size of the whole top level for block
    // formats, the bytes of one row for the others.
    if (block) {
        h.flags |= Flag::LinearSize;
        h.pitchOrLinearSize = uint32_t(image.LevelBytes(0));
    } else {
        h.flags |= Flag::Pitch;
        h.pitchOrLinearSize = image.Pitch(0);
    }
    h.caps = Caps::Texture;
    if (image.Levels() > 1) {
        h.flags |= Flag::MipMapCount;
        h.mipMapCount = image.Levels();
        h.caps |= Caps::Complex | Caps::MipMap;
    }
    // Only single images and full cubes can be described; any other face count is refused.
    if (image.Faces() == 6) {
        h.caps |= Caps::Complex;
        h.caps2 = Caps2::CubeMap | Caps2::AllFaces;
    } else if (image.Faces() != 1) {
        return false;
    }
    const MaskFormat* mask = nullptr;
    for (const MaskFormat& m : kMaskFormats)
        if (m.format == image.Format())
            mask = &m;
    if (mask) {
        h.pf.flags = mask->flags;
        h.pf.bits = mask->bits;
        h.pf.r = mask->r;
        h.pf.g = mask->g;
        h.pf.b = mask->b;
        h.pf.a = mask->a;
    } else {
        h.pf.flags = PF::FourCC;
        h.pf.fourCC = uint32_t(image.Format());
        // Passes the new description through the reader's own test, so a format without a mask row
        // that FormatOf would not accept is never written.
        if (FormatOf(h.pf) == GfxFormat::Unknown)
            return false;
    }
    out->clear();
    out->resize(kDDSHeaderBytes);
    std::memcpy(out->data(), &kMagic, 4);
    std::memcpy(out->data() + 4, &h, sizeof h);
    for (uint32_t f = 0; f < image.Faces(); ++f)
        for (uint32_t l = 0; l < image.Levels(); ++l)
            out->insert(out->end(), image.Bits(f, l), image.Bits(f, l) + image.LevelBytes(l));
    return true;
}

} // namespace plat
