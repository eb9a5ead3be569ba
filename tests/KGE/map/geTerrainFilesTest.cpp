// Realm grid files: mapdata.lua read as data, plain, XOR and compressed height files, water
// resampled to its grid, refused files of the wrong size or kind, and the savers.
#include "KGE/map/terrain/geTerrainFiles.h"
#include "KSL/codec/fsLZISBlock.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"
#include "support/LogCapture.h"
#include "support/RealmFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using KGE::Terrain;
using KSL::Point;

class GridFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = testsupport::FreshFolder(name);
        base = "scratch/" + name + "/";
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
    }
    void TearDown() override { KSL::FS::Shutdown(); }

    KGE::RealmFiles Files(const std::string& name = "Meadow")
    {
        KGE::RealmFiles files;
        files.heights = files.visibleHeights = base + name + ".terrain";
        files.types = base + name + ".type";
        files.waterPassable = base + name + ".grid.watr";
        return files;
    }

    KGE::MapData MapDataOf(const char* text)
    {
        std::ofstream(folder / "mapdata.lua") << text;
        return KGE::ReadMapData(base + "x.terrain");
    }

    std::filesystem::path folder;
    std::string base;
};

TEST_F(GridFilesTest, MapDataIsReadAsDataWithNoLibraryAndBoundedWork)
{
    const struct {
        const char* text;
        int32_t width, height;
        bool xored, readable;
    } cases[] = {
        {"mapdata = {Width = 33, Height = 65, XORed = false}", 33, 65, false, true},
        {"mapdata = {Width = 33}", 513, 513, true, true}, // both sizes or neither
        {"mapdata = {Width = 33, Height = 33, XORed = 0}", 33, 33, false, true},
        {"io.open('x', 'w') mapdata = {Width = 33, Height = 33}", 513, 513, true, false}, // no io
        {"os.exit(1)", 513, 513, true, false},                                            // no os
        {"require('x')", 513, 513, true, false},
        {"while true do end", 513, 513, true, false},                           // stopped
        {"local t = {} for i = 1, 1e9 do t[i] = i end", 513, 513, true, false}, // out of memory
        {"\x1bLua binary", 513, 513, true, false},                              // no binary chunks
        {"Width = 33", 513, 513, true, false},                                  // no table
    };
    for (const auto& c : cases) {
        const KGE::MapData data = MapDataOf(c.text);
        EXPECT_EQ(data.width, c.width) << c.text;
        EXPECT_EQ(data.height, c.height) << c.text;
        EXPECT_EQ(data.xored, c.xored) << c.text;
        EXPECT_EQ(data.readable, c.readable) << c.text;
    }
    std::filesystem::remove(folder / "mapdata.lua");
    const KGE::MapData none = KGE::ReadMapData(base + "x.terrain");
    EXPECT_FALSE(none.xored); // no file: the defaults, and the base layer stays
    EXPECT_FALSE(none.baseLayer.has_value());
}

// A realm's data broken one way at a time: each named once, with its file, and no intact grid
// reported as damaged.
TEST_F(GridFilesTest, AMapDataThatDoesNotRunAndATruncatedGridAreNamedWithTheirFiles)
{
    testsupport::WriteRealmFolder(folder, {"Meadow", 17, [](int32_t x, int32_t y) { return uint16_t(x + y); }});
    {
        testsupport::LogCapture log("mapdata-syntax");
        std::ofstream(folder / "mapdata.lua", std::ios::app) << "local x = = 1\n";
        Terrain terrain;
        EXPECT_NE(KGE::LoadRealmGrids(Files(), terrain), nullptr);
        const std::string text = log.Text();
        // The file's path, shortened at the front when it is long, and the line.
        EXPECT_NE(text.find("/mapdata.lua:2: unexpected symbol near '='\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Invalid Format"), std::string::npos) << text;
    }
    testsupport::WriteRealmFolder(folder, {"Meadow", 17, [](int32_t x, int32_t y) { return uint16_t(x + y); }});
    std::filesystem::resize_file(folder / "Meadow.terrain", 100);
    std::filesystem::resize_file(folder / "Meadow.type", 10);
    testsupport::LogCapture log("truncated-grid");
    Terrain terrain;
    EXPECT_NE(KGE::LoadRealmGrids(Files(), terrain), nullptr);
    // The first failure is the answer, which the realm's caller logs; the heights, read twice (they
    // are the visible ones too), are not logged here, and the types, damaged as well, are.
    const std::string expected = "Invalid Format -> " + base + "Meadow.terrain: 100 bytes, where a grid of the realm's size has 578";
    EXPECT_EQ(std::string(KSL::Debug::FindThreadMessageBuffer()), expected);
    const std::string text = log.Text();
    EXPECT_EQ(text.find("Meadow.terrain"), std::string::npos) << text;
    EXPECT_NE(text.find("types: Invalid Format -> " + base + "Meadow.type: 10 bytes"), std::string::npos) << text;
    // Read alone, as a script's load reads it, the heights name their failure themselves.
    testsupport::LogCapture alone("truncated-grid-alone");
    EXPECT_NE(KGE::LoadHeightMap(terrain, (base + "Meadow.terrain").c_str(), false, false), nullptr);
    EXPECT_NE(alone.Text().find("heights: " + expected + "\n"), std::string::npos) << alone.Text();
}

