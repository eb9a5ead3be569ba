/*
 * Exercises the path from image files in memory to textures and surfaces, and back to files, on a
 * device from GfxSystem::CreateNull. Inputs are built in the test with WriteTGA or WriteDDS,
 * loaded through the creation functions, and compared with the bytes the levels expose. The
 * fixture counts the device's live objects at the end, so a test has to release what it creates
 * and unbind what it binds.
 */
#include "platform/gfx/gfxSystem.h"
#include "platform/image/imgDDS.h"
#include "platform/image/imgFile.h"
#include "platform/image/imgPixels.h"
#include "platform/image/imgScale.h"
#include "platform/image/imgTGA.h"
#include "platform/image/imgTexture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>

using namespace plat;

namespace {

// Gives each test a new device with a 32x32 back buffer and checks afterwards that nothing was
// left behind.
class ImageDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = GfxSystem::CreateNull();
        GfxPresentParams pp;
        pp.backBufferWidth = 32;
        pp.backBufferHeight = 32;
        ASSERT_EQ(system->CreateDevice(pp, &device), GfxResult::Ok);
    }
    // One live object is the expected count once a test has released its own, so a forgotten
    // texture or surface raises it and fails the test.
    void TearDown() override { EXPECT_EQ(device->LiveCounts().Total(), 1u) << "leaked"; }
    std::unique_ptr<GfxSystem> system;
    // Declared after system and therefore destroyed before it.
    std::unique_ptr<GfxDevice> device;
};

