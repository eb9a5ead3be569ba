// The splat layers' index lists: produced near the camera a few a frame, uploaded into slots of
// the smallest fitting size, reused by distance, and dropped around a device reset.
#include "KR/terrain/trSplatSlots.h"

#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxResources.h"
#include "platform/gfx/gfxSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A map of 4 x 4 patches of 16 type cells; layer 0 is the base, layer 1 is laid in squares. A
// splat radius of 8 + 32 metres gives slot classes of 2, 3, 3, 4, 5, 5 and 10 slots.
class SplatSlotsTest : public ::testing::Test {
protected:
    static constexpr int32_t kBlendEnd = 8;

    void SetUp() override
    {
        system = plat::GfxSystem::CreateNull();
        plat::GfxPresentParams pp;
        pp.backBufferWidth = 16;
        pp.backBufferHeight = 16;
        ASSERT_EQ(system->CreateDevice(pp, &device), plat::GfxResult::Ok);
        slots = std::make_unique<KR::SplatSlots>(device.get(), 4, 4, 0, std::vector<int32_t>{0, 0}, kBlendEnd);
    }
    // Layer 1 over a square of `side` cells from cell (x, y) of the map, and the patches refreshed.
    void Square(int32_t x, int32_t y, int32_t side)
    {
        for (int32_t j = y; j < y + side; ++j)
            for (int32_t i = x; i < x + side; ++i)
                types[size_t(j * 64 + i)] = 1;
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t column = 0; column < 4; ++column)
                slots->UpdatePatchLayers(column, row);
    }
    // One frame with the camera at (x, y) metres.
    void Frame(float x, float y, float blendEnd = kBlendEnd)
    {
        slots->ProduceIndexLists(grid, x, y, blendEnd);
        slots->UploadIndexLists();
    }
    uint32_t ListOf(int32_t column, int32_t row, uint32_t* slotBytes = nullptr) const
    {
        plat::GfxBuffer* buffer = nullptr;
        uint32_t count = 0;
        if (!slots->FindIndexSlot(column, row, 1, buffer, count))
            return 0;
        if (slotBytes)
            *slotBytes = buffer->GetDesc().size;
        return count;
    }

    std::unique_ptr<plat::GfxSystem> system;
    std::unique_ptr<plat::GfxDevice> device;
    std::unique_ptr<KR::SplatSlots> slots;
    std::vector<uint8_t> types = std::vector<uint8_t>(64 * 64, 0);
    KR::TerrainSplat::TypeGrid grid{types.data(), 64, 16, 4, 4};
};

TEST_F(SplatSlotsTest, ListsGoToTheSmallestFittingSlotWithTheirIndices)
{
    const auto& classes = slots->Classes();
    EXPECT_EQ(classes[0].count, 2);
    EXPECT_EQ(classes[6].count, 10);
    // Without blur a square of 4 cells reaches the cells round it: 5 x 5 cells, 150 indices; one
    // of 5 cells gives 216.
    Square(2, 2, 4);
    Square(16 + 2, 2, 5);
    Frame(16, 16);
    uint32_t bytes = 0;
    ASSERT_EQ(ListOf(0, 0, &bytes), 150u);
    EXPECT_EQ(bytes, 153u * 2) << "the smallest class";
    ASSERT_EQ(ListOf(1, 0, &bytes), 216u);
    EXPECT_EQ(bytes, 245u * 2);
    plat::GfxBuffer* buffer = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(slots->FindIndexSlot(0, 0, 1, buffer, count));
    uint16_t first[6];
    std::memcpy(first, buffer->CpuBytes(), sizeof first);
    const uint16_t v = 1 * 17 + 1; // the cell (1, 1) comes first
    EXPECT_EQ(std::vector<uint16_t>(first, first + 6),
              (std::vector<uint16_t>{uint16_t(v + 17), v, uint16_t(v + 18), uint16_t(v + 18), v, uint16_t(v + 1)}));
    EXPECT_FALSE(slots->FindIndexSlot(0, 0, 0, buffer, count)) << "the base layer has no list";
}

