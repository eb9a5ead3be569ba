// The splat weight tiles as they land in their shared DXT1 textures.
#include "KR/terrain/trSplatTiles.h"

#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxResources.h"
#include "platform/gfx/gfxSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Two patches of 16 type cells a side; layer 1 covers the right one, layer 2 nothing, layer 3 has
// no terrain type.
class SplatTilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = plat::GfxSystem::CreateNull();
        plat::GfxPresentParams pp;
        pp.backBufferWidth = 16;
        pp.backBufferHeight = 16;
        ASSERT_EQ(system->CreateDevice(pp, &device), plat::GfxResult::Ok);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 16; x < 32; ++x)
                types[size_t(y * 32 + x)] = 1;
    }

    std::unique_ptr<plat::GfxSystem> system;
    std::unique_ptr<plat::GfxDevice> device;
    std::vector<uint8_t> types = std::vector<uint8_t>(32 * 16, 0);
    KR::TerrainSplat::TypeGrid grid{types.data(), 32, 16, 2, 1};
};

TEST_F(SplatTilesTest, RebuiltPatchGetsTilesOnlyForLayersWithWeight)
{
    KR::SplatTiles tiles(device.get(), 16, 2, 1, {0, 1, 1, -1});
    tiles.RebuildPatch(grid, 1, 0, 0);
    EXPECT_FALSE(tiles.HasWeightTile(1, 0, 0)) << "the base layer is never tiled";
    EXPECT_TRUE(tiles.HasWeightTile(1, 0, 1));
    EXPECT_FALSE(tiles.HasWeightTile(1, 0, 2));
    EXPECT_FALSE(tiles.HasWeightTile(1, 0, 3));
    EXPECT_EQ(tiles.TextureCount(), 1u);
    EXPECT_EQ(tiles.TextureBytes(), 512u * 1024u);

    float rect[4];
    plat::GfxTexture* texture = tiles.GetTileRect(rect, 1, 0, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Format(), plat::GfxFormat::DXT1);
    EXPECT_FLOAT_EQ(rect[0], 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(rect[2], 16.0f / 1024.0f);

    // The first tile's blocks: the patch's far side is all layer 1 (full green, every index 0);
    // the 20-texel tile's last block column holds the 17th weight, then empty texels.
    plat::GfxLockedRect locked;
    const plat::GfxRect area{0, 0, 20, 20};
    ASSERT_EQ(texture->LockRect(0, &locked, &area, 0), plat::GfxResult::Ok);
    const auto* bytes = static_cast<const uint8_t*>(locked.bits);
    const uint8_t full[8] = {0xe0, 0x07, 0xe0, 0x07, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes + 8, bytes + 16), std::vector<uint8_t>(full, full + 8));
    const uint8_t edge[8] = {0xe0, 0x07, 0, 0, 0x54, 0x54, 0x54, 0x54};
    EXPECT_EQ(std::vector<uint8_t>(bytes + 4 * 8, bytes + 5 * 8), std::vector<uint8_t>(edge, edge + 8));
    // The first block holds the blurred border with the left patch: from low to full green.
    EXPECT_GT(bytes[0] | (bytes[1] << 8), bytes[2] | (bytes[3] << 8));
    texture->UnlockRect(0);
}

TEST_F(SplatTilesTest, TilesAreKeptAcrossRebuildsAndHandedOutOnRequest)
{
    KR::SplatTiles tiles(device.get(), 16, 2, 1, {0, 1, 1, -1});
    tiles.RebuildPatch(grid, 1, 0, 0);
    float first[4], again[4], asked[4];
    tiles.GetTileRect(first, 1, 0, 1);
    tiles.RebuildPatch(grid, 1, 0, 0);
    tiles.GetTileRect(again, 1, 0, 1);
    EXPECT_EQ(std::vector<float>(first, first + 4), std::vector<float>(again, again + 4));

    // A pair without weights asked for its rectangle gets the next tile.
    EXPECT_NE(tiles.GetTileRect(asked, 0, 0, 2), nullptr);
    EXPECT_FLOAT_EQ(asked[1], 20.5f / 1024.0f);
    EXPECT_EQ(tiles.TextureCount(), 1u);
}

} // namespace
