#include "KR/dev/textures/krTextureFiles.h"

#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"

namespace KR {

const char* ReadWholeTextureFile(const char* path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    KSL::RCPtr<KSL::IBlock> block;
    const char* error = KSL::FS::Open(block, path, KSL::FS::kRead | KSL::FS::kShareRead);
    if (!error) {
        bytes.resize(block->GetSize());
        error = bytes.empty() ? nullptr : block->Read(0, bytes.data(), uint32_t(bytes.size()));
    }
    if (error) {
        bytes.clear();
        KSL_TRACE_ERROR();
    }
    return error;
}

} // namespace KR
