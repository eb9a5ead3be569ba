/*
 * Replaces the global operators new and delete, which go through MemAlloc and MemFree to the
 * allocator in g_pAllocator. The first request creates that allocator if the bootstrap object has
 * not done so yet. Successful allocations are numbered, and the leak window is a pair of those
 * numbers, opened at creation and closed at exit or by SilenceAllocatorReports.
 */
#include "KSL/core/crAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace KSL {

namespace {

std::atomic<uint64_t> s_serial{0};
std::atomic<uint64_t> s_windowBegin{0};
std::atomic<uint64_t> s_windowEnd{UINT64_MAX};
std::atomic<bool> s_crashed{false};

// Static storage, because a plain new here would come back through MemAlloc while g_pAllocator is
// still null and recurse without end.
alignas(CStdAllocator) unsigned char s_stdStorage[sizeof(CStdAllocator)];
CStdAllocator* s_pStdAllocator = nullptr;

// Runs last at exit because it is registered before any other exit-time function.
void ReportAtExit()
{
    if (g_pAllocator && !s_crashed.load()) {
        g_pAllocator->EndLeakWindow();
        g_pAllocator->ReportLeaks();
    }
}

IAllocator* CreateGlobalAllocator()
{
    IAllocator* allocator = GetStdAllocator();
    g_pAllocator = allocator;
    allocator->BeginLeakWindow();
    return allocator;
}

// The first static initialiser of the program: creates the allocator before anything allocates.
struct AllocatorBootstrap {
    AllocatorBootstrap()
    {
        // May already be set by an allocation made before this constructor ran.
        if (!g_pAllocator)
            CreateGlobalAllocator();
        atexit(&ReportAtExit);
    }
};
__attribute__((init_priority(101))) AllocatorBootstrap s_bootstrap;

} // namespace

// Constant-initialised, so no later initialiser resets a pointer that an early allocation has set.
IAllocator* g_pAllocator = nullptr;

void* CStdAllocator::Alloc(size_t size)
{
    // malloc(0) may return null, which operator new would take for failure and throw.
    void* block = malloc(size ? size : 1);
    if (block)
        s_serial.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void CStdAllocator::Free(void* block)
{
    free(block);
}

void CStdAllocator::BeginLeakWindow()
{
    // After 5 allocations the window begins at 5, the number of the next one.
    s_windowBegin.store(s_serial.load());
    s_windowEnd.store(UINT64_MAX);
}

void CStdAllocator::EndLeakWindow()
{
    // The end is exclusive: with a begin of 5 and 8 allocations made, the window covers 5, 6 and
    // 7.
    s_windowEnd.store(s_serial.load());
}

uint64_t CStdAllocator::GetAllocationCount() const
{
    return s_serial.load();
}
uint64_t CStdAllocator::GetLeakWindowBegin() const
{
    return s_windowBegin.load();
}
uint64_t CStdAllocator::GetLeakWindowEnd() const
{
    return s_windowEnd.load();
}

IAllocator* GetStdAllocator()
{
    if (!s_pStdAllocator)
        s_pStdAllocator = new (s_stdStorage) CStdAllocator;
    return s_pStdAllocator;
}

void* MemAlloc(size_t size)
{
    IAllocator* allocator = g_pAllocator ? g_pAllocator : CreateGlobalAllocator();
    return allocator->Alloc(size);
}

void MemFree(void* block)
{
    // Deleting null is legal and may happen before the allocator exists.
    if (block)
        g_pAllocator->Free(block);
}

void MarkProcessCrashed()
{
    s_crashed.store(true);
}

void SilenceAllocatorReports()
{
    if (g_pAllocator) {
        g_pAllocator->EndLeakWindow();
        g_pAllocator->DisableReports();
    }
}

} // namespace KSL

// The replaced global operators. A throwing new never hands null to a constructor: it throws
// std::bad_alloc as the language requires; the no-throw forms return null.
void* operator new(size_t size)
{
    if (void* block = KSL::MemAlloc(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return ::operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return KSL::MemAlloc(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return KSL::MemAlloc(size);
}

void operator delete(void* block) noexcept
{
    KSL::MemFree(block);
}
void operator delete[](void* block) noexcept
{
    KSL::MemFree(block);
}
void operator delete(void* block, size_t) noexcept
{
    KSL::MemFree(block);
}
void operator delete[](void* block, size_t) noexcept
{
    KSL::MemFree(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    KSL::MemFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    KSL::MemFree(block);
}
