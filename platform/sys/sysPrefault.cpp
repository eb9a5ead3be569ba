#include "platform/sys/sysPrefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace plat {

bool PrefaultPages(void* start, size_t bytes)
{
    if (bytes == 0)
        return true;
    const auto first = reinterpret_cast<uintptr_t>(start);
    if (bytes > UINTPTR_MAX - first)
        return false;
    static const uintptr_t pageBytes = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t from = first & ~(pageBytes - 1);
    const uintptr_t to = first + bytes;
    // Populating only simulates write faults: pages already there are left as they are, and no
    // contents are written, unlike touching each page would.
    return madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}

} // namespace plat
