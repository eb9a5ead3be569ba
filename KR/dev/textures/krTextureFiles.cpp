/*
 * Opens a file through the engine's file system and copies its bytes into the caller's vector; the
 * whole-file read is the limited read with the highest possible limit.
 */
#include "KR/dev/textures/krTextureFiles.h"

#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"

namespace KR {

const char* ReadTextureFileStart(const char* path, uint32_t limit, std::vector<uint8_t>& bytes, bool& whole)
{
    bytes.clear();
    whole = false;
    KSL::RCPtr<KSL::IBlock> block;
    const char* error = KSL::FS::Open(block, path, KSL::FS::kRead | KSL::FS::kShareRead);
    if (!error) {
        const uint32_t size = block->GetSize();
        // A file of exactly `limit` bytes counts as whole. An empty file is whole too, and
        // succeeds without a read.
        whole = size <= limit;
        bytes.resize(whole ? size : limit);
        error = bytes.empty() ? nullptr : block->Read(0, bytes.data(), uint32_t(bytes.size()));
    }
    if (error) {
        bytes.clear();
        KSL_TRACE_ERROR();
    }
    return error;
}

const char* ReadWholeTextureFile(const char* path, std::vector<uint8_t>& bytes)
{
    bool whole = false;
    return ReadTextureFileStart(path, UINT32_MAX, bytes, whole);
}

} // namespace KR
