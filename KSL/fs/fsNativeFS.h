#pragma once
#include "KSL/fs/fsInterfaces.h"

#include <string>

namespace KSL {

// Serialises opening, existence tests and block reads of native files process-wide (and the page
// buffers of the paged compressed blocks that read through them).
extern CriticalSection g_NativeFSLock;

class NativeLocation;

// The file system of the disk. Paths pass the name rules of ValidateFileName; a name missing in its
// exact spelling is looked up without regard to case. Names beginning with '.' are not listed.
//
// Made without a root it is the whole disk: paths resolve against the process's current folder and
// may be absolute. Made with a root folder it is confined to it: paths are relative names below
// the root, and no path leaves it, through ".." or through a link (see NativeLocation).
class CNativeFS : public IFileSystem, public CFSRefCounted {
public:
    CNativeFS() = default;
    // Takes over the open root folder.
    CNativeFS(int root, std::string rootPath) : m_root(root), m_rootPath(std::move(rootPath)) {}
    ~CNativeFS() override;

    const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode) override;
    const char* Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder) override;
    bool Exists(const char* path) override;
    uint32_t GetSize(const char* path) override;
    const char* Delete(const char* path) override;
    // Never replaces an existing target.
    const char* Rename(const char* oldPath, const char* newPath) override;
    // Syncs the new file, renames it over the old one and syncs the folder.
    const char* Replace(const char* oldPath, const char* newPath) override;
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

private:
    const char* Locate(const char* path, NativeLocation& at, bool lastAsGiven = false) const;

    int m_root = -1;
    std::string m_rootPath;
};

// The native file system of the whole disk.
const char* CreateNativeFS(RCPtr<IFileSystem>& fs);
// A native file system confined to the operating-system folder `root`, which must exist.
const char* CreateNativeFS(RCPtr<IFileSystem>& fs, const char* root);
// A folder of that path exists below the current folder, reached without links.
bool IsNativeFolder(const char* path);
// The folder exists and holds a ".svn" folder.
bool IsFolderUnderSvn(const char* path);

} // namespace KSL
