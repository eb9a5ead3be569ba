// The pool of near patches' vertex buffers: its size, which patches get a buffer, reuse by
// distance, refills after edits, the release around a device reset and fills beside height writes.
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trPatchSlots.h"
#include "KR/terrain/trTerrainVb.h"

#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxResources.h"
#include "platform/gfx/gfxSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

class PatchSlotsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = plat::GfxSystem::CreateNull();
        plat::GfxPresentParams pp;
        pp.backBufferWidth = 16;
        pp.backBufferHeight = 16;
        ASSERT_EQ(system->CreateDevice(pp, &device), plat::GfxResult::Ok);
        // 8 x 8 patches, 256 metres a side.
        terrain.SetSize(129, 129);
        std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
    }
    // The patches holding a buffer, as (column, row) pairs in row order.
    std::vector<std::pair<int, int>> Held(const KR::PatchSlots& slots) const
    {
        std::vector<std::pair<int, int>> held;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                if (slots.FindFarSlot(column, row))
                    held.emplace_back(column, row);
        return held;
    }

    std::unique_ptr<plat::GfxSystem> system;
    std::unique_ptr<plat::GfxDevice> device;
    KGE::Terrain terrain;
};

TEST_F(PatchSlotsTest, ThePoolIsSizedForTheNearRadiusAndTheMap)
{
    struct Case {
        float tolerance, lod2;
        int32_t patches, radius, count;
    } cases[] = {
        {0, 0, 4096, 32, 1}, // the defaults: one slot
        {0, 250, 4096, 282, 433},    {10, 100, 4096, 142, 121},
        {0, 2000, 4096, 2032, 4096}, // never more than the map's patches
        {0, 250, 64, 282, 64},
    };
    for (const Case& c : cases) {
        const int32_t radius = KR::PatchSlots::NearRadius(c.tolerance, c.lod2);
        EXPECT_EQ(radius, c.radius);
        EXPECT_EQ(KR::PatchSlots::SlotCount(radius, c.patches), c.count) << c.lod2;
    }
}

TEST_F(PatchSlotsTest, NearPatchesGetFilledBuffersAsFarAsTheSlotsGo)
{
    // The defaults' single slot: the first patch of the camera's 2 x 2 block takes it.
    KR::PatchSlots one(device.get(), 8, 8, 32);
    one.EnsureFarPatches(112, 112, terrain);
    EXPECT_EQ(Held(one), (std::vector<std::pair<int, int>>{{2, 2}}));
    plat::GfxBuffer* buffer = one.FindFarSlot(2, 2);
    std::vector<uint32_t> expected(KR::TerrainVb::kPatchVertices);
    KR::TerrainVb::BuildFarPatchVertices(2, 2, terrain, expected.data());
    EXPECT_EQ(std::memcmp(buffer->CpuBytes(), expected.data(), expected.size() * 4), 0);

    // 64 metres: the 2 x 2 blocks within reach of (80, 80), rows first, as long as 13 slots last.
    KR::PatchSlots pool(device.get(), 8, 8, 64);
    ASSERT_EQ(pool.Count(), 13);
    pool.EnsureFarPatches(80, 80, terrain);
    const std::vector<std::pair<int, int>> near = Held(pool);
    EXPECT_EQ(near.size(), 13u) << "every slot held; the rest wait for free ones";
    EXPECT_EQ(near.front(), std::make_pair(0, 0));
    // Moving away: the patches left behind give their slots up to the new near ones.
    pool.EnsureFarPatches(208, 208, terrain);
    EXPECT_EQ(pool.FindFarSlot(0, 0), nullptr);
    EXPECT_NE(pool.FindFarSlot(6, 6), nullptr);
}

TEST_F(PatchSlotsTest, EditedPatchesAreRefilledAndADeviceResetEmptiesThePool)
{
    KR::PatchSlots pool(device.get(), 8, 8, 32);
    pool.EnsureFarPatches(16, 16, terrain);
    terrain.VisibleHeights()[0] = 2000;
    pool.EnsureFarPatches(16, 16, terrain);
    const auto firstVertex = [&] {
        uint32_t v;
        std::memcpy(&v, pool.FindFarSlot(0, 0)->CpuBytes(), 4);
        return v & 0xFF;
    };
    EXPECT_EQ(firstVertex(), 1000u >> 8) << "a filled slot is kept";
    pool.InvalidateFarSlot(0, 0);
    pool.EnsureFarPatches(16, 16, terrain);
    EXPECT_EQ(firstVertex(), 2000u >> 8);

    KR::ForEachDeviceLostRestorer([](KR::DeviceLostRestorer& restorer) {
        restorer.OnLostDevice();
        return true;
    });
    EXPECT_EQ(pool.FindFarSlot(0, 0), nullptr);
    KR::ForEachDeviceLostRestorer([](KR::DeviceLostRestorer& restorer) { return restorer.OnResetDevice(2); });
    EXPECT_EQ(pool.FindFarSlot(0, 0), nullptr);
    pool.EnsureFarPatches(16, 16, terrain);
    EXPECT_NE(pool.FindFarSlot(0, 0), nullptr);
}

// The script thread writes heights under the height write locks while the device thread fills the
// slots of edited patches (a race the thread sanitizer reports when fills take no lock); a fill after
// the writes holds what they wrote.
TEST_F(PatchSlotsTest, FillsReadTheHeightsUnderTheLocksTheirWritersTake)
{
    KR::PatchSlots pool(device.get(), 8, 8, 64);
    std::thread script([&] {
        for (uint16_t height = 1001; height <= 1100; ++height) {
            KGE::HeightWriteLocks locks;
            std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), height);
        }
    });
    const auto refill = [&] {
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column)
                pool.InvalidateFarSlot(column, row);
        pool.EnsureFarPatches(80, 80, terrain);
    };
    for (int frame = 0; frame < 100; ++frame)
        refill();
    script.join();
    refill();
    std::vector<uint32_t> expected(KR::TerrainVb::kPatchVertices);
    KR::TerrainVb::BuildFarPatchVertices(1, 1, terrain, expected.data());
    EXPECT_EQ(expected[0] & 0xFF, 1100u >> 8);
    EXPECT_EQ(std::memcmp(pool.FindFarSlot(1, 1)->CpuBytes(), expected.data(), expected.size() * 4), 0);
}

} // namespace
