#pragma once
// The pack file system: a writable tree of folders and files kept in the blocks of a block pool.
// Packs of the game, the shader cache and save games are all read and written through it.
#include "KSL/fs/fsInterfaces.h"
#include "KSL/pack/fsPool.h"

#include <memory>
#include <string_view>

namespace KSL {

namespace PackDir {
struct Entry;
}

// A pack file system over a pool; nothing is read until the first operation.
const char* CreatePackFS(RCPtr<IFileSystem>& out, RCPtr<IPool> pool);

// Its operations and cursors run under the global file-system lock, under which its files and cursors
// are also counted and destroyed: loader threads list and open files of one pack at the same time,
// and the folder cache and the lists of open files and cursors are shared between them.
class CPackFS : public IFileSystem, public CFSRefCounted {
public:
    class CDir;
    class CDirCache;
    class CBlock;
    class CEnum;

    static constexpr uint32_t kDefaultCacheLimit = 512;

    explicit CPackFS(RCPtr<IPool> pool);
    ~CPackFS() override;

    // How many directories stay in memory; those beyond it are written back when they leave.
    virtual void SetCacheLimit(uint32_t limit);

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

private:
    // Finds (or with `create`, makes) the directory of a path; a missing one without `create` gives
    // success and a null directory.
    const char* ResolveDir(std::string_view path, bool create, RCPtr<CDir>& out);
    // The entry `name` of the existing folder `folder` of `path`, and that folder; a missing entry
    // is reported with the text `missing`.
    const char* FindEntry(const char* path, std::string_view folder, std::string_view name, const char* missing,
                          RCPtr<CDir>& dir, PackDir::Entry& entry);
    const char* LoadRoot(RCPtr<CDir>& out);
    const char* ReadDir(uint32_t handle, std::string_view path, RCPtr<CDir>& out);
    void Unlink(CBlock* file);
    void Unlink(CEnum* cursor);
    bool HasOpenFile(uint32_t handle) const;
    bool IsEnumerated(uint32_t handle) const;
    void RenamePaths(std::string_view oldPath, std::string_view newPath);

    RCPtr<IPool> m_pool;
    CBlock* m_openFiles = nullptr;
    std::unique_ptr<CDirCache> m_cache;
    CEnum* m_enums = nullptr;
};

} // namespace KSL
