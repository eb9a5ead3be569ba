/*
 * Routes file-system calls through a mount table. FindMount picks the mount for a path and splits
 * off the part below it; the forwarding methods then pass that rest to the mounted file system, or
 * answer themselves when no mount takes the path or the path is the mount point. Enumerate wraps
 * the inner cursor so that listed paths come back in the table's namespace and can be passed in
 * again. Mount and Unmount take the global lock, while the lookups rely on their caller to hold
 * it, as the wrappers in fsGlobal.cpp do.
 */
#include "KSL/fs/fsDispatchFS.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"

#include <cstring>
#include <new>

namespace KSL {

// Reads entries back in the table's namespace: the mount part of the listed folder in front of the
// mounted file system's own paths.
class CDispatchFS::CEnum : public FS::IEnum, public CFSRefCounted {
public:
    // The length is taken in the initializer list, while the prefix is still whole; the body then
    // moves the text into m_path.
    CEnum(RCPtr<FS::IEnum> inner, std::string prefix) : m_inner(std::move(inner)), m_prefixLength(prefix.size())
    {
        m_path = std::move(prefix);
    }

    bool IsValid() override { return m_inner->IsValid(); }
    const char* Next() override { return m_inner->Next(); }
    const char* GetName() override { return m_inner->GetName(); }
    uint32_t GetAttributes() override { return m_inner->GetAttributes(); }
    // Cuts m_path back to the prefix before appending, so repeated calls don't pile up names:
    // prefix "data/" and inner path "maps/a.txt" give "data/maps/a.txt". The next call rewrites
    // the same buffer, so a caller that keeps the text must copy it first.
    const char* GetPath() override
    {
        m_path.resize(m_prefixLength);
        m_path += m_inner->GetPath();
        return m_path.c_str();
    }

private:
    RCPtr<FS::IEnum> m_inner;
    size_t m_prefixLength;
    std::string m_path;
};

namespace {

const char* NoMount(const char* path)
{
    return Debug::SetThreadError(Error::PathNotFound, path);
}

} // namespace

// Scans the table for the longest mount path that covers `path`. With mounts "", "data" and
// "data/maps", the path "data/maps/a.txt" gives prefix length 9 and rest "a.txt", while
// "database/x" falls to the empty mount, because the character after "data" is not a '/'. The
// result points into m_entries and into `path`, so it must not outlive a change of the table or
// the caller's text.
CDispatchFS::Resolution CDispatchFS::FindMount(const char* path) const
{
    Resolution best;
    const size_t length = strlen(path);
    for (const Entry& entry : m_entries) {
        const size_t k = entry.path.size();
        // Using <= rather than < lets the first of two equal mounts win. The test of best.entry is
        // needed for the empty mount, whose length 0 would otherwise lose against the initial
        // prefixLength of 0.
        if (best.entry && k <= best.prefixLength)
            continue;
        // The length check comes before path[k] is read, so the index reaches the terminating zero
        // at the furthest.
        const bool matches = k == 0 || (k <= length && StrNICmp(path, entry.path.c_str(), k) == 0 &&
                                        (path[k] == '\0' || path[k] == '/'));
        if (matches) {
            best.entry = &entry;
            best.prefixLength = k;
        }
    }
    // The empty mount gets the path unchanged and never a null rest. For a mount at "data", the
    // path "data" gives null, but "data/" gives an empty rest, which is forwarded like a path
    // below the mount.
    if (best.entry)
        best.rest = best.prefixLength == 0 ? path : path[best.prefixLength] ? path + best.prefixLength + 1 : nullptr;
    return best;
}

// A null path counts as the empty one. The path is stored as given, so it must come without a
// trailing '/': FindMount expects that separator right after the stored text.
const char* CDispatchFS::Mount(RCPtr<IFileSystem> fs, const char* path)
{
    FSLockScope lock;
    m_entries.push_back({path ? path : "", std::move(fs)});
    return nullptr;
}

const char* CDispatchFS::Unmount(const char* path)
{
    FSLockScope lock;
    const size_t length = strlen(path);
    // Equal lengths are required, so unmounting "data" leaves "data/maps" in place. Erasing
    // invalidates the iterator, which is why the function returns at once.
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
        if (entry->path.size() == length && StrNICmp(entry->path.c_str(), path, length) == 0) {
            m_entries.erase(entry);
            return nullptr;
        }
    return Debug::SetThreadErrorF(Error::PathNotFound, "can't unregister FS: %s", path);
}

const char* CDispatchFS::Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    // A mount point is a folder and has no bytes to open, so the mounted file system is not asked.
    if (!found.rest)
        return Debug::SetThreadError(Error::FileNotFound, path);
    return found.entry->fs->Open(block, found.rest, mode);
}

const char* CDispatchFS::Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    const Resolution found = FindMount(folder);
    if (!found.entry)
        return NoMount(folder);
    RCPtr<FS::IEnum> inner;
    // Listing a mount point lists the root of its file system. The entries come from this one file
    // system; mounts that lie deeper in the folder are not added.
    if (const char* error = found.entry->fs->Enumerate(inner, found.rest ? found.rest : ""))
        return error;
    // Success without an enumerator means an empty folder; it is passed on as null, since CEnum
    // calls its inner cursor without a check.
    if (!inner) {
        cursor.Reset();
        return nullptr;
    }
    // The prefix is taken from the caller's text, so its spelling is kept: "DATA/maps" under the
    // mount "data" lists paths that begin with "DATA/". For the empty mount it stays empty and
    // gets no '/'.
    std::string prefix(folder, found.prefixLength);
    if (!prefix.empty())
        prefix += '/';
    cursor = new (std::nothrow) CEnum(std::move(inner), std::move(prefix));
    return cursor ? nullptr : Error::AllocationError;
}

