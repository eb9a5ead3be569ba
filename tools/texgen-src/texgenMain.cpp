// Writes generated images:
//   texgen puff SIZE OUTPUT.tga   a white puff whose opacity falls smoothly from the centre to the rim
//   texgen sky PREFIX             a clear sky: PREFIX.dds, the band (256 x 64, pale at the horizon,
//                                 deep blue above), and PREFIX.top.dds, its top (64 x 64), each also
//                                 as PREFIX.low.dds and PREFIX.low.top.dds for small-texture devices
//   texgen solid AARRGGBB OUTPUT.dds  one colour (4 x 4)
//   texgen error OUTPUT.dds       the missing-texture stand-in: a magenta and black checkerboard (64 x 64)
//   texgen noise SIZE OUTPUT.dds  unit normals pointing randomly into the upper half space, as colours
//   texgen waves SIZE OUTPUT.tga  the normals of a gently rippled surface that tiles, as colours
//   texgen hatch SIZE OUTPUT.dds  white diagonal stripes on black, a quarter of the side apart, that tile
// and converts pictures into the form the renderer uploads as it is, so that loading them costs no
// conversion and a quarter of the memory:
//   texgen dxt5 INPUT OUTPUT.dds         the picture with the chain the renderer filters for it, in DXT5
//   texgen normal-dxt5 INPUT OUTPUT.dds  a normal map packed as the renderer packs a ".norm.tga"
#include "platform/image/imgDDS.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgNormalMap.h"
#include "platform/image/imgPixels.h"
#include "platform/image/imgScale.h"
#include "platform/image/imgTGA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: texgen puff SIZE OUTPUT.tga | texgen sky PREFIX | texgen solid AARRGGBB OUTPUT.dds |\n"
                         "       texgen error OUTPUT.dds | texgen noise SIZE OUTPUT.dds | texgen waves SIZE OUTPUT.tga |\n"
                         "       texgen hatch SIZE OUTPUT.dds | texgen dxt5 INPUT OUTPUT.dds |\n"
                         "       texgen normal-dxt5 INPUT OUTPUT.dds\n");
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

// A unit vector as a colour: each component from -1..1 to 0..255, x in red, y in green, z in blue.
uint32_t NormalColour(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    const auto channel = [length](float v) { return uint32_t(std::lround((v / length * 0.5f + 0.5f) * 255.0f)); };
    return 0xFF000000u | channel(x) << 16 | channel(y) << 8 | channel(z);
}

std::vector<uint32_t> Checker(uint32_t size, uint32_t square)
{
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            pixels[size_t(y) * size + x] = ((x / square + y / square) % 2) ? 0xFF000000u : 0xFFFF00FFu;
    return pixels;
}

std::vector<uint32_t> Hatch(uint32_t size)
{
    std::vector<uint32_t> pixels(size_t(size) * size);
    const uint32_t period = std::max(size / 4, 2u);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            pixels[size_t(y) * size + x] = (x + y) % period < period / 2 ? 0xFFFFFFFFu : 0xFF000000u;
    return pixels;
}

// A fixed seed: the same file on every build.
std::vector<uint32_t> Noise(uint32_t size)
{
    std::vector<uint32_t> pixels(size_t(size) * size);
    uint32_t state = 0x2545F491u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) / 4294967296.0f * 2.0f - 1.0f;
    };
    for (uint32_t& pixel : pixels) {
        float x, y, z;
        do {
            x = next(), y = next(), z = next();
        } while (x * x + y * y + z * z > 1.0f || x * x + y * y + z * z < 1e-4f);
        pixel = NormalColour(x, y, z < 0 ? -z : z);
    }
    return pixels;
}

// Ripples of whole periods across the image, so that it tiles: height h = sum of a sin(k . p), and
// the normal (-dh/dx, -dh/dy, 1).
std::vector<uint32_t> Waves(uint32_t size)
{
    struct Ripple {
        float kx, ky, amplitude;
    };
    constexpr float kTwoPi = 6.2831853f;
    const Ripple ripples[] = {{3, 1, 0.05f}, {-2, 4, 0.04f}, {5, -3, 0.025f}, {1, 7, 0.015f}};
    std::vector<uint32_t> pixels(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            const float u = float(x) / float(size), v = float(y) / float(size);
            float dx = 0, dy = 0;
            for (const Ripple& r : ripples) {
                const float slope = r.amplitude * kTwoPi * std::cos(kTwoPi * (r.kx * u + r.ky * v));
                dx += slope * r.kx;
                dy += slope * r.ky;
            }
            pixels[size_t(y) * size + x] = NormalColour(-dx, -dy, 1.0f);
        }
    return pixels;
}

int WriteDDSImage(const plat::Image& image, const char* path)
{
    std::vector<uint8_t> file;
    if (!plat::WriteDDS(image, &file)) {
        std::fprintf(stderr, "texgen: the image cannot be encoded\n");
        return 1;
    }
    return WriteFile(path, file) ? 0 : 1;
}

