/*
 * Gives blocks a sequential read or write position and copies one block to another. Reads must fit
 * the block, while writes pass through Advance, which enlarges it as needed. A writer that has
 * grown its block must be closed to cut it to the final position; the destructor does so if the
 * caller did not, but can only trace an error.
 */
#include "KSL/fs/fsBlockStream.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include <algorithm>
#include <new>

namespace KSL {

namespace {
constexpr uint32_t kGrowthStep = 0x100000;
constexpr uint32_t kCopyChunk = 0x100000;
} // namespace

// Asks for the size on each call, since the block may change meanwhile. Testing the position first
// keeps the subtraction from wrapping.
const char* CReadBlockStream::CheckRange(uint32_t length)
{
    const uint32_t size = m_block->GetSize();
    if (m_position > size || length > size - m_position)
        return Debug::SetThreadError(Error::BlockError, "boundary check error");
    return nullptr;
}

const char* CReadBlockStream::Read(void* buffer, uint32_t length)
{
    if (const char* error = CheckRange(length))
        return error;
    if (const char* error = m_block->Read(m_position, buffer, length))
        return error;
    // Moves only after a successful read, so a failed one leaves the position unchanged.
    m_position += length;
    return nullptr;
}

uint32_t CReadBlockStream::Remaining() const
{
    const uint32_t size = m_block->GetSize();
    return m_position < size ? size - m_position : 0;
}

const char* CReadBlockStream::Skip(uint32_t length)
{
    if (const char* error = CheckRange(length))
        return error;
    m_position += length;
    return nullptr;
}

CWriteBlockStream::~CWriteBlockStream()
{
    if (m_block && Close())
        KSL_TRACE_ERROR();
}

// A block too small for the write grows by 1 MiB at a time (or straight to the end needed), so a
// long run of small writes resizes rarely; Close trims the surplus.
const char* CWriteBlockStream::Advance(const void* data, uint32_t length, bool write)
{
    if (!m_block)
        return Debug::SetThreadError(Error::BlockError, "stream is closed");
    const uint32_t size = m_block->GetSize();
    if (m_position > size || length > size - m_position) {
        // Tested before the sum is formed, as a wrapped end would look like a small size.
        if (length > UINT32_MAX - m_position)
            return Debug::SetThreadError(Error::BlockError, "block size is restricted to uint32!");
        const uint32_t end = m_position + length;
        // Ten bytes written to an empty block make it 1 MiB, and Close cuts it to 10. Near the
        // 32-bit limit this sum wraps, which the next test catches by taking the exact end.
        uint32_t newSize = size + kGrowthStep;
        if (newSize < size || newSize < end)
            newSize = end;
        if (const char* error = m_block->SetSize(newSize))
            return error;
        m_grown = true;
    }
    // A skip reserves the range without writing it, so its content is whatever the block holds
    // there.
    if (write)
        if (const char* error = m_block->Write(m_position, data, length))
            return error;
    m_position += length;
    return nullptr;
}

const char* CWriteBlockStream::Write(const void* data, uint32_t length)
{
    return Advance(data, length, true);
}

const char* CWriteBlockStream::Skip(uint32_t length)
{
    return Advance(nullptr, length, false);
}

// Closing again does nothing and succeeds. The block is released even when trimming fails, so that
// error is reported once.
const char* CWriteBlockStream::Close()
{
    if (!m_block)
        return nullptr;
    // A block that never grew keeps its size, so overwriting the start of a longer one does not
    // cut off the rest.
    const char* error = m_grown ? m_block->SetSize(m_position) : nullptr;
    m_block.Reset();
    return error;
}

void CreateReadBlockStream(RCPtr<IReadStream>& stream, RCPtr<IBlock> block)
{
    stream = new (std::nothrow) CReadBlockStream(std::move(block));
}

void CreateWriteBlockStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block)
{
    stream = new (std::nothrow) CWriteBlockStream(std::move(block), 0);
}

void CreateAppendWriteBlockStream(RCPtr<IWriteStream>& stream, RCPtr<IBlock> block)
{
    // Must be read before the block is moved into the stream.
    const uint32_t end = block->GetSize();
    stream = new (std::nothrow) CWriteBlockStream(std::move(block), end);
}

const char* CopyBlock(RCPtr<IBlock> source, RCPtr<IBlock> target)
{
    const uint32_t size = source->GetSize();
    // Sets the size first, so a larger target is cut down and the writes below stay in range.
    if (const char* error = target->SetSize(size))
        return error;
    if (size == 0)
        return nullptr;
    const uint32_t chunk = std::min(size, kCopyChunk);
    auto* buffer = static_cast<uint8_t*>(MemAlloc(chunk));
    if (!buffer)
        return Debug::SetThreadError(Error::AllocationError, "no memory for the copy buffer");
    const char* error = nullptr;
    for (uint32_t offset = 0; offset < size && !error;) {
        // A block of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB.
        const uint32_t length = std::min(chunk, size - offset);
        error = source->Read(offset, buffer, length);
        if (!error)
            error = target->Write(offset, buffer, length);
        offset += length;
    }
    MemFree(buffer);
    return error;
}

} // namespace KSL
