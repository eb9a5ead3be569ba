#pragma once
#include "KSL/fs/fsInterfaces.h"

#include <string>
#include <vector>

namespace KSL {

// A mount table: each path goes to the file system mounted at its longest matching prefix (compared
// without regard to ASCII case, ending at a '/' or the end of the path), with that prefix removed.
class IDispatchFS : public IFileSystem {
public:
    // The same path may be mounted twice (the first mounted serves); the empty path catches every
    // path no other mount takes.
    virtual const char* Mount(RCPtr<IFileSystem> fs, const char* path) = 0;
    // Removes the first mount of that path.
    virtual const char* Unmount(const char* path) = 0;
};

class CDispatchFS : public IDispatchFS, public CFSRefCounted {
public:
    const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode) override;
    const char* Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder) override;
    bool Exists(const char* path) override;
    uint32_t GetSize(const char* path) override;
    const char* Delete(const char* path) override;
    const char* Rename(const char* oldPath, const char* newPath) override;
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

    const char* Mount(RCPtr<IFileSystem> fs, const char* path) override;
    const char* Unmount(const char* path) override;

    class CEnum;

private:
    struct Entry {
        std::string path;
        RCPtr<IFileSystem> fs;
    };
    struct Resolution {
        const Entry* entry = nullptr; // null: no mount takes the path
        size_t prefixLength = 0;
        const char* rest = nullptr; // null: the path is the mount point itself
    };
    Resolution FindMount(const char* path) const;
    const char* MoveWithin(const char* oldPath, const char* newPath,
                           const char* (IFileSystem::*move)(const char*, const char*));

    std::vector<Entry> m_entries; // in mounting order
    bool m_flushing = false;
};

const char* CreateDispatchFS(RCPtr<IDispatchFS>& fs);

} // namespace KSL
