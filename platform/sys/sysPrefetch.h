#pragma once
// Cache hints for loops that write through more memory than the caches hold.

namespace plat {

// Asks for the cache line of `address` in a state that a store can use at once, so that a store
// there later does not wait for the line. Only a hint: it never faults and changes no memory.
inline void PrefetchForWrite(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's generic prefetch asks for a line to read, which a store must then claim again.
    asm volatile("prefetchw %0" ::"m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

} // namespace plat
