#pragma once
// A pack directory: a run of entries {u32 handle, u32 attributes, u16 name length, name} held in
// memory, read whole from its pool block and written back only when it changed.
#include "KSL/pack/fsPack.h"
#include "KSL/pack/fsPackDirIndex.h"

#include <string>
#include <string_view>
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

// Decodes the entry at offset of a run that CDir::Load accepted; false at the end of the run.
bool EntryAt(const std::vector<uint8_t>& run, size_t offset, Entry& entry);
// Names compare by length, then byte by byte without regard to the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);
// True when `path` is `prefix` or lies below it; every path lies below the root's empty one.
bool IsAtOrBelow(std::string_view path, std::string_view prefix);
} // namespace PackDir

class CPackFS::CDir : public CFSRefCounted {
public:
    CDir(RCPtr<IPool> pool, uint32_t handle, std::string path);
    ~CDir() override;

    // Makes the record that of another directory, keeping its buffers; Load reads it.
    void Reuse(uint32_t handle, std::string_view path)
    {
        m_handle = handle;
        m_path.assign(path);
    }
    // Reads the directory's block; a run whose entries do not fit it is refused.
    const char* Load();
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
    const std::vector<uint8_t>& Run() const { return m_run; }

private:
    // Below this many entries a lookup reads the run from the start.
    static constexpr size_t kIndexedFrom = 16;

    RCPtr<IPool> m_pool;
    uint32_t m_handle;
    std::string m_path;
    std::vector<uint8_t> m_run;
    size_t m_entryCount = 0;
    // Built by the first lookup in a large directory, then kept in step with the run.
    mutable PackDirIndex m_index;
    bool m_dirty = false;
};

} // namespace KSL
