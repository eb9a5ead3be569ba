/*
 * Loads a complete file into a byte vector through the engine's file layer and hands that layer's
 * error text back unchanged.
 */
#include "KR/ui/krReadWholeFile.h"

#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsInterfaces.h"

namespace KR::UIL {

const char* ReadWholeFile(const char* name, std::vector<uint8_t>& data)
{
    data.clear();
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = KSL::FS::Open(block, name, KSL::FS::kRead | KSL::FS::kShareRead))
        return error;
    const uint32_t size = block->GetSize();
    data.resize(size);
    // An empty file skips the read and succeeds with no bytes.
    if (const char* error = size ? block->Read(0, data.data(), size) : nullptr) {
        data.clear();
        return error;
    }
    return nullptr;
}

} // namespace KR::UIL
