// Feeds arbitrary bytes to the pool and pack code as a pack file: opening it, walking its folders,
// reading, growing, renaming and deleting its files. Any failure must come back as one of the file
// layer's error kinds; anything else aborts.
#include "KSL/core/crErrorKinds.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/pack/fsPack.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace KSL;

// Null means success and passes. Other results are compared by address, not by text, so an error
// must be one of these very constants; an equal string stored elsewhere still aborts.
void Check(const char* result)
{
    const char* const known[] = {Error::PoolError,       Error::InvalidFormat,    Error::BlockError,
                                 Error::FileNotFound,    Error::PathNotFound,     Error::AccessDenied,
                                 Error::FileSystemError, Error::SharingViolation, Error::AllocationError};
    if (!result)
        return;
    for (const char* kind : known)
        if (result == kind)
            return;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RCPtr<IBlock> outer;
    CreateMemBlock(outer, 256);
    // Empty input skips the write and goes on as a zero-length pack.
    if (outer->SetSize(uint32_t(size)) || (size && outer->Write(0, data, uint32_t(size))))
        return 0;
    RCPtr<IPool> pool;
    const char* opened = OpenBlockPool(pool, outer);
    Check(opened);
    if (opened)
        return 0;
    RCPtr<IFileSystem> fs;
    CreatePackFS(fs, pool);
    pool.Reset();

    // One entry per 11 input bytes plus one, shared by all folders: 110 bytes allow 11 entries.
    // This ends the walk even if a damaged pack lists a folder inside itself.
    size_t budget = size / 11 + 1;
    std::vector<std::string> folders{""}, files;
    while (!folders.empty() && budget > 0) {
        const std::string folder = folders.back();
        folders.pop_back();
        RCPtr<FS::IEnum> cursor;
        const char* listed = fs->Enumerate(cursor, folder.c_str());
        Check(listed);
        // Testing listed first keeps the cursor untouched after a failed listing.
        for (; !listed && cursor->IsValid() && budget > 0; cursor->Next(), --budget)
            ((cursor->GetAttributes() & FS::kFolder) ? folders : files).push_back(cursor->GetPath());
    }
    std::vector<uint8_t> content;
    for (const std::string& path : files) {
        RCPtr<IBlock> file;
        const char* result = fs->Open(file, path.c_str(), FS::kRead | FS::kWrite);
        if (!result) {
            content.resize(file->GetSize());
            result = file->Read(0, content.data(), uint32_t(content.size()));
            if (!result)
                result = file->SetSize(file->GetSize() + 3000);
        }
        // Each step runs only if the one before succeeded, so this sees the first failure of open,
        // read or grow.
        Check(result);
    }
    RCPtr<IBlock> created;
    Check(fs->Open(created, "new.txt", FS::kWrite | FS::kCreate));
    if (created)
        Check(created->SetSize(5000));
    created.Reset();
    // With a single file, front and back are the same path, so the delete asks for a name just
    // renamed away; that failure too must be a known kind.
    if (!files.empty()) {
        Check(fs->Rename(files.front().c_str(), "renamed.txt"));
        Check(fs->Delete(files.back().c_str()));
    }
    Check(fs->CreatePath("made/here"));
    Check(fs->Flush());
    return 0;
}
