/*
 * Round-trips images through the DDS and TGA code and the common load and save entry points, then
 * feeds the readers damaged input. Images are built in memory, written to a byte vector and read
 * back for a byte comparison; hand-written files pin down row order, packet handling and header
 * offsets. A refused file must return false, and where an error string is passed it is usually
 * checked to be non-empty. One test also reads a fixture from the directory named by
 * ENGINE_FIXTURES.
 */
#include "platform/image/imgDDS.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgPixels.h"
#include "platform/image/imgTGA.h"
#include "support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace plat;

namespace {

// An image whose every byte depends on its face, level and position.
Image Patterned(GfxFormat format, uint32_t w, uint32_t h, uint32_t levels, uint32_t faces)
{
    Image img(format, w, h, levels, faces);
    // The sum is cut to 8 bits, so swapped faces or levels show up as different bytes: level 0 of
    // face 0 starts at 0, while level 3 of face 5 starts at 93 + 505 = 598, stored as 86.
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l)
            for (size_t i = 0; i < img.LevelBytes(l); ++i)
                img.Bits(f, l)[i] = uint8_t(i * 7 + l * 31 + f * 101);
    return img;
}

// Copies the bytes because the offset need not be aligned for a uint32_t. The value is in host
// byte order, so the expected numbers assume a little-endian machine. The caller must make sure
// that 4 bytes exist at the offset.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

TEST(DDS, EveryFormatRoundTripsWithItsChain)
{
    const GfxFormat formats[] = {
        GfxFormat::A8R8G8B8, GfxFormat::X8R8G8B8,      GfxFormat::R8G8B8,   GfxFormat::R5G6B5,
        GfxFormat::A1R5G5B5, GfxFormat::X1R5G5B5,      GfxFormat::A4R4G4B4, GfxFormat::L8,
        GfxFormat::A8,       GfxFormat::A8L8,          GfxFormat::DXT1,     GfxFormat::DXT3,
        GfxFormat::DXT5,     GfxFormat::R16F,          GfxFormat::G16R16F,  GfxFormat::A16B16G16R16F,
        GfxFormat::R32F,     GfxFormat::A32B32G32R32F, GfxFormat::A8B8G8R8,
    };
    for (GfxFormat f : formats) {
        // 16x8 halves to 8x4, 4x2, 2x1 and 1x1, which gives the 5 levels. The last three are
        // smaller than a 4x4 block, so the DXT formats must round their sizes up.
        Image img = Patterned(f, 16, 8, 5, 1);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(WriteDDS(img, &bytes)) << GfxFormatName(f);
        Image back;
        std::string error;
        ASSERT_TRUE(ReadDDS(bytes.data(), bytes.size(), &back, &error)) << GfxFormatName(f) << ": " << error;
        EXPECT_EQ(back.Format(), f) << GfxFormatName(f);
        ASSERT_EQ(back.Levels(), 5u);
        for (uint32_t l = 0; l < 5; ++l)
            EXPECT_EQ(std::memcmp(back.Bits(0, l), img.Bits(0, l), img.LevelBytes(l)), 0) << GfxFormatName(f) << l;
    }
}

TEST(DDS, HeaderFieldsAreWhereOtherToolsLookForThem)
{
    Image img = Patterned(GfxFormat::DXT1, 64, 32, 7, 1);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteDDS(img, &bytes));
    EXPECT_EQ(std::memcmp(bytes.data(), "DDS ", 4), 0);
    // The header's own size; with the 4-byte magic before it, the payload starts at byte 128.
    EXPECT_EQ(U32At(bytes, 4), 124u);
    EXPECT_EQ(U32At(bytes, 12), 32u);         // height
    EXPECT_EQ(U32At(bytes, 16), 64u);         // width
    // DXT1 stores each 4x4 block in 8 bytes: 64x32 is 16 by 8 blocks, so 1024 bytes.
    EXPECT_EQ(U32At(bytes, 20), 16u * 8 * 8); // linear size of level 0
    EXPECT_EQ(U32At(bytes, 28), 7u);          // levels
    EXPECT_EQ(U32At(bytes, 84), GfxFourCC('D', 'X', 'T', '1'));
    // The seven levels take 1024, 256, 64, 16, 8, 8 and 8 bytes, 1384 in all, so the file is 1512
    // bytes long.
    size_t payload = 0;
    for (uint32_t l = 0; l < 7; ++l)
        payload += img.LevelBytes(l);
    EXPECT_EQ(bytes.size(), 128 + payload);

    ImageInfo info;
    ASSERT_TRUE(ReadDDSInfo(bytes.data(), 128, &info)) << "the header alone tells";
    EXPECT_EQ(info.mipLevels, 7u);
    EXPECT_EQ(info.format, GfxFormat::DXT1);
}

