// Passability on small hand-made terrains: slopes, water depth, the forced grids, deep water, object
// surface marks and the tests units use.
#include "KGE/lua/luaVars.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/obj/objects/objGameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using KGE::Terrain;
using KSL::Box;
using KSL::Point;

void SetConstant(const char* name, int32_t value)
{
    static_cast<KGE::LuaInt*>(KGE::LuaVar::Find(name))->SetValue(value);
    KGE::ForgetPassabilityLimits();
}

// 33 x 33 points (128 x 128 passability cells), flat at 500 with a slope in height cells x 8..9.
struct Ground {
    Terrain terrain;
    Ground()
    {
        SetConstant("const.MaxPassableTerrainSlope", 0);
        SetConstant("const.MaxPassableWaterDepth", 0);
        terrain.SetSize(33, 33);
        for (int32_t j = 0; j < 33; ++j)
            for (int32_t i = 0; i < 33; ++i)
                terrain.Heights()[j * 33 + i] = static_cast<uint16_t>(i >= 8 && i <= 9 ? 500 + 50 * (i - 7)
                                                                      : i > 9          ? 600
                                                                                       : 500);
        std::copy(terrain.Heights(), terrain.Heights() + terrain.HeightCount(), terrain.VisibleHeights());
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), 0);
        auto* deep = terrain.GetGrid(Terrain::kDeepWater);
        for (uint32_t y = 0; y < deep->Height(); ++y)
            deep->SetRange(y, 0, deep->Width() - 1, false);
        deep->CompactAll();
    }
    bool Bit(int grid, int32_t x, int32_t y) { return terrain.GetGrid(grid)->Get(uint32_t(y), uint32_t(x)); }
    void RebuildAll() { KGE::RebuildPassability(terrain, Box(Point(0, 0), Point(terrain.Width(), terrain.Height()))); }
};

TEST(Passability, SlopesWaterAndTheMapBorder)
{
    Ground g;
    g.terrain.GetGrid(Terrain::kLandPassable)->SetBit(0, 40, false);
    // Deep water over the flat ground in water points 1..2 (cells 16..32).
    for (int32_t j = 1; j <= 2; ++j)
        for (int32_t i = 1; i <= 2; ++i)
            g.terrain.Water()[j * g.terrain.WaterPointsAcross() + i] = 800;
    g.RebuildAll();
    const struct {
        int32_t x, y;
        bool land, unwadeable;
    } cases[] = {
        {5, 60, true, true},                         // flat
        {27, 60, true, true},                        // the last flat cell before the slope from height point 7 to 8
        {28, 60, false, true},                       // on the slope
        {32, 60, false, true}, {44, 60, true, true}, // flat again, higher
        {20, 20, false, true},                       // under water deeper than 0
        {40, 0, false, true},                        // border row: never touched
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g.Bit(Terrain::kLandPassable, c.x, c.y), c.land) << c.x << ", " << c.y;
    }
    EXPECT_FALSE(g.Bit(Terrain::kUnwadeable, 5, 60)); // dry ground can be waded
    EXPECT_TRUE(g.Bit(Terrain::kUnwadeable, 20, 20));
    EXPECT_TRUE(g.terrain.IsPassable(Point(5 * 50, 60 * 50), 1));
    EXPECT_FALSE(g.terrain.IsPassable(Point(5 * 50, 60 * 50), 3));
    EXPECT_FALSE(g.terrain.IsPassable(Point(-1, 60 * 50), 1));
    EXPECT_TRUE(g.terrain.IsPassableCell(60, 32, 0));

    // A slope limit wide enough for 50 units per height cell, read only after the limits are forgotten.
    static_cast<KGE::LuaInt*>(KGE::LuaVar::Find("const.MaxPassableTerrainSlope"))->SetValue(20);
    g.RebuildAll();
    EXPECT_FALSE(g.Bit(Terrain::kLandPassable, 32, 60));
    KGE::ForgetPassabilityLimits();
    g.RebuildAll();
    EXPECT_TRUE(g.Bit(Terrain::kLandPassable, 32, 60));
    SetConstant("const.MaxPassableTerrainSlope", 0);
}

