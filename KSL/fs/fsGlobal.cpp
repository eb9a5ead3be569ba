/*
 * Holds the program's root file system and forwards file calls to it under the global lock,
 * failing or giving an empty answer when no root is set. On top of these wrappers it builds typed
 * property reads, whole-file text access and wildcard listings. SetRoot must run first, since it
 * creates the lock that the others take, and Shutdown comes last. Blocks and cursors outlive the
 * locked call, so the helpers that read them mostly do so after the lock is released.
 */
#include "KSL/fs/fsGlobal.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsFolderEnum.h"

#include <cstring>
#include <new>

namespace KSL {

std::atomic<CriticalSection*> g_FSLock{nullptr};

namespace FS {

const StrID g_PropOSPath("OSPath");
const StrID g_PropCreationTime("CreationTime");
const StrID g_PropModificationTime("ModificationTime");
const StrID g_PropMemoryAddress("MemoryAddress");

const char kDownloadFile[] = "AppData/download.tmp";

namespace {

RCPtr<IFileSystem> g_pRootFS;

const char* NoRoot()
{
    return Debug::SetThreadError(Error::FileSystemError, "no root file system");
}

} // namespace

// A second call keeps the lock it created first: other threads may be waiting on it, and they read
// the root under it, so the root changes only while it is held.
void SetRoot(RCPtr<IFileSystem> root)
{
    if (!g_FSLock.load(std::memory_order_acquire))
        g_FSLock.store(new (std::nothrow) CriticalSection, std::memory_order_release);
    FSLockScope lock;
    // The previous root loses this reference while the lock is held. The parameter's own reference
    // is dropped here too, instead of after the scope has ended.
    g_pRootFS = root;
    root.Reset();
}

RCPtr<IFileSystem> GetRoot()
{
    FSLockScope lock;
    // The copy is made before the scope unlocks, so the caller's reference is counted before
    // another thread can replace the root.
    return g_pRootFS;
}

void Shutdown()
{
    // The pointer becomes null before the lock is deleted, so lock scopes opened while the root is
    // released find null and not a dead lock. No other thread may hold the lock or wait for it at
    // this point.
    delete g_FSLock.exchange(nullptr, std::memory_order_acq_rel);
    g_pRootFS.Reset();
}

const char* Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    FSLockScope lock;
    const char* error = g_pRootFS ? g_pRootFS->Open(block, path, mode) : NoRoot();
    if (error)
        block.Reset();
    return error;
}

const char* EnumFolder(RCPtr<IEnum>& cursor, const char* folder)
{
    FSLockScope lock;
    const char* error = g_pRootFS ? g_pRootFS->Enumerate(cursor, folder) : NoRoot();
    // Enumerate may leave an invalid cursor behind when it fails; dropping it gives callers a
    // plain null.
    if (error)
        cursor.Reset();
    return error;
}

bool Exists(const char* path)
{
    if (!path || !*path)
        return false;
    FSLockScope lock;
    return g_pRootFS && g_pRootFS->Exists(path);
}

uint32_t GetFileSize(const char* path)
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->GetSize(path) : 0;
}

const char* Delete(const char* path)
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->Delete(path) : NoRoot();
}

const char* Rename(const char* oldPath, const char* newPath)
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->Rename(oldPath, newPath) : NoRoot();
}

const char* Replace(const char* oldPath, const char* newPath)
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->Replace(oldPath, newPath) : NoRoot();
}

const char* GetAttributes(uint32_t& attributes, const char* path)
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->GetAttributes(attributes, path) : NoRoot();
}

const char* CreatePath(const char* folder)
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->CreatePath(folder) : NoRoot();
}

const char* GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->GetProperty(path, name, value) : NoRoot();
}

const char* Flush()
{
    FSLockScope lock;
    return g_pRootFS ? g_pRootFS->Flush() : NoRoot();
}

// Holds the lock for the whole read, so the value block is never shared with another thread.
const char* GetPropertyString(const char* path, StrID name, std::string& text)
{
    FSLockScope lock;
    if (!g_pRootFS) {
        if (name == g_PropOSPath) {
            text = path;
            return nullptr;
        }
        text.clear();
        return nullptr;
    }
    RCPtr<IBlock> value;
    // Takes the lock a second time, which works because it is re-entrant.
    if (const char* error = GetProperty(path, name, value))
        return error;
    text.clear();
    if (!value)
        return nullptr;
    // Reads into a separate string, so a failed read leaves `text` empty and not filled with zero
    // bytes.
    std::string bytes(value->GetSize(), '\0');
    if (const char* error = value->Read(0, bytes.data(), uint32_t(bytes.size())))
        return error;
    text = std::move(bytes);
    return nullptr;
}

