#pragma once
// What the fuzz targets of the file layer share: input bytes as a memory block, and the check that
// a failure is one of the layer's error kinds (anything else aborts, so the fuzzer reports it).
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsMemBlock.h"

#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline KSL::RCPtr<KSL::IBlock> MemBlockOf(const uint8_t* data, size_t size)
{
    KSL::RCPtr<KSL::IBlock> block;
    KSL::CreateMemBlock(block, 256);
    if (block->SetSize(uint32_t(size)) || (size && block->Write(0, data, uint32_t(size))))
        std::abort();
    return block;
}

inline void ExpectKnown(const char* result)
{
    using namespace KSL::Error;
    const char* const known[] = {PoolError,    InvalidFormat,   BlockError,       FileNotFound,   PathNotFound,
                                 AccessDenied, FileSystemError, SharingViolation, AllocationError};
    if (!result)
        return;
    for (const char* kind : known)
        if (result == kind)
            return;
    std::abort();
}

} // namespace fuzz
