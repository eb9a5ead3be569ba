/*
 * Opens a file through the KSL file system and wraps its block, first in a block stream and then
 * in the persist stream that callers use for saved values.
 */
#include "Src/app/appPersistFile.h"

#include "KSL/fs/fsGlobal.h"

namespace KGE {

const char* OpenPersistWriter(const char* path, KSL::RCPtr<KSL::CStreamPSWrite>& stream)
{
    KSL::RCPtr<KSL::IBlock> block;
    // On failure `stream` is left as the caller passed it; the assignment comes last.
    if (const char* error = KSL::FS::Open(block, path,
                                          KSL::FS::kRead | KSL::FS::kWrite | KSL::FS::kCreate | KSL::FS::kTruncate |
                                              KSL::FS::kShareRead | KSL::FS::kShareWrite))
        return error;
    KSL::RCPtr<KSL::IWriteStream> writer;
    KSL::CreateWriteBlockStream(writer, block);
    stream = new KSL::CStreamPSWrite(writer);
    return nullptr;
}

const char* OpenPersistReader(const char* path, KSL::RCPtr<KSL::CStreamPSRead>& stream)
{
    KSL::RCPtr<KSL::IBlock> block;
    // Without kCreate or kTruncate the existing bytes stay as they are.
    if (const char* error = KSL::FS::Open(block, path, KSL::FS::kRead | KSL::FS::kShareRead | KSL::FS::kShareWrite))
        return error;
    KSL::RCPtr<KSL::IReadStream> reader;
    KSL::CreateReadBlockStream(reader, block);
    stream = new KSL::CStreamPSRead(reader);
    return nullptr;
}

} // namespace KGE
