/*
 * Builds a pack file system in two layers, a block pool over one outer block and the pack file
 * system over that pool. An existing pack is loaded whole into a memory block, while a new one
 * uses a temporary file as its outer block. A new pack goes through NewPack, then the storing of
 * its files, then SavePack. Failures come back as false with a line in `error`.
 */
#include "kpkPackFile.h"

#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/pack/fsPack.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace kpk {

namespace {
constexpr uint32_t kPackGranularity = 65536;
} // namespace

std::string EngineError()
{
    const char* text = KSL::Debug::FindThreadMessageBuffer();
    return text && *text ? text : "unknown error";
}

bool NewPack(const std::string& packPath, KSL::RCPtr<TemporaryFile>& outer, KSL::RCPtr<KSL::IFileSystem>& fs,
             std::string& error)
{
    outer = TemporaryFile::Create(packPath, error);
    if (!outer)
        return false;
    KSL::RCPtr<KSL::IPool> pool;
    // A non-zero result means failure, so the second call runs only on a pool that was made.
    if (KSL::CreateBlockPool(pool, outer) || KSL::CreatePackFS(fs, pool)) {
        error = packPath + ": " + EngineError();
        return false;
    }
    return true;
}

bool OpenPack(const std::string& packPath, KSL::RCPtr<KSL::IBlock>& outer, KSL::RCPtr<KSL::IFileSystem>& fs,
              std::string& error)
{
    std::ifstream file(packPath, std::ios::binary | std::ios::ate);
    if (!file) {
        error = packPath + ": cannot open the file";
        return false;
    }
    // The stream was opened at its end, so this is the file's size, or -1 on failure; block sizes
    // have 32 bits.
    const std::streamoff size = file.tellg();
    if (size < 0 || size > std::streamoff(0xFFFFFFFFu)) {
        error = packPath + ": too large for a pack";
        return false;
    }
    KSL::CreateMemBlock(outer, kPackGranularity);
    if (!outer || outer->SetSize(uint32_t(size))) {
        error = packPath + ": not enough memory";
        return false;
    }
    file.seekg(0);
    if (size > 0 && !file.read(static_cast<char*>(outer->GetMemory()), size)) {
        error = packPath + ": cannot read the file";
        return false;
    }
    KSL::RCPtr<KSL::IPool> pool;
    if (KSL::OpenBlockPool(pool, outer) || KSL::CreatePackFS(fs, pool)) {
        error = packPath + ": " + EngineError();
        return false;
    }
    return true;
}

bool SavePack(KSL::IFileSystem& fs, TemporaryFile& outer, const std::string& packPath, std::string& error)
{
    // The flush must come before the commit, after which `outer` refuses writes.
    if (fs.Flush()) {
        error = packPath + ": " + EngineError();
        return false;
    }
    return outer.Commit(error);
}

bool ReplaceFile(const std::string& path, KSL::IBlock& source, std::string& error)
{
    const KSL::RCPtr<TemporaryFile> file = TemporaryFile::Create(path, error);
    if (!file)
        return false;
    std::vector<char> buffer(std::min(source.GetSize(), kCopyChunk));
    // The length is set first because Write refuses a range past it.
    if (file->SetSize(source.GetSize())) {
        error = path + ": " + EngineError();
        return false;
    }
    // A source of 2.5 MiB goes in pieces of 1, 1 and 0.5 MiB; an empty one skips the loop.
    for (uint32_t offset = 0; offset < source.GetSize();) {
        const uint32_t length = std::min<uint32_t>(kCopyChunk, source.GetSize() - offset);
        if (source.Read(offset, buffer.data(), length) || file->Write(offset, buffer.data(), length)) {
            error = path + ": " + EngineError();
            return false;
        }
        offset += length;
    }
    return file->Commit(error);
}

} // namespace kpk
