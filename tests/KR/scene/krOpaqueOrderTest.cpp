/*
 * Checks that OpaqueOrder puts entries in the same order as a stable comparison sort by sort key,
 * layer mask and distance. A table of generators builds each key from its position, the list
 * length and a random engine; both sorts then return index lists, which must be equal element for
 * element. The engine is seeded with the list length, so a failing list can be built again. One
 * sorter serves every case, so whatever it keeps between calls meets lists that grow and shrink.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "KR/scene/views/krOpaqueOrder.h"
#include "KR/scene/views/krRenderQueue.h"

using namespace KR;

namespace {

struct Key {
    uint64_t sortKey;
    uint32_t layerMask;
    float distance;
};

// The order by comparison that the queue drew opaque entries in: sort key, layer mask, distance,
// equal entries as added.
std::vector<uint32_t> ComparisonOrder(const std::vector<Key>& keys)
{
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    // The indices start ascending and the sort is stable, so equal entries stay as added. -0.0f
    // and 0.0f are equal under <, so the sign of a zero must not decide the order.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Key &x = keys[a], &y = keys[b];
        if (x.sortKey != y.sortKey)
            return x.sortKey < y.sortKey;
        if (x.layerMask != y.layerMask)
            return x.layerMask < y.layerMask;
        return x.distance < y.distance;
    });
    return order;
}

std::vector<uint32_t> RadixOrder(OpaqueOrder& sorter, const std::vector<Key>& keys)
{
    std::vector<RenderQueueEntry> entries(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        entries[i].sortKey = keys[i].sortKey;
        // Mask and distance share one value here, so it has to order by mask first and then by
        // signed distance.
        entries[i].layerAndDistance = LayerAndDistance(keys[i].layerMask, keys[i].distance);
    }
    // The filler is 57005, so a slot left unwritten shows up as a wrong or repeated index.
    std::vector<uint32_t> order(keys.size(), 0xDEADu);
    sorter.Sort(entries, order.data());
    return order;
}

using Make = std::function<Key(size_t i, size_t n, std::mt19937_64& random)>;

struct KeyCase {
    const char* name;
    Make make;
};

constexpr float kInf = std::numeric_limits<float>::infinity();

const KeyCase kKeyCases[] = {
    {"every bit random",
     [](size_t, size_t, std::mt19937_64& r) {
         return Key{r(), uint32_t(r()), std::uniform_real_distribution<float>(-1e6f, 1e6f)(r)};
     }},
    {"few values, many ties, both zeros",
     [](size_t, size_t, std::mt19937_64& r) {
         const float distances[] = {-0.0f, 0.0f, 10.0f, -5.0f};
         // At most 15 sort keys, 2 masks and 3 distances that compare unequal make 90
         // combinations, so a list of 1000 must contain ties.
         return Key{(r() % 5) << 40 | r() % 3, 1u << (r() % 2), distances[r() % 4]};
     }},
    {"all equal",
     [](size_t, size_t, std::mt19937_64&) {
         return Key{42, 1, 3.0f};
     }},
    {"ascending",
     [](size_t i, size_t, std::mt19937_64&) {
         return Key{i, 1, float(i)};
     }},
    {"descending",
     [](size_t i, size_t n, std::mt19937_64&) {
         return Key{n - i, 1, float(n - i)};
     }},
    {"only the top byte of the key differs",
     [](size_t, size_t, std::mt19937_64& r) {
         return Key{(r() % 256) << 56 | 0x1234, 4, 7.0f};
     }},
    {"sort keys differ in their lowest bit only, distances descending",
     [](size_t i, size_t n, std::mt19937_64& r) {
         return Key{0xABCDull << 48 | (r() % 2), 1, float(n - i)};
     }},
    {"only adjacent distances differ",
     [](size_t, size_t, std::mt19937_64& r) {
         // The target is 99, 100 or 101, which gives the float just below 100, 100 itself or the
         // one just above.
         return Key{9, 2, std::nextafter(100.0f, 100.0f + float(r() % 3) - 1.0f)};
     }},
    {"extremes",
     [](size_t, size_t, std::mt19937_64& r) {
         // Values with the top bit set must come last; a signed comparison would put them first.
         const uint64_t keys[] = {0, 1, ~uint64_t(0), uint64_t(1) << 63};
         const uint32_t masks[] = {0, 0xFFFFFFFFu, 0x80000000u};
         const float distances[] = {-kInf,
                                    kInf,
                                    -std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::max(),
                                    std::numeric_limits<float>::denorm_min(),
                                    -0.0f,
                                    0.0f};
         return Key{keys[r() % 4], masks[r() % 3], distances[r() % 7]};
     }},
};

// Sizes on both sides of the short lists' insertion sort, and past a 16-bit index.
TEST(OpaqueOrderTest, OrdersAsTheComparisonSortForEveryKindOfKeyAndSize)
{
    OpaqueOrder sorter;
    for (const KeyCase& c : kKeyCases) {
        for (const size_t n : {0, 1, 2, 64, 65, 1000, 70000}) {
            std::mt19937_64 random(n);
            std::vector<Key> keys;
            for (size_t i = 0; i < n; ++i)
                keys.push_back(c.make(i, n, random));
            EXPECT_EQ(RadixOrder(sorter, keys), ComparisonOrder(keys)) << c.name << ", " << n << " entries";
        }
    }
}

} // namespace
