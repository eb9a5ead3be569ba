// Writes generated images as 32-bit TGA files:
//   texgen puff SIZE OUTPUT.tga   a white puff whose opacity falls smoothly from the centre to the rim
#include "platform/image/imgTGA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: texgen puff SIZE OUTPUT.tga\n");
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

} // namespace

int main(int argc, char** argv)
{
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
