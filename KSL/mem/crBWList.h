// KR::BWList keeps the renderer's name (its buffers are its main user); it lives here because it is
// a plain allocator over the system library's locks.
#pragma once
#include "KSL/core/crSync.h"

#include <cstdint>

namespace KR {

// A linear range of units (places in a large buffer) kept as an ordered list of spans that are in
// use ("black") or free ("white"). Allocation is first-fit; releasing merges free neighbours, so no
// two neighbouring spans are ever both free.
class BWList {
public:
    static constexpr uint32_t kNoStart = 0xFFFFFFFF;

    BWList() = default;
    ~BWList(); // reports the spans still in use
    BWList(const BWList&) = delete;
    BWList& operator=(const BWList&) = delete;

    // Adds n free units at the end of the range. Refused (false, the list unchanged) when the total
    // would pass the largest count of units, or when no span can be had.
    bool Grow(uint32_t n);
    // Takes the first free span of at least n units; `start` receives its first unit (kNoStart on failure).
    bool Alloc(uint32_t n, uint32_t* start);
    // Frees the span that begins at `start`; an unknown start or a span already free is logged.
    void Release(uint32_t start);
    // Deletes every span; logs the spans that are still in use.
    void ReportLeaks();
    void Clear();

    uint32_t GetTotal() const { return m_total; }
    uint32_t GetFree() const { return m_free; }
    uint32_t GetUsedCount() const { return m_usedCount; }

    struct SpanInfo {
        uint32_t length;
        bool used;
    };
    // Visits the spans in order (for reports and tests).
    template <class Visitor>
    void ForEachSpan(Visitor&& visit)
    {
        KSL::ScopedLock hold(m_lock);
        for (const Span* span = m_head; span; span = span->next)
            visit(SpanInfo{span->length, span->used}, span == m_tail);
    }

private:
    struct Span {
        uint32_t length;
        Span* next;
        bool used;
    };

    static Span* NewSpan(uint32_t length, Span* next, bool used);
    void DeleteSpans(uint32_t* usedSpans, uint32_t* freeSpans);

    Span* m_head = nullptr;
    Span* m_tail = nullptr;
    uint32_t m_total = 0;
    uint32_t m_free = 0;
    uint32_t m_usedCount = 0;
    KSL::CriticalSection m_lock;
};

} // namespace KR
