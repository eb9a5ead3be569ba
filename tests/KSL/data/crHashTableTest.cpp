/*
 * Runs the hash table on records that carry their own link field, so the table is given the byte
 * offsets of link and key and a pair of callbacks. The records stay in the test's own storage.
 * With four buckets, keys 1, 5 and 9 all land in bucket 1, so the checks exercise chains as well
 * as bucket heads.
 */
#include "KSL/data/crHashTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

using KSL::CHashTable;

namespace {

struct Record {
    int key;
    void* link;
    int value;
};

uint32_t HashInt(const void* key, uint32_t buckets)
{
    return static_cast<uint32_t>(*static_cast<const int*>(key)) % buckets;
}
// Zero means equal; a non-zero result says nothing about order.
int CompareInt(const void* key, const void* nodeKey)
{
    return *static_cast<const int*>(key) != *static_cast<const int*>(nodeKey);
}

void CountFree(void* node, void* counter)
{
    ++*static_cast<int*>(counter);
    static_cast<Record*>(node)->value = -1;
}


} // namespace

TEST(HashTable, LatestEqualKeyWinsAndNodesAreRemovedByIdentity)
{
    int freed = 0;
    CHashTable table(4, &HashInt, &CompareInt, offsetof(Record, link), offsetof(Record, key), &CountFree, &freed);
    Record older{5, nullptr, 1}, newer{5, nullptr, 2}, other{9, nullptr, 3};
    EXPECT_EQ(table.Insert(&older), 1u);
    table.Insert(&other);
    table.Insert(&newer);
    EXPECT_EQ(table.GetCount(), 3u);
    const int five = 5;
    void** link = nullptr;
    EXPECT_EQ(table.Find(&five, &link), &newer);
    EXPECT_EQ(*link, &newer);

    // Two nodes have key 5, so the address decides which one goes. The callback runs once here and
    // twice in Clear, which gives the 3 below.
    EXPECT_TRUE(table.RemoveNode(&older));
    EXPECT_EQ(older.value, -1);
    EXPECT_EQ(table.Find(&five), &newer);
    EXPECT_FALSE(table.RemoveNode(&older));
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_GT(table.GetHashings(), 0u);
    EXPECT_GT(table.GetProbes(), 0u);
    table.Clear();
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(table.Find(&five), nullptr);
}

TEST(HashTable, RebaseFollowsNodesMovedAsAWhole)
{
    std::vector<Record> records = {{1, nullptr, 10}, {5, nullptr, 50}, {2, nullptr, 20}};
    CHashTable table(4, &HashInt, &CompareInt, offsetof(Record, link), offsetof(Record, key), nullptr, nullptr);
    for (Record& record : records)
        table.Insert(&record);
    std::vector<Record> moved = records;
    // The copied link fields still point into records, so the bucket heads and the links inside
    // chains must both shift by this byte distance.
    table.Rebase(reinterpret_cast<char*>(moved.data()) - reinterpret_cast<char*>(records.data()));
    // Wipes the old array so that a pointer left unshifted would meet key 0.
    records.assign(records.size(), Record{0, nullptr, 0});
    for (int key : {1, 5, 2}) {
        auto* found = static_cast<Record*>(table.Find(&key));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->value, key * 10);
        EXPECT_GE(found, moved.data());
        EXPECT_LT(found, moved.data() + moved.size());
    }
    table.Clear(); // without a free function the nodes are only forgotten
    EXPECT_EQ(moved[0].value, 10);
}
