/*
 * Stores a two-dimensional grid of bits as a table of B by B blocks, where an entry is the marker
 * kClear, the marker kSet or a pointer to an array with the block's bits. A write that changes a
 * uniform block first expands it into an array. The setters never shrink an array again:
 * CompactBlock and CompactAll turn uniform arrays back into markers. An array belongs to one grid,
 * so Assign copies arrays instead of sharing them. Persist handles the dimensions first and then
 * the blocks in table order, and a failure among the blocks being read leaves the grid empty.
 */
#include "KSL/math/crHierarchicalBitGrid.h"

#include <cstring>

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistFactory.h"

namespace KSL {

namespace {

uint32_t RotateRight(uint32_t v)
{
    return v >> 1 | v << 31;
}

// A table of 4M blocks covers 131,072 cells across at 64 cells a block, far beyond any realm.
constexpr uint64_t kMaxPersistedBlocks = 1u << 22;

// These numbers go into the stream, so changing one makes stored grids unreadable. ReadBlocks also
// puts kKindClear and kKindSet straight into the table and Persist casts markers back, so they
// must equal kClear and kSet.
constexpr uint32_t kKindClear = 0;
constexpr uint32_t kKindSet = 1;
constexpr uint32_t kKindArray = 2;

} // namespace

template <uint32_t B, uint32_t Tag>
HierarchicalBitGrid<B, Tag>::HierarchicalBitGrid(uint32_t height, uint32_t width, bool value)
    : m_width(width), m_height(height), m_blocksPerRow(width / B), m_blockRows(height / B)
{
    size_t count = static_cast<size_t>(m_blocksPerRow) * m_blockRows;
    m_blocks = static_cast<uintptr_t*>(MemAlloc(count * sizeof(uintptr_t)));
    if (!m_blocks) {
        // The same state that Free leaves: a grid without a table has no dimensions either.
        m_width = m_height = m_blocksPerRow = m_blockRows = 0;
        return;
    }
    for (size_t i = 0; i < count; ++i)
        m_blocks[i] = value ? kSet : kClear;
}

template <uint32_t B, uint32_t Tag>
HierarchicalBitGrid<B, Tag>::~HierarchicalBitGrid()
{
    Free();
}

template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::Free()
{
    if (m_blocks) {
        // Arrays go first, while the table and the block counts needed to find them still exist.
        for (uint32_t i = 0; i < BlockCount(); ++i)
            if (IsArray(m_blocks[i]))
                MemFree(Words(m_blocks[i]));
        MemFree(m_blocks);
    }
    m_blocks = nullptr;
    m_width = m_height = m_blocksPerRow = m_blockRows = 0;
}

// Returns the block's array, creating it from the marker if there is none. The new array repeats
// the marker's value, so expanding changes no cell. Without memory the result is null and the
// entry stays as it was.
template <uint32_t B, uint32_t Tag>
uint32_t* HierarchicalBitGrid<B, Tag>::ExpandBlock(uint32_t index)
{
    uintptr_t entry = m_blocks[index];
    if (IsArray(entry))
        return Words(entry);
    auto* words = static_cast<uint32_t*>(MemAlloc(kBytesPerBlock));
    if (!words)
        return nullptr;
    std::memset(words, entry == kSet ? 0xFF : 0x00, kBytesPerBlock);
    m_blocks[index] = reinterpret_cast<uintptr_t>(words);
    return words;
}

// Expands the block even if the caller then writes nothing. The pointer holds until the block is
// compacted or the grid is freed, assigned or read from a stream.
template <uint32_t B, uint32_t Tag>
uint32_t* HierarchicalBitGrid<B, Tag>::GetBlockForWrite(uint32_t y, uint32_t x)
{
    return ExpandBlock(BlockIndex(y, x));
}

template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::SetBit(uint32_t y, uint32_t x, bool value)
{
    uintptr_t entry = m_blocks[BlockIndex(y, x)];
    // A uniform block that already has this value needs no array, so repeating a write costs no
    // memory.
    if (entry == (value ? kSet : kClear))
        return;
    uint32_t* words = GetBlockForWrite(y, x);
    if (!words)
        return;
    uint32_t mask = 1u << (x % 32);
    if (value)
        words[WordIndex(y, x)] |= mask;
    else
        words[WordIndex(y, x)] &= ~mask;
}

// Both ends are inclusive and must lie in the same 32-bit row word, because only the block and
// word of x0 are looked up.
template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::WriteRowBits(uint32_t y, uint32_t x0, uint32_t x1, bool value)
{
    uint32_t index = BlockIndex(y, x0);
    if (m_blocks[index] == (value ? kSet : kClear))
        return;
    uint32_t* words = ExpandBlock(index);
    if (!words)
        return;
    uint32_t lo = x0 % 32, hi = x1 % 32;
    // Cells 37 to 40 give lo 5 and hi 8: 0x1FF without its low five bits is 0x1E0. A hi of 31 is
    // handled apart because shifting a 32-bit value by 32 is undefined.
    uint32_t mask = (hi == 31 ? 0xFFFFFFFFu : ((1u << (hi + 1)) - 1)) & ~((1u << lo) - 1);
    if (value)
        words[WordIndex(y, x0)] |= mask;
    else
        words[WordIndex(y, x0)] &= ~mask;
}

// Splits the inclusive range at word boundaries to meet the WriteRowBits rule. For 10 to 100 it
// writes 10-31, then the whole words 32-63 and 64-95, then the tail 96-100.
template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::SetRange(uint32_t y, uint32_t x0, uint32_t x1, bool value)
{
    if (x1 < x0)
        return;
    // Bits up to the next row-word boundary.
    if (x0 % 32 != 0) {
        uint32_t end = x0 | 31;
        WriteRowBits(y, x0, x1 < end ? x1 : end, value);
        if (x1 <= end)
            return;
        x0 = end + 1;
    }
    // Whole row words.
    while (x1 >= x0 + 31) {
        WriteRowBits(y, x0, x0 + 31, value);
        x0 += 32;
    }
    if (x1 >= x0)
        WriteRowBits(y, x0, x1, value);
}

template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::CompactBlock(uint32_t index)
{
    uintptr_t entry = m_blocks[index];
    if (!IsArray(entry))
        return;
    const uint32_t* words = Words(entry);
    uint32_t first = words[0];
    // Equal words are not enough: a block filled with 0x0000FFFF repeats one word yet holds both
    // values, so it has to stay an array.
    if (first != 0 && first != 0xFFFFFFFFu)
        return;
    for (uint32_t i = 1; i < kWordsPerBlock; ++i)
        if (words[i] != first)
            return;
    MemFree(Words(entry));
    m_blocks[index] = first == 0 ? kClear : kSet;
}

template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::CompactAll()
{
    for (uint32_t i = 0; m_blocks && i < BlockCount(); ++i)
        CompactBlock(i);
}

template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::Assign(const HierarchicalBitGrid& other)
{
    // Free would destroy the source if both were the same grid.
    if (this == &other)
        return;
    Free();
    if (!other.m_blocks)
        return;
    size_t count = static_cast<size_t>(other.BlockCount());
    m_blocks = static_cast<uintptr_t*>(MemAlloc(count * sizeof(uintptr_t)));
    if (!m_blocks)
        return;
    m_width = other.m_width;
    m_height = other.m_height;
    m_blocksPerRow = other.m_blocksPerRow;
    m_blockRows = other.m_blockRows;
    for (size_t i = 0; i < count; ++i) {
        uintptr_t entry = other.m_blocks[i];
        m_blocks[i] = entry;
        if (!IsArray(entry))
            continue;
        auto* words = static_cast<uint32_t*>(MemAlloc(kBytesPerBlock));
        if (words)
            std::memcpy(words, Words(entry), kBytesPerBlock);
        // Without memory the block keeps a uniform value rather than sharing other's array.
        m_blocks[i] = words ? reinterpret_cast<uintptr_t>(words) : kClear;
    }
}

template <uint32_t B, uint32_t Tag>
void HierarchicalBitGrid<B, Tag>::OrWith(const HierarchicalBitGrid& other)
{
    if (!m_blocks || !other.m_blocks || m_width != other.m_width || m_height != other.m_height ||
        m_blocksPerRow != other.m_blocksPerRow || m_blockRows != other.m_blockRows)
        return;
    for (uint32_t i = 0; i < BlockCount(); ++i) {
        uintptr_t mine = m_blocks[i], theirs = other.m_blocks[i];
        // Nothing can be added to a full block, and a clear block adds nothing.
        if (mine == kSet || theirs == kClear)
            continue;
        if (theirs == kSet) {
            if (IsArray(mine))
                MemFree(Words(mine));
            m_blocks[i] = kSet;
            continue;
        }
        uint32_t* words = ExpandBlock(i);
        if (!words)
            continue;
        const uint32_t* source = Words(theirs);
        for (uint32_t w = 0; w < kWordsPerBlock; ++w)
            words[w] |= source[w];
    }
    // Merging can fill a block, as 0x0000FFFF with 0xFFFF0000 does, so full arrays fall back to
    // the marker.
    CompactAll();
}

// Markers and arrays are mixed in differently, so two grids with equal cells are sure to hash
// alike only if their blocks are stored alike; compact both before comparing.
template <uint32_t B, uint32_t Tag>
uint32_t HierarchicalBitGrid<B, Tag>::Hash() const
{
    uint32_t h = 0x6f3e125du;
    for (uint32_t i = 0; m_blocks && i < BlockCount(); ++i) {
        // The rotation makes the order count; with XOR alone, swapping a clear and a set block
        // would give the same hash.
        h = RotateRight(h);
        uintptr_t entry = m_blocks[i];
        if (entry == kClear) {
            h ^= 0x12345678u;
        } else if (entry == kSet) {
            h ^= 0xfed0cba9u;
        } else {
            const uint32_t* words = Words(entry);
            for (uint32_t w = 0; w < kWordsPerBlock; ++w)
                h = RotateRight(h) ^ words[w];
        }
    }
    return h;
}

template <uint32_t B, uint32_t Tag>
const char* HierarchicalBitGrid<B, Tag>::Persist(IPersistStream* stream)
{
    bool writing = stream->IsWriting() == 1;
    uint32_t fields[5] = {m_width, m_height, m_blocksPerRow, m_blockRows, B};
    // A failure here returns before Free, so a grid being read keeps its old contents.
    for (uint32_t& field : fields)
        if (const char* error = stream->PersistUInt(&field))
            return error;
    if (!writing) {
        Free();
        uint32_t width = fields[0], height = fields[1], perRow = fields[2], rows = fields[3], edge = fields[4];
        // The stored counts must agree with the dimensions and with this B before they size the
        // table. The product is taken in 64 bits, since 65536 by 65536 blocks would wrap to 0 in
        // 32.
        if (edge != B || width % B != 0 || height % B != 0 || perRow != width / B || rows != height / B ||
            static_cast<uint64_t>(perRow) * rows > kMaxPersistedBlocks)
            return Debug::SetThreadErrorF(Error::PersistError, "bit grid %ux%u with %ux%u blocks of %u cells", width,
                                          height, perRow, rows, edge);
        m_width = width;
        m_height = height;
        m_blocksPerRow = perRow;
        m_blockRows = rows;
        return ReadBlocks(stream);
    }
    for (uint32_t i = 0; m_blocks && i < BlockCount(); ++i) {
        uintptr_t entry = m_blocks[i];
        // A pointer means nothing in a stream, so an array is written as its kind followed by its
        // words.
        uint32_t kind = IsArray(entry) ? kKindArray : static_cast<uint32_t>(entry);
        if (const char* error = stream->PersistUInt(&kind))
            return error;
        if (kind == kKindArray)
            if (const char* error = stream->PersistBytes(Words(entry), kBytesPerBlock))
                return error;
    }
    return nullptr;
}

template <uint32_t B, uint32_t Tag>
const char* HierarchicalBitGrid<B, Tag>::ReadBlocks(IPersistStream* stream)
{
    uint32_t count = BlockCount();
    if (count == 0)
        return nullptr;
    m_blocks = static_cast<uintptr_t*>(MemAlloc(count * sizeof(uintptr_t)));
    if (!m_blocks) {
        Free();
        return Debug::SetThreadError(Error::AllocationError, "bit grid table");
    }
    // Free walks the whole table after an error, so entries not yet read must already be valid
    // markers.
    for (uint32_t i = 0; i < count; ++i)
        m_blocks[i] = kClear;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        const char* error = stream->PersistUInt(&kind);
        if (!error && (kind == kKindClear || kind == kKindSet)) {
            m_blocks[i] = kind;
            continue;
        }
        if (!error && kind != kKindArray)
            error = Debug::SetThreadErrorF(Error::PersistError, "bit grid block %u has kind %u", i, kind);
        if (!error) {
            auto* words = static_cast<uint32_t*>(MemAlloc(kBytesPerBlock));
            if (!words) {
                error = Debug::SetThreadError(Error::AllocationError, "bit grid block");
            } else {
                // Entered in the table before its words are read, so that Free releases it if the
                // read fails.
                m_blocks[i] = reinterpret_cast<uintptr_t>(words);
                error = stream->PersistBytes(words, kBytesPerBlock);
            }
        }
        if (error) {
            Free();
            return error;
        }
    }
    return nullptr;
}

// The member definitions are in this source file, so another pair of B and Tag needs its own line
// here to link.
template class HierarchicalBitGrid<64, kTerrainGridTag>;
template class HierarchicalBitGrid<32, kTerrainBlockTag>;

namespace {

PersistClass<HierarchicalBitGrid64> s_terrainGridClass;
PersistClass<HierarchicalBitGrid32> s_terrainBlockClass;

} // namespace

} // namespace KSL
