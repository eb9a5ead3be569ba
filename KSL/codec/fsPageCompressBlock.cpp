/*
 * Presents a compressed block as a plain one of m_totalSize bytes, cut into pages that are coded
 * separately. Read and Write work on one decoded page at a time, and SwitchPage stores that page,
 * if changed, before another takes its buffer. A stored page that changes length moves everything
 * behind it, so m_offsets, whose extra last entry is the end of the target, has to change along
 * with the target. A changed header and page table reach the target in WriteHeader, so changes
 * need a Flush before the target is opened again.
 */
#include "KSL/codec/fsPageCompressBlock.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsNativeFS.h"

#include <algorithm>
#include <cstring>

namespace KSL {

namespace {

void StoreU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (8 * i));
}

uint32_t LoadU32(const uint8_t* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

const char* WriteU32(IBlock& target, uint32_t offset, uint32_t value)
{
    uint8_t bytes[4];
    StoreU32(bytes, value);
    return target.Write(offset, bytes, 4);
}

const char* BoundaryError()
{
    return Debug::SetThreadError(Error::BlockError, "boundary check error");
}

const char* NotOpenError()
{
    return Debug::SetThreadError(Error::BlockError, "the compressed block is not open");
}

} // namespace

// Nothing is stored here: the derived part is already destroyed, so its Encode and header methods
// can no longer be called. A derived class has to store in its own destructor, as CLZSSBlock does
// with StoreBeforeDestruction.
CPageCompressBlock::~CPageCompressBlock()
{
    FreeBuffers();
}

void CPageCompressBlock::FreeBuffers()
{
    MemFreeAndNull(m_offsets);
    MemFreeAndNull(m_page);
    MemFreeAndNull(m_stored);
    m_tableCapacity = 0;
    m_storedCapacity = 0;
}

// m_target is set only as the last step, so after a failure the block counts as not open. Changes
// still pending for a target opened earlier are dropped, not stored.
const char* CPageCompressBlock::Open(RCPtr<IBlock> target)
{
    m_target.Reset();
    if (!target)
        return Debug::SetThreadError(Error::BlockError, "no block to decode");
    m_currentPage = -1;
    m_pageDirty = m_headerDirty = false;
    const uint32_t size = target->GetSize();
    if (size < kHeaderSize)
        return Debug::SetThreadError(Error::InvalidFormat, "the block is too small to be a valid PageCompressBlock");
    uint8_t header[kHeaderSize];
    if (const char* error = target->Read(0, header, kHeaderSize))
        return error;
    m_totalSize = LoadU32(header + 4);
    m_pageSize = LoadU32(header + 8);
    if (LoadU32(header) != GetSignature())
        return Debug::SetThreadError(Error::InvalidFormat, "not matching signature");
    // A page size of 0 or a table larger than the block would make the sizes below wrap.
    if (m_pageSize == 0 || m_pageSize > kMaxPageSize)
        return Debug::SetThreadErrorF(Error::InvalidFormat, "page size %u out of range", m_pageSize);
    if (const char* error = ReadExtraHeader(*target, kHeaderSize))
        return error;

    const uint32_t tableStart = kHeaderSize + GetExtraHeaderSize();
    // An empty block still has one page, so that m_pageCount - 1 is a valid page in SetSize and
    // PlainLength. For 70000 bytes in pages of 32768 this gives 69999 / 32768 + 1 = 3.
    const uint32_t pageCount = m_totalSize == 0 ? 1 : (m_totalSize - 1) / m_pageSize + 1;
    if (m_totalSize > 0 && uint64_t(tableStart) + 4 * uint64_t(pageCount) > size)
        return Debug::SetThreadError(Error::InvalidFormat, "page table exceeds block size");

    FreeBuffers();
    m_storedCapacity = MaxEncodedSize(m_pageSize);
    m_page = static_cast<uint8_t*>(MemAlloc(m_pageSize));
    m_stored = static_cast<uint8_t*>(MemAlloc(m_storedCapacity));
    m_pageCount = 0;
    if (!m_page || !m_stored || ResizePageTable(pageCount))
        return Debug::SetThreadError(Error::AllocationError, "page buffers");

    if (m_totalSize == 0) {
        m_offsets[0] = tableStart;
    } else {
        // The raw table is read into m_offsets itself and converted in place; entry i is loaded
        // from the same 4 bytes it then overwrites.
        auto* raw = reinterpret_cast<uint8_t*>(m_offsets);
        if (const char* error = target->Read(tableStart, raw, 4 * pageCount))
            return error;
        for (uint32_t i = 0; i < pageCount; ++i)
            m_offsets[i] = LoadU32(raw + 4 * i);
        if (m_offsets[0] != tableStart + 4 * pageCount)
            return Debug::SetThreadError(Error::InvalidFormat, "<>");
        for (uint32_t i = 1; i < pageCount; ++i) {
            if (m_offsets[i] > size)
                return Debug::SetThreadError(Error::InvalidFormat, "page offeset exseeds block size");
            if (m_offsets[i - 1] > m_offsets[i])
                return Debug::SetThreadError(Error::InvalidFormat, "pages must be ordered subsequently");
        }
    }
    // The end entry is not part of the stored table. The target's size stands in for it, so the
    // last page's stored length is found like the others.
    m_offsets[pageCount] = size;
    m_target = target;
    return nullptr;
}

