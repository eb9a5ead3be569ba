#pragma once
#include "KSL/fs/fsInterfaces.h"

namespace KSL {

// Serialises opening, existence tests and block reads of native files process-wide (and the page
// buffers of the paged compressed blocks that read through them).
extern CriticalSection g_NativeFSLock;

// The file system of the disk. Paths pass the name rules of ValidateFileName and resolve against
// the process's current folder; a name missing in its exact spelling is looked up without regard
// to case. Names beginning with '.' are not listed.
class CNativeFS : public IFileSystem, public CFSRefCounted {
public:
    const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode) override;
    const char* Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder) override;
    bool Exists(const char* path) override;
    uint32_t GetSize(const char* path) override;
    const char* Delete(const char* path) override;
    // Never replaces an existing target.
    const char* Rename(const char* oldPath, const char* newPath) override;
    const char* GetAttributes(uint32_t& attributes, const char* path) override;
    const char* SetAttributes(const char* path, uint32_t set, uint32_t clear) override;
    const char* CreatePath(const char* folder) override;
    const char* Reserved9(const char* path, uint32_t a, uint32_t b) override;
    const char* GetProperty(const char* path, StrID name, RCPtr<IBlock>& value) override;
    const char* Reserved11(const char* path, uint32_t a, uint32_t b) override;
    const char* SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener) override;
    const char* Flush() override;
    RCPtr<IFileSystem> GetBaseFS() override;

    // The full size of a file; 0 when the path is refused or not found.
    virtual uint64_t GetFileSize64(const char* path);

    class Block;
    class Enum;
};

// The native file system of this system (there is one kind).
const char* CreateNativeFS(RCPtr<IFileSystem>& fs);
// A folder of that operating-system path exists on the disk.
bool IsNativeFolder(const char* path);
// The folder exists and holds a ".svn" folder.
bool IsFolderUnderSvn(const char* path);

} // namespace KSL
