/*
 * Finds and changes files and folders of a pack by walking from folder to folder, where each
 * folder's entries fill one pool block known by a handle. An operation that touches the tree takes
 * the global lock, splits its path, gets the folder from ResolveDir and then looks up or edits the
 * entry in that CDir. ResolveDir starts at the deepest cached folder and loads the rest through
 * ReadDir. Edits stay in memory until Flush, or until the last reference to the directory goes.
 * The lists of open files and cursors decide what may be shared or deleted.
 */
#include "KSL/pack/fsPack.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/pack/fsPackDir.h"
#include "KSL/pack/fsPackDirCache.h"
#include "KSL/pack/fsPackEnum.h"
#include "KSL/pack/fsPackFile.h"

#include <string>

namespace KSL {

using Debug::SetThreadError;
using Debug::SetThreadErrorF;
using PackDir::Entry;

namespace {

// A file's path splits at its last '/' that has a character after it: the folder before, the name
// after. The name keeps pointing into the caller's zero-terminated text.
struct SplitPath {
    std::string_view folder;
    // Runs to the end of the caller's text, so its data() is itself a zero-terminated string;
    // Delete and CDir::CheckName print it that way.
    std::string_view name;
};

SplitPath Split(const char* path)
{
    // A null path is treated as the empty one.
    const std::string_view text(path ? path : "");
    // The search starts at the last character but one, so a final '/' never splits: "maps/e1/"
    // gives "maps" and "e1/", and "/a" gives an empty folder and "a". Texts shorter than two
    // characters are all name.
    const size_t slash = text.size() >= 2 ? text.rfind('/', text.size() - 2) : std::string_view::npos;
    if (slash == std::string_view::npos)
        return {{}, text};
    return {text.substr(0, slash), text.substr(slash + 1)};
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    // An empty folder is the root, and its children carry no leading '/': "" and "b" give "b",
    // while "a" and "b" give "a/b".
    std::string path(folder);
    if (!path.empty())
        path += '/';
    path += name;
    return path;
}

const char* PathNotFound(const char* path)
{
    return SetThreadError(Error::PathNotFound, path);
}

} // namespace

const char* CreatePackFS(RCPtr<IFileSystem>& out, RCPtr<IPool> pool)
{
    out = new CPackFS(std::move(pool));
    return nullptr;
}

CPackFS::CPackFS(RCPtr<IPool> pool) : m_pool(std::move(pool)), m_cache(new CDirCache(kDefaultCacheLimit)) {}

CPackFS::~CPackFS()
{
    // Limit 0 empties the cache while the pool and the cache's store still exist. A directory
    // whose last reference goes here writes its changes back from its destructor.
    SetCacheLimit(0);
}

void CPackFS::SetCacheLimit(uint32_t limit)
{
    // Trimming releases directories and may write them to the pool, so it needs the lock like any
    // operation.
    FSLockScope lock;
    m_cache->SetLimit(limit);
}

// Loads the directory of a handle, into the record of the least recently used one when the cache
// is full and can spare it. The result is not cached yet; the caller inserts it.
const char* CPackFS::ReadDir(uint32_t handle, std::string_view path, RCPtr<CDir>& out)
{
    out = m_cache->TakeLeastRecent();
    if (out)
        out->Reuse(handle, path);
    else
        out = new CDir(m_pool, handle, std::string(path), m_cache->Store());
    if (const char* error = out->Load()) {
        // A record that failed to load must not reach the cache. It has no changes, so dropping it
        // writes nothing.
        out.Reset();
        return error;
    }
    return nullptr;
}

const char* CPackFS::LoadRoot(RCPtr<CDir>& out)
{
    uint32_t root = m_pool->GetRootHandle();
    // Handle 0 means the pool has no root yet, so the first operation on such a pool makes one and
    // registers it.
    if (root == 0) {
        if (const char* error = m_pool->NewHandle(root))
            return error;
        m_pool->SetRootHandle(root);
    }
    if (const char* error = ReadDir(root, {}, out))
        return error;
    m_cache->Insert(out);
    return nullptr;
}

// With "a" cached, "a/b/c" starts at position 1, reads "a/b" and then "a/b/c", and caches each
// folder it passes. A file in the middle of the path is an error, not a missing folder.
const char* CPackFS::ResolveDir(std::string_view path, bool create, RCPtr<CDir>& out)
{
    out.Reset();
    // A folder the walk starts from is used as much as one it ends at: the root, where every walk
    // to an uncached folder starts, stays cached.
    RCPtr<CDir> current = m_cache->UseDeepest(path);
    size_t position = 0;
    if (current) {
        position = current->Path().size();
        if (position == path.size()) {
            out = std::move(current);
            return nullptr;
        }
    } else if (const char* error = LoadRoot(current)) {
        return error;
    }

    // Once one folder had to be made, those below it cannot exist either, so the remaining names
    // are added without a lookup.
    bool creating = false;
    while (position < path.size()) {
        if (path[position] == '/')
            ++position;
        // For the last name find gives npos, which min turns into the end of the path.
        const size_t end = std::min(path.find('/', position), path.size());
        const std::string_view name = path.substr(position, end - position);
        uint32_t handle = 0;
        if (!creating) {
            Entry entry;
            if (current->Find(name, entry)) {
                if (!(entry.attributes & FS::kFolder))
                    return SetThreadError(Error::AccessDenied, "the resolved entry must be directory");
                handle = entry.handle;
            } else if (!create) {
                // Leaves `out` null, which callers must test apart from the error.
                return nullptr;
            } else {
                creating = true;
            }
        }
        if (creating) {
            if (const char* error = current->Add(name, FS::kFolder, 0, &handle))
                return error;
        }
        // `current` stays referenced while the next folder loads, so TakeLeastRecent, which wants
        // a count of one, cannot recycle it.
        RCPtr<CDir> next;
        if (const char* error = ReadDir(handle, path.substr(0, end), next))
            return error;
        m_cache->Insert(next);
        current = std::move(next);
        position = end;
    }
    out = std::move(current);
    return nullptr;
}

bool CPackFS::HasOpenFile(uint32_t handle) const
{
    for (CBlock* file = m_openFiles; file; file = file->m_next)
        if (file->Handle() == handle)
            return true;
    return false;
}

bool CPackFS::IsEnumerated(uint32_t handle) const
{
    for (CEnum* cursor = m_enums; cursor; cursor = cursor->m_next)
        if (cursor->ListedHandle() == handle)
            return true;
    return false;
}

void CPackFS::Unlink(CBlock* file)
{
    // Walks the links themselves, so the head of the list is cut like any other node. A file that
    // is not in the list changes nothing.
    for (CBlock** link = &m_openFiles; *link; link = &(*link)->m_next) {
        if (*link == file) {
            *link = file->m_next;
            return;
        }
    }
}

void CPackFS::Unlink(CEnum* cursor)
{
    // Works like the walk over open files, on the list of cursors.
    for (CEnum** link = &m_enums; *link; link = &(*link)->m_next) {
        if (*link == cursor) {
            *link = cursor->m_next;
            return;
        }
    }
}

// Checks the wanted mode against each open handle of the file before anything is truncated. A
// missing file gets an empty entry with a new pool handle when kCreate is set.
const char* CPackFS::Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    FSLockScope lock;
    if ((mode & (FS::kWrite | FS::kTruncate)) == FS::kTruncate)
        return SetThreadErrorF(Error::AccessDenied, "cannot truncate a file without write permission %s", path);
    const SplitPath split = Split(path);
    RCPtr<CDir> dir;
    if (const char* error = ResolveDir(split.folder, false, dir))
        return error;
    if (!dir)
        return PathNotFound(path);