// Returns a square TGA whose pixel (0, 0) is opaque black and whose neighbours along rows and
// columns alternate with white. With an even size, each 2x2 box holds two of either colour.
std::vector<uint8_t> CheckerTga(uint32_t size)
{
    std::vector<uint32_t> px(size * size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            px[y * size + x] = ((x + y) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
    std::vector<uint8_t> bytes;
    WriteTGA(reinterpret_cast<uint8_t*>(px.data()), size * 4, size, size, true, &bytes);
    return bytes;
}

} // namespace

TEST_F(ImageDeviceTest, TexturesFromFilesTakeTheAskedSizeAndAFullChain)
{
    std::vector<uint8_t> tga = CheckerTga(16);
    GfxTexture* tex = nullptr;
    ImageInfo info;
    // Asks for 8x8 from a 16x16 file. The zero level count requests the full chain, 8, 4, 2, 1,
    // hence four levels below, and the unknown format leaves the choice to the loader.
    ASSERT_EQ(CreateTextureFromMemory(*device, tga.data(), tga.size(), 8, 8, 0, 0, GfxFormat::Unknown, GfxPool::Managed,
                                      &info, &tex),
              GfxResult::Ok);
    // The info describes the file, not the texture, so it stays at 16 although 8 was asked for.
    EXPECT_EQ(info.width, 16u);
    EXPECT_EQ(tex->Format(), GfxFormat::A8R8G8B8);
    EXPECT_EQ(tex->GetLevelCount(), 4u);
    // A checkerboard boxed down is mid grey at every level.
    for (uint32_t level = 0; level < 4; ++level) {
        uint32_t px = *reinterpret_cast<uint32_t*>(tex->Level(0, level)->CpuBits());
        // Two black and two white texels average to 127.5, so either way of rounding passes.
        EXPECT_NEAR(int(px & 0xFF), 128, 1) << level;
    }
    tex->Release();

    // At the file's own size the top level keeps the file's pixels and the chain is filtered from them.
    ASSERT_EQ(CreateTextureFromMemory(*device, tga.data(), tga.size(), 0, 0, 0, 0, GfxFormat::Unknown, GfxPool::Managed,
                                      nullptr, &tex),
              GfxResult::Ok);
    // Zero width and height take the file's 16x16, which gives one level more than before: 16, 8,
    // 4, 2, 1.
    ASSERT_EQ(tex->GetLevelCount(), 5u);
    const auto* top = reinterpret_cast<const uint32_t*>(tex->Level(0, 0)->CpuBits());
    EXPECT_EQ(top[0], 0xFF000000u);
    EXPECT_EQ(top[1], 0xFFFFFFFFu);
    for (uint32_t level = 1; level < 5; ++level) {
        uint32_t px = *reinterpret_cast<uint32_t*>(tex->Level(0, level)->CpuBits());
        EXPECT_NEAR(int(px & 0xFF), 128, 1) << level;
    }
    tex->Release();

    const char junk[] = "xtex not an image";
    EXPECT_EQ(CreateTextureFromMemory(*device, junk, sizeof junk, 0, 0, 0, 0, GfxFormat::Unknown, GfxPool::Managed,
                                      nullptr, &tex),
              GfxResult::InvalidCall);
    // The variable still held the address of the texture released above, so null here proves that
    // a failed load clears the output.
    EXPECT_EQ(tex, nullptr);
}

TEST_F(ImageDeviceTest, DdsTexturesKeepTheirFormatAndLevels)
{
    Image img(GfxFormat::DXT1, 8, 8, 4);
    // Level l is filled with the byte l + 1, so a level that lands in the wrong place shows by its
    // value; level 3 must start with 4.
    for (uint32_t l = 0; l < 4; ++l)
        std::memset(img.Bits(0, l), int(l + 1), img.LevelBytes(l));
    std::vector<uint8_t> dds;
    ASSERT_TRUE(WriteDDS(img, &dds));
    GfxTexture* tex = nullptr;
    ASSERT_EQ(CreateTextureFromMemory(*device, dds.data(), dds.size(), 0, 0, 0, 0, GfxFormat::Unknown, GfxPool::Managed,
                                      nullptr, &tex),
              GfxResult::Ok);
    EXPECT_EQ(tex->Format(), GfxFormat::DXT1);
    ASSERT_EQ(tex->GetLevelCount(), 4u);
    EXPECT_EQ(tex->Level(0, 3)->CpuBits()[0], 4);

    // Saving writes the same chain back out.
    std::string path = "saved.dds";
    ASSERT_EQ(SaveTextureToFile(path.c_str(), ImageFileFormat::Dds, *tex), GfxResult::Ok);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Sixteen spare bytes let a file that is too long show up; the resize then keeps just what was
    // read, so the comparison covers length as well as content.
    std::vector<uint8_t> written(dds.size() + 16);
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    // Removed before the comparison, so a mismatch leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(written, dds);
    tex->Release();
}

TEST_F(ImageDeviceTest, CubeTexturesNeedCubeFiles)
{
    Image cube(GfxFormat::A8R8G8B8, 4, 4, 1, 6);
    // Face f is filled with f * 40, which stays within a byte up to face 5 at 200. The negative Z
    // face has to read back as 200, which fixes the face order.
    for (uint32_t f = 0; f < 6; ++f)
        std::memset(cube.Bits(f, 0), int(f * 40), cube.LevelBytes(0));
    std::vector<uint8_t> dds;
    ASSERT_TRUE(WriteDDS(cube, &dds));
    GfxTexture* tex = nullptr;
    ASSERT_EQ(CreateCubeTextureFromMemory(*device, dds.data(), dds.size(), &tex), GfxResult::Ok);
    EXPECT_TRUE(tex->IsCube());
    EXPECT_EQ(tex->Level(uint32_t(GfxCubeFace::NegativeZ), 0)->CpuBits()[0], 200);
    tex->Release();
    // An ordinary flat image is a valid file but has no six faces, so the cube loader must refuse
    // it.
    std::vector<uint8_t> flat = CheckerTga(4);
    EXPECT_EQ(CreateCubeTextureFromMemory(*device, flat.data(), flat.size(), &tex), GfxResult::InvalidCall);
}

TEST_F(ImageDeviceTest, SurfacesConvertIntoOtherFormats)
{
    GfxSurface *src = nullptr, *dst = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, GfxFormat::R5G6B5, GfxPool::SystemMem, &src), GfxResult::Ok);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, GfxFormat::A8R8G8B8, GfxPool::SystemMem, &dst), GfxResult::Ok);
    GfxLockedRect lr;
    src->LockRect(&lr, nullptr, 0);
    // 0xF800 is full red in 5:6:5. The loop runs through all 16 pixels as one array, which relies
    // on rows of 8 bytes with no padding.
    for (int i = 0; i < 16; ++i)
        reinterpret_cast<uint16_t*>(lr.bits)[i] = 0xF800;
    src->UnlockRect();
    ASSERT_EQ(LoadSurfaceFromSurface(*dst, nullptr, *src, nullptr, ImageFilter::None), GfxResult::Ok);
    dst->LockRect(&lr, nullptr, GfxLock::ReadOnly);
    // The source format has no alpha, so the converted pixel comes out opaque.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(lr.bits)[15], 0xFFFF0000u);
    dst->UnlockRect();

    // A file decoded into a sub-rectangle leaves the rest alone.
    std::vector<uint8_t> tga = CheckerTga(2);
    // Right and bottom are exclusive: the cell covers columns and rows 2 and 3. That matches the
    // 2x2 file, so no scaling is needed with the filter set to None.
    GfxRect cell{2, 2, 4, 4};
    ASSERT_EQ(LoadSurfaceFromMemory(*dst, &cell, tga.data(), tga.size(), nullptr, ImageFilter::None), GfxResult::Ok);
    dst->LockRect(&lr, nullptr, GfxLock::ReadOnly);
    const uint32_t* px = reinterpret_cast<uint32_t*>(lr.bits);
    EXPECT_EQ(px[0], 0xFFFF0000u);
    // Row 2, column 2 is the file's pixel (0, 0), which is black, and the white one follows it.
    EXPECT_EQ(px[2 * 4 + 2], 0xFF000000u);
    EXPECT_EQ(px[2 * 4 + 3], 0xFFFFFFFFu);
    dst->UnlockRect();
    src->Release();
    dst->Release();
}

