/*
 * Reads TGA files into A8R8G8B8 images and writes such pixels back out. ParseHeader checks the
 * header and finds the pixel data for both readers: ReadTGAInfo stops there and describes the
 * file, while ReadTGA goes on to decode raw or run-length pixels through ToArgb. Row and column
 * order are resolved while decoding, so the image comes out top row first, left to right.
 */
#include "platform/image/imgTGA.h"

#include <cstring>

namespace plat {

namespace {

struct TgaHeader {
    uint8_t idLength, colourMapType, imageType;
    uint16_t mapFirst, mapLength;
    uint8_t mapEntryBits;
    uint16_t width, height;
    uint8_t bits, descriptor;
    // Offset of the first pixel byte from the start of the file, past the header, the id field and
    // any colour map.
    size_t dataOffset;
};

// Returns false so that a check can set the message and leave in one statement; `error` may be
// null.
bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

// Assembled from bytes, low byte first, so neither alignment nor the host's byte order matters.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// The fields are filled before they are checked, so `h` is meaningful only after a true result.
bool ParseHeader(const uint8_t* d, size_t size, TgaHeader* h, std::string* error)
{
    if (!d || size < 18)
        return Fail(error, "file too short for a TGA header");
    h->idLength = d[0];
    h->colourMapType = d[1];
    h->imageType = d[2];
    h->mapFirst = U16(d + 3);
    h->mapLength = U16(d + 5);
    h->mapEntryBits = d[7];
    h->width = U16(d + 12);
    h->height = U16(d + 14);
    h->bits = d[16];
    h->descriptor = d[17];
    bool grey = h->imageType == 3 || h->imageType == 11;
    bool colour = h->imageType == 2 || h->imageType == 10;
    if (!grey && !colour)
        return Fail(error, "unsupported TGA image type");
    if (h->colourMapType > 1)
        return Fail(error, "not a TGA file");
    if (grey ? h->bits != 8 : (h->bits != 15 && h->bits != 16 && h->bits != 24 && h->bits != 32))
        return Fail(error, "unsupported TGA pixel depth");
    if (h->width == 0 || h->height == 0 || h->width > kImageMaxEdge || h->height > kImageMaxEdge)
        return Fail(error, "TGA size out of range");
    // A true-colour file may still carry a colour map, which is skipped. Entry bits round up to
    // bytes: 256 entries of 15 bits take 512 bytes.
    size_t mapBytes = h->colourMapType ? size_t(h->mapLength) * ((h->mapEntryBits + 7) / 8) : 0;
    h->dataOffset = 18 + size_t(h->idLength) + mapBytes;
    if (h->dataOffset > size)
        return Fail(error, "TGA file truncated");
    return true;
}

// `p` must have (bits + 7) / 8 readable bytes; the callers check this beforehand.
uint32_t ToArgb(const uint8_t* p, const TgaHeader& h)
{
    switch (h.bits) {
    // The multiplication copies the grey byte into red, green and blue: 0x80 becomes 0x808080.
    case 8: return 0xFF000000u | (uint32_t(p[0]) * 0x010101u);
    case 15:
    case 16: {
        uint16_t v = U16(p);
        // Repeating the top bits in the low ones spreads 5 bits over the full range: 31 becomes
        // 255, 16 becomes 132 and 0 stays 0.
        auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
        // The low four descriptor bits count the alpha bits. When they are 0 the top bit is
        // ignored and the pixel is opaque.
        uint32_t a = (h.bits == 16 && (h.descriptor & 15) != 0) ? ((v >> 15) ? 255 : 0) : 255;
        return (a << 24) | (expand((v >> 10) & 31) << 16) | (expand((v >> 5) & 31) << 8) | expand(v & 31);
    }
    case 24: return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    default: {
        uint32_t a = (h.descriptor & 15) ? p[3] : 255;
        return (a << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    }
}

} // namespace

// Needs only a valid header, so it can succeed on a file whose pixels are cut short. The format
// reported is the file's own, whereas ReadTGA delivers A8R8G8B8.
bool ReadTGAInfo(const uint8_t* data, size_t size, ImageInfo* info, std::string* error)
{
    TgaHeader h;
    if (!ParseHeader(data, size, &h, error))
        return false;
    info->width = h.width;
    info->height = h.height;
    info->depth = 1;
    info->mipLevels = 1;
    info->kind = GfxResourceKind::Texture;
    info->fileFormat = ImageFileFormat::Tga;
    switch (h.bits) {
    case 8: info->format = GfxFormat::L8; break;
    case 15: info->format = GfxFormat::X1R5G5B5; break;
    case 16: info->format = (h.descriptor & 15) ? GfxFormat::A1R5G5B5 : GfxFormat::X1R5G5B5; break;
    case 24: info->format = GfxFormat::R8G8B8; break;
    default: info->format = GfxFormat::A8R8G8B8; break;
    }
    return true;
}

// Decodes into a local image and moves it to `image` at the end, so a failure leaves the caller's
// image as it was.
bool ReadTGA(const uint8_t* data, size_t size, Image* image, std::string* error)
{
    TgaHeader h;
    if (!ParseHeader(data, size, &h, error))
        return false;
    const size_t bpp = (h.bits + 7) / 8;
    const size_t count = size_t(h.width) * h.height;
    const bool rle = h.imageType >= 9;
    // Nothing is allocated for pixels the file cannot hold: raw pixels take bpp bytes each, and a
    // run-length packet of 1 + bpp bytes at least fills at most 128.
    const size_t bytes = size - h.dataOffset;
    // With 24-bit pixels, 300 of them need at least 3 packets of 4 bytes, so fewer than 12 bytes
    // is refused.
    if (rle ? bytes / (1 + bpp) < (count + 127) / 128 : bytes / bpp < count)
        return Fail(error, "TGA file truncated");

    const bool topDown = h.descriptor & 0x20, rightToLeft = h.descriptor & 0x10;
    Image img(GfxFormat::A8R8G8B8, h.width, h.height);
    // The image's pixel (x, y) from the file's pixel at `index`, in the file's row and column order.
    const auto place = [&](size_t index, uint32_t argb) {
        const uint32_t row = uint32_t(index / h.width), column = uint32_t(index % h.width);
        const uint32_t y = topDown ? row : h.height - 1 - row, x = rightToLeft ? h.width - 1 - column : column;
        reinterpret_cast<uint32_t*>(img.Bits(0, 0) + size_t(y) * img.Pitch(0))[x] = argb;
    };
    const uint8_t* p = data + h.dataOffset;
    const uint8_t* end = data + size;
    if (!rle) {
        // Raw pixels are read in place, row by row, into the image.
        for (uint32_t y = 0; y < h.height; ++y) {
            const uint8_t* row = p + size_t(topDown ? y : h.height - 1 - y) * h.width * bpp;
            uint32_t* dst = reinterpret_cast<uint32_t*>(img.Bits(0, 0) + size_t(y) * img.Pitch(0));
            for (uint32_t x = 0; x < h.width; ++x)
                dst[x] = ToArgb(row + size_t(rightToLeft ? h.width - 1 - x : x) * bpp, h);
        }
    } else {
        // Counts pixels over the whole image, not per row, so a packet may run on across the end
        // of a row.
        size_t i = 0;
        while (i < count) {
            if (p >= end)
                return Fail(error, "TGA file truncated");
            // The top bit marks a repeated pixel and the rest is the length less one: 0x82 repeats
            // one pixel 3 times, 0x02 is followed by 3 separate pixels.
            uint8_t packet = *p++;
            size_t run = size_t(packet & 0x7F) + 1;
            // Checked before any pixel is placed, which keeps every index given to `place` inside
            // the image.
            if (run > count - i)
                return Fail(error, "TGA run past the image");
            if (packet & 0x80) {
                if (size_t(end - p) < bpp)
                    return Fail(error, "TGA file truncated");
                uint32_t v = ToArgb(p, h);
                p += bpp;
                for (size_t k = 0; k < run; ++k)
                    place(i++, v);
            } else {
                if (size_t(end - p) < run * bpp)
                    return Fail(error, "TGA file truncated");
                for (size_t k = 0; k < run; ++k, p += bpp)
                    place(i++, ToArgb(p, h));
            }
        }
    }

    *image = std::move(img);
    return true;
}

// Sizes are limited to 0xFFFF because the header stores them in 16 bits.
bool WriteTGA(const uint8_t* pixels, uint32_t pitch, uint32_t width, uint32_t height, bool alpha,
              std::vector<uint8_t>* out)
{
    if (!pixels || !out || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    const size_t bpp = alpha ? 4 : 3;
    // Bytes left at zero mean no id, no colour map and, in the descriptor, bottom row first, which
    // the loop below must match.
    out->assign(18, 0);
    (*out)[2] = 2;
    (*out)[12] = uint8_t(width);
    (*out)[13] = uint8_t(width >> 8);
    (*out)[14] = uint8_t(height);
    (*out)[15] = uint8_t(height >> 8);
    (*out)[16] = uint8_t(bpp * 8);
    (*out)[17] = alpha ? 8 : 0;
    out->reserve(18 + size_t(width) * height * bpp);
    for (uint32_t y = height; y-- > 0;) {
        const uint8_t* row = pixels + size_t(y) * pitch;
        // Pixels lie in memory as B, G, R, A, so copying three bytes drops just the alpha.
        for (uint32_t x = 0; x < width; ++x)
            out->insert(out->end(), row + size_t(x) * 4, row + size_t(x) * 4 + bpp);
    }
    return true;
}

} // namespace plat
