#pragma once
// The failing-allocator mode: while one is alive, the engine's global allocator (behind MemAlloc and
// the global operator new) refuses requests above a size and, when asked, every request after a
// number of successful ones. It records the largest request it saw, so that a test can also show
// what a decoder asked for before it read its data. Link the test with ksl_core.
#include "KSL/core/crAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace testsupport {

class FailingAllocator final : public KSL::CStdAllocator {
public:
    explicit FailingAllocator(size_t largestAllowed = SIZE_MAX, uint64_t successesBeforeFailing = UINT64_MAX)
        : m_largestAllowed(largestAllowed), m_left(successesBeforeFailing), m_previous(KSL::g_pAllocator)
    {
        KSL::g_pAllocator = this;
    }
    ~FailingAllocator() override { KSL::g_pAllocator = m_previous; }
    FailingAllocator(const FailingAllocator&) = delete;
    FailingAllocator& operator=(const FailingAllocator&) = delete;

    void* Alloc(size_t size) override
    {
        size_t seen = m_largestRequest.load();
        while (size > seen && !m_largestRequest.compare_exchange_weak(seen, size)) {}
        if (size > m_largestAllowed || m_left.load() == 0) {
            ++m_refused;
            return nullptr;
        }
        if (m_left.load() != UINT64_MAX)
            --m_left;
        return KSL::CStdAllocator::Alloc(size);
    }

    size_t LargestRequest() const { return m_largestRequest.load(); }
    uint64_t Refused() const { return m_refused.load(); }

private:
    const size_t m_largestAllowed;
    std::atomic<uint64_t> m_left;
    std::atomic<size_t> m_largestRequest{0};
    std::atomic<uint64_t> m_refused{0};
    KSL::IAllocator* const m_previous;
};

} // namespace testsupport
