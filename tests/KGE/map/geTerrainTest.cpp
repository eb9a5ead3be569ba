// Terrain grids: sizes, the exact height sampling every height query uses, normals, dirty boxes,
// the work region and the terrain of a save game.
#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KSL/core/crErrorKinds.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using KGE::Terrain;
using KSL::Box;
using KSL::Point;

// A 17 x 17-point terrain (3200 units) whose heights are 10 x column + 1000 x row.
struct Slope {
    Terrain terrain;
    Slope()
    {
        terrain.SetSize(17, 17);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < 17; ++x)
                terrain.VisibleHeights()[y * 17 + x] = terrain.Heights()[y * 17 + x] =
                    static_cast<uint16_t>(10 * x + 1000 * y);
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), 0);
    }
};

TEST(Terrain, SizesAreWholeBlocksOfSixteenCellsUpTo2049Points)
{
    const struct {
        int32_t w, h;
        bool valid;
    } cases[] = {{17, 17, true},  {2049, 2049, true}, {513, 33, true},  {2, 2, false},
                 {16, 17, false}, {2065, 17, false},  {-15, 17, false}, {0, 0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Terrain::IsValidSize(c.w, c.h), c.valid) << c.w << " x " << c.h;
    Slope slope;
    const Terrain& t = slope.terrain;
    EXPECT_EQ(t.Width(), 3200);
    EXPECT_EQ(t.PassCellsAcross(), 64);
    EXPECT_EQ(t.TypeCellsAcross(), 16);
    EXPECT_EQ(t.WaterPointsAcross(), 5);
    EXPECT_EQ(t.GrassTilesAcross(), 1);
    EXPECT_EQ(t.GetGrid(Terrain::kOcean)->Width(), 64u);
    EXPECT_TRUE(t.GetGrid(Terrain::kLandPassable)->Get(10, 10));
    EXPECT_FALSE(t.GetGrid(Terrain::kGate)->Get(10, 10));
}

TEST(Terrain, HeightsAreSampledOnTheTwoTrianglesOfACell)
{
    Slope slope;
    const Terrain& t = slope.terrain;
    const struct {
        Point p;
        uint16_t height;
    } cases[] = {
        {Point(0, 0), 0},           {Point(200, 0), 10}, {Point(100, 50), 5 + 250}, // rx > ry: z00, z10, z11
        {Point(50, 100), 2 + 500},  // rx < ry: z00, z01, z11 (truncated)
        {Point(100, 100), 5 + 500}, // the diagonal
        {Point(-5, -5), 0},         // clamped to the map
        {Point(4200, 0), 159},      // clamped to W - 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.GetHeight(c.p), c.height) << c.p.x << "," << c.p.y;
    float normal[3];
    Slope flat;
    std::fill(flat.terrain.VisibleHeights(), flat.terrain.VisibleHeights() + flat.terrain.HeightCount(), 300);
    flat.terrain.GetNormal(Point(800, 800), normal);
    EXPECT_FLOAT_EQ(normal[0], 0);
    EXPECT_FLOAT_EQ(normal[1], 0);
    EXPECT_FLOAT_EQ(normal[2], 1);
}

TEST(Terrain, DirtyBoxesAreClippedAndTakenOnce)
{
    Slope slope;
    Terrain& t = slope.terrain;
    t.heightStamp = 7;
    t.InvalidateHeightRect(Box(Point(-100, 100), Point(9000, 200)));
    EXPECT_EQ(t.heightStamp, -1);
    Box box;
    ASSERT_TRUE(t.TakeHeightDirty(box));
    EXPECT_EQ(box, Box(Point(0, 100), Point(3200, 200)));
    EXPECT_FALSE(t.TakeHeightDirty(box));
    t.InvalidatePassRect(Box(Point(5000, 5000), Point(6000, 6000))); // wholly outside
    EXPECT_FALSE(t.TakePassDirty(box));

    t.SetWorkRegion(Box(Point(1000, 1000), Point(1100, 1100)));
    EXPECT_TRUE(t.IsWorkRegionNarrowed());
    EXPECT_EQ(t.WorkRegion(0), Box(Point(400, 400), Point(1700, 1700)));
    EXPECT_EQ(t.WorkRegion(4), Box(Point(8, 8), Point(34, 34)));
    // A region out to the integer limits takes in the whole map, its margin never wrapping round.
    t.SetWorkRegion(Box(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX)));
    EXPECT_EQ(t.WorkRegion(0), Box(Point(0, 0), Point(3200, 3200)));
    t.ResetWorkRegion();
    EXPECT_EQ(t.WorkRegion(0), Box(Point(0, 0), Point(3200, 3200)));
}

TEST(Terrain, ASavedTerrainOwnsArraysOfItsSizeAndDamagedCountsAreRefused)
{
    Slope slope;
    slope.terrain.GetGrid(Terrain::kGate)->SetBit(3, 4, true);
    // Records keep their class through its name: one of a class the list lacks on loading is dropped.
    KGE::SetGrassClasses({KSL::StrID("Fern"), KSL::StrID("Tuft")});
    slope.terrain.GrassTile(0, 0) = {0x12340E78, 0x56780678}; // Tuft, Fern
    const std::string bytes =
        testsupport::PersistedBytes([&](KSL::IPersistStream* s) { EXPECT_EQ(slope.terrain.Persist(s), nullptr); });
    KGE::SetGrassClasses({KSL::StrID("Tuft")});
    Terrain copy;
    ASSERT_EQ(copy.Persist(testsupport::PersistReader(bytes).Get()), nullptr);
    KGE::SetGrassClasses({});
    EXPECT_NE(copy.VisibleHeights(), slope.terrain.VisibleHeights());
    EXPECT_EQ(copy.HashHeights(), slope.terrain.HashHeights());
    EXPECT_EQ(copy.GetHeight(Point(100, 50)), 255);
    EXPECT_TRUE(copy.GetGrid(Terrain::kGate)->Get(3, 4));
    EXPECT_EQ(copy.GrassTile(0, 0), std::vector<uint32_t>{0x12340678});

    for (const int32_t points : {4097, 2}) {
        std::string damaged = bytes;
        std::memcpy(damaged.data(), &points, 4);
        Terrain broken;
        EXPECT_EQ(broken.Persist(testsupport::PersistReader(damaged).Get()), KSL::Error::PersistError) << points;
    }
    std::string disagreeing = bytes;
    const int32_t typeCells = 99;
    std::memcpy(disagreeing.data() + 8, &typeCells, 4);
    Terrain broken;
    EXPECT_EQ(broken.Persist(testsupport::PersistReader(disagreeing).Get()), KSL::Error::PersistError);
    // The twelve counts alone: the arrays they name are not made for a save that ends there.
    Terrain cut;
    EXPECT_EQ(cut.Persist(testsupport::PersistReader(bytes.substr(0, 48)).Get()), KSL::Error::PersistError);
    EXPECT_EQ(cut.Heights(), nullptr);
}

TEST(Terrain, ATerrainSizedWhileAnotherIsInUseWritesOnlyGridsOfItsOwn)
{
    // A world change reads the next realm's grids while the running realm is played and drawn.
    const uint16_t* sharedHeights = nullptr;
    {
        Slope running;
        sharedHeights = running.terrain.Heights();
        running.terrain.Types()[0] = 1;
        const uint32_t hash = running.terrain.HashHeights();
        Terrain next;
        next.SetSize(17, 17);
        std::fill(next.Heights(), next.Heights() + next.HeightCount(), 7);
        std::fill(next.VisibleHeights(), next.VisibleHeights() + next.HeightCount(), 7);
        std::fill(next.Types(), next.Types() + next.TypeCount(), 3);
        EXPECT_EQ(running.terrain.HashHeights(), hash);
        EXPECT_EQ(running.terrain.GetHeight(Point(100, 50)), 255);
        EXPECT_EQ(next.GetHeight(Point(100, 50)), 7);
        EXPECT_EQ(running.terrain.Types()[0], 1);
    }
    // Once both are gone, the next terrain takes the grids kept for the program's life again.
    Terrain later;
    later.SetSize(17, 17);
    EXPECT_EQ(later.Heights(), sharedHeights);
}

} // namespace