TEST(Passability, ABoxReachingPastTheCoordinateRangeRebuildsTheMapWithin)
{
    const Box boxes[] = {
        Box(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX)),
        Box(Point(0, 0), Point(INT32_MAX, INT32_MAX)),
        Box(Point(INT32_MIN, INT32_MIN), Point(2000, 4000)),
    };
    for (const Box& box : boxes) {
        Ground g;
        g.terrain.GetGrid(Terrain::kLandPassable)->SetBit(60, 28, true); // on the slope: the rebuild clears it
        KGE::RebuildPassability(g.terrain, box);
        EXPECT_FALSE(g.Bit(Terrain::kLandPassable, 28, 60)) << box.min.x << ", " << box.max.x;
    }
}

TEST(Passability, ForcedGridsWinAndForcedPassableAloneCarriesNoShips)
{
    Ground g;
    KGE::PaintForcedGrid(g.terrain, Terrain::kForcedImpassable, Point(500, 3000), 100, true);
    KGE::PaintForcedGrid(g.terrain, Terrain::kForcedPassable, Point(500, 3000), 60, true);
    KGE::PaintForcedGrid(g.terrain, Terrain::kForcedPassable, Point(1600, 3000), 60, true); // on the slope
    g.RebuildAll();
    EXPECT_TRUE(g.Bit(Terrain::kLandPassable, 10, 60));   // both forced: passable
    EXPECT_FALSE(g.Bit(Terrain::kLandPassable, 8, 60));   // forced impassable only
    EXPECT_TRUE(g.Bit(Terrain::kLandPassable, 32, 60));   // forced passable on the slope
    EXPECT_FALSE(g.Bit(Terrain::kWaterPassable, 32, 60)); // no deep water in its block
    EXPECT_FALSE(g.Bit(Terrain::kLandPassable, 34, 60));
    Box dirty;
    EXPECT_TRUE(g.terrain.TakePassDirty(dirty));
}

TEST(Passability, DeepWaterIsUnwadeableWaterErodedFromItsShore)
{
    Ground g;
    Terrain& t = g.terrain;
    for (int32_t j = 1; j <= 6; ++j)
        for (int32_t i = 1; i <= 6; ++i)
            t.Water()[j * t.WaterPointsAcross() + i] = 800;
    KGE::RecomputeUnwadeableWater(t);
    EXPECT_TRUE(g.Bit(Terrain::kUnwadeable, 40, 40));
    EXPECT_FALSE(g.Bit(Terrain::kUnwadeable, 120, 40));
    KGE::RecomputeDeepWater(t, 0);
    for (int32_t x = 1; x < 127; ++x)
        EXPECT_EQ(g.Bit(Terrain::kDeepWater, x, 40), g.Bit(Terrain::kUnwadeable, x, 40)) << x;
    KGE::RecomputeDeepWater(t, 4);
    int32_t first = -1, last = -1;
    for (int32_t x = 1; x < 127; ++x)
        if (g.Bit(Terrain::kDeepWater, x, 50)) {
            last = x;
            if (first < 0)
                first = x;
        }
    int32_t wetFirst = -1, wetLast = -1;
    for (int32_t x = 1; x < 127; ++x)
        if (g.Bit(Terrain::kUnwadeable, x, 50)) {
            wetLast = x;
            if (wetFirst < 0)
                wetFirst = x;
        }
    // The shore cell and four more on each side are no longer deep.
    EXPECT_EQ(first, wetFirst + 5);
    EXPECT_EQ(last, wetLast - 5);

    g.RebuildAll();
    EXPECT_TRUE(g.Bit(Terrain::kWaterPassable, 50, 50));
    EXPECT_FALSE(g.Bit(Terrain::kWaterPassable, wetFirst, 50));
    EXPECT_TRUE(t.IsPassableCell(50, 50, 2));
    EXPECT_FALSE(t.IsPassableCell(50, 50, 3));

    KGE::GuardMapBorder(t);
    EXPECT_FALSE(g.Bit(Terrain::kLandPassable, 0, 60));
    EXPECT_FALSE(g.Bit(Terrain::kLandPassable, 127, 60));
    EXPECT_TRUE(g.Bit(Terrain::kLandPassable, 1, 60));
}

