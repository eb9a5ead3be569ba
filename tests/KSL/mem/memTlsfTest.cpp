/*
 * Drives a heap that lives inside memory supplied by the caller. tlsf_create sets it up in one
 * region, tlsf_add_pool gives it more, and blocks are taken, resized and freed through the pool
 * handle. Many of the tests judge the result by its layout: Walk lists the blocks of the first
 * region in order, and ExpectConsistent checks that they fill it. A Region must outlive the use of
 * its pool, since the heap is in its words.
 */
#include "KSL/mem/memTlsf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Walked {
    size_t size;
    bool used;
    bool operator==(const Walked&) const = default;
};

std::vector<Walked> Walk(tlsf_pool pool)
{
    std::vector<Walked> blocks;
    // The lambda captures nothing so that it converts to a plain function pointer; the vector
    // reaches it through the user argument.
    tlsf_walk_heap(
        [](void*, size_t size, int used, void* user) {
            static_cast<std::vector<Walked>*>(user)->push_back({size, used != 0});
        },
        pool, &blocks);
    return blocks;
}

// A region of the given size, 8-byte aligned.
struct Region {
    // Rounds up to whole words and adds a spare one: 41 bytes give 6 + 1 words. The 64-bit
    // elements provide the alignment.
    explicit Region(size_t bytes) : words((bytes + 7) / 8 + 1) {}
    void* data() { return words.data(); }
    std::vector<uint64_t> words;
};

// The layout must always tile the pool exactly with no two neighbouring free blocks.
void ExpectConsistent(tlsf_pool pool, size_t poolBytes)
{
    size_t covered = tlsf::kPoolOverhead;
    bool prevFree = false;
    for (const Walked& block : Walk(pool)) {
        EXPECT_FALSE(prevFree && !block.used) << "two neighbouring free blocks";
        EXPECT_EQ(block.size % tlsf::kAlign, 0u);
        EXPECT_GE(block.size, tlsf::kMinPayload);
        prevFree = !block.used;
        covered += block.size;
    }
    // Each block after the first has one size word ahead of it, which the walked sizes leave out.
    covered += (Walk(pool).size() - 1) * sizeof(size_t);
    EXPECT_EQ(covered, poolBytes & ~size_t(7));
}

} // namespace