TEST_F(ImageDeviceTest, FilteringRebuildsCompressedChains)
{
    GfxTexture* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 0, 0, GfxFormat::DXT5, GfxPool::Managed, &tex), GfxResult::Ok);
    std::vector<float> white(8 * 8 * 4, 1.0f);
    GfxLockedRect lr;
    // Only level 0 gets data here; the lower levels must come from FilterTexture, whose second
    // argument names the level to start from.
    tex->LockRect(0, &lr, nullptr, 0);
    ASSERT_TRUE(EncodeSurface(GfxFormat::DXT5, white.data(), 8, 8, static_cast<uint8_t*>(lr.bits), uint32_t(lr.pitch)));
    tex->UnlockRect(0);
    ASSERT_EQ(FilterTexture(*tex, 0), GfxResult::Ok);
    std::vector<float> last;
    // Level 3 is the 1x1 end of the 8, 4, 2, 1 chain. White survives each round of decoding,
    // averaging and encoding unchanged, hence the exact comparison.
    GfxSurface* s = tex->Level(0, 3);
    ASSERT_TRUE(DecodeSurface(GfxFormat::DXT5, s->CpuBits(), s->Pitch(), 1, 1, &last));
    EXPECT_FLOAT_EQ(last[0], 1.0f);
    EXPECT_FLOAT_EQ(last[3], 1.0f);
    tex->Release();
}