int WriteDDSPixels(const std::vector<uint32_t>& pixels, uint32_t size, const char* path)
{
    plat::Image image(plat::GfxFormat::A8R8G8B8, size, size);
    std::memcpy(image.Bits(0, 0), pixels.data(), pixels.size() * 4);
    return WriteDDSImage(image, path);
}

int WriteTGAPixels(const std::vector<uint32_t>& pixels, uint32_t size, const char* path)
{
    std::vector<uint8_t> file;
    if (!plat::WriteTGA(reinterpret_cast<const uint8_t*>(pixels.data()), size * 4, size, size, true, &file)) {
        std::fprintf(stderr, "texgen: the image cannot be encoded\n");
        return 1;
    }
    return WriteFile(path, file) ? 0 : 1;
}

// The picture in a file of any kind the renderer reads, as one A8R8G8B8 level.
bool ReadPicture(const char* path, plat::Image* image)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "texgen: cannot read %s\n", path);
        return false;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    if (!plat::LoadImageFromMemory(bytes.data(), bytes.size(), image, nullptr, &error) ||
        image->Format() != plat::GfxFormat::A8R8G8B8 || image->Faces() != 1) {
        std::fprintf(stderr, "texgen: %s is not a picture: %s\n", path, error.empty() ? "not one flat image" : error.c_str());
        return false;
    }
    return true;
}

uint32_t FullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    while ((width | height) >> levels)
        ++levels;
    return levels;
}

// Every level of the chain the renderer box-filters from a picture's pixels, each compressed to DXT5.
int ConvertToDXT5(const char* input, const char* output)
{
    plat::Image picture;
    if (!ReadPicture(input, &picture))
        return 1;
    const uint32_t levels = FullChain(picture.Width(), picture.Height());
    picture.SetLevelCount(levels);
    plat::Image packed(plat::GfxFormat::DXT5, picture.Width(), picture.Height(), levels);
    std::vector<float> rgba;
    bool ok = plat::GenerateMips(&picture, 0);
    for (uint32_t level = 0; ok && level < levels; ++level)
        ok = plat::DecodeSurface(plat::GfxFormat::A8R8G8B8, picture.Bits(0, level), picture.Pitch(level),
                                 picture.LevelWidth(level), picture.LevelHeight(level), &rgba) &&
             plat::EncodeSurface(plat::GfxFormat::DXT5, rgba.data(), picture.LevelWidth(level),
                                 picture.LevelHeight(level), packed.Bits(0, level), packed.Pitch(level));
    if (!ok) {
        std::fprintf(stderr, "texgen: %s cannot be compressed\n", input);
        return 1;
    }
    return WriteDDSImage(packed, output);
}

int ConvertNormalMap(const char* input, const char* output)
{
    plat::Image picture;
    if (!ReadPicture(input, &picture))
        return 1;
    plat::Image packed;
    if (plat::EncodeNormalMapDXT5(picture.Width(), picture.Height(), 4, false, picture.Bits(0, 0),
                                  FullChain(picture.Width(), picture.Height()), &packed) == 0) {
        std::fprintf(stderr, "texgen: %s is too small for a normal map\n", input);
        return 1;
    }
    return WriteDDSImage(packed, output);
}

// A size argument from 1 to 4096; 0 when it is not one.
uint32_t Size(const char* text)
{
    char* end = nullptr;
    const long size = std::strtol(text, &end, 10);
    return *end == 0 && size >= 1 && size <= 4096 ? uint32_t(size) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc == 3 && kind == "sky")
        return Sky(argv[2]);
    if (argc == 3 && kind == "error")
        return WriteDDSPixels(Checker(64, 8), 64, argv[2]);
    if (argc == 4 && kind == "solid") {
        char* end = nullptr;
        const unsigned long colour = std::strtoul(argv[2], &end, 16);
        if (*end != 0 || std::strlen(argv[2]) != 8)
            return Usage();
        return WriteDDSPixels(std::vector<uint32_t>(16, uint32_t(colour)), 4, argv[3]);
    }
    if (argc == 4 && kind == "dxt5")
        return ConvertToDXT5(argv[2], argv[3]);
    if (argc == 4 && kind == "normal-dxt5")
        return ConvertNormalMap(argv[2], argv[3]);
    const uint32_t size = argc == 4 ? Size(argv[2]) : 0;
    if (size == 0)
        return Usage();
    if (kind == "puff")
        return WriteTGAPixels(Puff(size), size, argv[3]);
    if (kind == "noise")
        return WriteDDSPixels(Noise(size), size, argv[3]);
    if (kind == "hatch")
        return WriteDDSPixels(Hatch(size), size, argv[3]);
    if (kind == "waves")
        return WriteTGAPixels(Waves(size), size, argv[3]);
    return Usage();
}