// Cuts the target down to a bare header with total size 0, which drops any pages it held, and then
// goes through Open like an existing block.
const char* CPageCompressBlock::Create(RCPtr<IBlock> target, uint32_t pageSize)
{
    if (pageSize == 0 || pageSize > kMaxPageSize)
        return Debug::SetThreadErrorF(Error::InvalidFormat, "page size %u out of range", pageSize);
    if (!target)
        return Debug::SetThreadError(Error::BlockError, "no block to encode into");
    if (const char* error = target->SetSize(kHeaderSize + GetExtraHeaderSize()))
        return error;
    uint8_t header[kHeaderSize];
    StoreU32(header, GetSignature());
    StoreU32(header + 4, 0);
    StoreU32(header + 8, pageSize);
    if (const char* error = target->Write(0, header, kHeaderSize))
        return error;
    if (const char* error = WriteExtraHeader(*target, kHeaderSize))
        return error;
    return Open(target);
}

// The last page holds what is left: with 70000 bytes in 3 pages, 70000 - 32768 * 2 = 4464. An
// empty block gives 0.
uint32_t CPageCompressBlock::PlainLength(uint32_t page) const
{
    return page + 1 < m_pageCount ? m_pageSize : m_totalSize - m_pageSize * (m_pageCount - 1);
}

// Without `load` the buffer keeps its old bytes, so the caller must either overwrite the whole
// page, as Write does, or name the page already there, as WriteHeader does just to have it stored.
const char* CPageCompressBlock::SwitchPage(int32_t page, bool load)
{
    if (m_currentPage >= 0 && m_pageDirty) {
        if (const char* error = StoreCurrentPage())
            return error;
    }
    if (load) {
        // If loading fails, no page is current, so a half-filled buffer is not taken for a page or
        // stored later.
        m_currentPage = -1;
        if (const char* error = LoadPage(uint32_t(page)))
            return error;
    }
    m_currentPage = page;
    return nullptr;
}

const char* CPageCompressBlock::StoreCurrentPage()
{
    const uint32_t page = uint32_t(m_currentPage);
    const uint32_t plainLength = PlainLength(page);
    uint32_t length = m_storedCapacity;
    if (plainLength > 0) {
        if (const char* error = Encode(m_page, plainLength, m_stored, length))
            return error;
    }
    const uint8_t* bytes = m_stored;
    // A page that coding does not shorten is kept plain, and LoadPage tells the two forms apart by
    // the stored length alone. A plain length of 0 also ends up here, because `length` still holds
    // the capacity.
    if (length >= plainLength) {
        bytes = m_page;
        length = plainLength;
    }
    const uint32_t start = m_offsets[page], oldEnd = m_offsets[page + 1];
    if (uint64_t(start) + length + (m_offsets[m_pageCount] - oldEnd) > UINT32_MAX)
        return Debug::SetThreadError(Error::BlockError, "compressed block exceeds 4 GiB");
    const uint32_t newEnd = start + length;
    if (newEnd != oldEnd) {
        if (const char* error = ShiftTail(oldEnd, newEnd))
            return error;
        // Unsigned wrap-around makes this work in both directions: an end that moves from 500 to
        // 460 adds 2^32 - 40, which subtracts 40.
        for (uint32_t i = page + 1; i <= m_pageCount; ++i)
            m_offsets[i] += newEnd - oldEnd;
        m_headerDirty = true;
    }
    if (const char* error = m_target->Write(start, bytes, length))
        return error;
    m_pageDirty = false;
    return nullptr;
}

