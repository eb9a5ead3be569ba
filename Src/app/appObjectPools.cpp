/*
 * Reserves C heap memory for fixed-size object pools and finds the 128-byte aligned address where
 * their blocks begin.
 */
#include "Src/app/appObjectPools.h"

#include "KSL/core/crDebug.h"

namespace KGE::Game {

unsigned char* PoolStart(unsigned char* block)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // Moves up by 1 to 128 bytes: 0x1000 and 0x1010 both give 0x1080. ReservePool adds 128 bytes
    // for this, so the last block still fits.
    const uintptr_t start = (address + kPoolAlignment) & ~(kPoolAlignment - 1);
    return block + (start - address);
}

PoolMemory ReservePool(int count, uint32_t blockSize, const char* name)
{
    PoolMemory pool;
    if (count <= 0)
        return pool;
    const size_t bytes = static_cast<size_t>(count) * blockSize + kPoolAlignment;
    pool.block.reset(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pool.block) {
        KSL_ERROR(KSL::g_catDebug, "could not reserve %zu bytes for the pool %s\n", bytes, name);
        return pool;
    }
    pool.count = static_cast<uint32_t>(count);
    pool.start = PoolStart(pool.block.get());
    return pool;
}

} // namespace KGE::Game
