/*
 * Checks the lookup of names in a packed index block and the refusal of damaged blocks. Build lays
 * out a valid block in memory; the tests attach it as it is, or first spoil one byte or its length
 * so that a single check in Attach has to catch it.
 */
#include "KSL/data/crSortedHashIndex.h"

#include "KSL/core/crText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using KSL::SortedHashIndex;

namespace {

// Appends the value with its lowest byte first, whatever the byte order of the machine.
void Put(std::vector<unsigned char>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// An index block of the given names, their values their positions times 10.
std::vector<unsigned char> Build(std::vector<std::string> names)
{
    // The names are put in the order of their hashes, so the hash table written below ascends and
    // the offsets and values follow the same order.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return KSL::HashBuffer(a.data(), a.size()) < KSL::HashBuffer(b.data(), b.size());
    });
    std::vector<unsigned char> bytes;
    Put(bytes, SortedHashIndex::kMagic);
    Put(bytes, 0);
    Put(bytes, static_cast<uint32_t>(names.size()));
    // The three numbers take 12 bytes; zeros fill the header up to 32, where the hashes begin.
    bytes.resize(32, 0);
    std::string pool;
    std::vector<uint32_t> offsets;
    for (const std::string& name : names) {
        Put(bytes, KSL::HashBuffer(name.data(), name.size()));
        offsets.push_back(static_cast<uint32_t>(pool.size()));
        pool += name + '\0';
    }
    for (uint32_t offset : offsets)
        Put(bytes, offset);
    // Each value is the length of its name times 10, so "water" gives 50 and "sand" 40.
    for (size_t i = 0; i < names.size(); ++i)
        Put(bytes, static_cast<uint32_t>(names[i].size() * 10));
    bytes.insert(bytes.end(), pool.begin(), pool.end());
    return bytes;
}

} // namespace

TEST(SortedHashIndex, FindsNamesCaseSensitively)
{
    const auto block = Build({"stone", "grass", "water", "sand"});
    SortedHashIndex index;
    ASSERT_TRUE(index.Attach(block.data(), block.size()));
    uint32_t value = 0;
    EXPECT_TRUE(index.Find("water", &value));
    EXPECT_EQ(value, 50u);
    EXPECT_TRUE(index.Find("sand", &value));
    EXPECT_EQ(value, 40u);
    EXPECT_FALSE(index.Find("Water", &value));
    EXPECT_FALSE(index.Find("", &value));
}

TEST(SortedHashIndex, RefusesBlocksItsCountsDoNotFit)
{
    auto block = Build({"a", "b"});
    SortedHashIndex index;
    block[0] = 'x';
    EXPECT_FALSE(index.Attach(block.data(), block.size()));
    block = Build({"a", "b"});
    // Byte 8 is the low byte of the count. It now claims 255 entries, whose tables would need 3060
    // bytes, while the block has 60.
    block[8] = 0xFF; // a count far beyond the block
    EXPECT_FALSE(index.Attach(block.data(), block.size()));
    block = Build({"a", "b"});
    // Two hashes take 8 bytes after the header, so this is the first name offset; 64 lies beyond
    // the pool of 4 bytes.
    block[32 + 8] = 0x40; // a name offset outside the pool
    EXPECT_FALSE(index.Attach(block.data(), block.size()));
    block = Build({"a", "b"});
    block.pop_back(); // the last name loses its terminator
    EXPECT_FALSE(index.Attach(block.data(), block.size()));
    // One byte less than the header.
    EXPECT_FALSE(index.Attach(block.data(), 31));
}
