// Walkable surfaces over a realm's terrain: decks, ramps and walls, the cell lists and fixed
// heights, owners, the limits per cell and the empty tiles.
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/mem/memStatsSender.h"
#include "support/RealmFolder.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using KGE::WalkableSurfaces;
using KSL::Point;

Point P(int32_t x, int32_t y, int32_t z)
{
    return Point(x, y, z);
}

KGE::Entity::Surface Triangle(const Point& a, const Point& b, const Point& c)
{
    KGE::Entity::Surface s;
    s.v[0] = a;
    s.v[1] = b;
    s.v[2] = c;
    return s;
}

// Two triangles making a level deck over the square [x0, x1] x [y0, y1] at height z.
std::vector<KGE::Entity::Surface> Deck(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z)
{
    // The square is cut along the diagonal from (x0, y0) to (x1, y1), and both halves wind the
    // same way round. They share that edge and one plane, which lets the builder join them into
    // one quad.
    return {Triangle(P(x0, y0, z), P(x1, y0, z), P(x1, y1, z)), Triangle(P(x0, y0, z), P(x1, y1, z), P(x0, y1, z))};
}

// The walkable surfaces' statistics reporter, found by its report's opening.
KSL::StatsSender* WalkReporter()
{
    // Priority is compared first, so senders of other priorities are not run. The buffer is zeroed
    // for each sender because the prefix test reads 10 characters from it.
    for (const auto& [priority, sender] : KSL::GetStatsSenders()) {
        char text[128] = {};
        if (priority == 850 && sender->GetStats(0.0f, 0, 1, text, sizeof text) > 0 &&
            std::strncmp(text, "Walk surf:", 10) == 0)
            return sender;
    }
    return nullptr;
}

// A failed assertion in SetUp skips the test body but TearDown still runs, so it must cope with a
// realm that was never created.
class Walkable : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto folder = testsupport::FreshFolder("WalkableSurfaces");
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(native, "");
        KSL::FS::SetRoot(table);
        testsupport::WriteRealmFolder(folder / "meadow");
        const char* error = nullptr;
        // This relative path has to lead to the folder written above, through the native file
        // system mounted at the empty prefix.
        realm.reset(KGE::CreateRealm("scratch/WalkableSurfaces/meadow/", error));
        ASSERT_TRUE(realm) << error;
        // One sample stands for the whole map: the tests compare it with heights at far-off
        // points, so the meadow must stay flat.
        ground = realm->GetTerrainHeight(Point(10, 10));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, the realm going before the file system it was loaded through. A
        // test may already have reset the realm, and a second reset does nothing.
        realm.reset();
        KSL::FS::Shutdown();
    }

    std::unique_ptr<KGE::Realm> realm;
    int32_t ground = 0;
};

TEST_F(Walkable, WithoutSurfacesTheGroundAnswersAndBeforeInitNothing)
{
    ASSERT_EQ(WalkableSurfaces::HeldRealm(), realm.get());
    EXPECT_EQ(WalkableSurfaces::GetHeight(Point(500, 500), false), ground);
    // An empty object list leaves no tile behind, rather than a tile with empty cells.
    WalkableSurfaces::BuildTile(0, 0, {});
    EXPECT_EQ(WalkableSurfaces::TileAt(0, 0), nullptr);
    EXPECT_FALSE(WalkableSurfaces::AnyTileIn(KSL::Box(Point(0, 0), Point(3200, 3200))));
    realm.reset();
    EXPECT_EQ(WalkableSurfaces::HeldRealm(), nullptr);
    EXPECT_EQ(WalkableSurfaces::GetHeight(Point(500, 500), false), 0);
}