TEST_F(GridFilesTest, ARealmsGridsLoadPlainXoredAndCompressed)
{
    testsupport::WriteRealmFolder(folder, {"Meadow", 17, [](int32_t x, int32_t y) { return uint16_t(x + 100 * y); }});
    Terrain terrain;
    KGE::RealmFiles files = Files();
    ASSERT_EQ(KGE::LoadRealmGrids(files, terrain), nullptr);
    EXPECT_EQ(terrain.PointsAcross(), 17);
    EXPECT_EQ(terrain.GetHeight(Point(200, 400)), 201);
    EXPECT_EQ(terrain.GetGrid(Terrain::kWaterPassable)->Get(5, 5), true);

    // The visible heights as the base XOR them, compressed: where they agree the file holds zeros.
    terrain.VisibleHeights()[18] = 4000;
    ASSERT_EQ(KGE::SaveHeightMap(terrain, (base + "Meadow.visible.terrain").c_str(), true), nullptr);
    {
        KSL::RCPtr<KSL::IBlock> file, plain;
        ASSERT_EQ(KSL::FS::Open(file, (base + "Meadow.visible.terrain").c_str(), KSL::FS::kRead), nullptr);
        ASSERT_EQ(KSL::OpenLZISBlock(plain, file), nullptr);
        std::vector<uint16_t> xored(terrain.HeightCount());
        ASSERT_EQ(plain->Read(0, xored.data(), static_cast<uint32_t>(xored.size() * 2)), nullptr);
        EXPECT_EQ(xored[0], 0);
        EXPECT_EQ(xored[18], 4000 ^ 101);
    }
    files.visibleHeights = base + "Meadow.visible.terrain";
    Terrain reloaded;
    ASSERT_EQ(KGE::LoadRealmGrids(files, reloaded), nullptr);
    EXPECT_EQ(reloaded.VisibleHeights()[18], 4000);
    EXPECT_EQ(reloaded.Heights()[18], 101);
}

TEST_F(GridFilesTest, WaterIsResampledByItsMaximumAndOtherWrongSizesAreRefused)
{
    testsupport::WriteRealmFolder(folder);
    // 3 x 3 water points for a grid of 5 x 5.
    const uint16_t water[9] = {0, 0, 0, 0, 0, 0, 0, 0, 900};
    testsupport::WriteBytes(folder / "Meadow.water", water, sizeof water);
    Terrain terrain;
    KGE::RealmFiles files = Files();
    files.water = base + "Meadow.water";
    ASSERT_EQ(KGE::LoadRealmGrids(files, terrain), nullptr);
    EXPECT_EQ(terrain.resampled, 1);
    EXPECT_EQ(terrain.Water()[4 * 5 + 4], 900);
    EXPECT_EQ(terrain.Water()[3 * 5 + 3], 900); // the window of a point reaches its neighbours
    EXPECT_EQ(terrain.Water()[2 * 5 + 2], 0);
    EXPECT_TRUE(terrain.IsUnderWater(Point(3199, 3199)));
    EXPECT_FALSE(terrain.IsUnderWater(Point(0, 0)));

    // Heights of another size: refused, the heights as they were.
    const uint16_t few[4] = {1, 2, 3, 4};
    testsupport::WriteBytes(folder / "Meadow.terrain", few, sizeof few);
    const uint16_t before = terrain.Heights()[0];
    EXPECT_EQ(KGE::LoadHeightMap(terrain, files.heights.c_str(), false, false), KSL::Error::InvalidFormat);
    EXPECT_EQ(terrain.Heights()[0], before);
    EXPECT_EQ(KGE::LoadRealmGrids(files, terrain), KSL::Error::InvalidFormat);
    // Water too small to describe a grid.
    testsupport::WriteBytes(folder / "Meadow.water", few, 2);
    EXPECT_EQ(KGE::LoadWaterMap(terrain, files.water.c_str()), KSL::Error::InvalidFormat);

    // A map larger than the grids can hold is refused before anything is sized.
    std::ofstream(folder / "mapdata.lua") << "mapdata = {Width = 4097, Height = 4097}";
    EXPECT_EQ(KGE::LoadRealmGrids(files, terrain), KSL::Error::InvalidFormat);
}

