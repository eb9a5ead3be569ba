/*
 * Reads and writes image files of several kinds behind one set of calls. Loading picks the kind
 * from the first bytes with DetectImageFile, then hands the data to the DDS, TGA or JPEG reader,
 * or to stb_image for PNG and BMP. Saving goes the other way: DDS takes the image whole, while the
 * other kinds get its top level converted to A8R8G8B8 and, for the stb_image_write encoders,
 * reordered to RGBA. SaveImageToFile encodes completely in memory before it touches the disk.
 */
#include "platform/image/imgFile.h"

#include "platform/image/imgDDS.h"
#include "platform/image/imgJPEG.h"
#include "platform/image/imgPixels.h"
#include "platform/image/imgTGA.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace plat {

namespace {

// On stb_image_write's scale of 1 to 100.
constexpr int kJpegQuality = 90;

bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

// stb_image may be built without its failure texts.
const char* StbReason()
{
    const char* reason = stbi_failure_reason();
    return reason && *reason ? reason : "cannot decode the image";
}

// Serves both queries: with a null image it stops after the header, and with a null info it only
// decodes.
bool ReadWithStb(const uint8_t* data, size_t size, ImageFileFormat kind, Image* image, ImageInfo* info,
                 std::string* error)
{
    // stb_image takes the length as an int, so a larger size would not survive the cast.
    if (size > size_t(INT32_MAX))
        return Fail(error, "image file too large");
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data, int(size), &w, &h, &comp))
        return Fail(error, StbReason());
    // Tested on the header alone, before stb_image allocates memory for the pixels.
    if (w <= 0 || h <= 0 || uint32_t(w) > kImageMaxEdge || uint32_t(h) > kImageMaxEdge)
        return Fail(error, "image size out of range");
    if (info) {
        info->width = uint32_t(w);
        info->height = uint32_t(h);
        info->depth = info->mipLevels = 1;
        info->kind = GfxResourceKind::Texture;
        info->fileFormat = kind;
        // Two or four channels mean the file has alpha. This describes the file, not the result: a
        // three-channel PNG reports R8G8B8 although its pixels are decoded to A8R8G8B8.
        info->format = comp == 4 || comp == 2 ? GfxFormat::A8R8G8B8 : GfxFormat::R8G8B8;
    }
    if (!image)
        return true;
    // The last argument forces four channels in the output; comp still receives the file's own
    // count.
    stbi_uc* rgba = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!rgba)
        return Fail(error, StbReason());
    Image img(GfxFormat::A8R8G8B8, uint32_t(w), uint32_t(h));
    uint8_t* dst = img.Bits(0, 0);
    // A8R8G8B8 lies in memory as blue, green, red, alpha, so red and blue change places: opaque
    // red FF 00 00 FF becomes 00 00 FF FF. The single index assumes rows without padding.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        dst[i * 4 + 0] = rgba[i * 4 + 2];
        dst[i * 4 + 1] = rgba[i * 4 + 1];
        dst[i * 4 + 2] = rgba[i * 4 + 0];
        dst[i * 4 + 3] = rgba[i * 4 + 3];
    }
    stbi_image_free(rgba);
    *image = std::move(img);
    return true;
}

// stb_image_write may deliver a file in several pieces, so each call adds to the end.
void AppendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Face 0, level 0 as A8R8G8B8.
bool TopLevelArgb(const Image& image, std::vector<uint8_t>* argb)
{
    uint32_t w = image.Width(), h = image.Height();
    // Already in the wanted layout, so the bytes are copied without a detour through floats.
    if (image.Format() == GfxFormat::A8R8G8B8) {
        argb->assign(image.Bits(0, 0), image.Bits(0, 0) + image.LevelBytes(0));
        return true;
    }
    std::vector<float> rgba;
    if (!DecodeSurface(image.Format(), image.Bits(0, 0), image.Pitch(0), w, h, &rgba))
        return false;
    argb->resize(size_t(w) * h * 4);
    return EncodeSurface(GfxFormat::A8R8G8B8, rgba.data(), w, h, argb->data(), w * 4);
}

} // namespace

// The order matters: TGA has no signature at its start and is recognised only by a header that
// ReadTGAInfo accepts, so it is tried after the kinds with fixed first bytes.
ImageFileFormat DetectImageFile(const uint8_t* data, size_t size)
{
    if (!data || size < 4)
        return ImageFileFormat::Unknown;
    if (std::memcmp(data, "DDS ", 4) == 0)
        return ImageFileFormat::Dds;
    // This signature is longer than the 4 bytes guaranteed above, hence its own size test.
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ImageFileFormat::Png;
    if (data[0] == 0xFF && data[1] == 0xD8)
        return ImageFileFormat::Jpg;
    if (data[0] == 'B' && data[1] == 'M')
        return ImageFileFormat::Bmp;
    ImageInfo info;
    if (ReadTGAInfo(data, size, &info))
        return ImageFileFormat::Tga;
    return ImageFileFormat::Unknown;
}