TEST(Passability, SurfaceTrianglesBlockCarryAndMarkRoads)
{
    Ground g;
    g.RebuildAll();
    const Point wall[3] = {Point(200, 200, 600), Point(1000, 200, 600), Point(200, 1000, 600)};
    g.terrain.ApplyTriangles(1, wall, 0, 1);
    EXPECT_FALSE(g.Bit(Terrain::kLandPassable, 6, 6));
    EXPECT_TRUE(g.Bit(Terrain::kLandPassable, 19, 19)); // outside the triangle

    const Point bridge[3] = {Point(200, 2000, 600), Point(1000, 2000, 600), Point(200, 2800, 600)};
    g.terrain.ApplyTriangles(1, bridge, 0, 4);
    EXPECT_TRUE(g.Bit(Terrain::kRoad, 6, 42));
    EXPECT_TRUE(g.Bit(Terrain::kLandPassable, 6, 42));
    EXPECT_TRUE(g.terrain.IsPassableCell(42, 6, 5));

    const Point sunken[3] = {Point(200, 4000, 100), Point(1000, 4000, 100), Point(200, 4800, 100)};
    g.terrain.ApplyTriangles(1, sunken, 0, 4);
    EXPECT_FALSE(g.Bit(Terrain::kRoad, 6, 82)); // below the ground: no road

    const Point gate[3] = {Point(2000, 200, 600), Point(2800, 200, 600), Point(2000, 1000, 600)};
    g.terrain.ApplyTriangles(1, gate, 0, 8);
    EXPECT_TRUE(g.Bit(Terrain::kGate, 42, 6));

    uint32_t land = 0, road = 0;
    KGE::LandAndRoadHashes(g.terrain, land, road);
    EXPECT_EQ(road, g.terrain.GetGrid(Terrain::kRoad)->Hash());
    EXPECT_NE(land, road);
}

// A deck of cells 100..139 x 60..89 over the ground, ridged every third cell column (passable only
// at the gentler spread of a turned owner); elsewhere the walkable height is the ground's.
class Deck : public KGE::IWalkableHeights {
public:
    explicit Deck(Terrain& terrain) : m_terrain(terrain) { owner.SetAngle(45 * 60, 0, 0); }
    bool AnyTileIn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const override
    {
        return x0 <= 139 && x1 >= 100 && y0 <= 89 && y1 >= 60;
    }
    int32_t GetHeight(const Point& point, KGE::GameObject** object) const override
    {
        if (point.x >= 5000 && point.x < 7000 && point.y >= 3000 && point.y < 4500) {
            if (object)
                *object = &owner;
            return 1300 + point.x / 50 % 3 * 45;
        }
        if (object)
            *object = nullptr;
        return m_terrain.Heights()[size_t(point.y / 200) * size_t(m_terrain.PointsAcross()) + size_t(point.x / 200)];
    }
    mutable KGE::GameObject owner;

private:
    Terrain& m_terrain;
};

// Every cell and every block's kind (uniform clear, uniform set or bit array) of every grid.
uint64_t GridsDigest(const Terrain& terrain)
{
    uint64_t digest = 0xcbf29ce484222325ull;
    const auto mix = [&digest](uint64_t value) { digest = (digest ^ value) * 0x100000001b3ull; };
    for (int grid = 0; grid < Terrain::kGridCount; ++grid) {
        const KSL::HierarchicalBitGrid64* bits = terrain.GetGrid(grid);
        if (!bits)
            continue;
        for (uint32_t i = 0; i < bits->BlocksPerRow() * bits->BlockRows(); ++i) {
            const uintptr_t entry = bits->BlockEntry(i);
            mix(entry > 1 ? 2 : entry);
            if (entry > 1)
                for (uint32_t w = 0; w < KSL::HierarchicalBitGrid64::kWordsPerBlock; ++w)
                    mix(reinterpret_cast<const uint32_t*>(entry)[w]);
        }
    }
    return digest;
}

