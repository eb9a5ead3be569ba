#include "kpkGrowingBlock.h"

#include <algorithm>

namespace kpk {

const char* GrowingMemBlock::SetSize(uint32_t size)
{
    if (size > m_capacity) {
        const uint64_t largest = 0xFFFFFFFFull - m_granularity;
        const uint64_t reserve = std::min(std::max<uint64_t>(size, 2ull * m_capacity), largest);
        if (const char* error = CMemBlock::SetSize(uint32_t(std::max<uint64_t>(reserve, size))))
            return error;
    }
    return CMemBlock::SetSize(size);
}

const char* GrowingMemBlock::Reserve(uint32_t capacity)
{
    if (capacity <= m_capacity)
        return nullptr;
    const uint32_t size = m_size;
    if (const char* error = CMemBlock::SetSize(capacity))
        return error;
    m_size = size;
    return nullptr;
}

} // namespace kpk
