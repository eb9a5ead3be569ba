// The water index buffer's spans: one per patch with water triangles, given back when the patch is
// rebuilt, reused first-fit, the buffer growing by whole chunks; kept in memory without a device.
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trWaterBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using KR::TerrainVb::WaterBuffers;
using KR::TerrainVb::WaterIndexRecord;

// A 33 x 33 map (2 x 2 patches) of ground at 1000 under water at 1200: every patch has all of its
// 96 water indices.
class WaterSpans : public ::testing::Test {
protected:
    void SetUp() override
    {
        terrain.SetSize(33, 33);
        std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(1200));
        water.CreateWaterBuffer(2, 2);
        for (int32_t row = 0; row < 2; ++row)
            for (int32_t column = 0; column < 2; ++column)
                water.BuildWaterIndices(row, column, terrain, Record(row, column));
    }
    WaterIndexRecord& Record(int32_t row, int32_t column) { return records[size_t(row * 2 + column)]; }
    std::vector<uint16_t> Span(const WaterIndexRecord& record) const
    {
        const std::vector<uint16_t>& copy = water.IndexCopy();
        return {copy.begin() + record.first, copy.begin() + record.first + record.count};
    }

    KGE::Terrain terrain;
    WaterBuffers water{nullptr};
    WaterIndexRecord records[4];
};

TEST_F(WaterSpans, EachPatchHasItsSpanInOneChunk)
{
    for (int32_t patch = 0; patch < 4; ++patch) {
        EXPECT_EQ(records[patch].first, uint32_t(96 * patch));
        EXPECT_EQ(records[patch].count, 96u);
    }
    EXPECT_TRUE(water.HasIndices());
    EXPECT_EQ(water.IndexBytes(), 2 * WaterBuffers::kIndexGrowth) << "grown by a whole chunk";
    const std::vector<uint16_t> second = Span(records[1]);
    EXPECT_EQ((std::vector<uint16_t>(second.begin(), second.begin() + 6)), (std::vector<uint16_t>{5, 0, 6, 6, 0, 1}))
        << "indices local to the patch";
}

// After an edit a patch gone dry gives its span back and has none; a patch rebuilt next takes the
// freed span, the first that fits.
TEST_F(WaterSpans, AnEditedPatchGivesItsSpanBackAndTheNextRebuildReusesIt)
{
    for (int32_t y = 0; y <= 16; ++y)
        for (int32_t x = 16; x < 33; ++x)
            terrain.VisibleHeights()[y * 33 + x] = 2000;
    water.BuildWaterIndices(0, 1, terrain, Record(0, 1));
    EXPECT_EQ(Record(0, 1).count, 0u) << "no ground below the water";

    water.BuildWaterIndices(1, 1, terrain, Record(1, 1));
    EXPECT_EQ(Record(1, 1).first, 96u) << "the span the dry patch gave back";
    EXPECT_EQ(Record(1, 1).count, 96u);
    EXPECT_EQ(Span(Record(1, 1)), Span(Record(0, 0)));

    // Half the patch dry: only the triangles over ground below the water are kept, in a span of
    // their own.
    for (int32_t y = 16; y < 33; ++y)
        for (int32_t x = 0; x <= 16; ++x)
            terrain.VisibleHeights()[y * 33 + x] = y - 16 < x ? 2000 : 1000;
    water.BuildWaterIndices(1, 0, terrain, Record(1, 0));
    EXPECT_GT(Record(1, 0).count, 0u);
    EXPECT_LT(Record(1, 0).count, 96u);
    EXPECT_EQ(water.IndexBytes(), 2 * WaterBuffers::kIndexGrowth) << "no growth while spans fit";

    // A new map drops every span.
    water.CreateWaterBuffer(2, 2);
    EXPECT_FALSE(water.HasIndices());
    EXPECT_TRUE(water.IndexCopy().empty());
}

} // namespace