    Entry entry;
    uint32_t handle = 0;
    CBlock* same = nullptr;
    if (dir->Find(split.name, entry)) {
        if (entry.attributes & FS::kFolder)
            return SetThreadErrorF(Error::AccessDenied, "the file exists %s", path);
        handle = entry.handle;
        // `allowed` keeps only the sharing that all current openers grant, and `opened` gathers
        // the access they hold.
        uint32_t allowed = FS::kShareRead | FS::kShareWrite, opened = 0;
        for (CBlock* file = m_openFiles; file; file = file->m_next) {
            if (file->Handle() != handle)
                continue;
            allowed &= file->Mode();
            opened |= file->Mode();
            // An open file with exactly this mode is handed out again instead of a second CBlock.
            if (file->Mode() == mode)
                same = file;
        }
        // Sharing must hold both ways. With the file open as kRead | kShareRead, a new kWrite
        // fails because writing is not shared, and a new kRead without kShareRead fails because a
        // reader is already there.
        if (((mode & FS::kWrite) && !(allowed & FS::kShareWrite)) ||
            ((mode & FS::kRead) && !(allowed & FS::kShareRead)) ||
            ((opened & FS::kWrite) && !(mode & FS::kShareWrite)) || ((opened & FS::kRead) && !(mode & FS::kShareRead)))
            return SetThreadError(Error::SharingViolation, path);
    } else if (!(mode & FS::kCreate)) {
        return SetThreadError(Error::FileNotFound, path);
    } else if (const char* error = dir->Add(split.name, 0, 0, &handle)) {
        return error;
    }

