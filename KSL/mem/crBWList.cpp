/*
 * Hands out contiguous runs of units from a numbered range and touches only its own list nodes,
 * not the units. Grow adds free units at the tail, Alloc cuts the first span that fits, and
 * Release merges a freed span with its neighbours. A span stores no start: Alloc and Release add
 * up lengths from m_head, so list order is unit order. NewSpan and DeleteSpans take no lock and
 * rely on their caller holding m_lock.
 */
#include "KSL/mem/crBWList.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crDebug.h"

#include <new>

namespace KR {

BWList::~BWList()
{
    ReportLeaks();
}

BWList::Span* BWList::NewSpan(uint32_t length, Span* next, bool used)
{
    void* memory = KSL::MemAlloc(sizeof(Span));
    return memory ? new (memory) Span{length, next, used} : nullptr;
}

bool BWList::Grow(uint32_t n)
{
    KSL::ScopedLock hold(m_lock);
    // A total past 32 bits would wrap round to a small one and lose every unit.
    if (n > UINT32_MAX - m_total)
        return false;
    // Lengthening a free tail, rather than appending after it, keeps two free spans from ever
    // being neighbours.
    if (m_tail && !m_tail->used) {
        m_tail->length += n;
    } else {
        Span* span = NewSpan(n, nullptr, false);
        if (!span)
            return false;
        (m_tail ? m_tail->next : m_head) = span;
        m_tail = span;
    }
    m_total += n;
    m_free += n;
    return true;
}

bool BWList::Alloc(uint32_t n, uint32_t* start)
{
    KSL::ScopedLock hold(m_lock);
    *start = kNoStart;
    // m_free counts units across all spans, so passing this test promises no single run: free
    // spans of 4 and 4 around a used one pass for n = 6, yet the loop finds nothing.
    if (n == 0 || m_free < n)
        return false;
    uint32_t offset = 0;
    for (Span* span = m_head; span; offset += span->length, span = span->next) {
        if (span->used || span->length < n)
            continue;
        if (span->length > n) {
            // Made before the list changes, so a failure leaves it intact. A span of 10 at offset
            // 20 with n = 4 becomes 4 used at 20 and 6 free at 24.
            Span* rest = NewSpan(span->length - n, span->next, false);
            if (!rest)
                return false;
            span->next = rest;
            span->length = n;
            if (m_tail == span)
                m_tail = rest;
        }
        span->used = true;
        m_free -= n;
        ++m_usedCount;
        *start = offset;
        return true;
    }
    return false;
}

void BWList::Release(uint32_t start)
{
    KSL::ScopedLock hold(m_lock);
    Span* prev = nullptr;
    Span* span = m_head;
    uint32_t offset = 0;
    while (span && offset != start) {
        offset += span->length;
        prev = span;
        span = span->next;
    }
    // A start inside a span also ends here: with spans of 4 and 6, start 5 is stepped over as the
    // offset goes 0, 4, 10.
    if (!span) {
        KSL_ERROR(KSL::g_catCore, "BWList: can not find the item with start=%u to release!", start);
        return;
    }
    if (!span->used) {
        KSL_ERROR(KSL::g_catCore, "BWList: trying to release item that is not allocated (start=%u)!", start);
        return;
    }
    m_free += span->length;
    span->used = false;
    if (prev && !prev->used) {
        prev->length += span->length;
        prev->next = span->next;
        KSL::MemFree(span);
        // The forward merge must continue from the surviving span.
        span = prev;
    }
    if (Span* next = span->next; next && !next->used) {
        span->length += next->length;
        span->next = next->next;
        KSL::MemFree(next);
    }
    // Either merge may have deleted the node m_tail pointed to.
    if (!span->next)
        m_tail = span;
    --m_usedCount;
}

// Adds to the caller's counters, which must start at zero, and leaves the unit totals for the
// caller to reset.
void BWList::DeleteSpans(uint32_t* usedSpans, uint32_t* freeSpans)
{
    while (Span* span = m_head) {
        ++*(span->used ? usedSpans : freeSpans);
        m_head = span->next;
        KSL::MemFree(span);
    }
    m_tail = nullptr;
}

void BWList::ReportLeaks()
{
    KSL::ScopedLock hold(m_lock);
    uint32_t usedSpans = 0, freeSpans = 0;
    DeleteSpans(&usedSpans, &freeSpans);
    if (m_free < m_total || usedSpans > 0) {
        // The product needs 64 bits. The used share rounds up: 2 free of 3 gives 100 - 66 = 34.
        const uint64_t usedPercent = m_total ? 100 - uint64_t(m_free) * 100 / m_total : 0;
        KSL_ERROR(KSL::g_catCore,
                  "BWList: there are items leaked in the Black-White list - (%d used, %d free, %d total, %d%% used "
                  "space)!\r\n",
                  static_cast<int>(usedSpans), static_cast<int>(freeSpans), static_cast<int>(usedSpans + freeSpans),
                  static_cast<int>(usedPercent));
    }
    m_total = m_free = m_usedCount = 0;
}

void BWList::Clear()
{
    KSL::ScopedLock hold(m_lock);
    uint32_t usedSpans = 0, freeSpans = 0;
    DeleteSpans(&usedSpans, &freeSpans);
    m_total = m_free = m_usedCount = 0;
}

} // namespace KR
