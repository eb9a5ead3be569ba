#pragma once
// Pack files as whole files: read into memory to be worked on, and written back under a temporary
// name that replaces the old file only once every byte is on the disk.
#include "KSL/fs/fsInterfaces.h"

#include <string>

namespace kpk {

// Files are copied in pieces of this size.
constexpr uint32_t kCopyChunk = 1 << 20;

// The error line the engine left for the calling thread.
std::string EngineError();

// A pack file system over the bytes of a pack file; `outer` receives those bytes.
bool OpenPack(const std::string& packPath, KSL::RCPtr<KSL::IBlock>& outer, KSL::RCPtr<KSL::IFileSystem>& fs,
              std::string& error);
// A new, empty pack in memory, with room for about `expectedBytes` of stored files.
bool NewPack(uint64_t expectedBytes, KSL::RCPtr<KSL::IBlock>& outer, KSL::RCPtr<KSL::IFileSystem>& fs,
             std::string& error);
// Writes the pack out (flushing it first) and puts it in place of `packPath`.
bool SavePack(KSL::IFileSystem& fs, KSL::IBlock& outer, const std::string& packPath, std::string& error);
// Copies a whole block into a file that takes the place of `path` once it is complete.
bool ReplaceFile(const std::string& path, KSL::IBlock& source, std::string& error);

} // namespace kpk
