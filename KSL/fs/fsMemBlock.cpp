/*
 * Memory-backed blocks, one growable over its own allocation and two over caller memory, share one
 * bounds-checked Read and Write against m_size. Neither call grows a block, so a writer calls
 * SetSize first and then writes inside the new size. The kinds over caller memory clear m_ownsData
 * and override SetSize, which keeps the allocating and freeing code away from memory they do not
 * own.
 */
#include "KSL/fs/fsMemBlock.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace KSL {

// Growth rounds sizes up with a mask, so the step must be a power of two.
CMemBlock::CMemBlock(uint32_t granularity) : m_granularity(std::bit_ceil(std::max(granularity, 1u))) {}

CMemBlock::CMemBlock(uint8_t* data, uint32_t size) : m_data(data), m_size(size), m_granularity(256), m_ownsData(false)
{}

CMemBlock::~CMemBlock()
{
    if (m_ownsData)
        MemFree(m_data);
}

const char* CMemBlock::Read(uint32_t offset, void* buffer, uint32_t length)
{
    // Compared by subtraction because offset + length could wrap in 32 bits: with size 100, offset
    // 90 and length 20, 20 > 10 refuses the read.
    if (offset > m_size || length > m_size - offset)
        return Debug::SetThreadError(Error::BlockError, "boundary check error");
    if (length)
        memcpy(buffer, m_data + offset, length);
    return nullptr;
}

const char* CMemBlock::Write(uint32_t offset, const void* data, uint32_t length)
{
    if (offset > m_size || length > m_size - offset)
        return Debug::SetThreadError(Error::BlockError, "block size is exceeded");
    if (length)
        memmove(m_data + offset, data, length);
    return nullptr;
}

// Storage only grows (or goes away entirely at size 0), so a writer that appends in small steps
// reallocates once per granularity step.
const char* CMemBlock::SetSize(uint32_t size)
{
    if (size == 0) {
        MemFreeAndNull(m_data);
        m_size = m_capacity = 0;
        return nullptr;
    }
    if (size <= m_capacity) {
        m_size = size;
        return nullptr;
    }
    // The mask rounds down and the added step rounds up: with step 256, size 256 gives 0 + 256 =
    // 256 and size 257 gives 256 + 256 = 512. The sum is taken in 64 bits, as it can pass the
    // 32-bit limit for sizes close to 4 GiB.
    const uint64_t capacity = uint64_t(m_granularity) + ((size - 1) & ~(m_granularity - 1));
    if (capacity > UINT32_MAX)
        return Error::AllocationError;
    auto* data = static_cast<uint8_t*>(MemAlloc(size_t(capacity)));
    if (!data)
        return Error::AllocationError;
    if (m_size)
        memcpy(data, m_data, m_size);
    // The old storage goes after the copy; a failed allocation has returned by now with the block
    // unchanged.
    MemFree(m_data);
    m_data = data;
    m_capacity = uint32_t(capacity);
    m_size = size;
    return nullptr;
}

CStaticMemBlock::CStaticMemBlock(void* memory, uint32_t length) : CMemBlock(static_cast<uint8_t*>(memory), length) {}

const char* CStaticMemBlock::SetSize(uint32_t size)
{
    if (size == m_size)
        return nullptr;
    return Debug::SetThreadError(Error::MemoryBlockNotSizable, "trying to change size of static memory block");
}

CStaticMemBlockSizeable::CStaticMemBlockSizeable(void* memory) : CStaticMemBlock(memory, kSizeableBufferBytes) {}

const char* CStaticMemBlockSizeable::SetSize(uint32_t size)
{
    if (size >= kSizeableBufferBytes)
        return Error::BlockError;
    // m_size stays at the full buffer length, so Read and Write still reach bytes past this
    // logical size.
    m_logicalSize = size;
    return nullptr;
}

void CreateMemBlock(RCPtr<IBlock>& block, uint32_t granularity)
{
    block = new (std::nothrow) CMemBlock(granularity);
}

void CreateStaticMemBlock(RCPtr<IBlock>& block, void* memory, uint32_t length)
{
    block = new (std::nothrow) CStaticMemBlock(memory, length);
}

void CreateStaticMemBlockSizeable(RCPtr<IBlock>& block, void* memory)
{
    block = new (std::nothrow) CStaticMemBlockSizeable(memory);
}

} // namespace KSL
