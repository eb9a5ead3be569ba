#pragma once
#include <cstddef>

namespace plat {

// The size of a large page, and the boundary large-page memory starts on.
constexpr size_t kLargePageBytes = size_t(2) << 20;

// `bytes` (rounded up to whole large pages) of zeroed memory on a large-page boundary that the system
// is asked to back with large pages: the first touch of each 2 MB then costs one page fault rather
// than 512, which matters for pools that are filled by the thousand while a frame is built. The
// memory is never given back. Null when it cannot be had; where large pages are not to be had the
// memory is ordinary memory all the same.
void* ReserveLargePages(size_t bytes);

} // namespace plat
