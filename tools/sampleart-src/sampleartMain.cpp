// Writes the sample game's interface images into a folder: sampleart FOLDER
//   Common/ui/system/white4x4.tga        the interface's white block
//   Common/ui/cursor.tga (+ .hotspot)    an arrow whose hotspot is its tip
//   UI/frame.rect.tga                    a window frame with its centre marked in row and column 0 (the
//                                        renderer reads a .rect frame's centre as it starts)
//   UI/button.tga                        a button face
//   UI/loading.tga                       the picture shown while the game loads: the word
//                                        "Loading" over the menu's blue, fading darker to the foot
//   Terrain/grass.tga, Terrain/sand.tga  the ground's two layers, tiling
//   Terrain/influence.tga                the influence grid's palette: clear at 0, red growing to 255
//   Roads/brick.tga, Roads/dirt.tga      the roads' surfaces: red bricks in grey mortar, a dirt track
//   Textures/Water/Waves/water_00NN.dds  the water's wave frames 00, 17 and 34 (shifted animation)
//   Common/ui/courier.tga                the world labels' bitmap font: characters 32 to 127 in
//                                        cells of 10 x 17 pixels, 16 a row, white on clear
#include "platform/font/fntFontFace.h"
#include "platform/image/imgDDS.h"
#include "platform/image/imgImage.h"
#include "platform/image/imgTGA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width, height;
    std::vector<uint32_t> pixels; // ARGB, rows top down
    Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

bool Save(const std::filesystem::path& folder, const std::string& name, const Picture& picture)
{
    std::vector<uint8_t> bytes;
    plat::WriteTGA(reinterpret_cast<const uint8_t*>(picture.pixels.data()), uint32_t(picture.width) * 4,
                   uint32_t(picture.width), uint32_t(picture.height), true, &bytes);
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A 64 x 64 tiling frame of crossing waves in green, moved on by `number` of 51 frames.
bool SaveWaveFrame(const std::filesystem::path& folder, int number)
{
    constexpr int kSide = 64;
    plat::Image image(plat::GfxFormat::A8R8G8B8, kSide, kSide);
    uint8_t* texel = image.Bits(0, 0);
    const double phase = 2.0 * 3.14159265358979 * number / 51.0, step = 2.0 * 3.14159265358979 / kSide;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x, texel += 4) {
            const double wave = std::sin(x * step * 2 + phase) * 0.5 + std::sin((x + y) * step * 3 - phase) * 0.5;
            texel[0] = 0x80, texel[2] = 0x80, texel[3] = 0xFF;
            texel[1] = uint8_t(std::lround(127.5 + 127.5 * wave));
        }
    std::vector<uint8_t> bytes;
    if (!plat::WriteDDS(image, &bytes))
        return false;
    char name[64];
    std::snprintf(name, sizeof name, "Textures/Water/Waves/water_00%02d.dds", number);
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

Picture Arrow()
{
    Picture arrow(16, 16);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x <= y / 2 + y / 3 && x < 11; ++x)
            arrow.at(x, y) = 0xFFFFFFFFu;
    // A dark outline around the white.
    Picture out = arrow;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            if (arrow.at(x, y))
                continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < 16 && ny < 16 && arrow.at(nx, ny) == 0xFFFFFFFFu)
                        out.at(x, y) = 0xFF101010u;
                }
        }
    return out;
}

// A 34 x 34 frame: row and column 0 hold the markers of the centre (12..22) in pixels that are
// transparent but not black, the rest a gold border round a dark translucent centre.
Picture Frame()
{
    constexpr int size = 34;
    Picture frame(size, size);
    for (int y = 1; y < size; ++y)
        for (int x = 1; x < size; ++x) {
            const int edge = std::min({x - 1, y - 1, size - 1 - x, size - 1 - y});
            frame.at(x, y) = edge < 2 ? 0xFF8A6A20u : edge < 4 ? 0xFFE0C060u : edge < 5 ? 0xFF8A6A20u : 0xC0182028u;
        }
    for (int marker : {12, 22}) {
        frame.at(marker, 0) = 0x00FF00FFu;
        frame.at(0, marker) = 0x00FF00FFu;
    }
    return frame;
}

