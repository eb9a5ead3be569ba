#include "KSL/mem/memFixedSizeAllocator.h"

#include "KSL/core/crDebug.h"
#include "platform/sys/sysPrefault.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace KSL {

// Block sizes need not be multiples of the pointer size (the render objects' blocks are not), so
// links are copied byte-wise rather than through a possibly misaligned pointer.
void* FixedSizeAllocator::ReadLink(const void* block)
{
    void* next;
    memcpy(&next, block, sizeof(next));
    return next;
}

void FixedSizeAllocator::WriteLink(void* block, void* next)
{
    memcpy(block, &next, sizeof(next));
}

// Blocks too small to hold the free-list link would overrun the storage: such a pool has no blocks.
// The storage is not written here: a pool reserved for the most objects a game may hold would
// otherwise have every page of it touched at boot.
FixedSizeAllocator::FixedSizeAllocator(uint32_t blockSize, uint32_t blockCount, void* storage, const char* name)
    : StatsSender(0),
      m_blockSize(blockSize),
      m_blockCount(blockSize >= kMinBlockSize && storage ? blockCount : 0),
      m_freeCount(m_blockCount),
      m_lowestFreeCount(m_blockCount),
      m_storage(static_cast<unsigned char*>(storage)),
      m_freeHead(nullptr),
      m_neverIssued(0),
      m_issued(std::make_unique<std::atomic<uint64_t>[]>((size_t(m_blockCount) + 63) / 64))
{
    snprintf(m_name, sizeof(m_name), "%s", name ? name : "");
}

FixedSizeAllocator::~FixedSizeAllocator() = default;

void* FixedSizeAllocator::Alloc(size_t)
{
    ScopedLock hold(m_lock);
    // Freed blocks first, last freed first; then the blocks never handed out, in address order.
    void* block = m_freeHead;
    if (block) {
        m_freeHead = ReadLink(block);
    } else if (m_neverIssued < m_blockCount) {
        block = m_storage + static_cast<size_t>(m_neverIssued++) * m_blockSize;
    } else {
        return nullptr;
    }
    MarkIssued(static_cast<size_t>(BlockIndex(block)), true);
    --m_freeCount;
    if (m_freeCount < m_lowestFreeCount)
        m_lowestFreeCount = m_freeCount;
    return block;
}

void FixedSizeAllocator::Free(void* block)
{
    if (!block)
        return;
    ScopedLock hold(m_lock);
    // Linking a block that is not handed out would corrupt the free list: a foreign address would be
    // handed out as a block, a block freed twice would be handed out twice.
    const int64_t index = BlockIndex(block);
    if (index < 0) {
        KSL_ERROR(g_catCore, "Pool %s: Free of %p, which is no block of the pool, refused\n", m_name, block);
        return;
    }
    if (!IsIndexIssued(static_cast<size_t>(index))) {
        KSL_ERROR(g_catCore, "Pool %s: Free of block %lld, which is already free, refused\n", m_name,
                  static_cast<long long>(index));
        return;
    }
    MarkIssued(static_cast<size_t>(index), false);
    WriteLink(block, m_freeHead);
    m_freeHead = block;
    ++m_freeCount;
}

// The block's index, or -1 for an address that starts no block of the pool.
int64_t FixedSizeAllocator::BlockIndex(const void* address) const
{
    // Compared as integers: the address may belong to no object at all.
    const auto at = reinterpret_cast<uintptr_t>(address), first = reinterpret_cast<uintptr_t>(m_storage);
    // A pool without blocks may have been given a block size of 0.
    if (!m_storage || m_blockCount == 0 || at < first)
        return -1;
    const uintptr_t offset = at - first;
    if (offset / m_blockSize >= m_blockCount || offset % m_blockSize != 0)
        return -1;
    return static_cast<int64_t>(offset / m_blockSize);
}

void FixedSizeAllocator::MarkIssued(size_t index, bool issued)
{
    const uint64_t bit = uint64_t(1) << (index % 64);
    if (issued)
        m_issued[index / 64].fetch_or(bit, std::memory_order_release);
    else
        m_issued[index / 64].fetch_and(~bit, std::memory_order_release);
}

bool FixedSizeAllocator::IsIssued(const void* address) const
{
    const int64_t index = BlockIndex(address);
    return index >= 0 && IsIndexIssued(static_cast<size_t>(index));
}

bool FixedSizeAllocator::IsIndexIssued(size_t index) const
{
    return (m_issued[index / 64].load(std::memory_order_acquire) >> (index % 64)) & 1;
}

void FixedSizeAllocator::PrefaultNext(uint32_t count)
{
    size_t first = 0, bytes = 0;
    {
        ScopedLock hold(m_lock);
        const uint32_t neverIssued = m_blockCount - m_neverIssued;
        const uint32_t freed = m_freeCount - neverIssued;
        if (count <= freed)
            return;
        first = size_t(m_neverIssued) * m_blockSize;
        bytes = size_t(std::min(count - freed, neverIssued)) * m_blockSize;
    }
    // Outside the lock: populating leaves the blocks' bytes alone, so an Alloc meanwhile is no race.
    plat::PrefaultPages(m_storage + first, bytes);
}

int FixedSizeAllocator::GetStats(float, int, int detail, char* buffer, int bufferSize)
{
    if (detail < 1 || bufferSize <= 0)
        return 0;
    const int formatted = snprintf(buffer, static_cast<size_t>(bufferSize), "%s: %d/%d (max %d)\n", m_name,
                                   static_cast<int>(m_blockCount - m_freeCount), static_cast<int>(m_blockCount),
                                   static_cast<int>(m_blockCount - m_lowestFreeCount));
    return StatsTextLength(formatted, bufferSize);
}

} // namespace KSL