TEST(Tlsf, PoolSizeLimits)
{
    Region region(tlsf::kMinPoolSize);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(region.data(), tlsf::kMinPoolSize - 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_create: Pool size must be between 6024 and 1073747824 bytes.\n");

    tlsf_pool pool = tlsf_create(region.data(), tlsf::kMinPoolSize);
    ASSERT_NE(pool, nullptr);
    // The smallest pool, 6024 bytes, holds a single block of the smallest payload, so 6000 bytes
    // are overhead. Once that block is taken, even 1 byte is refused.
    EXPECT_EQ(Walk(pool), (std::vector<Walked>{{24, false}}));
    EXPECT_NE(tlsf_malloc(pool, 24), nullptr);
    EXPECT_EQ(tlsf_malloc(pool, 1), nullptr);
}

TEST(Tlsf, RequestsRoundToTheAlignmentAndTheSmallestPayload)
{
    Region region(64 * 1024);
    tlsf_pool pool = tlsf_create(region.data(), 64 * 1024);
    // 1 is lifted to the smallest payload, 24; 25 and 300 round up to multiples of 8; 5000 is one
    // already.
    for (auto [request, size] :
         std::array<std::pair<size_t, size_t>, 5>{{{1, 24}, {24, 24}, {25, 32}, {300, 304}, {5000, 5000}}}) {
        void* block = tlsf_malloc(pool, request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        EXPECT_EQ(tlsf_block_size(block), size) << request;
    }
    EXPECT_EQ(tlsf_malloc(pool, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(pool, tlsf::kMaxRequest), nullptr);
    // The region is this large, but its overhead leaves less for a block.
    EXPECT_EQ(tlsf_malloc(pool, 64 * 1024), nullptr);
}

TEST(Tlsf, SplitsOnlyWhenARemainderCanHoldABlock)
{
    // 56 bytes of payload: a 24-byte block leaves room for a size word and a 24-byte free block.
    Region region(tlsf::kPoolOverhead + 56);
    tlsf_pool pool = tlsf_create(region.data(), tlsf::kPoolOverhead + 56);
    ASSERT_NE(tlsf_malloc(pool, 1), nullptr);
    EXPECT_EQ(Walk(pool), (std::vector<Walked>{{24, true}, {24, false}}));

    // After a 24-byte block and a size word only 48 - 24 - 8 = 16 bytes would remain, too few for
    // a free block, so the request gets all 48.
    Region small(tlsf::kPoolOverhead + 48);
    pool = tlsf_create(small.data(), tlsf::kPoolOverhead + 48);
    ASSERT_NE(tlsf_malloc(pool, 1), nullptr);
    EXPECT_EQ(Walk(pool), (std::vector<Walked>{{48, true}}));
}

TEST(Tlsf, FreeingNeighboursInAnyOrderLeavesOneFreeBlock)
{
    // Must start sorted: next_permutation returns false after the last order, and only from here
    // does the loop pass through all six.
    std::array<int, 3> order{0, 1, 2};
    do {
        Region region(8192);
        tlsf_pool pool = tlsf_create(region.data(), 8192);
        void* blocks[3] = {tlsf_malloc(pool, 100), tlsf_malloc(pool, 200), tlsf_malloc(pool, 300)};
        // Keeps the three blocks from merging with the free rest of the pool, so the walk shows
        // three entries.
        void* guard = tlsf_malloc(pool, 64);
        for (int index : order)
            tlsf_free(pool, blocks[index]);
        const std::vector<Walked> walked = Walk(pool);
        ASSERT_EQ(walked.size(), 3u);
        // The requests are rounded up to 104, 200 and 304, and merging also wins back the two size
        // words between them: 624 bytes in all.
        EXPECT_EQ(walked[0], (Walked{104 + 200 + 304 + 16, false}));
        EXPECT_EQ(walked[1], (Walked{64, true}));
        tlsf_free(pool, guard);
        EXPECT_EQ(Walk(pool).size(), 1u);
        ExpectConsistent(pool, 8192);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Tlsf, ResizeGrowsInPlaceIntoAFreeNeighbourAndMovesOtherwise)
{
    Region region(8192);
    tlsf_pool pool = tlsf_create(region.data(), 8192);
    auto* a = static_cast<char*>(tlsf_malloc(pool, 64));
    void* b = tlsf_malloc(pool, 64);
    void* guard = tlsf_malloc(pool, 64);
    memset(a, 'x', 64);
    tlsf_free(pool, b);
    // The freed neighbour adds its 64 bytes and its size word, giving 64 + 8 + 64 = 136, enough
    // for 120.
    EXPECT_EQ(tlsf_realloc(pool, a, 120), a);
    EXPECT_GE(tlsf_block_size(a), 120u);

    // 400 is more than those 136 bytes, and guard stands right behind, so the block has to move.
    auto* moved = static_cast<char*>(tlsf_realloc(pool, a, 400));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(std::string(moved, 64), std::string(64, 'x'));

    // Shrinking trims in place and gives the tail back.
    EXPECT_EQ(tlsf_realloc(pool, moved, 24), moved);
    EXPECT_EQ(tlsf_block_size(moved), 24u);
    // A refused resize returns null but leaves the old block valid and at its size.
    EXPECT_EQ(tlsf_realloc(pool, moved, tlsf::kMaxRequest), nullptr);
    EXPECT_EQ(tlsf_block_size(moved), 24u);
    tlsf_free(pool, guard);
    ExpectConsistent(pool, 8192);
}

TEST(Tlsf, FurtherRegionsServeWhatTheFirstCannotAndNeverMergeWithIt)
{
    Region first(8192), further(16384);
    tlsf_pool pool = tlsf_create(first.data(), 8192);
    auto* small = static_cast<char*>(tlsf_malloc(pool, 64));
    memset(small, 's', 64);
    // 8192 bytes less the overhead of 6000 leave too little for this request.
    EXPECT_EQ(tlsf_malloc(pool, 6000), nullptr);

    ASSERT_TRUE(tlsf_add_pool(pool, further.data(), 16384));
    auto inFurther = [&](const void* p) {
        return p >= further.data() && p < static_cast<char*>(further.data()) + 16384;
    };
    // A block that outgrows the first region moves to the further one with its bytes.
    auto* moved = static_cast<char*>(tlsf_realloc(pool, small, 9000));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(inFurther(moved));
    EXPECT_EQ(std::string(moved, 64), std::string(64, 's'));
    EXPECT_EQ(tlsf_malloc(pool, 9000), nullptr);
    tlsf_free(pool, moved);
    // Both regions are free again, each one block: together they hold no larger block.
    ExpectConsistent(pool, 8192);
    void* large = tlsf_malloc(pool, 12000);
    EXPECT_TRUE(inFurther(large));
    tlsf_free(pool, large);
    // More than either region holds; free bytes of separate regions do not add up to one block.
    EXPECT_EQ(tlsf_malloc(pool, 17000), nullptr);

    Region tooSmall(tlsf::kMinAddedPoolSize);
    testing::internal::CaptureStdout();
    // One byte under the limit, then a valid size at an address off by one, so each call prints a
    // different message.
    EXPECT_FALSE(tlsf_add_pool(pool, tooSmall.data(), tlsf::kMinAddedPoolSize - 1));
    EXPECT_FALSE(tlsf_add_pool(pool, static_cast<char*>(tooSmall.data()) + 1, tlsf::kMinAddedPoolSize));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_add_pool: Pool size must be between 40 and 1073741832 bytes.\n"
              "tlsf_add_pool: Memory must be aligned to 8 bytes.\n");
}

TEST(Tlsf, ScriptPoolResize)
{
    Region region(8192);
    KSL::g_pScriptPool = tlsf_create(region.data(), 8192);
    void* block = KSL::TlsfRealloc(nullptr, 40);
    ASSERT_NE(block, nullptr);
    // Resizing null allocates and resizing to 0 frees, so the heap is one free block again.
    EXPECT_EQ(KSL::TlsfRealloc(block, 0), nullptr);
    EXPECT_EQ(Walk(KSL::g_pScriptPool).size(), 1u);
    // The pool is a global and its memory ends with this test, so the pointer must not stay
    // behind.
    KSL::g_pScriptPool = nullptr;
}

TEST(Tlsf, RandomWorkloadKeepsTheHeapConsistentAndTheData)
{
    constexpr size_t kBytes = 256 * 1024;
    Region region(kBytes);
    tlsf_pool pool = tlsf_create(region.data(), kBytes);
    std::mt19937 random(7);
    std::vector<std::pair<unsigned char*, size_t>> live;
    for (int step = 0; step < 4000; ++step) {
        // 0 allocates, 1 frees and 2 resizes; with nothing live, each action allocates.
        const int action = random() % 3;
        if (action == 0 || live.empty()) {
            const size_t size = 1 + random() % (random() % 4 ? 200 : 6000);
            auto* block = static_cast<unsigned char*>(tlsf_malloc(pool, size));
            if (block) {
                // Each block is filled with the low byte of its size, so the stored size is enough
                // to check its contents later. 300 fills with 44.
                memset(block, static_cast<int>(size & 0xFF), size);
                live.emplace_back(block, size);
            }
        } else {
            const size_t index = random() % live.size();
            // This copies the entry, so block and size stay usable after the entry is erased or
            // replaced.
            auto [block, size] = live[index];
            for (size_t i = 0; i < size; ++i)
                ASSERT_EQ(block[i], size & 0xFF);
            if (action == 1) {
                tlsf_free(pool, block);
                live.erase(live.begin() + static_cast<long>(index));
            } else {
                const size_t newSize = 1 + random() % 3000;
                auto* resized = static_cast<unsigned char*>(tlsf_realloc(pool, block, newSize));
                if (resized) {
                    // A resize keeps the bytes common to both sizes. On failure the old block and
                    // its entry stay as they are.
                    for (size_t i = 0; i < std::min(size, newSize); ++i)
                        ASSERT_EQ(resized[i], size & 0xFF);
                    memset(resized, static_cast<int>(newSize & 0xFF), newSize);
                    live[index] = {resized, newSize};
                }
            }
        }
    }
    ExpectConsistent(pool, kBytes);
    for (auto [block, size] : live)
        tlsf_free(pool, block);
    // With everything freed, the whole pool is one block again: 262144 - 6000 = 256144 bytes.
    EXPECT_EQ(Walk(pool), (std::vector<Walked>{{kBytes - tlsf::kPoolOverhead, false}}));
}

TEST(Tlsf, WalkerWithoutAVisitorPrintsTheBlocks)
{
    Region region(8192);
    tlsf_pool pool = tlsf_create(region.data(), 8192);
    void* block = tlsf_malloc(pool, 40);
    testing::internal::CaptureStdout();
    tlsf_walk_heap(nullptr, pool, nullptr);
    const std::string printed = testing::internal::GetCapturedStdout();
    char expected[128];
    // Sizes are printed in hexadecimal: 40 is 28.
    snprintf(expected, sizeof(expected), "\t%p used size: 28\n", block);
    EXPECT_EQ(printed.find(expected), 0u) << printed;
    EXPECT_NE(printed.find(" free size: "), std::string::npos);
}