Picture Button()
{
    Picture button(64, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool border = x < 2 || y < 2 || x >= 62 || y >= 22;
            const uint32_t shade = uint32_t(0x50 + y * 3);
            button.at(x, y) = border ? 0xFFE0C060u : 0xFF000000u | shade << 16 | shade << 8 | (shade + 0x20);
        }
    return button;
}

// A 64 x 64 tile of one colour in 8 x 8 patches a little lighter and darker.
Picture GroundLayer(uint32_t red, uint32_t green, uint32_t blue)
{
    Picture layer(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int speckle = int((uint32_t(x / 8 * 7 + y / 8 * 13) * 2654435761u) >> 29) - 4;
            const auto shade = [speckle](uint32_t c) { return uint32_t(std::clamp(int(c) + speckle * 3, 0, 255)); };
            layer.at(x, y) = 0xFF000000u | shade(red) << 16 | shade(green) << 8 | shade(blue);
        }
    return layer;
}

// 64 x 64: rows of red bricks, each row shifted by half a brick, in grey mortar; the road runs
// along the picture's height.
Picture Bricks()
{
    Picture bricks(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const int row = y / 8, shift = row % 2 * 8;
            const bool mortar = y % 8 == 0 || (x + shift) % 16 == 0;
            const uint32_t shade = uint32_t((uint32_t(row * 5 + (x + shift) / 16) * 2654435761u) >> 29) * 6;
            bricks.at(x, y) =
                mortar ? 0xFF8C8C84u : 0xFF000000u | (0xB4 + shade) << 16 | (0x38 + shade / 2) << 8 | 0x28;
        }
    return bricks;
}

// 256 x 1: index 0 shows nothing, higher ones a red ever less clear.
Picture InfluencePalette()
{
    Picture palette(256, 1);
    for (int i = 1; i < 256; ++i)
        palette.at(i, 0) = uint32_t(64 + i / 2) << 24 | 0xE02020u;
    return palette;
}

} // namespace

// The labels' fixed-pitch font from the system's monospaced face (fonts-dejavu-core); no pixels
// when that face is missing.
Picture LabelFont()
{
    constexpr int kCellWidth = 10, kCellHeight = 17, kColumns = 16, kRows = 6;
    Picture font(kCellWidth * kColumns, kCellHeight * kRows);
    plat::FontRequest request;
    request.family = "DejaVu Sans Mono";
    request.pixelHeight = 14;
    const std::unique_ptr<plat::FontFace> face = plat::FontFace::Open(request);
    if (!face)
        return Picture(0, 0);
    const int baseline = face->Metrics().ascent;
    for (char32_t c = 33; c < 128; ++c) {
        plat::GlyphBitmap glyph;
        if (!face->GetGlyph(c, plat::GlyphFormat::Gray65, &glyph) || glyph.bits.empty())
            continue;
        const int cell = int(c) - 32, x0 = cell % kColumns * kCellWidth, y0 = cell / kColumns * kCellHeight;
        const plat::GlyphMetrics& m = glyph.metrics;
        for (int y = 0; y < m.blackBoxY; ++y)
            for (int x = 0; x < m.blackBoxX; ++x) {
                const int px = x0 + m.originX + x, py = y0 + baseline - m.originY + y;
                if (px < x0 || px >= x0 + kCellWidth || py < y0 || py >= y0 + kCellHeight)
                    continue;
                const uint32_t level = glyph.bits[size_t(y) * size_t(glyph.pitch) + size_t(x)];
                font.at(px, py) = (std::min(level, 64u) * 255 / 64) << 24 | 0xFFFFFFu;
            }
    }
    return font;
}

