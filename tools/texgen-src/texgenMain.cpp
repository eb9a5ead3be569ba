// Writes generated images:
//   texgen puff SIZE OUTPUT.tga   a white puff whose opacity falls smoothly from the centre to the rim
//   texgen sky PREFIX             a clear sky: PREFIX.dds, the band (256 x 64, pale at the horizon,
//                                 deep blue above), and PREFIX.top.dds, its top (64 x 64), each also
//                                 as PREFIX.low.dds and PREFIX.low.top.dds for small-texture devices
#include "platform/image/imgDDS.h"
#include "platform/image/imgTGA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: texgen puff SIZE OUTPUT.tga | texgen sky PREFIX\n");
    return 2;
}

std::vector<uint32_t> Puff(uint32_t size)
{
    std::vector<uint32_t> pixels(size_t(size) * size);
    const float centre = float(size) * 0.5f;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - centre) / centre, dy = (float(y) + 0.5f - centre) / centre;
            const float t = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            const uint32_t alpha = uint32_t(std::lround(t * t * (3.0f - 2.0f * t) * 255.0f));
            pixels[size_t(y) * size + x] = alpha << 24 | 0xFFFFFFu;
        }
    return pixels;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        std::fprintf(stderr, "texgen: cannot write %s\n", path.c_str());
    return bool(out);
}

uint16_t ToRGB565(uint32_t argb)
{
    return uint16_t(((argb >> 19) & 0x1F) << 11 | ((argb >> 10) & 0x3F) << 5 | ((argb >> 3) & 0x1F));
}

// DXT1 blocks of one colour each, rows of blocks blending from `top` (row 0) to `bottom`: the
// texture reader streams block-compressed files.
plat::Image Gradient(uint32_t width, uint32_t height, uint32_t top, uint32_t bottom)
{
    plat::Image image(plat::GfxFormat::DXT1, width, height);
    const uint32_t rows = height / 4, columns = width / 4;
    for (uint32_t by = 0; by < rows; ++by) {
        const float t = rows > 1 ? float(by) / float(rows - 1) : 0.0f;
        uint32_t colour = 0;
        for (int shift : {0, 8, 16}) {
            const float a = float((top >> shift) & 0xFF), b = float((bottom >> shift) & 0xFF);
            colour |= uint32_t(std::lround(a + (b - a) * t)) << shift;
        }
        // Colour 0 above colour 1 keeps the four-colour mode; every texel takes colour 0.
        const uint16_t c0 = std::max<uint16_t>(ToRGB565(colour), 1);
        for (uint32_t bx = 0; bx < columns; ++bx) {
            uint8_t* block = image.Bits(0, 0) + (size_t(by) * columns + bx) * 8;
            block[0] = uint8_t(c0);
            block[1] = uint8_t(c0 >> 8);
            std::fill(block + 2, block + 8, uint8_t(0));
        }
    }
    return image;
}

int Sky(const std::string& prefix)
{
    std::vector<uint8_t> band, top;
    if (!plat::WriteDDS(Gradient(256, 64, 0xFF2F62C4u, 0xFFB4CCE4u), &band) ||
        !plat::WriteDDS(Gradient(64, 64, 0xFF2A58B8u, 0xFF2A58B8u), &top)) {
        std::fprintf(stderr, "texgen: the sky cannot be encoded\n");
        return 1;
    }
    for (const char* low : {"", ".low"})
        if (!WriteFile(prefix + low + ".dds", band) || !WriteFile(prefix + low + ".top.dds", top))
            return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "sky") == 0)
        return Sky(argv[2]);
    if (argc != 4 || std::strcmp(argv[1], "puff") != 0)
        return Usage();
    const long size = std::strtol(argv[2], nullptr, 10);
    if (size < 1 || size > 4096)
        return Usage();
    const std::vector<uint32_t> pixels = Puff(uint32_t(size));
    std::vector<uint8_t> file;
    if (!plat::WriteTGA(reinterpret_cast<const uint8_t*>(pixels.data()), uint32_t(size) * 4, uint32_t(size),
                        uint32_t(size), true, &file)) {
        std::fprintf(stderr, "texgen: the image cannot be encoded\n");
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
        std::fprintf(stderr, "texgen: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
