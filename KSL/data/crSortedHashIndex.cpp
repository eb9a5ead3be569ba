/*
 * Looks names up in a sorted hash table that stays inside the caller's block. Attach checks the
 * sizes and names once and keeps pointers into the block, which must outlive the index; Find and
 * AllValuesBelow then read without further range checks. The order of the hashes is not checked,
 * though Find depends on it.
 */
#include "KSL/data/crSortedHashIndex.h"

#include "KSL/core/crText.h"

#include <cstring>

namespace KSL {

namespace {

uint32_t ReadLE32(const unsigned char* bytes)
{
    // The top byte is widened first, as shifting a value of 128 or more by 24 would overflow a
    // signed int.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
}

} // namespace

uint32_t SortedHashIndex::Word(const unsigned char* table, uint32_t index) const
{
    return ReadLE32(table + 4 * size_t(index));
}

bool SortedHashIndex::Attach(const void* block, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(block);
    if (!bytes || size < kHeaderSize || ReadLE32(bytes) != kMagic)
        return false;
    const uint32_t count = ReadLE32(bytes + 8);
    // Three words for each entry, computed in 64 bits: 357913942 entries would wrap to 8 bytes in
    // 32. With two entries the pool starts at 32 + 24 = 56.
    const uint64_t tables = uint64_t(count) * 12;
    if (tables > size - kHeaderSize)
        return false;
    const char* pool = reinterpret_cast<const char*>(bytes + kHeaderSize + tables);
    const size_t poolSize = size - kHeaderSize - static_cast<size_t>(tables);
    // Every name must start and end inside the pool.
    const unsigned char* offsets = bytes + kHeaderSize + 4 * size_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = ReadLE32(offsets + 4 * size_t(i));
        if (offset >= poolSize || !memchr(pool + offset, 0, poolSize - offset))
            return false;
    }
    // Set after all checks, so a failed Attach leaves an earlier index as it was.
    m_count = count;
    m_hashes = bytes + kHeaderSize;
    m_nameOffsets = offsets;
    m_values = offsets + 4 * size_t(count);
    m_pool = pool;
    m_poolSize = poolSize;
    return true;
}

bool SortedHashIndex::Find(const char* name, uint32_t* value) const
{
    const uint32_t hash = HashBuffer(name, strlen(name));
    uint32_t low = 0, high = m_count;
    // Ends at the first entry whose hash is not below the wanted one.
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (Word(m_hashes, middle) < hash)
            low = middle + 1;
        else
            high = middle;
    }
    // Different names can share a hash, so the whole run of equal hashes is compared by text.
    // `*value` is untouched when nothing matches.
    for (uint32_t i = low; i < m_count && Word(m_hashes, i) == hash; ++i) {
        if (strcmp(m_pool + Word(m_nameOffsets, i), name) == 0) {
            *value = Word(m_values, i);
            return true;
        }
    }
    return false;
}

bool SortedHashIndex::AllValuesBelow(uint32_t limit) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (Word(m_values, i) >= limit)
            return false;
    }
    return true;
}

} // namespace KSL