    RCPtr<IBlock> poolBlock;
    if (const char* error = m_pool->OpenBlock(poolBlock, handle))
        return error;
    // Comes after the sharing test, so a refused open leaves the contents as they were.
    if (mode & FS::kTruncate) {
        if (const char* error = poolBlock->SetSize(0))
            return error;
    }
    if (same)
        block = same;
    else
        block = new CBlock(this, handle, std::move(poolBlock), mode);
    return nullptr;
}

const char* CPackFS::Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    FSLockScope lock;
    // Cleared first, so an error or a missing folder leaves the caller with a null cursor.
    cursor.Reset();
    const char* path = folder ? folder : "";
    RCPtr<CDir> dir;
    if (const char* error = ResolveDir(path, false, dir))
        return error;
    if (!dir)
        return PathNotFound(path);
    cursor = new CEnum(this, *dir, path);
    return nullptr;
}

bool CPackFS::Exists(const char* path)
{
    FSLockScope lock;
    // The root has no name to look up, so an empty path counts as not existing, as does a path
    // whose folder cannot be read.
    if (!path || !*path)
        return false;
    const SplitPath split = Split(path);
    RCPtr<CDir> dir;
    Entry entry;
    return !ResolveDir(split.folder, false, dir) && dir && dir->Find(split.name, entry);
}

uint32_t CPackFS::GetSize(const char*)
{
    // Looks nothing up: the answer is 0 for any path, also one that exists.
    return 0;
}

const char* CPackFS::Delete(const char* path)
{
    FSLockScope lock;
    const SplitPath split = Split(path);
    RCPtr<CDir> dir;
    Entry entry;
    // A missing entry is reported by its name alone, a missing folder by the whole path.
    if (const char* error = FindEntry(path, split.folder, split.name, split.name.data(), dir, entry))
        return error;

    if (entry.attributes & FS::kFolder) {
        if (IsEnumerated(entry.handle))
            return SetThreadErrorF(Error::AccessDenied, "there is an enumerator to deleted dir %s", path);
        bool empty;
        // The cached copy is asked first, since its run may hold changes that its block does not
        // have yet.
        if (CDir* cached = m_cache->FindHandle(entry.handle)) {
            empty = cached->Run().empty();
            if (empty) {
                // A folder whose last entry was just removed is still marked changed; without this
                // its destructor would write to the block deleted below.
                cached->DiscardChanges();
                m_cache->Remove(cached);
            }
        } else {
            RCPtr<IBlock> block;
            if (const char* error = m_pool->OpenBlock(block, entry.handle))
                return error;
            // A folder's block holds its entries and nothing else, so size 0 means no entries.
            empty = block->GetSize() == 0;
        }
        if (!empty)
            return SetThreadErrorF(Error::AccessDenied, "directory is not empty %s", path);
    } else if (HasOpenFile(entry.handle)) {
        return SetThreadErrorF(Error::AccessDenied, "the file is opened %s", path);
    }

    // The block goes before the entry, so when the pool refuses, the entry still stands and
    // nothing is lost.
    if (const char* error = m_pool->DeleteHandle(entry.handle))
        return error;
    // Entries kept for this handle must not be found again under the same number.
    m_cache->Store().Forget(entry.handle);
    dir->Remove(entry);
    return nullptr;
}

