#pragma once
// The render object of a game object. Stands in until the world visuals are built: it keeps the
// fixed-size allocator that game render objects come from, which the application sets up at start.
#include "KR/dev/materials/krRenderObj.h"
#include "KSL/mem/memFixedSizeAllocator.h"

#include <cstddef>
#include <cstdint>

namespace KR {

class GameRenderObj : public IRenderObj {
public:
    // Creates the allocator over `storage`, which holds count × BlockSize() bytes and outlives it.
    // A second call replaces the first allocator.
    static void InitAllocator(uint32_t count, void* storage);
    static void DoneAllocator();
    static KSL::FixedSizeAllocator* GetAllocator();
    static size_t BlockSize();
};

} // namespace KR
