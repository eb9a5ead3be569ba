/*
 * Grows a memory block's storage geometrically, then sets the length asked for.
 */
#include "kpkGrowingBlock.h"

#include <algorithm>

namespace kpk {

const char* GrowingMemBlock::SetSize(uint32_t size)
{
    if (size > m_capacity) {
        // Rounding a larger reserve up to whole granules could wrap 32 bits.
        const uint64_t largest = 0xFFFFFFFFull - m_granularity;
        const uint64_t reserve = std::min(std::max<uint64_t>(size, 2ull * m_capacity), largest);
        if (const char* error = CMemBlock::SetSize(uint32_t(std::max<uint64_t>(reserve, size))))
            return error;
    }
    return CMemBlock::SetSize(size);
}

} // namespace kpk
