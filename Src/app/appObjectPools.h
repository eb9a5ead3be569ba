#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace KGE::Game {

// The memory of one fixed-size object pool, reserved from the C heap at boot and kept by the game
// frame: count blocks from `start`, which lies on a 128-byte boundary inside the reservation.
struct PoolMemory {
    struct FreeBlock {
        void operator()(void* block) const { std::free(block); }
    };
    std::unique_ptr<unsigned char, FreeBlock> block;
    uint32_t count = 0;
    unsigned char* start = nullptr;
};

constexpr uintptr_t kPoolAlignment = 128;

// The first 128-byte boundary above the address; 128 bytes further when it is already aligned.
unsigned char* PoolStart(unsigned char* block);

// count x blockSize + 128 bytes. A count that is not positive, or a reservation that fails, gives
// an empty pool (logged) rather than a pool larger than its memory.
PoolMemory ReservePool(int count, uint32_t blockSize, const char* name);

} // namespace KGE::Game