// 512 x 384, drawn over the whole window from the first frame until the menu is up, and again while
// a realm is readied; no picture when the system's sans face is missing.
Picture LoadingPicture()
{
    constexpr int kWidth = 512, kHeight = 384;
    Picture picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const auto shade = [y](uint32_t top) { return top - top * uint32_t(y) / (2 * kHeight); };
        for (int x = 0; x < kWidth; ++x)
            picture.at(x, y) = 0xFF000000u | shade(0x1C) << 16 | shade(0x2A) << 8 | shade(0x38);
    }
    plat::FontRequest request;
    request.family = "DejaVu Sans";
    request.pixelHeight = 40;
    request.bold = true;
    const std::unique_ptr<plat::FontFace> face = plat::FontFace::Open(request);
    if (!face)
        return Picture(0, 0);
    const char32_t word[] = U"Loading";
    std::vector<plat::GlyphBitmap> glyphs;
    int width = 0;
    for (const char32_t* c = word; *c; ++c) {
        plat::GlyphBitmap glyph;
        face->GetGlyph(*c, plat::GlyphFormat::Gray65, &glyph);
        width += glyph.metrics.cellIncX;
        glyphs.push_back(std::move(glyph));
    }
    const int baseline = kHeight / 2 + face->Metrics().ascent / 2;
    int penX = (kWidth - width) / 2;
    for (const plat::GlyphBitmap& glyph : glyphs) {
        const plat::GlyphMetrics& m = glyph.metrics;
        for (int y = 0; y < m.blackBoxY && !glyph.bits.empty(); ++y)
            for (int x = 0; x < m.blackBoxX; ++x) {
                const int px = penX + m.originX + x, py = baseline - m.originY + y;
                if (px < 0 || px >= kWidth || py < 0 || py >= kHeight)
                    continue;
                const uint32_t level = std::min<uint32_t>(glyph.bits[size_t(y) * size_t(glyph.pitch) + size_t(x)], 64);
                uint32_t& pixel = picture.at(px, py);
                const auto blend = [level](uint32_t under, uint32_t over) { return (under * (64 - level) + over * level) / 64; };
                pixel = 0xFF000000u | blend(pixel >> 16 & 0xFF, 0xF0) << 16 | blend(pixel >> 8 & 0xFF, 0xE0) << 8 |
                        blend(pixel & 0xFF, 0xA0);
            }
        penX += m.cellIncX;
    }
    // A gold rule under the word, as the menu's frame is edged.
    for (int y = baseline + 14; y < baseline + 17; ++y)
        for (int x = kWidth / 2 - 120; x < kWidth / 2 + 120; ++x)
            picture.at(x, y) = 0xFFE0C060u;
    return picture;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sampleart FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    Picture hotspot(16, 16);
    hotspot.at(1, 1) = 0xFFFFFFFFu;
    const Picture labelFont = LabelFont();
    const Picture loading = LoadingPicture();
    if (labelFont.width == 0)
        std::fprintf(stderr, "sampleart: the monospaced face DejaVu Sans Mono is missing\n");
    if (loading.width == 0)
        std::fprintf(stderr, "sampleart: the face DejaVu Sans is missing\n");
    const bool ok =
        labelFont.width > 0 && loading.width > 0 && Save(folder, "UI/loading.tga", loading) && Save(folder, "Common/ui/system/white4x4.tga", Picture(4, 4, 0xFFFFFFFFu)) &&
        Save(folder, "Common/ui/cursor.tga", Arrow()) && Save(folder, "Common/ui/cursor.hotspot.tga", hotspot) &&
        Save(folder, "UI/frame.rect.tga", Frame()) && Save(folder, "UI/button.tga", Button()) &&
        Save(folder, "Terrain/grass.tga", GroundLayer(0x4A, 0x8A, 0x30)) &&
        Save(folder, "Terrain/sand.tga", GroundLayer(0xC8, 0xB0, 0x70)) &&
        Save(folder, "Terrain/influence.tga", InfluencePalette()) && Save(folder, "Roads/brick.tga", Bricks()) &&
        Save(folder, "Roads/dirt.tga", GroundLayer(0x80, 0x60, 0x38)) && SaveWaveFrame(folder, 0) &&
        SaveWaveFrame(folder, 17) && SaveWaveFrame(folder, 34) && Save(folder, "Common/ui/courier.tga", labelFont);
    if (!ok)
        std::fprintf(stderr, "sampleart: could not write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