TEST(DDS, CubeMapsKeepSixFaces)
{
    Image img = Patterned(GfxFormat::A8R8G8B8, 8, 8, 4, 6);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteDDS(img, &bytes));
    ImageInfo info;
    ASSERT_TRUE(GetImageInfoFromMemory(bytes.data(), bytes.size(), &info));
    EXPECT_EQ(info.kind, GfxResourceKind::CubeTexture);
    Image back;
    ASSERT_TRUE(ReadDDS(bytes.data(), bytes.size(), &back));
    ASSERT_EQ(back.Faces(), 6u);
    // The last level of the last face sits behind all the other data, so a wrong size or order
    // earlier in the file would shift it and fail here.
    EXPECT_EQ(std::memcmp(back.Bits(5, 3), img.Bits(5, 3), img.LevelBytes(3)), 0);
}

TEST(DDS, DamagedFilesAreRefused)
{
    Image img = Patterned(GfxFormat::A8R8G8B8, 16, 16, 5, 1);
    std::vector<uint8_t> good;
    ASSERT_TRUE(WriteDDS(img, &good));
    // Each row damages one aspect of a valid 16x16 file. Such an image has at most 5 levels (16,
    // 8, 4, 2, 1), so a count of 9 is impossible, and a cut to 100 bytes ends inside the 128-byte
    // header.
    struct Case {
        const char* what;
        size_t at; // byte to patch, or the size to cut to when patch is 0
        uint32_t value;
        // Selects whether at is a new size or a patch offset. The value cannot tell them apart,
        // since the zero height row patches in a 0.
        bool cut;
    } cases[] = {
        {"truncated payload", good.size() - 1, 0, true},
        {"header only", 100, 0, true},
        {"bad magic", 0, 0x12345678, false},
        {"mip count beyond the chain", 28, 9, false},
        {"huge width", 16, 0x10000000, false},
        {"zero height", 12, 0, false},
        {"unknown FourCC", 80, 0x4, false},
        {"partial cube", 112, 0x200 | 0x400, false},
        {"volume", 112, 0x200000, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that damage does not add up and hide which change was
        // refused.
        std::vector<uint8_t> bad = good;
        if (c.cut)
            bad.resize(c.at);
        else
            std::memcpy(bad.data() + c.at, &c.value, 4);
        // This row needs two patches, because the good file is uncompressed: the table changes
        // byte 80 and this adds the code at 84. It is matched by its text, so renaming the row
        // would drop the second patch.
        if (std::string(c.what) == "unknown FourCC") {
            uint32_t fourcc = GfxFourCC('A', 'B', 'C', 'D');
            std::memcpy(bad.data() + 84, &fourcc, 4);
        }
        Image out;
        std::string error;
        EXPECT_FALSE(ReadDDS(bad.data(), bad.size(), &out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(TGA, ReadsBothRowOrdersDepthsAndRunLengths)
{
    // 2x2: top row red, green; bottom row blue, white; stored bottom-up, 24-bit.
    std::vector<uint8_t> bottomUp = {0, 0, 2,   0, 0,   0, 0,   0, 0, 0,   0,   0,
                                     2, 0, 2,   0, 24,  0, 255, 0, 0, 255, 255, 255, // bottom: blue, white (B,G,R)
                                     0, 0, 255, 0, 255, 0};                          // top: red, green
    Image img;
    ASSERT_TRUE(ReadTGA(bottomUp.data(), bottomUp.size(), &img));
    const uint32_t* px = reinterpret_cast<const uint32_t*>(img.Bits(0, 0));
    // The row stored last comes out first. Its bytes 0, 0, 255 are blue, green, red, and the
    // missing alpha is filled with FF, giving 0xFFFF0000.
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[1], 0xFF00FF00u);
    EXPECT_EQ(px[2], 0xFF0000FFu);
    EXPECT_EQ(px[3], 0xFFFFFFFFu);
    ImageInfo info;
    ASSERT_TRUE(ReadTGAInfo(bottomUp.data(), bottomUp.size(), &info));
    // The info describes the file's 24-bit pixels, although the loaded image holds 32-bit ones.
    EXPECT_EQ(info.format, GfxFormat::R8G8B8);

    // 32-bit, top-down, run-length: one run of 3 then one raw pixel.
    std::vector<uint8_t> rle = {0, 0, 10, 0,    0,    0, 0, 0, 0, 0,    0, 0, 2, 0,
                                2, 0, 32, 0x28, 0x82, 1, 2, 3, 4, 0x00, 9, 8, 7, 6};
    // Packet 0x82 has the run bit set and a count of 2 + 1 = 3, so it repeats 1, 2, 3, 4 as
    // 0x04030201 over the first row and into the second. Packet 0x00 then copies one raw pixel,
    // filling all 4.
    ASSERT_TRUE(ReadTGA(rle.data(), rle.size(), &img));
    px = reinterpret_cast<const uint32_t*>(img.Bits(0, 0));
    EXPECT_EQ(px[0], 0x04030201u);
    EXPECT_EQ(px[2], 0x04030201u);
    EXPECT_EQ(px[3], 0x06070809u);

    // Runs that overflow the image or the file are refused.
    std::vector<uint8_t> overflow = rle;
    // Byte 18 is the first packet, right after the header; 0x84 makes it a run of 5 in an image of
    // 4 pixels.
    overflow[18] = 0x84;
    EXPECT_FALSE(ReadTGA(overflow.data(), overflow.size(), &img));
    // Leaves the final raw pixel with 2 of its 4 bytes.
    std::vector<uint8_t> cut(rle.begin(), rle.end() - 2);
    EXPECT_FALSE(ReadTGA(cut.data(), cut.size(), &img));
    std::vector<uint8_t> mapped = bottomUp;
    // Changes the image type from 2 to 1, a colour-mapped file, which the reader does not take.
    mapped[2] = 1;
    EXPECT_FALSE(ReadTGA(mapped.data(), mapped.size(), &img));
}

// A 19-byte run-length file that claims 65535 x 65535 pixels: its one packet can fill 128 of them.
TEST(TGA, SizesAreBoundByWhatTheFileCanHold)
{
    // ENGINE_FIXTURES must be set before this runs. If the file cannot be opened the vector is
    // empty, and the size assertion stops the test.
    std::ifstream file(std::string(std::getenv("ENGINE_FIXTURES")) + "/image/tga_rle_huge.tga", std::ios::binary);
    const std::vector<uint8_t> huge((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(huge.size(), 19u);
    Image img;
    std::string error;
    testsupport::FailingAllocator allocator;
    EXPECT_FALSE(ReadTGA(huge.data(), huge.size(), &img, &error));
    // Even at one byte a pixel the claimed size needs almost 4 GiB, so staying under 1 MiB shows
    // that the claim is refused before pixel memory is requested.
    EXPECT_LT(allocator.LargestRequest(), size_t(1) << 20);
    EXPECT_FALSE(error.empty());

    // Within what the file can hold, a run may fill a large image from few bytes.
    std::vector<uint8_t> filled = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 64, 0, 8, 0};
    // 0xFF is a run of 127 + 1 = 128 pixels, one full row, so 64 packets of 2 bytes fill all 8192
    // pixels of the 128x64 image.
    for (int packet = 0; packet < 64; ++packet)
        filled.insert(filled.end(), {0xFF, uint8_t(packet)});
    ASSERT_TRUE(ReadTGA(filled.data(), filled.size(), &img, &error)) << error;
    EXPECT_EQ(img.Width(), 128u);
    filled[14] = 65; // one row more than the packets fill
    EXPECT_FALSE(ReadTGA(filled.data(), filled.size(), &img, &error));
}

TEST(TGA, WritesBottomRowFirstAndReadsBack)
{
    // Two pixels have an alpha other than FF, so losing the alpha on the way would fail the final
    // comparison.
    uint32_t pixels[4] = {0x80FF0000u, 0xFF00FF00u, 0x200000FFu, 0xFFFFFFFFu};
    std::vector<uint8_t> bytes;
    // The 8 is the distance between rows in bytes: two pixels of 4 bytes.
    ASSERT_TRUE(WriteTGA(reinterpret_cast<uint8_t*>(pixels), 8, 2, 2, true, &bytes));
    ASSERT_EQ(bytes.size(), 18u + 16);
    EXPECT_EQ(bytes[17] & 0x20, 0) << "bottom-up";
    uint32_t first;
    std::memcpy(&first, bytes.data() + 18, 4);
    // The bottom row is pixels[2] and pixels[3], so its left pixel must follow the 18-byte header.
    EXPECT_EQ(first, pixels[2]);
    Image back;
    ASSERT_TRUE(ReadTGA(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(std::memcmp(back.Bits(0, 0), pixels, 16), 0);
}

TEST(ImageFiles, PngBmpAndJpegThroughTheCommonEntry)
{
    Image img(GfxFormat::A8R8G8B8, 8, 4);
    uint32_t* px = reinterpret_cast<uint32_t*>(img.Bits(0, 0));
    // Red climbs from 0 to 248 while blue falls from 255 to 7, so swapped channels or rows are
    // noticed. Alpha stays FF, so a reader that fills in opaque alpha still matches exactly.
    for (int i = 0; i < 32; ++i)
        px[i] = 0xFF000000u | uint32_t(i * 8) << 16 | uint32_t(255 - i * 8);
    for (ImageFileFormat f : {ImageFileFormat::Png, ImageFileFormat::Bmp, ImageFileFormat::Tga, ImageFileFormat::Dds}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(SaveImageToMemory(img, f, &bytes)) << int(f);
        EXPECT_EQ(DetectImageFile(bytes.data(), bytes.size()), f);
        Image back;
        ImageInfo info;
        ASSERT_TRUE(LoadImageFromMemory(bytes.data(), bytes.size(), &back, &info)) << int(f);
        EXPECT_EQ(info.fileFormat, f);
        EXPECT_EQ(back.Width(), 8u);
        EXPECT_EQ(std::memcmp(back.Bits(0, 0), img.Bits(0, 0), img.LevelBytes(0)), 0) << int(f);
    }
    // JPEG is lossy: the colours come back close, opaque; a file cut inside its header fails with
    // the decoder's reason and leaves the image as it was.
    std::vector<uint8_t> jpg;
    ASSERT_TRUE(SaveImageToMemory(img, ImageFileFormat::Jpg, &jpg));
    Image back;
    ImageInfo info;
    ASSERT_TRUE(LoadImageFromMemory(jpg.data(), jpg.size(), &back, &info));
    // JPEG carries no alpha, hence the X format here.
    EXPECT_EQ(info.format, GfxFormat::X8R8G8B8);
    // Both sizes are asserted first because the loop below reads 128 bytes from the loaded image,
    // as many as the source has.
    ASSERT_EQ(back.Height(), 4u);
    ASSERT_EQ(back.Width(), 8u);
    const uint8_t* got = back.Bits(0, 0);
    const uint8_t* want = img.Bits(0, 0);
    for (size_t i = 0; i < img.LevelBytes(0); ++i)
        EXPECT_NEAR(int(got[i]), int(want[i]), 48) << i;
    std::string error;
    EXPECT_FALSE(LoadImageFromMemory(jpg.data(), 20, &back, nullptr, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(back.Width(), 8u);
}

TEST(ImageFiles, UnknownDataFailsWithAReason)
{
    const char* samples[] = {"PTC1 packed thing", "MCT\0\0", "xtex....", ""};
    for (const char* s : samples) {
        ImageInfo info;
        std::string error;
        // strlen stops at the first zero, so the second sample is passed as 3 bytes and the last
        // one as an empty file.
        EXPECT_FALSE(GetImageInfoFromMemory(reinterpret_cast<const uint8_t*>(s), std::strlen(s), &info, &error)) << s;
        EXPECT_FALSE(error.empty());
    }
    // The extension is matched without regard to case, and a name that is only an extension is
    // accepted as input too.
    EXPECT_EQ(ImageFileFormatFromName("shot.JPG"), ImageFileFormat::Jpg);
    EXPECT_EQ(ImageFileFormatFromName("x.tga"), ImageFileFormat::Tga);
    EXPECT_EQ(ImageFileFormatFromName(".gif"), ImageFileFormat::Unknown);
}

TEST(ImageFiles, DamagedBytesNeverCrashTheReaders)
{
    Image dds = Patterned(GfxFormat::DXT5, 16, 16, 5, 1);
    std::vector<uint8_t> ddsBytes, tgaBytes, pngBytes;
    ASSERT_TRUE(WriteDDS(dds, &ddsBytes));
    Image argb = Patterned(GfxFormat::A8R8G8B8, 9, 7, 1, 1);
    ASSERT_TRUE(SaveImageToMemory(argb, ImageFileFormat::Tga, &tgaBytes));
    ASSERT_TRUE(SaveImageToMemory(argb, ImageFileFormat::Png, &pngBytes));
    // A fixed seed gives the same damage on every run, so a failing round can be repeated. The
    // unsigned product wraps, which is well defined.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const std::vector<uint8_t>* file : {&ddsBytes, &tgaBytes, &pngBytes})
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> bad = *file;
            for (int k = 0; k < 4; ++k)
                bad[next() % bad.size()] = uint8_t(next());
            // Also drops 0 to 7 bytes from the end, so some rounds combine changed bytes with a
            // short file.
            bad.resize(bad.size() - next() % 8);
            Image out;
            std::string error;
            // Loading may succeed, since the damage can fall on pixel data alone. Only a failure
            // has something to prove: that it gives a reason.
            if (!LoadImageFromMemory(bad.data(), bad.size(), &out, nullptr, &error)) {
                EXPECT_FALSE(error.empty()) << int(DetectImageFile(bad.data(), bad.size()));
            }
        }
}
