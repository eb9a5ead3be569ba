#pragma once
#include <cstddef>
#include <cstdint>

namespace KSL {

// A read-only name index inside a loaded block: a 32-byte header (magic " VSS", an unused word, the
// entry count, five reserved words), then `count` ascending name hashes, `count` name offsets,
// `count` values and the pool of terminated names. All words are 32-bit little-endian.
class SortedHashIndex {
public:
    static constexpr uint32_t kMagic = 0x53535620;
    static constexpr size_t kHeaderSize = 32;

    // False when the magic differs or the counts and name offsets do not fit the block.
    bool Attach(const void* block, size_t size);
    bool Find(const char* name, uint32_t* value) const;
    uint32_t GetCount() const { return m_count; }
    // Whether every value is below `limit` (values that index a table of that size).
    bool AllValuesBelow(uint32_t limit) const;

private:
    uint32_t Word(const unsigned char* table, uint32_t index) const;

    uint32_t m_count = 0;
    const unsigned char* m_hashes = nullptr;
    const unsigned char* m_nameOffsets = nullptr;
    const unsigned char* m_values = nullptr;
    const char* m_pool = nullptr;
    size_t m_poolSize = 0;
};

} // namespace KSL
