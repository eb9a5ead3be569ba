#pragma once
// Pack files as whole files: read into memory to be worked on, and written under a temporary name
// that replaces the old file only once every byte is on the disk.
#include "kpkTemporaryFile.h"

#include <string>

namespace kpk {

// Files are copied in pieces of this size.
constexpr uint32_t kCopyChunk = 1 << 20;

// The error line the engine left for the calling thread.
std::string EngineError();

// A pack file system over the bytes of a pack file; `outer` receives those bytes.
bool OpenPack(const std::string& packPath, KSL::RCPtr<KSL::IBlock>& outer, KSL::RCPtr<KSL::IFileSystem>& fs,
              std::string& error);
// A new, empty pack that is to replace `packPath`, written to its temporary file `outer` as the files
// are stored in it.
bool NewPack(const std::string& packPath, KSL::RCPtr<TemporaryFile>& outer, KSL::RCPtr<KSL::IFileSystem>& fs,
             std::string& error);
// Writes what the pack still holds in memory (its directories and tables) and puts the pack in
// place of `packPath`.
bool SavePack(KSL::IFileSystem& fs, TemporaryFile& outer, const std::string& packPath, std::string& error);
// Copies a whole block into a file that takes the place of `path` once it is complete.
bool ReplaceFile(const std::string& path, KSL::IBlock& source, std::string& error);

} // namespace kpk