// Moves only the entry: the handle goes along, so the contents, or a whole subtree, stay in their
// blocks. All refusals come before the first change.
const char* CPackFS::Rename(const char* oldPath, const char* newPath)
{
    FSLockScope lock;
    const SplitPath from = Split(oldPath), to = Split(newPath);
    RCPtr<CDir> source;
    if (const char* error = ResolveDir(from.folder, false, source))
        return error;
    if (!source)
        return PathNotFound(oldPath);
    Entry entry;
    if (!source->Find(from.name, entry))
        return SetThreadErrorF(Error::FileNotFound, "there is not such entry in the the directory %s", oldPath);

    // `source` stays referenced while the target folder is resolved, so its run is not taken away
    // and `entry` remains valid.
    RCPtr<CDir> target = source;
    if (!PackDir::SameName(from.folder, to.folder)) {
        if (const char* error = ResolveDir(to.folder, false, target))
            return error;
        if (!target)
            return PathNotFound(newPath);
    }
    Entry existing;
    if (target->Find(to.name, existing))
        return SetThreadErrorF(Error::AccessDenied, "entry with that name already exists %s", newPath);

    // The whole paths serve the test below and RenamePaths. Moving folder "a/b" to "a/b/c" is
    // refused, but "a/bc" passes, because the character after the prefix is not '/'.
    const std::string oldFull = JoinPath(from.folder, from.name), newFull = JoinPath(to.folder, to.name);
    const bool isFolder = entry.attributes & FS::kFolder;
    // A folder moved below itself would cut its whole subtree off from the pack.
    if (isFolder && newFull.size() > oldFull.size() && PackDir::IsAtOrBelow(newFull, oldFull))
        return SetThreadErrorF(Error::AccessDenied, "can not move a directory into itself %s", newPath);
    // Checked before the entry leaves its folder, so that a refused name loses nothing.
    if (const char* error = CDir::CheckName(to.name))
        return error;

    const uint32_t handle = entry.handle, attributes = entry.attributes;
    source->Remove(entry);
    // Neither cause of failure in Add applies here: the name was checked above, and a handle other
    // than 0 asks the pool for nothing.
    if (const char* error = target->Add(to.name, attributes, handle))
        return error;
    // Cached subfolders and cursors remember whole paths, which a moved folder makes stale.
    if (isFolder)
        RenamePaths(oldFull, newFull);
    return nullptr;
}

void CPackFS::RenamePaths(std::string_view oldPath, std::string_view newPath)
{
    // Swaps the front of the path and keeps the rest: with "a/b" renamed to "x", "a/b/c" becomes
    // "x" plus "/c".
    auto rewrite = [&](const std::string& path) { return std::string(newPath) + path.substr(oldPath.size()); };
    m_cache->RenamePaths(oldPath, newPath);
    for (CEnum* cursor = m_enums; cursor; cursor = cursor->m_next)
        if (PackDir::IsAtOrBelow(cursor->ListedPath(), oldPath))
            cursor->ListedPath() = rewrite(cursor->ListedPath());
}

// On success `entry.name` points into the run of `dir`, so the caller must hold `dir` and use the
// entry before changing that directory.
const char* CPackFS::FindEntry(const char* path, std::string_view folder, std::string_view name, const char* missing,
                               RCPtr<CDir>& dir, Entry& entry)
{
    if (const char* error = ResolveDir(folder, false, dir))
        return error;
    if (!dir)
        return PathNotFound(path);
    if (!dir->Find(name, entry))
        return SetThreadError(Error::FileNotFound, missing);
    return nullptr;
}

const char* CPackFS::GetAttributes(uint32_t& attributes, const char* path)
{
    FSLockScope lock;
    const SplitPath split = Split(path);
    RCPtr<CDir> dir;
    Entry entry;
    if (const char* error = FindEntry(path, split.folder, split.name, path, dir, entry))
        return error;
    attributes = entry.attributes;
    return nullptr;
}