TEST_F(Walkable, ALevelDeckGivesFixedCellsInsideAndListsAtItsEdges)
{
    KGE::WalkableSurfaces::ObjectTriangles deck;
    // Cells are 200 units wide, 16 to a side. Cell 7 spans 1400 to 1600 and lies inside the deck,
    // while cell 5 spans 1000 to 1200 and is cut by the edge at 1100.
    deck.triangles = Deck(1100, 1100, 2100, 2100, 700);
    WalkableSurfaces::BuildTile(0, 0, {deck});
    const WalkableSurfaces::Tile* tile = WalkableSurfaces::TileAt(0, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->polys.size(), 1u); // the two triangles merged into a quad
    EXPECT_TRUE(tile->polys[0].c[3].HasHeight());
    EXPECT_EQ(tile->plain[7 * 16 + 7], 700); // wholly on the deck
    EXPECT_LT(tile->owners[7 * 16 + 7], 0);  // the owner table always walks the list
    EXPECT_LT(tile->plain[5 * 16 + 5], 0);   // the deck's corner cell
    EXPECT_EQ(tile->plain[0], 0);            // no surface: the ground, which may still change, answers
    // The points (1110, 1110) and (1090, 1500) both fall in cells the deck's edge crosses, so the
    // polygon itself must be tested: the first is 10 units inside, the second 10 units outside and
    // drops to the ground.
    const struct {
        int32_t x, y, z;
    } cases[] = {{1500, 1500, 700},
                 {1110, 1110, 700},
                 {1090, 1500, ground},
                 {2150, 2150, ground},
                 {100, 100, ground},
                 // Beyond the edge of the map the point is clamped into it first.
                 {-50, -50, ground}};
    for (const auto& c : cases)
        EXPECT_EQ(WalkableSurfaces::GetHeight(Point(c.x, c.y), false), c.z) << c.x << "," << c.y;
    // The box touches no part of the deck. The answer is per tile, and this tile exists.
    EXPECT_TRUE(WalkableSurfaces::AnyTileIn(KSL::Box(Point(0, 0), Point(10, 10))));
}

TEST_F(Walkable, RampsFollowTheirPlaneAndWallsAreIgnored)
{
    WalkableSurfaces::ObjectTriangles ramp;
    // Rising 100 units per 1000 in x, and a vertical wall.
    ramp.triangles = {Triangle(P(400, 400, 600), P(2400, 400, 800), P(400, 2400, 600)),
                      Triangle(P(2500, 500, 0), P(2500, 1500, 0), P(2500, 1500, 3000))};
    WalkableSurfaces::BuildTile(0, 0, {ramp});
    const WalkableSurfaces::Tile* tile = WalkableSurfaces::TileAt(0, 0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->polys.size(), 1u);
    // The plane gives 600 + (1400 - 400) / 10 = 700. The point is inside, since 1400 + 800 is
    // below the 2800 that x + y reaches on the hypotenuse.
    EXPECT_NEAR(WalkableSurfaces::GetHeight(Point(1400, 800), false), 700, 1);
    EXPECT_EQ(WalkableSurfaces::GetHeight(Point(2000, 2000), false), ground); // beyond the hypotenuse
    // Falling 4300 units to the ramp, the ray drifts 43 in y, to 843. That is still inside the
    // triangle, and the ramp's height does not depend on y.
    float origin[3] = {1400, 800, 5000}, down[3] = {0, 0.01f, -1};
    const KGE::RayHit hit = WalkableSurfaces::IntersectRay(false, origin, down, 3200, 3200);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.point[2], 700, 2);
}

