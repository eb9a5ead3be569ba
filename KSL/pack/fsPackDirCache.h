#pragma once
// The directories a pack file system keeps in memory, most recently used first, up to a limit.
// They are found by path through a table, so a pack of thousands of folders resolves a path with
// a few lookups instead of a walk over the whole cache.
#include "KSL/pack/fsPackDir.h"
#include "KSL/pack/fsPackDirStore.h"

#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace KSL {

class CPackFS::CDirCache {
public:
    explicit CDirCache(uint32_t limit) : m_limit(limit) {}
    ~CDirCache() { SetLimit(0); }

    // Keeps the `limit` most recently used directories; those dropped are written back as their
    // last reference goes, most recently used first.
    void SetLimit(uint32_t limit);
    // The cached directory whose path is `path` or the longest folder path above it (ASCII case
    // ignored; the root's empty path lies above every path), now the most recently used one; null
    // when none is cached.
    CDir* UseDeepest(std::string_view path);
    // Links a directory that is not cached yet in front, dropping the least recently used one
    // first when the cache is full; nothing is cached under a limit of 0.
    void Insert(const RCPtr<CDir>& dir);
    // In a full cache, takes out the least recently used directory when nothing else holds it and
    // it has no changes to write back, so that the folder read in its place reuses its record, and
    // the next Insert its places in the cache; its entries go to the store. Null otherwise.
    RCPtr<CDir> TakeLeastRecent();
    // Where the directories read for this cache keep their entries while they are out of it.
    PackDirStore& Store() { return m_store; }
    CDir* FindHandle(uint32_t handle) const;
    void Remove(CDir* dir);
    // Gives every cached directory at or below `oldPath` the path below `newPath` instead.
    void RenamePaths(std::string_view oldPath, std::string_view newPath);
    // Writes back every changed directory, most recently used first; stops at the first failure.
    const char* WriteBack();

private:
    using Order = std::list<RCPtr<CDir>>;
    // Paths are compared with ASCII case ignored, and looked up by view so that resolving a path
    // builds no strings.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const;
    };
    struct PathEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    using PathTable = std::unordered_map<std::string, Order::iterator, PathHash, PathEqual>;

    void Trim(uint32_t keep);

    uint32_t m_limit;
    PackDirStore m_store;
    Order m_order;
    PathTable m_byPath;
    // The list link and the table node of the directory TakeLeastRecent took last.
    Order m_spareLink;
    PathTable::node_type m_spareKey;
};

} // namespace KSL
