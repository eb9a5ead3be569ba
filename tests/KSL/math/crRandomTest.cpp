/*
 * Checks the run-time random generator and the Mersenne twister against a reference computed in
 * the test itself. ReferenceSequence yields raw 32-bit words for a seed, and AsNext folds each
 * into the non-negative value Next() must return, so sequences are compared draw by draw. Bounded
 * draws are held to their limits, and the shared generator is compared in order first, then under
 * four threads.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <thread>
#include <vector>

#include "KSL/math/crRandom.h"

using namespace KSL;

namespace {

// Straightforward reference: the seed words from the run-time LCG, then the standard untempered
// twist.
std::vector<uint32_t> ReferenceSequence(uint32_t seed, int count)
{
    uint32_t x = seed;
    auto rand = [&x]() {
        // Seed 1 gives x = 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41, the first value
        // expected of CRandom below.
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFFu;
    };
    std::vector<uint32_t> mt(624);
    for (uint32_t& w : mt) {
        // The high half is drawn in its own statement because two calls in one expression would
        // have no fixed order. Each draw has 15 bits, so no seed word has its top bit set.
        uint32_t hi = rand();
        w = (hi << 16) + rand();
    }
    std::vector<uint32_t> out;
    int index = 0;
    while (static_cast<int>(out.size()) < count) {
        if (index == 624) {
            for (int i = 0; i < 624; ++i) {
                uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
                // The twist works in place: from i = 227 on, (i + 397) % 624 picks words already
                // renewed in this pass, and i = 623 takes its low bits from the new mt[0].
                mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
            }
            index = 0;
        }
        out.push_back(mt[index++]);
    }
    return out;
}

int32_t AsNext(uint32_t word)
{
    // A word with the top bit set is negated, so 0xFFFFFFFF becomes 1. 0x80000000 is its own
    // negation, and the mask turns it into 0.
    return static_cast<int32_t>(((word & 0x80000000u) ? 0u - word : word) & 0x7FFFFFFFu);
}

} // namespace

TEST(Random, RunTimeGeneratorSequence)
{
    SeedCRandom(1);
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
    for (int32_t e : expected)
        EXPECT_EQ(CRandom(), e);
}

TEST(Random, SeedWordsComeFirstThenTheTwist)
{
    std::unique_ptr<RandomGenMercenneTwister> g(CreateMersenneTwister());
    ASSERT_TRUE(g);
    // 2000 draws use up the 624 seed words and run through three twists, at 624, 1248 and 1872.
    std::vector<uint32_t> ref = ReferenceSequence(0, 2000);
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(g->Next(), AsNext(ref[i])) << i;
    g->Seed(1);
    EXPECT_EQ(g->Next(), 41 * 65536 + 18467);
    EXPECT_EQ(g->Next(), 6334 * 65536 + 26500);
    std::vector<uint32_t> seeded = ReferenceSequence(12345, 700);
    g->Seed(12345);
    for (size_t i = 0; i < seeded.size(); ++i)
        ASSERT_EQ(g->Next(), AsNext(seeded[i])) << i;
}

TEST(Random, RangesStayWithinTheirBounds)
{
    RandomGenMercenneTwister g;
    g.Seed(7);
    EXPECT_EQ(g.Range(5, 5), 5);
    EXPECT_EQ(g.Range(7, 3), 7);
    for (int i = 0; i < 5000; ++i) {
        int32_t v = g.Range(-10, 10);
        ASSERT_GE(v, -10);
        ASSERT_LT(v, 10);
        ASSERT_EQ(g.Below(1), 0);
        int32_t wide = g.Range(INT32_MIN, INT32_MAX);
        ASSERT_LT(wide, INT32_MAX);
        ASSERT_GE(g.Next(), 0);
    }
    // Spans wider than 2^31 stay inside their bounds on both sides of zero.
    int32_t lowest = INT32_MAX, highest = INT32_MIN;
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = g.Range(-2000000000, 2000000000);
        ASSERT_GE(v, -2000000000);
        ASSERT_LT(v, 2000000000);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_LT(lowest, 0);
    EXPECT_GT(highest, 0);
    // Range(5, 5) draws nothing: the sequence is unchanged.
    RandomGenMercenneTwister a, b;
    a.Seed(3);
    b.Seed(3);
    a.Range(5, 5);
    EXPECT_EQ(a.Next(), b.Next());
}

// The shared generator draws the plain generator's sequence, and threads drawing from it at once take
// every value exactly once (a race would repeat or skip values, and the thread sanitizer reports it).
TEST(Random, TheSharedGeneratorIsThePlainOneBehindALock)
{
    std::unique_ptr<IRandomGenerator> shared(CreateSharedMersenneTwister());
    ASSERT_TRUE(shared);
    shared->Seed(12345);
    const std::vector<uint32_t> seeded = ReferenceSequence(12345, 700);
    for (size_t i = 0; i < seeded.size(); ++i)
        ASSERT_EQ(shared->Next(), AsNext(seeded[i])) << i;

    shared->Seed(99);
    const std::vector<uint32_t> expected = ReferenceSequence(99, 4000);
    // Each thread fills its own vector, so the generator is all they share. Which thread gets
    // which value is open, hence the sorted comparison.
    std::vector<int32_t> drawn[4];
    std::vector<std::thread> threads;
    for (auto& values : drawn)
        threads.emplace_back([&shared, &values] {
            for (int i = 0; i < 1000; ++i)
                values.push_back(shared->Next());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<int32_t> all, want;
    for (const auto& values : drawn)
        all.insert(all.end(), values.begin(), values.end());
    for (uint32_t word : expected)
        want.push_back(AsNext(word));
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
}
