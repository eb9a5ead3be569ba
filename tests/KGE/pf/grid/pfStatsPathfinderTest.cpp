// The statistics pathfinder: requests counted by distance bucket, passed on, and kept in a save.
#include "GridFixture.h"
#include "KGE/pf/grid/pfStatsPathfinder.h"
#include "KGE/pf/grid/pfStraightLinePF.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using KSL::Point;

// Bucket 0 holds distances below 10, and each later bucket ends at twice the distance of the one
// before: 10 to 19, 20 to 39, 40 to 79, 80 to 159, and so on.
TEST(StatsPathfinderTest, DistanceBucketsDoubleFromTen)
{
    struct Case {
        Point to;
        int32_t bucket;
    };
    // The cases sit on both sides of the limits: 79 is the last distance in bucket 3, 159 the last
    // in bucket 4 and 160 the first in bucket 5. Point(60, 80) is 100 away, so it lands in bucket
    // 4 like Point(100, 0).
    const Case cases[] = {
        {Point(0, 0), 0},   {Point(9, 0), 0},    {Point(10, 0), 1},     {Point(19, 0), 1},
        {Point(20, 0), 2},  {Point(79, 0), 3},   {Point(100, 0), 4},    {Point(0, 159), 4},
        {Point(160, 0), 5}, {Point(3, 4, 0), 0}, {Point(0, 0, 100), 4}, {Point(60, 80), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y << "," << c.to.z);
        EXPECT_EQ(KGE::StatsPathfinder::DistanceBucket(Point(0, 0, 0), c.to), c.bucket);
    }
    // Without height on either side the distance is measured in x and y only.
    EXPECT_EQ(KGE::StatsPathfinder::DistanceBucket(Point(0, 0), Point(0, 0, 100)), 0);
}

// The counts start empty and grow only as far as the highest bucket used, so the length of the
// list is checked along with its numbers.
TEST(StatsPathfinderTest, CountsEachRequestAndPassesItOn)
{
    pftest::Grid grid;
    KGE::StatsPathfinder stats(new KGE::StraightLinePF(nullptr, &grid.terrain));
    EXPECT_TRUE(stats.Counts().empty());

    std::unique_ptr<KGE::IPath> path(stats.FindPathTo(Point(0, 0, 0), Point(100, 0, 0), 10, 100, 0, 0, 0, 0));
    ASSERT_TRUE(path);
    EXPECT_EQ(path->GetDestination(), Point(100, 0, 0));
    // A distance of 100 falls in bucket 4, which makes the list five long with zeros before it.
    EXPECT_EQ(stats.Counts(), (std::vector<int32_t>{0, 0, 0, 0, 1}));

    const Point destinations[] = {Point(5, 0, 0), Point(1000, 0, 0)};
    // The first destination is 5 away and counts in bucket 0. Had the one at 1000 been counted,
    // the list would have grown to eight entries, as 640 to 1279 is bucket 7.
    path.reset(stats.FindPath(Point(0, 0, 0), std::begin(destinations), std::end(destinations), 10, 100, 0, 0, 0, 0));
    ASSERT_TRUE(path);
    EXPECT_EQ(stats.Counts(), (std::vector<int32_t>{1, 0, 0, 0, 1})) << "the first destination decides";
}

TEST(StatsPathfinderTest, ASavedOneReadsBackWithItsInnerPathfinderAndCounts)
{
    pftest::Grid grid;
    auto stats = std::make_unique<KGE::StatsPathfinder>(new KGE::StraightLinePF(nullptr, &grid.terrain));
    // Distances 100 and 120 share bucket 4 and 15 goes into bucket 1. The paths themselves are not
    // needed, so each is deleted at once.
    for (int32_t x : {100, 120, 15})
        delete stats->FindPathTo(Point(0, 0, 0), Point(x, 0, 0), 10, 100, 0, 0, 0, 0);

    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
        KSL::IPersistent* object = stats.get();
        EXPECT_EQ(s->PersistPtr(&object), nullptr);
    });
    auto reader = testsupport::PersistReader(bytes);
    KSL::IPersistent* object = nullptr;
    ASSERT_EQ(reader->PersistPtr(&object), nullptr);
    std::unique_ptr<KGE::StatsPathfinder> read(dynamic_cast<KGE::StatsPathfinder*>(object));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Counts(), (std::vector<int32_t>{0, 1, 0, 0, 2}));
    // This request also shows that the inner pathfinder was read, since it is passed on to it; 30
    // units add one to bucket 2.
    delete read->FindPathTo(Point(0, 0, 0), Point(30, 0, 0), 10, 100, 0, 0, 0, 0);
    EXPECT_EQ(read->Counts(), (std::vector<int32_t>{0, 1, 1, 0, 2})) << "the read counts go on";
}

// A bucket count that the rest of the save cannot hold fails the read before anything is reserved
// for it: 0x7FFFFFFF of them once ended the program.
TEST(StatsPathfinderTest, ADamagedBucketCountIsALoadError)
{
    pftest::Grid grid;
    KGE::StatsPathfinder stats(new KGE::StraightLinePF(nullptr, &grid.terrain));
    // A distance of 15 falls in bucket 1, so exactly two buckets are stored, which the offset
    // below relies on.
    delete stats.FindPathTo(Point(0, 0, 0), Point(15, 0, 0), 10, 100, 0, 0, 0, 0);
    ASSERT_EQ(stats.Counts().size(), 2u);
    const std::string bytes = testsupport::PersistedBytes([&](KSL::IPersistStream* s) {
        KSL::IPersistent* object = &stats;
        EXPECT_EQ(s->PersistPtr(&object), nullptr);
    });
    // The count stands before the two buckets that end the record.
    const size_t countAt = bytes.size() - 12;
    // Three buckets need 12 bytes where 8 are left, the smallest count that must fail; the other
    // two are the largest signed value and one that reads as -1 when taken as signed.
    for (uint32_t count : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        std::string damaged = bytes;
        // The bytes are overwritten in place, so the save keeps its length and only the count is
        // wrong.
        damaged.replace(countAt, 4, reinterpret_cast<const char*>(&count), 4);
        auto reader = testsupport::PersistReader(damaged);
        KSL::IPersistent* object = nullptr;
        EXPECT_NE(reader->PersistPtr(&object), nullptr);
        EXPECT_EQ(object, nullptr);
    }
}

} // namespace
