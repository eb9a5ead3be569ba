// The map's set of objects without a place on the grid, against a plain ordered map under a long
// random run of adds, sets and erases: an erase that leaves a later entry of a probe run out of
// reach, or a growth that loses one, shows as an object found in one and not the other.
#include "KGE/map/queries/geDetachedObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

using KGE::DetachedObjects;
using KGE::GameObject;

TEST(DetachedObjects, AgreesWithAnOrderedMapThroughAddsSetsAndErases)
{
    // Addresses as a pool of 96-byte blocks hands them out; the objects are never read.
    std::vector<unsigned char> pool(96 * 3000);
    const auto object = [&](size_t n) { return reinterpret_cast<GameObject*>(pool.data() + 96 * n); };

    DetachedObjects set;
    std::map<GameObject*, uint32_t> reference;
    std::mt19937 random(7);
    for (int step = 0; step < 200000; ++step) {
        // Mostly adds early on and erases later, so that the table grows past several sizes and
        // then empties through long probe runs.
        GameObject* const key = object(random() % 3000);
        const uint32_t flags = uint32_t(random());
        const uint32_t choice = random() % 10;
        if (choice < (step < 100000 ? 6u : 3u)) {
            EXPECT_EQ(set.Add(key, flags), reference.try_emplace(key, flags).second);
        } else if (choice < 7) {
            EXPECT_EQ(set.Erase(key), reference.erase(key) == 1);
        } else {
            set.Set(key, flags);
            reference[key] = flags;
        }
        if (step % 997 == 0) {
            ASSERT_EQ(set.Size(), reference.size());
            for (size_t n = 0; n < 3000; ++n) {
                const auto found = reference.find(object(n));
                const uint32_t* held = set.Find(object(n));
                ASSERT_EQ(held != nullptr, found != reference.end()) << "object " << n << " at step " << step;
                if (held) {
                    ASSERT_EQ(*held, found->second);
                }
            }
        }
    }
    const std::vector<DetachedObjects::Entry> sorted = set.Sorted();
    ASSERT_EQ(sorted.size(), reference.size());
    auto expected = reference.begin();
    for (const DetachedObjects::Entry& entry : sorted) {
        EXPECT_EQ(entry.object, expected->first);
        EXPECT_EQ(entry.flags, expected->second);
        ++expected;
    }

    EXPECT_FALSE(set.Add(nullptr, 1));
    EXPECT_EQ(set.Find(nullptr), nullptr);
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_EQ(set.Find(object(1)), nullptr);
    EXPECT_FALSE(set.Erase(object(1)));
}

} // namespace