TEST_F(SplatSlotsTest, PairsWithoutAListAreNotTriedAgainUntilRefreshed)
{
    Square(0, 0, 15); // 16 x 16 cells reached: more than the largest slot
    Frame(16, 16);
    EXPECT_EQ(ListOf(0, 0), 0u);
    EXPECT_FALSE(slots->IsLayerPresent(0, 0, 1));
    EXPECT_FALSE(slots->IsLayerPresent(1, 0, 1)) << "a patch without the layer";
    EXPECT_TRUE(slots->IsLayerPresent(3, 3, 1)) << "beyond the radius: not tried yet";
    slots->UpdatePatchLayers(0, 0);
    EXPECT_TRUE(slots->IsLayerPresent(0, 0, 1));
}

TEST_F(SplatSlotsTest, ProductionIsPacedAndOffWithoutABlend)
{
    // A square of 9 cells in each of the nine patches round the camera: lists of 600 indices, of
    // which the staging area takes seven a frame.
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            Square(column * 16 + 3, row * 16 + 3, 9);
    const auto listed = [&] {
        int count = 0;
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 3; ++column)
                count += ListOf(column, row) == 600u ? 1 : 0;
        return count;
    };
    Frame(48, 48, 0.0f);
    EXPECT_EQ(listed(), 0) << "kr.BakedBlendEnd 0 makes no lists";
    Frame(48, 48);
    EXPECT_EQ(listed(), 7);
    Frame(48, 48);
    EXPECT_EQ(listed(), 8) << "the rest the next frame, as far as the 8 slots that take them go";
    Frame(48, 48);
    EXPECT_EQ(listed(), 8) << "every slot holds a patch within the radius";
}

TEST_F(SplatSlotsTest, SlotsAreReusedByDistanceAndStopWhenAllAreNear)
{
    // Squares of 12 cells need the largest class, of which there are 2 slots.
    Square(2, 2, 12);
    Square(16 + 2, 2, 12);
    Square(32 + 2, 2, 12);
    Frame(48, 16);
    EXPECT_NE(ListOf(0, 0), 0u);
    EXPECT_NE(ListOf(1, 0), 0u);
    EXPECT_EQ(ListOf(2, 0), 0u) << "both slots hold patches within the radius";
    EXPECT_TRUE(slots->IsLayerPresent(2, 0, 1)) << "tried again later";
    // The camera moves east: the patch left behind gives up its slot.
    Frame(80, 16);
    EXPECT_EQ(ListOf(0, 0), 0u);
    EXPECT_NE(ListOf(1, 0), 0u);
    EXPECT_NE(ListOf(2, 0), 0u);
    slots->UpdatePatchLayers(1, 0);
    EXPECT_EQ(ListOf(1, 0), 0u) << "a refreshed patch's slots are freed";
}

TEST_F(SplatSlotsTest, AReleasedPoolProducesNothingUntilRestored)
{
    Square(2, 2, 4);
    Frame(16, 16);
    // A device reset: the release pass, a frame, the restore pass.
    KR::ForEachDeviceLostRestorer([](KR::DeviceLostRestorer& restorer) {
        restorer.OnLostDevice();
        return true;
    });
    EXPECT_EQ(ListOf(0, 0), 0u);
    Frame(16, 16);
    EXPECT_EQ(ListOf(0, 0), 0u);
    KR::ForEachDeviceLostRestorer([](KR::DeviceLostRestorer& restorer) { return restorer.OnResetDevice(2); });
    EXPECT_EQ(ListOf(0, 0), 0u) << "every slot is free again";
    Frame(16, 16);
    EXPECT_EQ(ListOf(0, 0), 150u);
    const std::string stats = slots->GetStats(16, 16, kBlendEnd);
    EXPECT_NE(stats.find(" in 32 index buffers"), std::string::npos) << stats;
    EXPECT_NE(stats.find("slots of size 153: used 1 of 10"), std::string::npos) << stats;
}

} // namespace