const char* GetCreationTime(const char* path, SystemTime& time)
{
    RCPtr<IBlock> value;
    if (const char* error = GetProperty(path, g_PropCreationTime, value))
        return error;
    // A missing value or one of another size still counts as success, so the caller must set
    // `time` beforehand to notice it.
    if (value && value->GetSize() == sizeof(SystemTime))
        return value->Read(0, &time, sizeof(SystemTime));
    return nullptr;
}

const char* GetMemoryAddress(const char* path, uint64_t& address, uint32_t& size)
{
    address = 0;
    size = 0;
    RCPtr<IBlock> value;
    if (const char* error = GetProperty(path, g_PropMemoryAddress, value))
        return error;
    MemoryAddressValue where{};
    // Reads are all or nothing: a value shorter than 16 bytes fails here, and the call succeeds
    // with both outputs 0.
    if (value && !value->Read(0, &where, sizeof(where))) {
        address = where.address;
        size = where.size;
    }
    return nullptr;
}

const char* ReadTextFile(const char* path, std::string& text)
{
    RCPtr<IBlock> block;
    if (const char* error = Open(block, path, kRead | kShareRead))
        return error;
    const uint32_t size = block->GetSize();
    // Widened before adding 1 for the terminator: in 32 bits a size of 4294967295 would wrap to 0.
    auto* buffer = static_cast<char*>(MemAlloc(size_t(size) + 1));
    if (!buffer)
        return Error::AllocationError;
    if (const char* error = block->Read(0, buffer, size)) {
        MemFree(buffer);
        return error;
    }
    buffer[size] = '\0';
    // Copies up to the first zero byte, for which the added terminator guarantees an end: the
    // bytes "ab", 0, "cd" give "ab".
    text.assign(buffer);
    MemFree(buffer);
    return nullptr;
}

const char* WriteTextFile(const char* path, std::string_view text)
{
    RCPtr<IBlock> block;
    if (const char* error = Open(block, path, kWrite | kCreate | kTruncate))
        return error;
    if (text.size() > UINT32_MAX)
        return Debug::SetThreadError(Error::BlockError, "block size is restricted to uint32!");
    // The block must have its full size first, because Write does not pass the current end.
    if (const char* error = block->SetSize(uint32_t(text.size())))
        return error;
    return block->Write(0, text.data(), uint32_t(text.size()));
}

const char* SaveDownloadedFile(const char* target)
{
    // The source is opened first: opening the target truncates it, so a missing download must fail
    // before that.
    RCPtr<IBlock> source;
    if (const char* error = Open(source, kDownloadFile, kRead | kShareRead | kShareWrite))
        return error;
    RCPtr<IBlock> copy;
    if (const char* error = Open(copy, target, kWrite | kCreate | kTruncate))
        return error;
    return CopyBlock(source, copy);
}

namespace {

// Matches the name but stores the path, copying it before Next makes the cursor's texts invalid.
// Paths found before a failure stay in the list.
const char* AppendMatches(IEnum& cursor, std::vector<std::string>& paths, const char* pattern)
{
    while (cursor.IsValid()) {
        if (MatchWildcard(cursor.GetName(), pattern))
            paths.emplace_back(cursor.GetPath());
        if (const char* error = cursor.Next())
            return error;
    }
    return nullptr;
}

// Cursors put their own '/' after the folder, so "maps/" would list "maps//a.txt". One slash is
// removed, and null becomes the empty path.
std::string WithoutTrailingSlash(const char* folder)
{
    std::string copy(folder ? folder : "");
    if (!copy.empty() && copy.back() == '/')
        copy.pop_back();
    return copy;
}

} // namespace

const char* ListFiles(const char* folder, std::vector<std::string>& paths, const char* pattern)
{
    RCPtr<IEnum> cursor;
    if (const char* error = EnumFolder(cursor, WithoutTrailingSlash(folder).c_str()))
        return error;
    // A file system may answer without an enumerator: an empty folder.
    return cursor ? AppendMatches(*cursor, paths, pattern) : nullptr;
}

const char* ListFilesTree(const char* folder, std::vector<std::string>& paths, const char* pattern)
{
    RCPtr<IEnum> cursor;
    if (const char* error = CreateFolderEnum(cursor, WithoutTrailingSlash(folder).c_str()))
        return error;
    // No null check is needed: CreateFolderEnum succeeds only with an enumerator, and an empty
    // tree gives an invalid one.
    return AppendMatches(*cursor, paths, pattern);
}

} // namespace FS
} // namespace KSL
