#pragma once
// An inner block of a block pool: its bytes lie in up to n extents of the outer block.
#include "KSL/pack/fsPool.h"

namespace KSL {

class CBlockPool::Block : public IBlock, public CFSRefCounted {
public:
    // A block that is the pool's own allocation table does not hold the pool (the pool owns it).
    Block(CBlockPool* pool, uint32_t handle, bool holdsPool);
    ~Block() override;

    // The extents of a stored record, checked against the pool: a record that is not a block of
    // this pool (a deleted handle, or damage) is refused.
    struct ParsedRecord {
        std::vector<Pool::Extent> extents;
        uint32_t count = 0;
        uint32_t length = 0;
    };
    static const char* ParseRecord(CBlockPool& pool, const uint8_t* bytes, ParsedRecord& record);
    void Adopt(ParsedRecord&& record);
    void StoreRecord(uint8_t* bytes) const;

    const char* Read(uint32_t offset, void* buffer, uint32_t length) override;
    const char* Write(uint32_t offset, const void* buffer, uint32_t length) override;
    uint32_t GetSize() override { return m_size; }
    const char* SetSize(uint32_t size) override;
    const char* Flush() override;
    void* GetMemory() override;

    uint32_t Handle() const { return m_handle; }
    CBlockPool* Owner() const { return m_pool; }
    Block* m_nextOpen = nullptr;

protected:
    // Releases the block's slack and, for a handle's block, copies its extents into the table.
    const char* FlushExtents();

private:
    // Walks the extents under [offset, offset + length), handing each piece to `piece`.
    template <class TransferPiece>
    const char* Transfer(uint32_t offset, uint32_t length, TransferPiece&& piece);

    const char* ReleaseSlack();
    const char* ExtendInPlace(uint32_t newSize, bool& done);
    const char* AppendExtent(uint32_t newSize);
    const char* RelocateLast(uint32_t newSize);
    const char* DefragmentStep(uint32_t threshold, bool& merged);
    const char* SlideDown(uint32_t index, uint32_t used, bool& moved);
    const char* MoveUp(uint32_t index, uint32_t used, bool& moved);
    const char* MergePairElsewhere(uint32_t index);
    void RemoveExtent(uint32_t index);
    Pool::Extent& Last() { return m_extents[m_count - 1]; }
    uint32_t Slack() const { return m_allocated - m_size; }
    IBlock* Outer() const;
    SpanList& Spans() const;

    CBlockPool* m_pool;
    uint32_t m_handle;
    bool m_holdsPool;
    std::vector<Pool::Extent> m_extents; // n slots; the first m_count are used
    uint32_t m_count = 0;
    uint32_t m_size = 0;
    uint32_t m_allocated = 0;
    bool m_dirty = false;
};

// The allocation table: the records of all handles, held whole in memory and written back as the
// content of an inner block whose extents live in the pool header.
class CBlockPool::FAT : public CBlockPool::Block {
public:
    explicit FAT(CBlockPool* pool);
    ~FAT() override;

    const char* Load(const uint8_t* record);
    const char* Flush() override;

    uint32_t RecordSize() const;
    uint32_t RecordCount() const;
    uint8_t* Record(uint32_t handle) { return m_table.data() + size_t(handle - 1) * RecordSize(); }
    // Appends one empty record.
    void Grow();
    void MarkDirty() { m_tableDirty = true; }

    uint32_t m_firstFree = Pool::kNone;

private:
    std::vector<uint8_t> m_table;
    bool m_tableDirty = false;
};

} // namespace KSL