bool CDispatchFS::Exists(const char* path)
{
    const Resolution found = FindMount(path);
    // A mount point exists by being in the table, whatever its file system holds.
    return found.entry && (!found.rest || found.entry->fs->Exists(found.rest));
}

uint32_t CDispatchFS::GetSize(const char* path)
{
    const Resolution found = FindMount(path);
    return found.entry && found.rest ? found.entry->fs->GetSize(found.rest) : 0;
}

const char* CDispatchFS::Delete(const char* path)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    if (!found.rest)
        return Debug::SetThreadError(Error::FileNotFound, path);
    return found.entry->fs->Delete(found.rest);
}

const char* CDispatchFS::Rename(const char* oldPath, const char* newPath)
{
    return MoveWithin(oldPath, newPath, &IFileSystem::Rename);
}

const char* CDispatchFS::Replace(const char* oldPath, const char* newPath)
{
    return MoveWithin(oldPath, newPath, &IFileSystem::Replace);
}

// Both paths must lie in the same mounted file system, which then carries out the move.
const char* CDispatchFS::MoveWithin(const char* oldPath, const char* newPath,
                                    const char* (IFileSystem::*move)(const char*, const char*))
{
    const Resolution from = FindMount(oldPath);
    if (!from.entry)
        return NoMount(oldPath);
    const Resolution to = FindMount(newPath);
    if (!to.entry)
        return NoMount(newPath);
    // Compares the file systems and not the entries, so a move between two mounts of the same
    // object is allowed.
    if (from.entry->fs.Get() != to.entry->fs.Get())
        return Debug::SetThreadErrorF(Error::RenameCrossFSs, "%s - %s", oldPath, newPath);
    if (!from.rest || !to.rest)
        return Debug::SetThreadErrorF(Error::PathNotFound, "%s - %s", from.rest ? from.rest : "",
                                      to.rest ? to.rest : "");
    // The call through the member pointer is virtual, so the mounted file system's own Rename or
    // Replace runs.
    return (from.entry->fs.Get()->*move)(from.rest, to.rest);
}

const char* CDispatchFS::GetAttributes(uint32_t& attributes, const char* path)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    // The table answers for the mount point itself: a plain folder, neither read-only nor hidden.
    if (!found.rest) {
        attributes = FS::kFolder;
        return nullptr;
    }
    return found.entry->fs->GetAttributes(attributes, found.rest);
}

const char* CDispatchFS::SetAttributes(const char* path, uint32_t set, uint32_t clear)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    // Accepts a request that leaves the mount point a plain folder. Setting 0 and clearing 0 gives
    // 1 and succeeds; setting kReadOnly gives 3 and clearing kFolder gives 0, and both are denied.
    if (!found.rest)
        return ((set | FS::kFolder) & ~clear) == FS::kFolder ? nullptr
                                                             : Debug::SetThreadError(Error::AccessDenied, path);
    return found.entry->fs->SetAttributes(found.rest, set, clear);
}

const char* CDispatchFS::CreatePath(const char* folder)
{
    const Resolution found = FindMount(folder);
    if (!found.entry)
        return NoMount(folder);
    if (!found.rest)
        return Debug::SetThreadError(Error::AccessDenied, folder);
    return found.entry->fs->CreatePath(found.rest);
}

const char* CDispatchFS::Reserved9(const char* path, uint32_t a, uint32_t b)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    if (!found.rest)
        return Debug::SetThreadError(Error::AccessDenied, path);
    return found.entry->fs->Reserved9(found.rest, a, b);
}

const char* CDispatchFS::GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    if (!found.rest)
        return Debug::SetThreadError(Error::AccessDenied, path);
    return found.entry->fs->GetProperty(found.rest, name, value);
}

const char* CDispatchFS::Reserved11(const char* path, uint32_t a, uint32_t b)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    if (!found.rest)
        return Debug::SetThreadError(Error::AccessDenied, path);
    return found.entry->fs->Reserved11(found.rest, a, b);
}

const char* CDispatchFS::SetListener(const char* path, uint32_t a, RCPtr<IRefCounted> listener)
{
    const Resolution found = FindMount(path);
    if (!found.entry)
        return NoMount(path);
    if (!found.rest)
        return Debug::SetThreadError(Error::AccessDenied, path);
    return found.entry->fs->SetListener(found.rest, a, std::move(listener));
}

// A table reached again through its own members (an alias mounted in it) is flushed once.
const char* CDispatchFS::Flush()
{
    // The flag is an unguarded bool, so it tells re-entry from a first call only while the caller
    // holds the global lock.
    if (m_flushing)
        return nullptr;
    m_flushing = true;
    const char* error = nullptr;
    // Stops at the first failure, so later mounts are then left unflushed. The loop goes by index
    // and holds its own reference to the file system, so a table that changes during a flush
    // neither breaks the iteration nor frees the object in use.
    for (size_t i = 0; i < m_entries.size() && !error; ++i) {
        RCPtr<IFileSystem> fs = m_entries[i].fs;
        error = fs->Flush();
    }
    // Reached after a failure too; otherwise later flushes would return success without doing
    // anything.
    m_flushing = false;
    return error;
}

RCPtr<IFileSystem> CDispatchFS::GetBaseFS()
{
    return {};
}

const char* CreateDispatchFS(RCPtr<IDispatchFS>& fs)
{
    fs = new (std::nothrow) CDispatchFS;
    return fs ? nullptr : Error::AllocationError;
}

} // namespace KSL
