#pragma once
#include <cstddef>
#include <cstdint>

namespace KSL {

// The process-wide allocator behind every heap allocation of the program, standard containers and
// the global operator new included.
class IAllocator {
public:
    virtual void* Alloc(size_t size) = 0;
    virtual void Free(void* block) = 0;
    virtual void ReportLeaks() = 0;
    virtual void ReportStats() = 0;
    virtual size_t GetAllocatedSize() = 0;
    virtual void BeginLeakWindow() = 0;
    virtual void EndLeakWindow() = 0;
    virtual void DisableReports() = 0;
    virtual bool CheckBlock(void* block) = 0;
    virtual bool CheckHeap() = 0;
    virtual ~IAllocator() = default;
};

// Hands every request to the C run-time heap. It keeps no per-block data; it only numbers the
// allocations, so that the leak window has serial numbers to refer to.
class CStdAllocator : public virtual IAllocator {
public:
    void* Alloc(size_t size) override;
    void Free(void* block) override;
    void ReportLeaks() override {}
    void ReportStats() override {}
    size_t GetAllocatedSize() override { return 0; }
    void BeginLeakWindow() override;
    void EndLeakWindow() override;
    void DisableReports() override {}
    bool CheckBlock(void*) override { return true; }
    bool CheckHeap() override { return true; }

    // Serial number the next successful allocation will get (= allocations made so far).
    uint64_t GetAllocationCount() const;
    // The leak window [begin, end); end is UINT64_MAX while the window is open.
    uint64_t GetLeakWindowBegin() const;
    uint64_t GetLeakWindowEnd() const;
};

extern IAllocator* g_pAllocator;

IAllocator* GetStdAllocator();
void* MemAlloc(size_t size);
void MemFree(void* block);

template <class T>
void MemFreeAndNull(T*& block)
{
    MemFree(const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}

// Marks the process as crashed: the exit-time leak report is skipped.
void MarkProcessCrashed();
// The fatal and crash exits close the leak window and silence reports before they end the process.
void SilenceAllocatorReports();

} // namespace KSL