// Must run before the caller adjusts m_offsets, whose last entry gives the old end. The target
// grows before the move so that the bytes have room, and shrinks after it so that none are cut
// off.
const char* CPageCompressBlock::ShiftTail(uint32_t from, uint32_t to)
{
    const uint32_t end = m_offsets[m_pageCount];
    if (to > from) {
        if (const char* error = m_target->SetSize(end + (to - from)))
            return error;
    }
    if (const char* error = m_target->Move(to, from, end - from))
        return error;
    if (to < from)
        return m_target->SetSize(end - (from - to));
    return nullptr;
}

const char* CPageCompressBlock::LoadPage(uint32_t page)
{
    const uint32_t stored = m_offsets[page + 1] - m_offsets[page];
    const uint32_t plainLength = PlainLength(page);
    uint32_t produced;
    // Nothing stored stands for a page of zeros, which is how ResizePageTable adds pages.
    if (stored == 0) {
        produced = 0;
    } else if (stored > m_pageSize) {
        return Debug::SetThreadError(Error::InvalidFormat,
                                     "does not supports encoded data larger than m_uPageSize bytes");
    } else if (stored < plainLength) {
        if (const char* error = m_target->Read(m_offsets[page], m_stored, stored))
            return error;
        produced = m_pageSize;
        if (const char* error = Decode(m_stored, stored, m_page, produced))
            return error;
        // Every writer encodes a page's whole plain length; a stream that decodes to another length
        // is damaged.
        if (produced != plainLength)
            return Debug::SetThreadErrorF(Error::InvalidFormat, "page %u decodes to %u bytes instead of %u", page,
                                          produced, plainLength);
    } else {
        if (const char* error = m_target->Read(m_offsets[page], m_page, plainLength))
            return error;
        produced = plainLength;
    }
    // Clearing the rest matters for a short last page: if SetSize grows the block later, those
    // bytes become readable and must be zero.
    std::memset(m_page + produced, 0, m_pageSize - produced);
    return nullptr;
}

// May write to the target, since moving to another page first stores a changed one. Reading 30000
// bytes at 40000 with pages of 32768 starts in page 1 at 7232, takes 25536 bytes there and 4464
// from page 2.
const char* CPageCompressBlock::Read(uint32_t offset, void* buffer, uint32_t length)
{
    ScopedLock lock(g_NativeFSLock);
    if (!m_target)
        return NotOpenError();
    if (offset > m_totalSize || length > m_totalSize - offset)
        return BoundaryError();
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t page = offset / m_pageSize, within = offset % m_pageSize;
    while (length > 0) {
        if (int32_t(page) != m_currentPage) {
            if (const char* error = SwitchPage(int32_t(page), true))
                return error;
        }
        const uint32_t chunk = std::min(m_pageSize - within, length);
        std::memcpy(out, m_page + within, chunk);
        out += chunk;
        length -= chunk;
        ++page;
        within = 0;
    }
    return nullptr;
}

// Does not grow the block; SetSize has to make room first. The bytes stay in the page buffer until
// another page is needed or WriteHeader runs.
const char* CPageCompressBlock::Write(uint32_t offset, const void* data, uint32_t length)
{
    if (!m_target)
        return NotOpenError();
    if (offset > m_totalSize || length > m_totalSize - offset)
        return BoundaryError();
    const auto* in = static_cast<const uint8_t*>(data);
    uint32_t page = offset / m_pageSize, within = offset % m_pageSize;
    while (length > 0) {
        if (int32_t(page) != m_currentPage) {
            // A page the write covers whole need not be loaded first.
            const bool whole = within == 0 && length >= m_pageSize;
            if (const char* error = SwitchPage(int32_t(page), !whole))
                return error;
        }
        const uint32_t chunk = std::min(m_pageSize - within, length);
        std::memcpy(m_page + within, in, chunk);
        m_pageDirty = true;
        in += chunk;
        length -= chunk;
        ++page;
        within = 0;
    }
    return nullptr;
}

