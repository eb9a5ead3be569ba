#include "kpkPackFile.h"

#include "kpkGrowingBlock.h"

#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/pack/fsPack.h"

#include <cstdio>
#include <fstream>
#include <new>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace kpk {

namespace {
constexpr uint32_t kPackGranularity = 65536;

// A name beside the target, so that the final rename stays inside one file system.
std::string TemporaryName(const std::string& path)
{
    return path + ".kpk-tmp-" + std::to_string(getpid());
}

bool Commit(std::ofstream& file, const std::string& temporary, const std::string& path, std::string& error)
{
    file.flush();
    if (!file) {
        error = path + ": could not write " + temporary;
        file.close();
        std::remove(temporary.c_str());
        return false;
    }
    file.close();
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::generic_category().message(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
} // namespace

std::string EngineError()
{
    const char* text = KSL::Debug::FindThreadMessageBuffer();
    return text && *text ? text : "unknown error";
}

bool NewPack(uint64_t expectedBytes, KSL::RCPtr<KSL::IBlock>& outer, KSL::RCPtr<KSL::IFileSystem>& fs,
             std::string& error)
{
    auto* growing = new (std::nothrow) GrowingMemBlock(kPackGranularity);
    outer = growing;
    // Room for the files and their tables up front: growing a pack of many files by doubling copied
    // it about twice over into fresh memory. A pack too large for one block is refused as it grows.
    const uint64_t room = expectedBytes + expectedBytes / 64 + kPackGranularity;
    if (growing && room < 0xFFFFFFFFull - kPackGranularity)
        growing->Reserve(uint32_t(room));
    KSL::RCPtr<KSL::IPool> pool;
    if (!outer || KSL::CreateBlockPool(pool, outer) || KSL::CreatePackFS(fs, pool)) {
        error = EngineError();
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

bool SavePack(KSL::IFileSystem& fs, KSL::IBlock& outer, const std::string& packPath, std::string& error)
{
    if (fs.Flush()) {
        error = packPath + ": " + EngineError();
        return false;
    }
    const std::string temporary = TemporaryName(packPath);
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = packPath + ": cannot create " + temporary;
        return false;
    }
    file.write(static_cast<const char*>(outer.GetMemory()), outer.GetSize());
    return Commit(file, temporary, packPath, error);
}

bool ReplaceFile(const std::string& path, KSL::IBlock& source, std::string& error)
{
    const std::string temporary = TemporaryName(path);
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = path + ": cannot create " + temporary;
        return false;
    }
    std::vector<char> buffer(std::min(source.GetSize(), kCopyChunk));
    for (uint32_t offset = 0; offset < source.GetSize();) {
        const uint32_t length = std::min<uint32_t>(kCopyChunk, source.GetSize() - offset);
        if (source.Read(offset, buffer.data(), length)) {
            error = path + ": " + EngineError();
            file.close();
            std::remove(temporary.c_str());
            return false;
        }
        file.write(buffer.data(), length);
        offset += length;
    }
    return Commit(file, temporary, path, error);
}

} // namespace kpk
