#pragma once
#include <cstdint>

#include "KSL/data/crPersist.h"

namespace KSL {

// A two-level bit mask cut into square blocks of B x B cells. A block that is uniformly clear or
// set costs only its table entry (0 or 1); any other entry points to the block's bit array of
// B * B / 8 bytes, in which cell (x, y) is bit x % 32 of word (y % B) * (B / 32) + (x % B) / 32.
// Coordinates are (row, column) and must lie inside the grid; width and height are multiples of B.
template <uint32_t B, uint32_t Tag>
class HierarchicalBitGrid : public IPersistent {
public:
    static constexpr uint32_t kBlockEdge = B;
    static constexpr uint32_t kWordsPerBlock = B * B / 32;
    static constexpr uint32_t kBytesPerBlock = B * B / 8;
    static constexpr uint32_t kClassTag = Tag;

    // An empty grid (no table), as the persistence factory creates it before reading.
    HierarchicalBitGrid() = default;
    // Every block clear, or set when value is true.
    HierarchicalBitGrid(uint32_t height, uint32_t width, bool value = false);
    HierarchicalBitGrid(const HierarchicalBitGrid&) = delete;
    HierarchicalBitGrid& operator=(const HierarchicalBitGrid&) = delete;
    ~HierarchicalBitGrid() override;

    // Width, height, blocks per row, block rows and B as 32-bit values, then per block its kind
    // (0 clear, 1 set, 2 array) and an array's words as raw bytes. A read grid whose fields
    // disagree, whose sides are not whole blocks, or whose table would be unreasonably large, is
    // refused and left empty.
    const char* Persist(IPersistStream* stream) override;
    uint32_t GetClassTag() override { return Tag; }

    // Inline: line walks over the grids test cells one by one in their inner loops.
    bool Get(uint32_t y, uint32_t x) const
    {
        const uintptr_t entry = m_blocks[BlockIndex(y, x)];
        if (!IsArray(entry))
            return entry == kSet;
        return (Words(entry)[WordIndex(y, x)] >> (x % 32)) & 1u;
    }
    // Expands a uniform block when the cell changes; nothing is compacted afterwards.
    void SetBit(uint32_t y, uint32_t x, bool value);
    // Sets or clears the cells x0..x1 (inclusive) of row y, whole row words at a time.
    void SetRange(uint32_t y, uint32_t x0, uint32_t x1, bool value);
    // The bit array of the cell's block, expanding a uniform block first; null when memory is
    // exhausted.
    uint32_t* GetBlockForWrite(uint32_t y, uint32_t x);
    // Turns a uniform bit array back into 0 or 1.
    void CompactBlock(uint32_t index);
    void CompactAll();
    // A deep copy of other.
    void Assign(const HierarchicalBitGrid& other);
    // Sets every cell that is set in other; nothing happens unless both have tables of equal shape.
    void OrWith(const HierarchicalBitGrid& other);
    // Frees every bit array and the table; the grid becomes empty.
    void Free();
    // Checksum of the content.
    uint32_t Hash() const;

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t BlocksPerRow() const { return m_blocksPerRow; }
    uint32_t BlockRows() const { return m_blockRows; }
    // The raw table entry: 0, 1 or the bit array's address.
    uintptr_t BlockEntry(uint32_t index) const { return m_blocks[index]; }

private:
    static constexpr uintptr_t kClear = 0;
    static constexpr uintptr_t kSet = 1;
    static bool IsArray(uintptr_t entry) { return entry > kSet; }
    static uint32_t* Words(uintptr_t entry) { return reinterpret_cast<uint32_t*>(entry); }
    static uint32_t WordIndex(uint32_t y, uint32_t x) { return (y % B) * (B / 32) + (x % B) / 32; }
    uint32_t BlockIndex(uint32_t y, uint32_t x) const { return (y / B) * m_blocksPerRow + x / B; }
    uint32_t BlockCount() const { return m_blocksPerRow * m_blockRows; }
    uint32_t* ExpandBlock(uint32_t index);
    const char* ReadBlocks(IPersistStream* stream);
    // Writes the bits x0..x1 of one row word inside a block, leaving a matching uniform block alone.
    void WriteRowBits(uint32_t y, uint32_t x0, uint32_t x1, bool value);

    uintptr_t* m_blocks = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_blocksPerRow = 0;
    uint32_t m_blockRows = 0;
};

inline constexpr uint32_t kTerrainGridTag = 0x74726772;  // trgr
inline constexpr uint32_t kTerrainBlockTag = 0x74626772; // tbgr

using HierarchicalBitGrid64 = HierarchicalBitGrid<64, kTerrainGridTag>;
using HierarchicalBitGrid32 = HierarchicalBitGrid<32, kTerrainBlockTag>;

extern template class HierarchicalBitGrid<64, kTerrainGridTag>;
extern template class HierarchicalBitGrid<32, kTerrainBlockTag>;

} // namespace KSL