const char* CPackFS::SetAttributes(const char* path, uint32_t set, uint32_t clear)
{
    FSLockScope lock;
    const SplitPath split = Split(path);
    RCPtr<CDir> dir;
    Entry entry;
    if (const char* error = FindEntry(path, split.folder, split.name, path, dir, entry))
        return error;
    // `clear` wins over `set`: attributes 1 with set 2 and clear 3 end as 0.
    const uint32_t attributes = (entry.attributes | set) & ~clear;
    // The XOR leaves the bits that would change, so setting kFolder on a folder is accepted and
    // turning a file into one is not.
    if ((attributes ^ entry.attributes) & FS::kFolder)
        return SetThreadErrorF(Error::AccessDenied, "client can not change FS::faDirectory attribute %s", path);
    // Stopping here keeps the directory unchanged, so it needs no write-back.
    if (attributes == entry.attributes)
        return nullptr;
    // Copied because entry.name is a view into the run that Remove is about to shift.
    const std::string name(entry.name);
    const uint32_t handle = entry.handle;
    dir->Remove(entry);
    // The entry comes back at the end of the run with its old handle, so it changes its place in
    // the folder but keeps its contents.
    return dir->Add(name, attributes, handle);
}

const char* CPackFS::CreatePath(const char* folder)
{
    FSLockScope lock;
    // A folder path may end in '/'; the folder is the same.
    std::string_view text(folder ? folder : "");
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    const std::string trimmed(text);
    const SplitPath split = Split(trimmed.c_str());
    RCPtr<CDir> dir;
    // With `create` set, success always gives a directory, so no null test is needed.
    if (const char* error = ResolveDir(split.folder, true, dir))
        return error;
    // Nothing is left after trimming for "" or "/": that is the root, which ResolveDir has just
    // loaded or made.
    if (split.name.empty())
        return nullptr;
    Entry entry;
    if (!dir->Find(split.name, entry))
        return dir->Add(split.name, FS::kFolder, 0);
    // An existing folder is a success; only a file in its place is an error.
    if (!(entry.attributes & FS::kFolder))
        return SetThreadError(Error::AccessDenied, folder);
    return nullptr;
}

// A pack is only ever whole as a file of its own, which takes its place in one step when it is
// written; inside it, the old entry simply makes way for the new one.
const char* CPackFS::Replace(const char* oldPath, const char* newPath)
{
    // Held over all steps, so no other thread sees the pack between them. Exists, Delete and
    // Rename take the lock again on the same thread.
    FSLockScope lock;
    if (Exists(newPath))
        if (const char* error = Delete(newPath))
            return error;
    return Rename(oldPath, newPath);
}

const char* CPackFS::Reserved9(const char*, uint32_t, uint32_t)
{
    return nullptr;
}

const char* CPackFS::Reserved11(const char*, uint32_t, uint32_t)
{
    return nullptr;
}

const char* CPackFS::SetListener(const char*, uint32_t, RCPtr<IRefCounted>)
{
    return nullptr;
}

const char* CPackFS::GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    FSLockScope lock;
    value.Reset();
    // An unknown property is no error; the caller gets success and a null value.
    if (!(name == FS::g_PropMemoryAddress))
        return nullptr;
    RCPtr<IBlock> file;
    // Goes through the sharing rules of Open, so a file that is open for writing gives a sharing
    // violation here.
    if (const char* error = Open(file, path, FS::kRead | FS::kShareRead))
        return error;
    FS::MemoryAddressValue where{};
    where.address = reinterpret_cast<uintptr_t>(file->GetMemory());
    where.size = file->GetSize();
    CreateMemBlock(value, sizeof where);
    if (!value)
        return Error::AllocationError;
    if (const char* error = value->SetSize(sizeof where))
        return error;
    return value->Write(0, &where, sizeof where);
}

// The pool comes last because writing back directories and files changes its blocks. The first
// error ends the flush, and directories not reached stay marked as changed.
const char* CPackFS::Flush()
{
    FSLockScope lock;
    if (const char* error = m_cache->WriteBack())
        return error;
    for (CBlock* file = m_openFiles; file; file = file->m_next)
        if (const char* error = file->Flush())
            return error;
    return m_pool->Flush();
}

RCPtr<IFileSystem> CPackFS::GetBaseFS()
{
    return {};
}

} // namespace KSL
