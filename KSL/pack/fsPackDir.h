#pragma once
// A pack directory: a run of entries {u32 handle, u32 attributes, u16 name length, name} held in
// memory, read whole from its pool block and written back only when it changed.
#include "KSL/pack/fsPack.h"
#include "KSL/pack/fsPackDirIndex.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KSL {

namespace PackDir {
constexpr size_t kEntryHeader = 10;
constexpr size_t kMaxNameLength = 65535;

struct Entry {
    size_t offset = 0; // where the entry starts in its run
    uint32_t handle = 0;
    uint32_t attributes = 0;
    std::string_view name;
    size_t End() const { return offset + kEntryHeader + name.size(); }
};

// A directory's entries as read from its block: the run, how many entries it holds, and the name
// index the first lookup in a large directory builds over it.
struct Contents {
    std::vector<uint8_t> run;
    size_t entryCount = 0;
    mutable PackDirIndex index;
};

// Decodes the entry at offset of a run that CDir::Load accepted; false at the end of the run.
bool EntryAt(const std::vector<uint8_t>& run, size_t offset, Entry& entry);
// Names compare by length, then byte by byte without regard to the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);
// True when `path` is `prefix` or lies below it; every path lies below the root's empty one.
bool IsAtOrBelow(std::string_view path, std::string_view prefix);
} // namespace PackDir

class PackDirStore;

class CPackFS::CDir : public CFSRefCounted {
public:
    // `store` keeps the entries of directories that left the cache unchanged; Load takes them from
    // there, and a write-back makes it forget the ones it holds of this directory.
    CDir(RCPtr<IPool> pool, uint32_t handle, std::string path, PackDirStore& store);
    ~CDir() override;

    // Makes the record that of another directory; Load reads it.
    void Reuse(uint32_t handle, std::string_view path)
    {
        m_handle = handle;
        m_path.assign(path);
    }
    // Reads the directory: from the store when it holds its entries, else from its block; a run
    // whose entries do not fit the block is refused.
    const char* Load();
    // Gives up the entries of an unchanged directory that leaves the cache, for the store to keep.
    PackDir::Contents TakeContents() { return std::exchange(m_contents, {}); }
    const char* WriteBack();
    // For a directory that is about to be deleted: nothing of it must reach its block again.
    void DiscardChanges() { m_dirty = false; }
    bool HasChanges() const { return m_dirty; }

    bool Find(std::string_view name, PackDir::Entry& entry) const;
    // A stored name is 1 to 65535 bytes without '/'.
    static const char* CheckName(std::string_view name);
    // Appends an entry; handle 0 asks the pool for a new one. The name must be a piece of a
    // zero-terminated path.
    const char* Add(std::string_view name, uint32_t attributes, uint32_t handle, uint32_t* newHandle = nullptr);
    void Remove(const PackDir::Entry& entry);

    uint32_t Handle() const { return m_handle; }
    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }
    const std::vector<uint8_t>& Run() const { return m_contents.run; }

private:
    // Below this many entries a lookup reads the run from the start.
    static constexpr size_t kIndexedFrom = 16;

    const char* ReadBlock();

    RCPtr<IPool> m_pool;
    PackDirStore& m_store;
    uint32_t m_handle;
    std::string m_path;
    // The index is built by the first lookup in a large directory, then kept in step with the run.
    PackDir::Contents m_contents;
    bool m_dirty = false;
};

} // namespace KSL
