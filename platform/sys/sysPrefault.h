#pragma once
#include <cstddef>

namespace plat {

// Has the system back every page the `bytes` from `start` touch, writable, without changing a byte of
// them: memory about to be filled under a lock then meets no page faults there. Safe while other
// threads write the same memory. False, changing nothing, where the system cannot do it (or the range
// is not writable memory of this process); nothing to do is true.
bool PrefaultPages(void* start, size_t bytes);

} // namespace plat