TEST_F(Walkable, ACellListsAtMostEightPolygons)
{
    std::vector<WalkableSurfaces::ObjectTriangles> objects;
    // Nine triangles stacked over one cell, the highest last.
    for (int k = 0; k < 9; ++k) {
        WalkableSurfaces::ObjectTriangles o;
        // The first eight triangles end at x + y = 2000, which still covers all of cell 3 (600 to
        // 800 both ways). The ninth, at height 380, reaches further to cells where there is room
        // for it.
        const int32_t z = 300 + 10 * k, reach = k == 8 ? 2400 : 1400;
        o.triangles = {Triangle(P(600, 600, z), P(reach, 600, z), P(600, reach, z))};
        objects.push_back(o);
    }
    WalkableSurfaces::BuildTile(0, 0, objects);
    const WalkableSurfaces::Tile* tile = WalkableSurfaces::TileAt(0, 0);
    ASSERT_NE(tile, nullptr);
    const int16_t entry = tile->owners[3 * 16 + 3];
    ASSERT_LT(entry, 0);
    // A negative entry e refers to the list starting at index -e - 1, so -1 means index 0 and 0
    // stays free for cells without surfaces. The list's first element is its length. The assertion
    // above guards this index, which would be out of range for other entries.
    EXPECT_EQ(tile->lists[size_t(-entry - 1)], 8);
    // The ninth deck reached other cells, so it is kept, but the full cell does not list it.
    EXPECT_EQ(tile->polys.size(), 9u);
    EXPECT_EQ(WalkableSurfaces::GetHeight(Point(700, 700), false), 300 + 70);
}

TEST(WalkableStats, TheReportCountsTilesSurfacesAndListEntries)
{
    // Drops whatever an earlier test left, so the counts below start from zero. No realm is needed
    // for the reporter to answer.
    WalkableSurfaces::Release();
    KSL::StatsSender* reporter = WalkReporter();
    ASSERT_NE(reporter, nullptr);
    char text[128];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(reporter->GetStats(0.0f, 0, 0, text, sizeof text), 0);
    EXPECT_EQ(text[0], 'x') << "below level 1 the buffer stays untouched";
    EXPECT_STREQ(reporter->GetName(), "");

    const int written = reporter->GetStats(0.0f, 0, 1, text, sizeof text);
    EXPECT_EQ(std::string(text), "Walk surf: 0 patches, 0 kb, 0 surfaces\n   0 tiles\n");
    EXPECT_EQ(written, static_cast<int>(std::strlen(text)));
    // The return value is capped at the buffer size, unlike snprintf, which would return the full
    // length.
    EXPECT_EQ(reporter->GetStats(0.0f, 0, 1, text, 8), 8) << "a report that does not fit";
}

TEST(WalkableStats, ATileIsEstimatedByItsReservedCapacities)
{
    WalkableSurfaces::Tile tile;
    tile.polys.reserve(4);
    tile.polys.resize(3);
    tile.lists.reserve(16);
    tile.lists.resize(10);
    // Capacity counts, not size: 4 polygons at 80 bytes and 16 list entries at 4 bytes on top of a
    // fixed 1024. Sizes 3 and 10 would give 240 and 40 instead.
    EXPECT_EQ(WalkableSurfaces::EstimateTileBytes(tile), 1024u + 320u + 64u);
    EXPECT_EQ(WalkableSurfaces::EstimateTileBytes(WalkableSurfaces::Tile{}), 1024u);
}

TEST_F(Walkable, TheReportSumsTheBuiltTiles)
{
    WalkableSurfaces::BuildTile(0, 0, {{nullptr, Deck(400, 400, 1400, 1400, ground + 200)}});
    const WalkableSurfaces::Tile* tile = WalkableSurfaces::TileAt(0, 0);
    ASSERT_NE(tile, nullptr);
    char expected[128];
    // The report's words differ from what they count: "patches" is the number of built tiles, and
    // "tiles" is the number of list entries. Kilobytes are rounded down.
    std::snprintf(expected, sizeof expected, "Walk surf: 1 patches, %d kb, %d surfaces\n   %d tiles\n",
                  static_cast<int>(WalkableSurfaces::EstimateTileBytes(*tile) / 1024),
                  static_cast<int>(tile->polys.size()), static_cast<int>(tile->lists.size()));
    char text[128] = {};
    KSL::StatsSender* reporter = WalkReporter();
    ASSERT_NE(reporter, nullptr);
    reporter->GetStats(0.0f, 0, 1, text, sizeof text);
    EXPECT_STREQ(text, expected);
}

} // namespace
