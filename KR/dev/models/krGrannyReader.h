#pragma once
// Reading model files through the engine's file system.
#include "KSL/core/crRefCounted.h"
#include "platform/model/mdlImage.h"

namespace KSL {
class IBlock;
}

namespace KR {

// Supplies the model layer with the bytes of one open engine file. A failed read answers 0 bytes
// so that the model layer refuses the file instead of parsing whatever the buffer held.
class GrannyReader final : public plat::MdlFileReader {
public:
    explicit GrannyReader(KSL::IBlock* file);
    size_t Read(uint64_t position, size_t count, void* destination) override;

private:
    KSL::RCPtr<KSL::IBlock> m_file;
};

// Reads and checks the whole model file; null after logging (category "GrMesh") on any fault.
plat::MdlFilePtr ReadGrannyFile(KSL::IBlock* file, const char* path);

} // namespace KR
