#include "platform/sys/sysLargePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace plat {

void* ReserveLargePages(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kLargePageBytes)
        return nullptr;
    const size_t size = (bytes + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    // Mapped a large page longer than asked, so that a boundary lies within; the ends beyond the
    // aligned part are given back at once.
    const size_t mapped = size + kLargePageBytes;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return nullptr;
    const auto first = reinterpret_cast<uintptr_t>(map);
    const uintptr_t start = (first + kLargePageBytes - 1) & ~uintptr_t(kLargePageBytes - 1);
    if (start > first)
        munmap(map, start - first);
    if (const size_t tail = first + mapped - (start + size))
        munmap(reinterpret_cast<void*>(start + size), tail);
    // Only a request: a system without large pages keeps ordinary ones.
    madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

} // namespace plat
