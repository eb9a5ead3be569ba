/*
 * Checks how images are loaded and painted, 4 x 4 block by block, into a DXT5 texture. Each test
 * writes image files, turns them into handles with LoadBlendImage, which answers -1 on refusal,
 * and passes a list of handles to BlendImages, where later images lie over earlier ones. Level and
 * Pixel then read the target back, as raw blocks or as a decoded colour. BlendImages returns null
 * on success; on failure it returns a fixed error and leaves the detail in the thread's message
 * buffer.
 */
#include "TextureFixture.h"

#include "KR/dev/textures/krBlendImages.h"
#include "KR/dev/textures/krRDX5.h"
#include "KSL/core/crThreadError.h"

#include <squish.h>

#include <array>
#include <cstdlib>

using plat::GfxFormat;
using textest::Bytes;

namespace {

using Block = std::array<uint8_t, 16>;

// An opaque DXT5 block of one 16-bit colour.
Block OpaqueBlock(uint16_t colour)
{
    Block block{};
    // Both alpha endpoints are 255 and the alpha indices stay 0, so all 16 pixels are opaque. A
    // Block{} of zeros has alpha 0 instead and is fully transparent.
    block[0] = block[1] = 255;
    // Both colour endpoints, at bytes 8 and 10, hold the same 5-6-5 colour, low byte first: 0xF800
    // is stored as 00 F8. The zero indices pick the first endpoint for each pixel.
    block[8] = block[10] = uint8_t(colour);
    block[9] = block[11] = uint8_t(colour >> 8);
    return block;
}

// Appends, where the fixture's function of the same name overwrites at an offset.
void PutU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

// A run-length DXT5 file: per block row, one control word of (skip, copy) followed by the copies.
Bytes RleFile(uint32_t width, uint32_t height, const std::vector<std::pair<uint8_t, std::vector<Block>>>& rows)
{
    Bytes file;
    // The header is four words: the magic, a zero, then the width and height in pixels.
    for (uint32_t value : {KR::RDX5::kMagic, 0u, width, height})
        PutU32(file, value);
    for (const auto& [skip, copies] : rows) {
        // The skip count fills the top 8 bits and the copy count the next 8, so one block skipped
        // and one copied is 0x01010000. Skip and copies should add up to the blocks of a row, two
        // for a width of 8.
        PutU32(file, (uint32_t(skip) << 24) | (uint32_t(copies.size()) << 16));
        for (const Block& block : copies)
            file.insert(file.end(), block.begin(), block.end());
    }
    return file;
}

// Lays blocks out as a texture level stores them, left to right and then down, to compare with
// Level.
Bytes Concat(std::initializer_list<Block> blocks)
{
    Bytes bytes;
    for (const Block& block : blocks)
        bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

} // namespace

class BlendImageTest : public TextureTest {
protected:
    void TearDown() override
    {
        // Loaded images are not owned by the fixture, so they are released here, before the
        // manager and device go.
        KR::ReleaseBlendImages();
        TextureTest::TearDown();
    }
    // An 8 x 8 DXT5 texture to paint into, with one level or with its whole chain.
    KR::TextureId Target(bool chain = false)
    {
        Bytes file = textest::DDSHeader(GfxFormat::DXT5, 8, 8, chain ? 4 : 1);
        // The chain has edges 8, 4, 2 and 1: four blocks, 64 bytes, then one block of 16 for each
        // smaller level. The filler 0x11 marks bytes that no blend has written.
        file.resize(file.size() + (chain ? 64 + 3 * 16 : 64), 0x11);
        Write("ui/target.dds", file);
        const KR::TextureId id = Manager().GetTextureId(KR::TextureLoadMode::Static, "ui/target.dds");
        Manager().LoadTexture(id);
        return id;
    }
    Bytes Level(KR::TextureId id, uint32_t level = 0) { return LevelBytes(Manager().GetLoadedTexture(id), level); }
    // The RGBA pixel at the top left of a block of level 0.
    std::array<int, 4> Pixel(KR::TextureId id, size_t block)
    {
        const Bytes bytes = Level(id);
        uint8_t rgba[64];
        // Decoding gives 16 RGBA pixels row by row, so the first four bytes are the top left one.
        squish::Decompress(rgba, bytes.data() + block * 16, squish::kDxt5);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
};

TEST_F(BlendImageTest, ARunLengthImageIsCopiedBlockForBlock)
{
    const Block a = OpaqueBlock(0xF800), b = OpaqueBlock(0x07E0), c = OpaqueBlock(0x001F);
    Write("ui/emblem.rledxt5", RleFile(8, 8, {{1, {a}}, {0, {b, c}}}));
    // No .png was written: the extension asked for is replaced by that of the run-length file.
    const int32_t image = KR::LoadBlendImage("ui/emblem.png");
    ASSERT_GE(image, 0);
    EXPECT_EQ(KR::GetBlendImageSize(image).width, 8);

    const KR::TextureId target = Target(true);
    ASSERT_EQ(KR::BlendImages(target, 100, {image}), nullptr);
    // The skipped block comes out as zeros, not as the 0x11 filler, so a blend replaces the old
    // content of the target completely.
    EXPECT_EQ(Level(target), Concat({Block{}, a, b, c}));
    // Blending again rewinds the image.
    ASSERT_EQ(KR::BlendImages(target, 100, {image}), nullptr);
    EXPECT_EQ(Level(target), Concat({Block{}, a, b, c}));
    EXPECT_NE(Level(target, 1), Bytes(16, 0x11)) << "the smaller levels are rebuilt";
}

TEST_F(BlendImageTest, LaterImagesReplaceOrMixWithWhatIsBelow)
{
    Write("ui/red.tga", textest::TGAFile(8, 8, 0xffff0000));
    Write("ui/blue.tga", textest::TGAFile(8, 8, 0x800000ff)); // half transparent
    const Block green = OpaqueBlock(0x07E0);
    // Only block 1 is green: the first row skips one block and copies one, the second row skips
    // both.
    Write("ui/green.rledxt5", RleFile(8, 8, {{1, {green}}, {2, {}}}));
    const int32_t red = KR::LoadBlendImage("ui/red.tga");
    const int32_t blue = KR::LoadBlendImage("ui/blue");
    const int32_t greenImage = KR::LoadBlendImage("ui/green.x");
    ASSERT_GE(red, 0);
    EXPECT_EQ(blue, -1) << "a name without a dot has the extension appended without one";
    ASSERT_GE(greenImage, 0);

    const KR::TextureId target = Target();
    ASSERT_EQ(KR::BlendImages(target, 50, {red, greenImage}), nullptr);
    const Bytes painted = Level(target);
    // Block 1 starts at byte 16. Comparing bytes instead of colours shows that it was not
    // compressed again.
    EXPECT_TRUE(std::equal(green.begin(), green.end(), painted.begin() + 16)) << "an opaque block is copied as it is";
    for (size_t block : {0, 2, 3})
        EXPECT_EQ(Pixel(target, block), (std::array<int, 4>{255, 0, 0, 255})) << "empty blocks show what is below";

    const int32_t half = KR::LoadBlendImage("ui/blue.tga");
    ASSERT_EQ(KR::BlendImages(target, 90, {red, half}), nullptr);
    const std::array<int, 4> mixed = Pixel(target, 3);
    // Blue has alpha 0x80, 128 of 255, so 127 of red remains and 128 of blue is added. The
    // tolerance allows for the loss of 5-6-5 endpoints and compression.
    EXPECT_NEAR(mixed[0], 127, 8);
    EXPECT_NEAR(mixed[1], 0, 8);
    EXPECT_NEAR(mixed[2], 128, 8);
    EXPECT_EQ(mixed[3], 255);
}

TEST_F(BlendImageTest, ImagesOfAnotherSizeCoverOnlyTheirOwnBlocks)
{
    Write("ui/small.tga", textest::TGAFile(4, 4, 0xff00ff00));
    Write("ui/wide.rledxt5", RleFile(12, 4, {{0, {OpaqueBlock(0x001F), OpaqueBlock(0x001F), OpaqueBlock(0x001F)}}}));
    const int32_t small = KR::LoadBlendImage("ui/small.tga");
    const int32_t wide = KR::LoadBlendImage("ui/wide.tga");
    ASSERT_GE(small, 0);
    ASSERT_GE(wide, 0);
    const KR::TextureId target = Target();
    ASSERT_EQ(KR::BlendImages(target, 50, {small, wide}), nullptr);
    // The target is two blocks wide, so the third block of the wide image is cut off and does not
    // spill into the next row. Its first block is opaque and hides the small green image, and the
    // lower row, which neither image covers, is cleared.
    EXPECT_EQ(Level(target), Concat({OpaqueBlock(0x001F), OpaqueBlock(0x001F), Block{}, Block{}}));
}

TEST_F(BlendImageTest, BadHandlesAndTargetsLeaveTheTargetUntouched)
{
    Write("ui/red.tga", textest::TGAFile(8, 8, 0xffff0000));
    const int32_t red = KR::LoadBlendImage("ui/red.tga");
    const KR::TextureId target = Target();
    const Bytes before = Level(target);
    // Each case has one bad argument. In the first, a valid image precedes the bad handle, so the
    // unchanged target at the end shows that handles are checked before anything is painted.
    struct Case {
        KR::TextureId target;
        std::vector<int32_t> images;
        const char* message;
    } cases[] = {
        {target, {red, red + 100}, "BlendImage error -> Invalid blend image handle"},
        {target, {}, "BlendImage error -> No images to blend"},
        {-1, {red}, "BlendImage error -> Invalid blend target handle"},
        {12345, {red}, "BlendImage error -> Invalid blend target handle"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(KR::BlendImages(c.target, 50, c.images), KR::kBlendImageError);
        EXPECT_STREQ(KSL::Debug::FindThreadMessageBuffer(), c.message);
    }
    EXPECT_EQ(Level(target), before);

    // Only DXT5 textures take blends: blocks of another format would not fit their rows.
    Write("ui/plain.dds", textest::DDSFile(GfxFormat::DXT1, 8, 1, 0x22));
    const KR::TextureId plain = Manager().GetTextureId(KR::TextureLoadMode::Static, "ui/plain.dds");
    EXPECT_STREQ(KR::BlendImages(plain, 50, {red}), KR::kBlendImageError);

    KR::DeleteBlendImage(red);
    // A deleted handle reports a width of 0 and is refused like one that was never given out.
    EXPECT_EQ(KR::GetBlendImageSize(red).width, 0);
    EXPECT_STREQ(KR::BlendImages(target, 50, {red}), KR::kBlendImageError);
}

TEST_F(BlendImageTest, FilesThatAreNotBlendImagesAreRefused)
{
    // Not a multiple of 4: the run-length file of the same name is tried instead.
    Write("ui/odd.tga", textest::TGAFile(30, 30));
    Write("ui/odd.rledxt5", RleFile(8, 4, {{2, {}}}));
    const int32_t odd = KR::LoadBlendImage("ui/odd.tga");
    ASSERT_GE(odd, 0);
    // The width of 8 tells that the run-length file was taken, as the TGA is 30 wide.
    EXPECT_EQ(KR::GetBlendImageSize(odd).width, 8);
    EXPECT_EQ(KR::GetBlendImageSize(odd).third, 0x7fffffff);

    Bytes flagged = RleFile(8, 4, {{2, {}}});
    // Byte 4 is the low byte of the second header word, which RleFile writes as 0.
    flagged[4] = 1;
    Write("ui/flagged.rledxt5", flagged);
    // A width of 1 << 30 is 2^28 blocks of 16 bytes in a row, 2^32 bytes, a size that wraps to 0
    // in 32 bits.
    Write("ui/huge.rledxt5", RleFile(1u << 30, 4, {}));
    // A compressed DDS under the decoded image's name holds an eighth of the bytes its size implies.
    Bytes compressed = textest::DDSHeader(GfxFormat::DXT1, 64, 64, 1);
    // DXT1 takes half a byte per pixel, 2048 bytes here, where 64 x 64 decoded pixels of 4 bytes
    // would need 16384.
    compressed.resize(compressed.size() + 64 * 64 / 2, 0x11);
    Write("ui/compressed.tga", compressed);
    for (const char* name : {"ui/missing.tga", "ui/flagged.tga", "ui/huge.tga", "ui/compressed.tga"})
        EXPECT_EQ(KR::LoadBlendImage(name), -1) << name;
}