const char* CPageCompressBlock::SetSize(uint32_t size)
{
    if (!m_target)
        return NotOpenError();
    if (size == m_totalSize)
        return nullptr;
    const uint32_t pageCount = size == 0 ? 1 : (size - 1) / m_pageSize + 1;
    const bool growing = size > m_totalSize;
    // The page at the edge is loaded and marked changed because its plain length changes. A last
    // page of 100 bytes may be stored plain as 100; once the block grows, 100 is less than the new
    // plain length, and LoadPage would take those bytes for coded ones.
    const uint32_t edgePage = growing ? m_pageCount - 1 : pageCount - 1;
    if (int32_t(edgePage) != m_currentPage) {
        if (const char* error = SwitchPage(int32_t(edgePage), true))
            return error;
    }
    if (const char* error = ResizePageTable(pageCount))
        return error;
    m_pageDirty = true;
    m_totalSize = size;
    m_headerDirty = true;
    if (!growing) {
        // The page keeps no trace of the cut bytes, so growing again reads zeros there.
        const uint32_t kept = PlainLength(edgePage);
        std::memset(m_page + kept, 0, m_pageSize - kept);
        // Cuts off the stored pages behind the new last one, so the target again ends at the
        // table's end entry, as ShiftTail assumes.
        return m_target->SetSize(m_offsets[pageCount]);
    }
    return nullptr;
}

const char* CPageCompressBlock::ResizePageTable(uint32_t pageCount)
{
    if (pageCount == m_pageCount && m_offsets)
        return nullptr;
    // Every offset of the stored block is 32 bits, the table's own end included: a table longer
    // than that (a small page size with a size near 4 GB) cannot be stored, and its capacity would
    // wrap.
    if (uint64_t(kHeaderSize) + GetExtraHeaderSize() + 4 * uint64_t(pageCount) > UINT32_MAX)
        return Debug::SetThreadErrorF(Error::BlockError, "%u pages of %u bytes exceed the block's 4 GB", pageCount,
                                      m_pageSize);
    // Rounding this way leaves room for the end entry: 15 pages get 16 entries, 16 pages get 32.
    const uint32_t capacity = uint32_t((uint64_t(pageCount) / 16 + 1) * 16);
    if (capacity != m_tableCapacity) {
        auto* table = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * capacity));
        if (!table)
            return Debug::SetThreadError(Error::AllocationError, "page table");
        if (m_offsets)
            std::memcpy(table, m_offsets, sizeof(uint32_t) * (std::min(m_pageCount, pageCount) + 1));
        else
            table[0] = kHeaderSize + GetExtraHeaderSize();
        MemFree(m_offsets);
        m_offsets = table;
        m_tableCapacity = capacity;
    }
    // New pages store nothing yet: all zeros.
    for (uint32_t i = m_pageCount + 1; i <= pageCount; ++i)
        m_offsets[i] = m_offsets[m_pageCount];
    m_pageCount = pageCount;
    return nullptr;
}

const char* CPageCompressBlock::WriteHeader()
{
    if (!m_target)
        return nullptr;
    // Storing the page can move offsets and set m_headerDirty, so it comes before that flag is
    // tested.
    if (m_currentPage >= 0) {
        if (const char* error = SwitchPage(m_currentPage, false))
            return error;
    }
    if (!m_headerDirty)
        return nullptr;
    const uint32_t tableStart = kHeaderSize + GetExtraHeaderSize();
    const uint32_t pagesStart = tableStart + 4 * m_pageCount;
    // The table takes 4 bytes a page and the pages must start right behind it, as Open checks. A
    // newly created block has no table yet, so growing it to 3 pages moves their start by 12
    // bytes.
    if (pagesStart != m_offsets[0]) {
        if (uint64_t(m_offsets[m_pageCount]) + pagesStart - m_offsets[0] > UINT32_MAX)
            return Debug::SetThreadError(Error::BlockError, "compressed block exceeds 4 GiB");
        const uint32_t oldStart = m_offsets[0];
        if (const char* error = ShiftTail(oldStart, pagesStart))
            return error;
        for (uint32_t i = 0; i <= m_pageCount; ++i)
            m_offsets[i] += pagesStart - oldStart;
    }
    uint8_t header[kHeaderSize];
    StoreU32(header, GetSignature());
    StoreU32(header + 4, m_totalSize);
    StoreU32(header + 8, m_pageSize);
    if (const char* error = m_target->Write(0, header, kHeaderSize))
        return error;
    if (const char* error = WriteExtraHeader(*m_target, kHeaderSize))
        return error;
    for (uint32_t i = 0; i < m_pageCount; ++i) {
        if (const char* error = WriteU32(*m_target, tableStart + 4 * i, m_offsets[i]))
            return error;
    }
    m_headerDirty = false;
    return nullptr;
}

const char* CPageCompressBlock::Flush()
{
    if (const char* error = WriteHeader())
        return error;
    return m_target ? m_target->Flush() : nullptr;
}

} // namespace KSL
