#pragma once
#include "KSL/core/crAllocator.h"
#include "KSL/core/crSync.h"
#include "KSL/mem/memStatsSender.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KSL {

// A pool of equal-sized blocks carved from storage its owner provides. Freed blocks are threaded
// into a last-in, first-out list through their first bytes, so a block must hold a pointer; the
// blocks never handed out follow them in address order.
class FixedSizeAllocator : public IAllocator, public StatsSender {
public:
    static constexpr uint32_t kMinBlockSize = sizeof(void*);
    static constexpr int kNameSize = 128;

    // `storage` holds blockCount * blockSize bytes and outlives the pool.
    FixedSizeAllocator(uint32_t blockSize, uint32_t blockCount, void* storage, const char* name);
    ~FixedSizeAllocator() override;

    void* Alloc(size_t size) override; // the size is ignored: every block has the pool's size
    void Free(void* block) override; // an address that is no block handed out now is refused and logged
    void ReportLeaks() override {}
    void ReportStats() override {}
    size_t GetAllocatedSize() override { return 0; }
    void BeginLeakWindow() override {}
    void EndLeakWindow() override {}
    void DisableReports() override {}
    bool CheckBlock(void*) override { return true; }
    bool CheckHeap() override { return true; }

    int GetStats(float elapsedSeconds, int passThrough, int detail, char* buffer, int bufferSize) override;

    // Whether the address is the start of one of the pool's blocks that is handed out now: a test
    // for any address at all, which reads no block. Scripts ask it for every object they name, so it
    // takes no lock: the answer may be out of date the moment it is given either way.
    bool IsIssued(const void* address) const;

    // Has the system back the memory of the next `count` blocks Alloc will hand out, without writing
    // them: pools filled by the thousand under a lock then meet no fresh pages there. The freed blocks
    // come first and were touched already. Safe beside Alloc and Free on other threads.
    void PrefaultNext(uint32_t count);

    uint32_t GetBlockSize() const { return m_blockSize; }
    uint32_t GetBlockCount() const { return m_blockCount; }
    uint32_t GetFreeCount() const { return m_freeCount; }
    uint32_t GetLowestFreeCount() const { return m_lowestFreeCount; }
    const char* GetName() override { return m_name; }

private:
    static void* ReadLink(const void* block);
    static void WriteLink(void* block, void* next);
    int64_t BlockIndex(const void* address) const;
    void MarkIssued(size_t index, bool issued);
    bool IsIndexIssued(size_t index) const;

    uint32_t m_blockSize;
    uint32_t m_blockCount;
    uint32_t m_freeCount;
    uint32_t m_lowestFreeCount;
    unsigned char* m_storage;
    void* m_freeHead;
    uint32_t m_neverIssued; // the blocks from this index on were never handed out
    // A bit a block, set while it is handed out; written under the lock, read without it.
    std::unique_ptr<std::atomic<uint64_t>[]> m_issued;
    char m_name[kNameSize];
    CriticalSection m_lock;
};

} // namespace KSL
