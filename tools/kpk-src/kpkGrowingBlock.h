#pragma once
// A memory block for bytes that grow by many small steps (a file being encoded).
#include "KSL/fs/fsMemBlock.h"

namespace kpk {

// Growing the storage by a fixed step would copy everything once per step; this block at least
// doubles its storage whenever it must grow, so that filling it takes time in proportion to its size.
class GrowingMemBlock : public KSL::CMemBlock {
public:
    // Storage is a whole number of `granularity` bytes (a power of two).
    explicit GrowingMemBlock(uint32_t granularity) : CMemBlock(granularity) {}
    const char* SetSize(uint32_t size) override;
};

} // namespace kpk