TEST_F(ImageDeviceTest, SavedScreenshotsReadBackTopRowFirst)
{
    GfxSurface* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(4, 4, GfxFormat::A8R8G8B8, GfxMultiSample::None, 0, false, &rt),
              GfxResult::Ok);
    device->SetRenderTarget(0, rt);
    device->Clear(0, nullptr, GfxClear::Target, 0xFF000000, 1.0f, 0);
    // A red top row over black tells the two vertical orders apart. Formats such as BMP commonly
    // store the bottom row first, and a missed flip would exchange the colours checked at pixels 0
    // and 15.
    GfxRect top{0, 0, 4, 1};
    device->Clear(1, &top, GfxClear::Target, 0xFFFF0000, 1.0f, 0);
    for (ImageFileFormat f : {ImageFileFormat::Png, ImageFileFormat::Tga, ImageFileFormat::Bmp}) {
        std::vector<uint8_t> bytes;
        ASSERT_EQ(SaveSurfaceToMemory(&bytes, f, *rt, nullptr), GfxResult::Ok);
        Image back;
        ASSERT_TRUE(LoadImageFromMemory(bytes.data(), bytes.size(), &back));
        const uint32_t* px = reinterpret_cast<const uint32_t*>(back.Bits(0, 0));
        EXPECT_EQ(px[0], 0xFFFF0000u) << int(f);
        EXPECT_EQ(px[15], 0xFF000000u) << int(f);
    }
    GfxSurface* bb = nullptr;
    device->GetBackBuffer(&bb);
    // Puts the back buffer in place of rt, so that rt is no longer bound when its last reference
    // goes and the fixture counts live objects.
    device->SetRenderTarget(0, bb);
    bb->Release();
    rt->Release();
}

TEST_F(ImageDeviceTest, AFilesTextureAtItsOwnSizeHoldsItsPixelsAndTheBoxChainBelowThem)
{
    // Odd sizes halve down through rows and columns left over; the reference chain is every
    // level decoded whole to floats and boxed down, as the filter is defined.
    for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{37, 21}, {64, 16}, {1, 9}}) {
        // Fills the image with a repeatable pseudo-random sequence, alpha included. Unsigned
        // arithmetic wraps, so the overflow in the multiplication is well defined.
        std::vector<uint32_t> px(size_t(w) * h);
        uint32_t seed = 12345;
        for (uint32_t& p : px)
            p = seed = seed * 1664525u + 1013904223u;
        std::vector<uint8_t> tga;
        WriteTGA(reinterpret_cast<uint8_t*>(px.data()), w * 4, w, h, true, &tga);
        Image file;
        ASSERT_TRUE(LoadImageFromMemory(tga.data(), tga.size(), &file));
        GfxTexture* tex = nullptr;
        ASSERT_EQ(CreateTextureFromMemory(*device, tga.data(), tga.size(), 0, 0, 0, 0, GfxFormat::Unknown,
                                          GfxPool::Managed, nullptr, &tex),
                  GfxResult::Ok);
        std::vector<float> level, next;
        ASSERT_TRUE(DecodeSurface(file.Format(), file.Bits(0, 0), file.Pitch(0), w, h, &level));
        // The 37x21 image goes through 18x10, 9x5, 4x2 and 2x1 to 1x1, and 1x9 through 1x4 and
        // 1x2, so both odd sizes and single columns are covered.
        for (uint32_t l = 0; l < tex->GetLevelCount(); ++l) {
            const uint32_t lw = file.LevelWidth(l), lh = file.LevelHeight(l);
            if (l > 0) {
                // The reference is halved from the previous unrounded floats, not from encoded
                // bytes, so rounding happens once per level and does not build up down the chain.
                BoxHalve(level.data(), file.LevelWidth(l - 1), file.LevelHeight(l - 1), &next);
                level.swap(next);
            }
            std::vector<uint8_t> expected(size_t(lw) * lh * 4);
            ASSERT_TRUE(EncodeSurface(GfxFormat::A8R8G8B8, level.data(), lw, lh, expected.data(), lw * 4));
            GfxSurface* surface = tex->Level(0, l);
            // Rows are compared one at a time because the surface's pitch may be wider than the
            // tightly packed reference.
            for (uint32_t y = 0; y < lh; ++y)
                ASSERT_EQ(std::memcmp(surface->CpuBits() + size_t(y) * surface->Pitch(), expected.data() + size_t(y) * lw * 4,
                                      size_t(lw) * 4),
                          0)
                    << w << "x" << h << " level " << l << " row " << y;
        }
        tex->Release();
    }
}
