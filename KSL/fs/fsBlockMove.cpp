/*
 * Supplies default methods for blocks: a move within one block, built from its Read and Write, and
 * a memory pointer that is null.
 */
#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsInterfaces.h"

#include <algorithm>

namespace KSL {

namespace {
constexpr uint32_t kMoveChunk = 65536;
}

// Copies through a bounded buffer, back to front when the target lies above the source so that an
// overlapping range is read before it is overwritten.
const char* IBlock::Move(uint32_t target, uint32_t source, uint32_t length)
{
    const uint32_t size = GetSize();
    // Each offset is checked before it is subtracted, so neither the subtraction nor a sum can
    // wrap.
    if (source > size || length > size - source || target > size || length > size - target)
        return Debug::SetThreadError(Error::BlockError, "boundary check error");
    if (length == 0)
        return nullptr;

    const uint32_t bufferSize = std::min(length, kMoveChunk);
    auto* buffer = static_cast<uint8_t*>(MemAlloc(bufferSize));
    if (!buffer)
        return Error::AllocationError;

    // Moving 100000 bytes from 0 to 10 first copies the 65536 bytes at 34464, then the 34464 bytes
    // at 0. Front to back, the first write would destroy source bytes not yet read.
    const bool backwards = target > source;
    if (backwards) {
        target += length;
        source += length;
    }
    const char* error = nullptr;
    for (uint32_t remaining = length; remaining > 0 && !error;) {
        const uint32_t chunk = std::min(remaining, bufferSize);
        if (backwards) {
            target -= chunk;
            source -= chunk;
        }
        error = Read(source, buffer, chunk);
        // The first failure ends the loop, so the target may be partly written.
        if (!error)
            error = Write(target, buffer, chunk);
        if (!backwards) {
            target += chunk;
            source += chunk;
        }
        remaining -= chunk;
    }
    MemFree(buffer);
    return error;
}

void* IBlock::GetMemory()
{
    return nullptr;
}

} // namespace KSL
