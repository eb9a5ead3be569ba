/*
 * Tracks which bytes of a pool's outer block are free, hands them out, takes them back and saves
 * the list. Allocation uses the lowest free span that fits, or else the used end, where the outer
 * block grows. Bytes from m_usedEnd up to m_allocatedEnd exist in the outer block but belong to no
 * pool block; a stored list may lie there. Allocating and freeing load the list first and mark it
 * dirty when spans change; Store then writes it and reports its place. Methods that can fail
 * return nullptr on success.
 */
#include "KSL/pack/fsPoolSpans.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/pack/fsLittleEndian.h"

#include <algorithm>

namespace KSL {

using Debug::SetThreadError;
using Debug::SetThreadErrorF;
using Pool::Extent;

namespace {
uint64_t End(const Extent& span)
{
    // Widened to 64 bits before adding: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010,
    // where a 32-bit sum would wrap to 0x10 and pass the range checks.
    return uint64_t(span.offset) + span.length;
}
} // namespace

CBlockPool::SpanList::SpanList(IBlock* outer, uint32_t headerSize, uint32_t storedOffset, uint32_t storedCount)
    : m_outer(outer),
      m_headerSize(headerSize),
      m_storedOffset(storedOffset),
      m_storedCount(storedCount),
      m_outerSize(outer->GetSize())
{}

const char* CBlockPool::SpanList::ResizeOuter(uint32_t size)
{
    if (const char* error = m_outer->SetSize(size))
        return error;
    // Updated only after the resize succeeded, so OuterSize() keeps the old size when it fails.
    m_outerSize = size;
    return nullptr;
}

const char* CBlockPool::SpanList::EnsureLoaded()
{
    return m_loaded ? nullptr : Load();
}

const char* CBlockPool::SpanList::ReadStored(std::vector<Extent>& spans, uint32_t& usedEnd) const
{
    const uint32_t size = m_outer->GetSize();
    usedEnd = size;
    spans.clear();
    if (m_storedCount == 0)
        return nullptr;
    const uint64_t storedEnd = uint64_t(m_storedOffset) + 8ull * m_storedCount;
    if (m_storedOffset < m_headerSize || storedEnd > size)
        return SetThreadErrorF(Error::InvalidFormat, "free-span list (%u entries at %u) lies outside the pool",
                               m_storedCount, m_storedOffset);
    // A list that ends exactly at the outer block's end lies behind the used bytes. With size 1024
    // and 3 entries at 1000, the list covers 1000 to 1024 and the used end is 1000. A list
    // anywhere else leaves the used end at the full size.
    if (storedEnd == size)
        usedEnd -= 8 * m_storedCount;
    // Allocated only after the bounds check, so a damaged count cannot ask for more memory than
    // the outer block's size.
    std::vector<uint8_t> bytes(size_t(m_storedCount) * 8);
    if (const char* error = m_outer->Read(m_storedOffset, bytes.data(), uint32_t(bytes.size())))
        return error;
    spans.resize(m_storedCount);
    uint64_t previousEnd = m_headerSize;
    for (uint32_t i = 0; i < m_storedCount; ++i) {
        spans[i] = {LE::Load32(&bytes[i * 8]), LE::Load32(&bytes[i * 8 + 4])};
        // Spans ascend, never touch and stay below the used end: anything else is a damaged pool.
        if (spans[i].length == 0 || spans[i].offset < previousEnd || (i > 0 && spans[i].offset == previousEnd) ||
            End(spans[i]) > usedEnd)
            return SetThreadErrorF(Error::InvalidFormat, "free-span list entry %u is damaged", i);
        previousEnd = End(spans[i]);
    }
    return nullptr;
}

const char* CBlockPool::SpanList::Load()
{
    std::vector<Extent> spans;
    uint32_t usedEnd;
    if (const char* error = ReadStored(spans, usedEnd))
        return error;
    // Members change only once the whole list has been read and checked; after a failure m_loaded
    // stays false and the next call tries again.
    m_spans = std::move(spans);
    m_usedEnd = usedEnd;
    m_allocatedEnd = m_outer->GetSize();
    m_loaded = true;
    return nullptr;
}

const char* CBlockPool::SpanList::GrowAtEnd(uint32_t size, uint32_t& offset)
{
    offset = m_usedEnd;
    // m_allocatedEnd is never below m_usedEnd, so the subtraction cannot wrap. With ends 1000 and
    // 1024, a request for 16 bytes fits without a resize, while 40 bytes resizes the outer block
    // to 1040.
    if (size > m_allocatedEnd - m_usedEnd) {
        if (uint64_t(m_usedEnd) + size > 0xFFFFFFFFull)
            return SetThreadError(Error::PoolError, "overflow");
        if (const char* error = ResizeOuter(m_usedEnd + size))
            return error;
        m_usedEnd = m_allocatedEnd = m_usedEnd + size;
    } else {
        m_usedEnd += size;
    }
    // The range just handed out may cover the stored list, whose bytes the new owner will
    // overwrite. Marking the list dirty makes Store write it again, even though no span changed.
    const uint64_t storedEnd = uint64_t(m_storedOffset) + 8ull * m_storedCount;
    if (!m_dirty && m_storedCount != 0 && offset < storedEnd && m_usedEnd > m_storedOffset)
        m_dirty = true;
    return nullptr;
}

// Cuts size bytes off the low end of a span; the caller has checked that the span is at least that
// long. A span used up entirely is erased, because zero-length entries are refused on reading.
void CBlockPool::SpanList::TakeFront(size_t index, uint32_t size)
{
    Extent& span = m_spans[index];
    if (span.length == size) {
        m_spans.erase(m_spans.begin() + ptrdiff_t(index));
    } else {
        span.offset += size;
        span.length -= size;
    }
    m_dirty = true;
}

const char* CBlockPool::SpanList::NewSpan(uint32_t size, uint32_t& offset)
{
    if (const char* error = EnsureLoaded())
        return error;
    if (size == 0)
        return SetThreadError(Error::PoolError, "NewSpan with zeto size");
    // First fit in offset order, which favours low offsets and lets the tail of the outer block
    // become free and be cut off.
    for (size_t i = 0; i < m_spans.size(); ++i) {
        if (m_spans[i].length >= size) {
            offset = m_spans[i].offset;
            TakeFront(i, size);
            return nullptr;
        }
    }
    return GrowAtEnd(size, offset);
}

const char* CBlockPool::SpanList::ClaimSpan(uint32_t offset, uint32_t size, bool& claimed)
{
    claimed = false;
    if (const char* error = EnsureLoaded())
        return error;
    if (size == 0 || offset > m_usedEnd)
        return SetThreadError(Error::PoolError, "boundary check error");
    // At the used end there is no span to look up: the claim succeeds by growing, and the offset
    // that GrowAtEnd gives back equals the one asked for.
    if (offset == m_usedEnd) {
        uint32_t grown;
        if (const char* error = GrowAtEnd(size, grown))
            return error;
        claimed = true;
        return nullptr;
    }
    const auto it = std::lower_bound(m_spans.begin(), m_spans.end(), offset,
                                     [](const Extent& span, uint32_t at) { return span.offset < at; });
    // Only a span that starts exactly at offset counts. An offset inside a free span, or a span
    // that is too short, leaves claimed false and is no error.
    if (it != m_spans.end() && it->offset == offset && it->length >= size) {
        TakeFront(size_t(it - m_spans.begin()), size);
        claimed = true;
    }
    return nullptr;
}

// Reports how much could be claimed at offset without taking it. Room is 0 when no free span
// starts exactly there, and also beyond the used end.
const char* CBlockPool::SpanList::FreeRoomAt(uint32_t offset, uint32_t& room)
{
    room = 0;
    if (const char* error = EnsureLoaded())
        return error;
    if (offset == m_usedEnd) {
        room = kUnlimited;
    } else if (offset < m_usedEnd) {
        const auto it = std::lower_bound(m_spans.begin(), m_spans.end(), offset,
                                         [](const Extent& span, uint32_t at) { return span.offset < at; });
        if (it != m_spans.end() && it->offset == offset)
            room = it->length;
    }
    return nullptr;
}

const char* CBlockPool::SpanList::FreeSpan(uint32_t offset, uint32_t length)
{
    if (const char* error = EnsureLoaded())
        return error;
    if (length == 0)
        return nullptr;
    if (uint64_t(offset) + length > m_usedEnd)
        return SetThreadError(Error::PoolError, "invalid spanr");
    m_dirty = true;
    // next is the first span at or after offset, so only it and the one before it can overlap or
    // touch the freed range.
    const auto next = std::lower_bound(m_spans.begin(), m_spans.end(), offset,
                                       [](const Extent& span, uint32_t at) { return span.offset < at; });
    const bool hasPrevious = next != m_spans.begin();
    const bool hasNext = next != m_spans.end();
    if (offset < m_headerSize || (hasPrevious && End(*(next - 1)) > offset) ||
        (hasNext && next->offset < uint64_t(offset) + length))
        return SetThreadError(Error::PoolError, "invalid span");

    // Touching spans are merged at once, as ReadStored refuses neighbours that touch. With {100,
    // 20} and {150, 10} in the list, freeing 30 bytes at 120 first makes {100, 50}, which now
    // meets 150, and ends as the single span {100, 60}.
    if (hasPrevious && End(*(next - 1)) == offset) {
        Extent& previous = *(next - 1);
        previous.length += length;
        if (hasNext && End(previous) == next->offset) {
            previous.length += next->length;
            m_spans.erase(next);
        }
    } else if (hasNext && next->offset == offset + length) {
        next->offset = offset;
        next->length += length;
    } else {
        m_spans.insert(next, Extent{offset, length});
    }

    // Free space that reaches the used end goes back to the file system.
    const Extent last = m_spans.back();
    // Every branch above leaves at least one span, so back() is valid. One pass is enough because
    // the span before the last never touches it.
    if (End(last) == m_usedEnd) {
        if (const char* error = ResizeOuter(last.offset))
            return error;
        m_usedEnd = m_allocatedEnd = last.offset;
        m_spans.pop_back();
    }
    return nullptr;
}

const char* CBlockPool::SpanList::Store(uint32_t& offset, uint32_t& count)
{
    // A list that was never loaded is never dirty, so an unchanged pool gets its old place back
    // without any access to the outer block.
    if (!m_dirty) {
        offset = m_storedOffset;
        count = m_storedCount;
        return nullptr;
    }
    if (m_spans.empty()) {
        m_storedOffset = m_storedCount = 0;
    } else {
        const uint64_t needed = 8ull * m_spans.size();
        // Each entry takes 8 bytes, so 3 spans need a hole of at least 24. The hole stays listed
        // as free; taking it later marks the list dirty, and it is then written elsewhere.
        const auto hole = std::find_if(m_spans.begin(), m_spans.end(),
                                       [needed](const Extent& span) { return span.length >= needed; });
        if (hole != m_spans.end()) {
            const uint32_t at = hole->offset;
            // With the list in a hole, a reader takes the outer block's size as the used end, so
            // spare bytes behind the used end must be cut off first.
            if (m_allocatedEnd > m_usedEnd) {
                if (const char* error = ResizeOuter(m_usedEnd))
                    return error;
                m_allocatedEnd = m_usedEnd;
            }
            m_storedOffset = at;
        } else {
            if (m_usedEnd + needed > 0xFFFFFFFFull)
                return SetThreadError(Error::PoolError, "overflow");
            // Sized to end exactly with the list, which is how ReadStored recognises a list behind
            // the used end.
            if (const char* error = ResizeOuter(uint32_t(m_usedEnd + needed)))
                return error;
            m_allocatedEnd = uint32_t(m_usedEnd + needed);
            m_storedOffset = m_usedEnd;
        }
        m_storedCount = uint32_t(m_spans.size());
        std::vector<uint8_t> bytes(static_cast<size_t>(needed));
        for (size_t i = 0; i < m_spans.size(); ++i) {
            LE::Store32(&bytes[i * 8], m_spans[i].offset);
            LE::Store32(&bytes[i * 8 + 4], m_spans[i].length);
        }
        if (const char* error = m_outer->Write(m_storedOffset, bytes.data(), uint32_t(needed)))
            return error;
    }
    // Cleared only after the write succeeded, so a failed Store is repeated by the next one.
    m_dirty = false;
    offset = m_storedOffset;
    count = m_storedCount;
    return nullptr;
}

} // namespace KSL
