/*
 * Keeps many blocks in one outer block: a fixed header, the allocation table's own extent record,
 * then the extents of the inner blocks and of the table. A handle is the 1-based number of a table
 * record that lists its block's extents; deleted records form a chain through their first word.
 * OpenBlock hands out one shared Block per handle, found through m_openBlocks. Changes to handles
 * stay in memory until Flush writes the table, the spans and the header, in that order.
 */
#include "KSL/pack/fsPool.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/pack/fsLittleEndian.h"
#include "KSL/pack/fsPoolBlock.h"
#include "KSL/pack/fsPoolSpans.h"

#include <cstring>

namespace KSL {

using Debug::SetThreadError;
using Debug::SetThreadErrorF;

namespace {
const char* InvalidHandle()
{
    return SetThreadError(Error::PoolError, "invalid handle");
}
} // namespace

CBlockPool::CBlockPool() = default;

CBlockPool::~CBlockPool()
{
    if (m_open && Flush())
        KSL_TRACE_ERROR();
    // The table's destructor may flush through m_outer and the span list, so the spans go last.
    m_table.Reset();
    m_spans.reset();
}

const char* CBlockPool::Create(RCPtr<IBlock> outer, uint32_t slots)
{
    if (slots == 0 || slots > Pool::kMaxExtentSlots)
        return SetThreadErrorF(Error::PoolError, "a pool can not have %u extents per block", slots);
    const uint32_t headerSize = Pool::HeaderSize(slots);
    if (const char* error = outer->SetSize(headerSize))
        return error;
    // Zero for the free chain, the span list and the root describes an empty pool; Open then reads
    // it back through the same checks as an existing one.
    std::vector<uint8_t> header(headerSize, 0);
    LE::Store32(&header[0], Pool::kMagic);
    LE::Store32(&header[4], headerSize);
    LE::Store32(&header[8], slots);
    if (const char* error = outer->Write(0, header.data(), headerSize))
        return error;
    return Open(std::move(outer));
}

const char* CBlockPool::Open(RCPtr<IBlock> outer)
{
    m_outer = std::move(outer);
    uint8_t fixed[Pool::kFixedHeaderSize];
    if (const char* error = m_outer->Read(0, fixed, sizeof fixed))
        return error;
    m_header = Header{LE::Load32(fixed),      LE::Load32(fixed + 4),  LE::Load32(fixed + 8), LE::Load32(fixed + 12),
                      LE::Load32(fixed + 16), LE::Load32(fixed + 20), LE::Load32(fixed + 24)};
    if (const char* error = CheckHeader())
        return error;

    // With 8 slots the table's own record takes 64 bytes after the 28 fixed ones, which makes a
    // header of 92.
    std::vector<uint8_t> tableRecord(8 * m_header.slots);
    if (const char* error = m_outer->Read(Pool::kFixedHeaderSize, tableRecord.data(), uint32_t(tableRecord.size())))
        return error;
    // The spans come first because Load parses a record, which asks them for the outer size.
    m_spans =
        std::make_unique<SpanList>(m_outer.Get(), m_header.headerSize, m_header.spanListOffset, m_header.spanListCount);
    m_table = new FAT(this);
    if (const char* error = m_table->Load(tableRecord.data())) {
        m_table.Reset();
        m_spans.reset();
        return error;
    }
    // A fresh header stores 0 for no deleted handles, while a flushed one may store kNone; both
    // become kNone here.
    m_table->m_firstFree = m_header.firstFreeHandle == 0 ? Pool::kNone : m_header.firstFreeHandle;
    if (const char* error = CheckLayout(tableRecord.data())) {
        m_table.Reset();
        m_spans.reset();
        return error;
    }
    // Until this is set Flush does nothing, so a pool that failed to open writes nothing back.
    m_open = true;
    return nullptr;
}

const char* CBlockPool::CheckHeader() const
{
    if (m_header.magic != Pool::kMagic)
        return SetThreadError(Error::InvalidFormat, "Invalid blockpool");
    // The slot count sizes every record and divides handle arithmetic: a damaged one must not reach it.
    if (m_header.slots == 0 || m_header.slots > Pool::kMaxExtentSlots ||
        m_header.headerSize != Pool::HeaderSize(m_header.slots))
        return SetThreadErrorF(Error::InvalidFormat, "Invalid blockpool: %u extents per block, header of %u bytes",
                               m_header.slots, m_header.headerSize);
    return nullptr;
}

const char* CBlockPool::WriteHeader()
{
    uint8_t fixed[Pool::kFixedHeaderSize];
    // The order has to match the fields Open loads.
    const uint32_t fields[] = {m_header.magic,           m_header.headerSize,     m_header.slots,
                               m_header.firstFreeHandle, m_header.spanListOffset, m_header.spanListCount,
                               m_header.rootHandle};
    for (size_t i = 0; i < std::size(fields); ++i)
        LE::Store32(fixed + 4 * i, fields[i]);
    return m_outer->Write(0, fixed, sizeof fixed);
}

uint32_t CBlockPool::GetRootHandle()
{
    return m_header.rootHandle;
}

void CBlockPool::SetRootHandle(uint32_t handle)
{
    if (handle != m_header.rootHandle) {
        m_header.rootHandle = handle;
        m_headerDirty = true;
    }
}

uint32_t CBlockPool::HandleCount() const
{
    return m_table->RecordCount();
}

const char* CBlockPool::NewHandle(uint32_t& handle)
{
    FAT& table = *m_table;
    const uint32_t count = HandleCount();
    if (table.m_firstFree != Pool::kNone) {
        // The chain comes from the file: its head must be a deleted record of this table.
        const uint32_t head = table.m_firstFree;
        if (head == 0 || head > count)
            return SetThreadErrorF(Error::PoolError, "invalid handle %u heads the deleted handles", head);
        uint8_t* record = table.Record(head);
        const uint32_t next = LE::Load32(record);
        // A deleted record holds the next handle and a zero length. The last one holds kNone, so a
        // next of 0 means an issued, empty block.
        if (next == 0 || LE::Load32(record + 4) != 0)
            return SetThreadErrorF(Error::PoolError, "handle %u on the deleted chain is in use", head);
        // A link left behind would make ParseRecord refuse the new handle.
        LE::Store32(record, 0);
        table.MarkDirty();
        table.m_firstFree = next;
        handle = head;
        return nullptr;
    }
    // The table has to fit a 32-bit length: with 64-byte records the last handle is 67108863.
    if (count + 1 >= Pool::kNone || uint64_t(count + 1) * table.RecordSize() > 0xFFFFFFFFull)
        return SetThreadError(Error::PoolError, "pool can not support more handles");
    table.Grow();
    handle = count + 1;
    return nullptr;
}

const char* CBlockPool::DeleteHandle(uint32_t handle)
{
    ScopedLock lock(m_lock);
    if (FindOpen(handle))
        return SetThreadError(Error::PoolError, "not closed!");
    if (handle == 0 || handle > HandleCount())
        return InvalidHandle();
    uint8_t* bytes = m_table->Record(handle);
    Block::ParsedRecord record;
    // A record already deleted fails here, since its link stands beside a zero length; deleting a
    // handle twice is thus refused before a span is freed.
    if (const char* error = Block::ParseRecord(*this, bytes, record))
        return error;
    for (uint32_t i = 0; i < record.count; ++i)
        if (const char* error = m_spans->FreeSpan(record.extents[i].offset, record.extents[i].length))
            return error;
    std::memset(bytes, 0, m_table->RecordSize());
    // Deleting 3 and then 5 leaves 5 pointing at 3, so NewHandle issues 5 first and 3 next.
    LE::Store32(bytes, m_table->m_firstFree);
    m_table->m_firstFree = handle;
    m_table->MarkDirty();
    return nullptr;
}

CBlockPool::Block* CBlockPool::FindOpen(uint32_t handle) const
{
    for (Block* block = m_openBlocks; block; block = block->m_nextOpen)
        if (block->Handle() == handle)
            return block;
    return nullptr;
}

const char* CBlockPool::OpenBlock(RCPtr<IBlock>& out, uint32_t handle)
{
    FSLockScope fsLock;
    ScopedLock lock(m_lock);
    if (Block* open = FindOpen(handle)) {
        out = open;
        return nullptr;
    }
    Block::ParsedRecord record;
    // Handle 0 has no table record: its block starts out empty.
    if (handle != 0) {
        if (handle > HandleCount())
            return InvalidHandle();
        if (const char* error = Block::ParseRecord(*this, m_table->Record(handle), record))
            return error;
    }
    // The block takes a reference to the pool, so the pool outlives the blocks it has opened.
    auto* block = new Block(this, handle, true);
    if (handle != 0)
        block->Adopt(std::move(record));
    block->m_nextOpen = m_openBlocks;
    m_openBlocks = block;
    out = block;
    return nullptr;
}

void CBlockPool::Unlink(Block* block)
{
    ScopedLock lock(m_lock);
    for (Block** link = &m_openBlocks; *link; link = &(*link)->m_nextOpen) {
        if (*link == block) {
            *link = block->m_nextOpen;
            return;
        }
    }
    SetThreadError(Error::PoolError, "block is not in list");
    KSL_TRACE_ERROR();
}

uint32_t CBlockPool::GetHandle(IBlock* block)
{
    auto* poolBlock = dynamic_cast<Block*>(block);
    return poolBlock && poolBlock->Owner() == this ? poolBlock->Handle() : 0;
}

const char* CBlockPool::Flush()
{
    if (!m_open)
        return nullptr;
    // An error kept from a closed block is reported once, when the steps below have succeeded.
    const char* earlier = m_flushError;
    m_flushError = nullptr;
    // The table goes first because storing it can claim and free spans, and it updates the
    // header's free handle; the span list can then move, which the header has to record.
    if (const char* error = m_table->Flush())
        return error;
    uint32_t offset, count;
    if (const char* error = m_spans->Store(offset, count))
        return error;
    if (offset != m_header.spanListOffset || count != m_header.spanListCount) {
        m_header.spanListOffset = offset;
        m_header.spanListCount = count;
        m_headerDirty = true;
    }
    if (m_headerDirty) {
        if (const char* error = WriteHeader())
            return error;
        m_headerDirty = false;
    }
    return earlier;
}

static const char* MakePool(RCPtr<IPool>& out, const char* error, CBlockPool* pool)
{
    // The caller's pool pointer is cleared on failure, and the reference in the calling function
    // then destroys the pool.
    if (error) {
        out.Reset();
        return error;
    }
    out = pool;
    return nullptr;
}

const char* OpenBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> outer)
{
    RCPtr<CBlockPool> pool = new CBlockPool;
    return MakePool(out, pool->Open(std::move(outer)), pool.Get());
}

const char* CreateBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> outer)
{
    RCPtr<CBlockPool> pool = new CBlockPool;
    return MakePool(out, pool->Create(std::move(outer), Pool::kDefaultExtentSlots), pool.Get());
}

} // namespace KSL