// Rebuilds of random boxes over hills, plateaus, shallow and deep water, roads, both forced grids
// and a walkable deck, with the ground, the water and the forced grids changing between them, must
// leave every grid exactly as recorded: cells and the way each block is stored.
TEST(Passability, RebuildsOfRandomBoxesKeepEveryCellAndBlock)
{
    SetConstant("const.MaxPassableTerrainSlope", 15);
    SetConstant("const.MaxPassableWaterDepth", 30);
    Terrain t;
    t.SetSize(65, 65); // 256 x 256 cells, 4 x 4 blocks
    const int32_t side = t.PointsAcross();
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i)
            t.Heights()[j * side + i] =
                static_cast<uint16_t>(j >= 50 && j <= 56 ? 32740 + (i * 7 + j * 3) % 60 // across 2^15
                                      : i < 36           ? 1000 + 40 * ((i / 5 + j / 7) % 4)
                                                         : 1000 + (i * i + j * 3) % 90);
    std::copy(t.Heights(), t.Heights() + t.HeightCount(), t.VisibleHeights());
    const int32_t waterAcross = t.WaterPointsAcross();
    for (int32_t j = 0; j < waterAcross; ++j)
        for (int32_t i = 0; i < waterAcross; ++i)
            t.Water()[j * waterAcross + i] = i >= 2 && i <= 7 && j >= 3 && j <= 10 ? (i == 2 ? 1020 : 1400) : 0;
    KGE::RecomputeUnwadeableWater(t);
    KGE::RecomputeDeepWater(t, 3);
    KGE::PaintForcedGrid(t, Terrain::kForcedImpassable, Point(3000, 3000), 900, true);
    KGE::PaintForcedGrid(t, Terrain::kForcedPassable, Point(3600, 3400), 700, true);
    KGE::PaintForcedGrid(t, Terrain::kForcedPassable, Point(10000, 9000), 1200, true);
    auto* impassable = t.GetGrid(Terrain::kForcedImpassable);
    for (uint32_t y = 64; y < 128; ++y) // one whole block, stored as a marker after compaction
        impassable->SetRange(y, 128, 191, true);
    impassable->CompactAll();
    const Point road[3] = {Point(1000, 8000, 2000), Point(9000, 8000, 2000), Point(1000, 9000, 2000)};
    t.ApplyTriangles(1, road, 0, 4);
    Deck deck(t);
    t.walkable = &deck;

    std::mt19937 random(7);
    const auto below = [&random](int32_t n) { return static_cast<int32_t>(random() % uint32_t(n)); };
    uint64_t digest = 0;
    KGE::RebuildPassability(t, Box(Point(0, 0), Point(t.Width(), t.Height())));
    for (int round = 0; round < 60; ++round) {
        switch (below(4)) {
        case 0: // a bump of the ground
            t.Heights()[below(side) * side + below(side)] = static_cast<uint16_t>(900 + below(300));
            break;
        case 1: // the water rises or falls at a point
            t.Water()[below(waterAcross) * waterAcross + below(waterAcross)] = static_cast<uint16_t>(below(2) * 1200);
            break;
        case 2:
            KGE::PaintForcedGrid(t, below(2) ? Terrain::kForcedPassable : Terrain::kForcedImpassable,
                                 Point(below(t.Width()), below(t.Height())), below(1500), below(2) != 0);
            break;
        default: // uniform blocks come back as markers
            for (int grid = 0; grid < Terrain::kGridCount; ++grid)
                if (auto* bits = t.GetGrid(grid))
                    bits->CompactAll();
        }
        const int32_t x = below(t.Width()), y = below(t.Height());
        const Box box = round % 10 == 9 ? Box(Point(0, 0), Point(t.Width(), t.Height()))
                                        : Box(Point(x, y), Point(x + below(8000), y + below(8000)));
        KGE::RebuildPassability(t, box);
        digest = digest * 31 + GridsDigest(t);
    }
    t.walkable = nullptr;
    SetConstant("const.MaxPassableTerrainSlope", 0);
    SetConstant("const.MaxPassableWaterDepth", 0);
    EXPECT_EQ(digest, 8486076394892136178ull);
}

TEST(Passability, OceanGridTakesColumnsAcrossAndRowsDown)
{
    Terrain t;
    t.SetSize(33, 17); // 8 x 4 ocean cells
    std::vector<int32_t> values(32, 0);
    values[1 * 8 + 6] = 1;
    EXPECT_FALSE(KGE::SetOceanGrid(t, values.data(), 64));
    ASSERT_TRUE(KGE::SetOceanGrid(t, values.data(), values.size()));
    EXPECT_TRUE(t.GetGrid(Terrain::kOcean)->Get(1, 6));
    EXPECT_FALSE(t.GetGrid(Terrain::kOcean)->Get(6, 1));
}

} // namespace
