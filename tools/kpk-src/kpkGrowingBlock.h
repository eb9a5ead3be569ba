#pragma once
// A memory block for bytes that grow by many small steps (a new pack, a file being encoded).
#include "KSL/fs/fsMemBlock.h"

namespace kpk {

// Growing the storage by a fixed step would copy everything once per step; this block at least
// doubles its storage whenever it must grow, so that filling it takes time in proportion to its size.
class GrowingMemBlock : public KSL::CMemBlock {
public:
    static constexpr uint32_t kGranularity = 65536;

    GrowingMemBlock() : CMemBlock(kGranularity) {}
    const char* SetSize(uint32_t size) override;
};

} // namespace kpk
