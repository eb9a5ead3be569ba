#pragma once
// Block pools: many independent, growable blocks inside one outer block (a pack file on disk or a
// pack copied into memory). Each inner block is addressed by a 32-bit handle and read and written
// as an ordinary IBlock.
#include "KSL/fs/fsInterfaces.h"
#include "KSL/core/crSync.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KSL {

class IPool : public virtual IRefCounted {
public:
    // One handle kept for the pool's user (the pack file system keeps its root directory there).
    virtual uint32_t GetRootHandle() = 0;
    virtual void SetRootHandle(uint32_t handle) = 0;
    // Issues a handle of an empty block, reusing deleted handles first.
    virtual const char* NewHandle(uint32_t& handle) = 0;
    // Frees the block's space and returns its handle to the pool; the block must not be open.
    virtual const char* DeleteHandle(uint32_t handle) = 0;
    // Opens the block of a handle; a block already open is returned itself.
    virtual const char* OpenBlock(RCPtr<IBlock>& out, uint32_t handle) = 0;
    // The handle of a block opened from this pool, else 0.
    virtual uint32_t GetHandle(IBlock* block) = 0;
    // Writes the allocation table, the free-span list and the header into the outer block.
    virtual const char* Flush() = 0;
};

// Opens the pool stored in an outer block.
const char* OpenBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> outer);
// Replaces whatever the outer block holds by a new, empty pool and opens it.
const char* CreateBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> outer);

namespace Pool {
constexpr uint32_t kMagic = 0x4C555042; // "BPUL"
constexpr uint32_t kFixedHeaderSize = 28;
constexpr uint32_t kDefaultExtentSlots = 8;
// Bounds the slots per record so that a damaged header cannot make records absurdly large.
constexpr uint32_t kMaxExtentSlots = 64;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kGrowthSlack = 1024;

struct Extent {
    uint32_t offset;
    uint32_t length;
};

inline uint32_t HeaderSize(uint32_t slots)
{
    return kFixedHeaderSize + 8 * slots;
}
} // namespace Pool

class CBlockPool : public IPool, public CFSRefCounted {
public:
    class Block;
    class FAT;
    class SpanList;

    CBlockPool();
    ~CBlockPool() override;

    virtual const char* Create(RCPtr<IBlock> outer, uint32_t slots);
    virtual const char* Open(RCPtr<IBlock> outer);

    uint32_t GetRootHandle() override;
    void SetRootHandle(uint32_t handle) override;
    const char* NewHandle(uint32_t& handle) override;
    const char* DeleteHandle(uint32_t handle) override;
    const char* OpenBlock(RCPtr<IBlock>& out, uint32_t handle) override;
    uint32_t GetHandle(IBlock* block) override;
    const char* Flush() override;

private:
    struct Header {
        uint32_t magic = 0;
        uint32_t headerSize = 0;
        uint32_t slots = 0;
        uint32_t firstFreeHandle = 0;
        uint32_t spanListOffset = 0;
        uint32_t spanListCount = 0;
        uint32_t rootHandle = 0;
    };

    const char* CheckHeader() const;
    // A block that failed to write itself back when it closed has no caller to tell: the pool's
    // next Flush reports it.
    void KeepFlushError(const char* error)
    {
        if (!m_flushError)
            m_flushError = error;
    }
    // Refuses a pool whose parts do not tile the outer block or whose handles do not add up.
    const char* CheckLayout(const uint8_t* tableRecord);
    const char* WriteHeader();
    void Unlink(Block* block);
    Block* FindOpen(uint32_t handle) const;
    uint32_t HandleCount() const;

    RCPtr<IBlock> m_outer;
    bool m_open = false;
    Header m_header;
    bool m_headerDirty = false;
    std::unique_ptr<SpanList> m_spans;
    RCPtr<FAT> m_table;
    Block* m_openBlocks = nullptr;
    const char* m_flushError = nullptr;
    CriticalSection m_lock;
};

} // namespace KSL