bool GetImageInfoFromMemory(const uint8_t* data, size_t size, ImageInfo* info, std::string* error)
{
    if (!info)
        return Fail(error, "no information to fill");
    switch (DetectImageFile(data, size)) {
    case ImageFileFormat::Dds: return ReadDDSInfo(data, size, info, error);
    case ImageFileFormat::Tga: return ReadTGAInfo(data, size, info, error);
    case ImageFileFormat::Png: return ReadWithStb(data, size, ImageFileFormat::Png, nullptr, info, error);
    case ImageFileFormat::Jpg: return ReadJPEGInfo(data, size, info, error);
    case ImageFileFormat::Bmp: return ReadWithStb(data, size, ImageFileFormat::Bmp, nullptr, info, error);
    default: return Fail(error, "unknown image file format");
    }
}

bool LoadImageFromMemory(const uint8_t* data, size_t size, Image* image, ImageInfo* info, std::string* error)
{
    if (!image)
        return Fail(error, "no image to fill");
    ImageInfo local;
    // The readers below always get a place for the information, even when the caller wants none.
    // It is filled before the pixels are decoded, so it may hold values although the call returns
    // false.
    ImageInfo* i = info ? info : &local;
    ImageFileFormat kind = DetectImageFile(data, size);
    switch (kind) {
    case ImageFileFormat::Dds: return ReadDDSInfo(data, size, i, error) && ReadDDS(data, size, image, error);
    case ImageFileFormat::Tga: return ReadTGAInfo(data, size, i, error) && ReadTGA(data, size, image, error);
    case ImageFileFormat::Jpg: return ReadJPEGInfo(data, size, i, error) && ReadJPEG(data, size, image, error);
    case ImageFileFormat::Png:
    case ImageFileFormat::Bmp: return ReadWithStb(data, size, kind, image, i, error);
    default: return Fail(error, "unknown image file format");
    }
}

bool SaveImageToMemory(const Image& image, ImageFileFormat format, std::vector<uint8_t>* out)
{
    if (image.Empty() || !out)
        return false;
    // Cleared before encoding, so unlike a direct WriteDDS call, a failure from here on does not
    // keep the earlier contents.
    out->clear();
    if (format == ImageFileFormat::Dds)
        return WriteDDS(image, out);
    std::vector<uint8_t> argb;
    if (!TopLevelArgb(image, &argb))
        return false;
    uint32_t w = image.Width(), h = image.Height();
    if (format == ImageFileFormat::Tga)
        return WriteTGA(argb.data(), w * 4, w, h, true, out);
    std::vector<uint8_t> rgba(argb.size());
    // The reverse of the swap in ReadWithStb, since the stb encoders expect red first.
    for (size_t i = 0; i < argb.size(); i += 4) {
        rgba[i + 0] = argb[i + 2];
        rgba[i + 1] = argb[i + 1];
        rgba[i + 2] = argb[i + 0];
        rgba[i + 3] = argb[i + 3];
    }
    int ok = 0;
    switch (format) {
    case ImageFileFormat::Png:
        ok = stbi_write_png_to_func(AppendBytes, out, int(w), int(h), 4, rgba.data(), int(w * 4));
        break;
    case ImageFileFormat::Jpg:
        // The JPEG encoder ignores the fourth channel, so alpha is lost.
        ok = stbi_write_jpg_to_func(AppendBytes, out, int(w), int(h), 4, rgba.data(), kJpegQuality);
        break;
    case ImageFileFormat::Bmp: ok = stbi_write_bmp_to_func(AppendBytes, out, int(w), int(h), 4, rgba.data()); break;
    default: return false;
    }
    return ok != 0 && !out->empty();
}

bool SaveImageToFile(const Image& image, ImageFileFormat format, const char* path)
{
    std::vector<uint8_t> bytes;
    if (!path || !SaveImageToMemory(image, format, &bytes))
        return false;
    // Beside the target, so the rename stays within one file system and replaces the old file in
    // one step.
    std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write; it also flushes buffered data,
    // and so can be the call that reports a full disk.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Compares just the last four characters: "a.PNG" gives Png, but "a.jpeg" ends in "jpeg" and gives
// Unknown.
ImageFileFormat ImageFileFormatFromName(const char* path)
{
    size_t n = path ? std::strlen(path) : 0;
    // Keeps the pointer below from starting before the text.
    if (n < 4)
        return ImageFileFormat::Unknown;
    const char* ext = path + n - 4;
    if (strcasecmp(ext, ".dds") == 0)
        return ImageFileFormat::Dds;
    if (strcasecmp(ext, ".tga") == 0)
        return ImageFileFormat::Tga;
    if (strcasecmp(ext, ".png") == 0)
        return ImageFileFormat::Png;
    if (strcasecmp(ext, ".jpg") == 0)
        return ImageFileFormat::Jpg;
    if (strcasecmp(ext, ".bmp") == 0)
        return ImageFileFormat::Bmp;
    return ImageFileFormat::Unknown;
}

} // namespace plat