TEST_F(GridFilesTest, BitGridFilesMustHoldAGridOfTheTerrainsSize)
{
    testsupport::WriteRealmFolder(folder);
    Terrain terrain;
    ASSERT_EQ(KGE::LoadRealmGrids(Files(), terrain), nullptr);
    testsupport::WriteBitGridFile(folder / "small.grid", 128, 64, 0);
    EXPECT_EQ(KGE::LoadBitGrid(terrain, Terrain::kForcedPassable, (base + "small.grid").c_str()),
              KSL::Error::InvalidFormat);
    std::ofstream(folder / "text.grid") << "no grid at all";
    EXPECT_NE(KGE::LoadBitGrid(terrain, Terrain::kForcedPassable, (base + "text.grid").c_str()), nullptr);
    // A grid saved and loaded again.
    terrain.GetGrid(Terrain::kLandPassable)->SetBit(7, 9, false);
    ASSERT_EQ(KGE::SaveBitGrid(*terrain.GetGrid(Terrain::kLandPassable), (base + "deep.grid").c_str()), nullptr);
    ASSERT_EQ(KGE::LoadBitGrid(terrain, Terrain::kForcedPassable, (base + "deep.grid").c_str()), nullptr);
    EXPECT_FALSE(terrain.GetGrid(Terrain::kForcedPassable)->Get(7, 9));
    EXPECT_TRUE(terrain.GetGrid(Terrain::kForcedPassable)->Get(7, 10));
}

TEST_F(GridFilesTest, ImportedSamplesSpanTheGivenHeights)
{
    testsupport::WriteRealmFolder(folder);
    Terrain terrain;
    ASSERT_EQ(KGE::LoadRealmGrids(Files(), terrain), nullptr);
    std::vector<uint8_t> samples(16 * 16, 0);
    samples[0] = 255;
    testsupport::WriteBytes(folder / "import.raw", samples.data(), samples.size());
    ASSERT_EQ(KGE::ImportHeightMap(terrain, (base + "import.raw").c_str(), 100, 355), nullptr);
    EXPECT_EQ(terrain.Heights()[0], 355);
    EXPECT_EQ(terrain.VisibleHeights()[1], 100);
    EXPECT_EQ(terrain.Heights()[16], terrain.Heights()[15]); // the last point of a row copies its left one
    testsupport::WriteBytes(folder / "odd.raw", samples.data(), 7);
    EXPECT_EQ(KGE::ImportHeightMap(terrain, (base + "odd.raw").c_str(), 0, 1), KSL::Error::InvalidFormat);
    EXPECT_EQ(std::string(KSL::Debug::FindThreadMessageBuffer()),
              "Invalid Format -> " + base +
                  "odd.raw: 7 bytes, where a raw height map of the realm's size has 256 or 289 samples of one byte or "
                  "of two");
}

// The heights are 16-bit: the whole range imports, either way up, and bounds beyond it are refused
// with the ground as it was, not wrapped round to the other end.
TEST_F(GridFilesTest, ImportBoundsBeyondTheHeightsAreRefused)
{
    testsupport::WriteRealmFolder(folder);
    Terrain terrain;
    ASSERT_EQ(KGE::LoadRealmGrids(Files(), terrain), nullptr);
    std::vector<uint8_t> samples(16 * 16, 0);
    samples[0] = 255;
    testsupport::WriteBytes(folder / "import.raw", samples.data(), samples.size());
    struct Case {
        int32_t minimum, maximum;
        int first, second; // the heights of a sample 255 and of a sample 0; -1 when refused
    } cases[] = {
        {0, 65535, 65535, 0},
        {65535, 0, 0, 65535},
        {-100, 355, -1, -1},
        {0, 65536, -1, -1},
        {INT32_MIN, INT32_MAX, -1, -1},
    };
    for (const Case& c : cases) {
        std::fill(terrain.Heights(), terrain.Heights() + terrain.HeightCount(), uint16_t(7));
        const char* error = KGE::ImportHeightMap(terrain, (base + "import.raw").c_str(), c.minimum, c.maximum);
        if (c.first < 0) {
            EXPECT_STREQ(error, "the heights must lie in 0 .. 65535") << c.minimum << " " << c.maximum;
            EXPECT_EQ(terrain.Heights()[0], 7);
            EXPECT_EQ(terrain.Heights()[1], 7);
            continue;
        }
        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(terrain.Heights()[0], c.first) << c.minimum << " " << c.maximum;
        EXPECT_EQ(terrain.Heights()[1], c.second) << c.minimum << " " << c.maximum;
    }
}

} // namespace
