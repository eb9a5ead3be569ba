/*
 * Paths become disk operations in two steps: Locate resolves the caller's text to a folder and a
 * name inside it, and the *at system calls then work from that pair. Before an existing file is
 * opened, deleted, renamed or replaced, its device and inode are checked against the opens this
 * process has recorded, which gives sharing rules the system calls lack. An opened file is handed
 * out as a Block that owns its descriptor, and a listing as an Enum.
 */
#include "KSL/fs/fsNativeFS.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeAttributes.h"
#include "KSL/fs/fsNativeBlock.h"
#include "KSL/fs/fsNativeEnum.h"
#include "KSL/fs/fsNativeErrors.h"
#include "KSL/fs/fsNativeLocation.h"
#include "KSL/fs/fsNativeSharing.h"
#include "platform/sys/sysClock.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace KSL {

CriticalSection g_NativeFSLock;

namespace {

int OpenFlags(uint32_t mode)
{
    int flags = O_CLOEXEC;
    const bool read = mode & FS::kRead;
    const bool write = mode & FS::kWrite;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    // No O_EXCL goes with it, so an existing file is opened, not refused.
    if (mode & FS::kCreate)
        flags |= O_CREAT;
    // Emptying needs no write access: a file opened only to be emptied (create and truncate, no
    // access) is emptied by the open itself.
    if (mode & FS::kTruncate)
        flags |= O_TRUNC;
    return flags;
}

const char* PutValue(RCPtr<IBlock>& value, const void* bytes, uint32_t length)
{
    CreateMemBlock(value, 256);
    if (!value)
        return Error::AllocationError;
    // Write refuses bytes past the block's size, so the size is set first.
    if (const char* error = value->SetSize(length))
        return error;
    return value->Write(0, bytes, length);
}

FS::SystemTime ToSystemTime(int64_t seconds, uint32_t nanoseconds)
{
    const plat::LocalTime local = plat::ToLocalTime(seconds);
    // Filled by position: the day of the week stands between month and day. Nanoseconds are cut to
    // milliseconds, 987654321 to 987.
    return {uint16_t(local.year), uint16_t(local.month),  uint16_t(local.dayOfWeek), uint16_t(local.day),
            uint16_t(local.hour), uint16_t(local.minute), uint16_t(local.second),    uint16_t(nanoseconds / 1'000'000)};
}

bool IsFolder(const NativeLocation& at)
{
    struct stat info;
    return fstatat(at.Folder(), at.Name(), &info, at.StatFlags()) == 0 && S_ISDIR(info.st_mode);
}

// Device and inode name the file itself, so two spellings of a path or two links to one file
// compare equal.
bool FileId(const NativeLocation& at, NativeFileId& id)
{
    struct stat info;
    if (fstatat(at.Folder(), at.Name(), &info, at.StatFlags()) != 0)
        return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

int RenameWithoutReplace(const NativeLocation& from, const NativeLocation& to)
{
    if (renameat2(from.Folder(), from.Name(), to.Folder(), to.Name(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two mean the flag or the call is unsupported; other errors, EEXIST among them, are
    // final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace flag: test, then rename.
    struct stat info;
    if (fstatat(to.Folder(), to.Name(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return renameat(from.Folder(), from.Name(), to.Folder(), to.Name()) == 0 ? 0 : errno;
}

// The bytes of a file must be on the disk before its new name is, or a crash could leave the name
// pointing at an empty file.
int SyncFile(const NativeLocation& at)
{
    const int fd = openat(at.Folder(), at.Name(), O_RDONLY | O_CLOEXEC | at.OpenFlags());
    if (fd < 0)
        return errno;
    const int result = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return result;
}

// Makes a rename in the folder durable: the new entry belongs to the folder's data, which syncing
// the file does not cover.
int SyncFolder(const NativeLocation& at)
{
    const int fd = at.OpenFolderForReading();
    if (fd < 0)
        return errno;
    const int result = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return result;
}

} // namespace

namespace {

// Opens the file and records the open under the native lock, so that no other open of the process
// comes between the sharing check and the open, which may create or empty the file: a refused open
// leaves the disk as it was. No counted object is touched while the lock is held, since counting
// takes the global lock, which ranks above it.
const char* OpenBlock(const NativeLocation& at, const char* path, uint32_t mode, CNativeFS::Block*& opened)
{
    auto failed = [path](const char* kind) { return Debug::SetThreadErrorF(kind, "CreateFile failed with file %s", path); };
    ScopedLock lock(g_NativeFSLock);
    struct stat info;
    if (fstatat(at.Folder(), at.Name(), &info, at.StatFlags()) == 0) {
        const bool changes = mode & (FS::kWrite | FS::kTruncate);
        // The owner's write bit is tested here because the kernel lets a privileged user write to
        // a read-only file. Folders are refused because openat would accept one for reading.
        if (S_ISDIR(info.st_mode) || (changes && !(info.st_mode & S_IWUSR)))
            return failed(Error::AccessDenied);
        // Emptying the file is a write to the opens that do not share writing.
        if (!NativeShareAllows({info.st_dev, info.st_ino}, changes ? mode | FS::kWrite : mode))
            return failed(Error::SharingViolation);
    }
    const int fd = openat(at.Folder(), at.Name(), OpenFlags(mode) | at.OpenFlags(), 0666);
    if (fd < 0)
        return failed(ErrnoToKind(errno, at.ErrorPath()));
    // Asked of the descriptor, not the name: the entry may have been exchanged since the check,
    // and the sharing record has to carry the identity of the file really opened.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return failed(Error::AccessDenied);
    }
    // From here the block owns fd, so the refused-share path below deletes the block and does not
    // close fd itself.
    opened = new (std::nothrow) CNativeFS::Block(fd, mode, {info.st_dev, info.st_ino});
    if (!opened) {
        close(fd);
        return Error::AllocationError;
    }
    if (!AcquireNativeShare({info.st_dev, info.st_ino}, mode, opened)) {
        delete opened; // another program put a file open here in place of the one checked
        opened = nullptr;
        return failed(Error::SharingViolation);
    }
    return nullptr;
}

} // namespace

CNativeFS::~CNativeFS()
{
    if (m_root >= 0)
        close(m_root);
}

// lastAsGiven keeps the final name as the caller spelled it, for names about to be created;
// otherwise an existing entry that differs in case is taken.
const char* CNativeFS::Locate(const char* path, NativeLocation& at, bool lastAsGiven) const
{
    return LocateNative(m_root, m_rootPath, path, at, lastAsGiven);
}

const char* CNativeFS::Open(RCPtr<IBlock>& block, const char* path, uint32_t mode)
{
    NativeLocation at;
    if (const char* error = Locate(path, at)) {
        block.Reset();
        return error;
    }
    Block* opened = nullptr;
    if (const char* error = OpenBlock(at, path, mode, opened))
        return error;
    // Assigned after OpenBlock has let go of the native lock, since taking a reference needs the
    // global lock, which ranks above.
    block = opened;
    return nullptr;
}

const char* CNativeFS::Enumerate(RCPtr<FS::IEnum>& cursor, const char* folder)
{
    auto* opened = new (std::nothrow) Enum;
    // Set before the folder is looked up, so a failed lookup leaves the caller a cursor that is
    // not valid, not a null one.
    cursor = opened;
    if (!opened)
        return Error::AllocationError;
    NativeLocation at;
    if (const char* error = Locate(folder, at))
        return error;
    return opened->Open(at, folder);
}

bool CNativeFS::Exists(const char* path)
{
    NativeLocation at;
    if (Locate(path, at))
        return false;
    ScopedLock lock(g_NativeFSLock);
    struct stat info;
    return fstatat(at.Folder(), at.Name(), &info, at.StatFlags()) == 0;
}

uint32_t CNativeFS::GetSize(const char* path)
{
    return uint32_t(GetFileSize64(path));
}

uint64_t CNativeFS::GetFileSize64(const char* path)
{
    NativeLocation at;
    if (Locate(path, at))
        return 0;
    struct stat info;
    // A missing file, a folder and an empty file give 0 alike, so callers that must tell them
    // apart need Exists or GetAttributes.
    if (fstatat(at.Folder(), at.Name(), &info, at.StatFlags()) != 0 || S_ISDIR(info.st_mode))
        return 0;
    return uint64_t(info.st_size);
}

const char* CNativeFS::Delete(const char* path)
{
    NativeLocation at;
    if (const char* error = Locate(path, at))
        return error;
    uint32_t attributes = 0;
    if (!NativeAttributes(at.Folder(), at.Name(), at.StatFlags(), attributes))
        return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "GetFileAttributes failed for %s", path);
    if (attributes & FS::kFolder) {
        // Removes an empty folder; for one with entries, ENOTEMPTY has no case in ErrnoToKind and
        // comes out as FileSystemError.
        if (unlinkat(at.Folder(), at.Name(), AT_REMOVEDIR) != 0)
            return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "RemoveDirectory failed for %s", path);
        return nullptr;
    }
    NativeFileId id{};
    // unlinkat looks at the permissions of the folder, not of the file, so read-only is enforced
    // here.
    if (attributes & FS::kReadOnly)
        return Debug::SetThreadErrorF(Error::AccessDenied, "DeleteFile failed for %s", path);
    // The system would remove the name of an open file without complaint; the recorded opens are
    // what refuse it.
    if (FileId(at, id) && IsNativeFileOpen(id))
        return Debug::SetThreadErrorF(Error::SharingViolation, "DeleteFile failed for %s", path);
    if (unlinkat(at.Folder(), at.Name(), 0) != 0)
        return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "DeleteFile failed for %s", path);
    return nullptr;
}

const char* CNativeFS::Rename(const char* oldPath, const char* newPath)
{
    NativeLocation from;
    NativeLocation to;
    if (const char* error = Locate(oldPath, from))
        return error;
    if (const char* error = Locate(newPath, to, true))
        return error;
    auto failed = [&](const char* kind) {
        return Debug::SetThreadErrorF(kind, "MoveFile failed to move %s to %s", oldPath, newPath);
    };
    NativeFileId source{};
    if (!FileId(from, source))
        return failed(ErrnoToKind(errno, from.ErrorPath()));
    // Names differing only in case are one name here, so a target that exists in another spelling
    // is taken, unless it is the source itself (a change of case).
    NativeLocation spelled;
    NativeFileId existing{};
    // For a.txt to A.TXT, spelled finds a.txt, the source itself, and the rename goes on. For
    // b.txt to A.TXT beside an a.txt, spelled finds another inode and the rename is refused,
    // although no entry is called exactly A.TXT.
    if (!Locate(newPath, spelled) && FileId(spelled, existing) &&
        (existing.device != source.device || existing.inode != source.inode))
        return failed(Error::FileSystemError);
    if (IsNativeFileOpen(source))
        return failed(Error::SharingViolation);
    if (const int error = RenameWithoutReplace(from, to))
        return failed(error == EEXIST ? Error::FileSystemError : ErrnoToKind(error, to.ErrorPath()));
    return nullptr;
}

// The order matters: the checks, then the bytes to disk, then the rename, then the folder. A
// missing target passes the checks, and the file then simply takes the name.
const char* CNativeFS::Replace(const char* oldPath, const char* newPath)
{
    NativeLocation from;
    NativeLocation to;
    if (const char* error = Locate(oldPath, from))
        return error;
    // An existing file in another spelling of the name is the one replaced.
    if (const char* error = Locate(newPath, to))
        return error;
    auto failed = [&](const char* kind) {
        return Debug::SetThreadErrorF(kind, "ReplaceFile failed to put %s in place of %s", oldPath, newPath);
    };
    NativeFileId source{};
    NativeFileId target{};
    if (!FileId(from, source))
        return failed(ErrnoToKind(errno, from.ErrorPath()));
    if (IsNativeFileOpen(source) || (FileId(to, target) && IsNativeFileOpen(target)))
        return failed(Error::SharingViolation);
    if (IsFolder(from) || IsFolder(to))
        return failed(Error::AccessDenied);
    if (const int error = SyncFile(from))
        return failed(ErrnoToKind(error, from.ErrorPath()));
    if (renameat(from.Folder(), from.Name(), to.Folder(), to.Name()) != 0)
        return failed(ErrnoToKind(errno, to.ErrorPath()));
    // By now the new file is in place; an error here means the change may not outlast a crash, not
    // that it was undone.
    if (const int error = SyncFolder(to))
        return failed(ErrnoToKind(error));
    return nullptr;
}

const char* CNativeFS::GetAttributes(uint32_t& attributes, const char* path)
{
    NativeLocation at;
    if (const char* error = Locate(path, at))
        return error;
    if (!NativeAttributes(at.Folder(), at.Name(), at.StatFlags(), attributes))
        return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "GetFileAttributes failed for %s", path);
    return nullptr;
}

// Read-only maps to the owner's write permission. Hidden is a matter of the name here, so it can
// only be "set" on a name that already begins with '.'.
const char* CNativeFS::SetAttributes(const char* path, uint32_t set, uint32_t clear)
{
    if ((set | clear) & ~uint32_t(FS::kReadOnly | FS::kHidden))
        return Debug::SetThreadError(Error::FileSystemError, "not supported attribs");
    NativeLocation at;
    if (const char* error = Locate(path, at))
        return error;
    uint32_t current = 0;
    struct stat info;
    if (!NativeAttributes(at.Folder(), at.Name(), at.StatFlags(), current) ||
        fstatat(at.Folder(), at.Name(), &info, at.StatFlags()) != 0)
        return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "GetFileAttributes failed for %s", path);
    const bool hidden = current & FS::kHidden;
    if (((set & FS::kHidden) && !hidden) || ((clear & FS::kHidden) && hidden))
        return Debug::SetThreadError(Error::FileSystemError, "not supported attribs");
    // Drops the file type bits and keeps the rest. Setting read-only turns 0644 into 0444 and
    // clearing it turns 0444 back into 0644, since clearing gives write to the owner alone;
    // read-only in both masks ends up cleared.
    mode_t permissions = info.st_mode & 07777;
    if (set & FS::kReadOnly)
        permissions &= mode_t(~(S_IWUSR | S_IWGRP | S_IWOTH));
    if (clear & FS::kReadOnly)
        permissions |= S_IWUSR;
    if (fchmodat(at.Folder(), at.Name(), permissions, 0) != 0)
        return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "SetFileAttributes failed for %s", path);
    return nullptr;
}

// Tries the folder itself first and climbs when a parent is missing. For a/b/c with just a
// present, the call for c recurses to a/b, which is created under a, and then c is made. A folder
// already there counts as success, so the recursion ends at the deepest existing one.
const char* CNativeFS::CreatePath(const char* folder)
{
    NativeLocation at;
    const char* error = Locate(folder, at, true);
    if (!error) {
        if (mkdirat(at.Folder(), at.Name(), 0777) == 0 || (errno == EEXIST && IsFolder(at)))
            return nullptr;
        if (errno != ENOENT)
            return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "CreateDirectory failed for %s", folder);
    } else if (error != Error::PathNotFound) {
        return error;
    }
    // A parent is missing: create the parents first, then this folder.
    const std::string given(folder);
    const size_t slash = given.rfind('/');
    if (slash != std::string::npos && slash > 0)
        if (const char* parentError = CreatePath(given.substr(0, slash).c_str()))
            return parentError;
    // Looked up afresh, as the first lookup was made before the parents existed.
    NativeLocation created;
    if (const char* again = Locate(folder, created, true))
        return again;
    // EEXIST is accepted again: for a/b/ the recursion has already made the folder, and another
    // program may do so too.
    if (mkdirat(created.Folder(), created.Name(), 0777) == 0 || (errno == EEXIST && IsFolder(created)))
        return nullptr;
    return Debug::SetThreadErrorF(ErrnoToKind(errno, created.ErrorPath()), "CreateDirectory failed for %s", folder);
}

const char* CNativeFS::Reserved9(const char*, uint32_t, uint32_t)
{
    return nullptr;
}

const char* CNativeFS::GetProperty(const char* path, StrID name, RCPtr<IBlock>& value)
{
    const bool time = name == FS::g_PropCreationTime || name == FS::g_PropModificationTime;
    // An unknown property is success with a null value, so callers test the value as well as the
    // error.
    if (name != FS::g_PropOSPath && !time) {
        value.Reset();
        return nullptr;
    }
    NativeLocation at;
    if (const char* error = Locate(path, at))
        return error;
    if (!time) {
        const std::string full = at.OSPath();
        return PutValue(value, full.data(), uint32_t(full.size()));
    }
    struct statx info;
    if (statx(at.Folder(), at.Name(), at.StatFlags(), STATX_BTIME | STATX_MTIME, &info) != 0)
        return Debug::SetThreadErrorF(ErrnoToKind(errno, at.ErrorPath()), "statx failed for %s", path);
    // statx leaves STATX_BTIME out of the mask where the file system gives no creation time; the
    // modification time is then returned in its place.
    const bool creation = name == FS::g_PropCreationTime && (info.stx_mask & STATX_BTIME);
    const statx_timestamp& stamp = creation ? info.stx_btime : info.stx_mtime;
    const FS::SystemTime value16 = ToSystemTime(stamp.tv_sec, stamp.tv_nsec);
    return PutValue(value, &value16, sizeof(value16));
}

const char* CNativeFS::Reserved11(const char*, uint32_t, uint32_t)
{
    return nullptr;
}

const char* CNativeFS::SetListener(const char*, uint32_t, RCPtr<IRefCounted>)
{
    return nullptr;
}

const char* CNativeFS::Flush()
{
    return nullptr;
}

RCPtr<IFileSystem> CNativeFS::GetBaseFS()
{
    return {};
}

const char* CreateNativeFS(RCPtr<IFileSystem>& fs)
{
    fs = new (std::nothrow) CNativeFS;
    return fs ? nullptr : Error::AllocationError;
}

const char* CreateNativeFS(RCPtr<IFileSystem>& fs, const char* root)
{
    fs.Reset();
    // O_PATH gives a descriptor for lookups that needs no read permission on the folder; it cannot
    // be used to list or sync it.
    const int folder = open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    // ENOENT is mapped by hand because ErrnoToKind without a path would say FileNotFound.
    if (folder < 0)
        return Debug::SetThreadErrorF(errno == ENOENT ? Error::PathNotFound : ErrnoToKind(errno), "no folder %s", root);
    std::error_code ignored;
    // Made absolute so the text stays right if the current folder changes. Normalizing keeps a
    // final slash, as in /data/x/, which the loop removes; the root itself stays /.
    std::string rootPath = std::filesystem::absolute(root, ignored).lexically_normal().string();
    while (rootPath.size() > 1 && rootPath.back() == '/')
        rootPath.pop_back();
    fs = new (std::nothrow) CNativeFS(folder, std::move(rootPath));
    if (!fs) {
        close(folder);
        return Error::AllocationError;
    }
    return nullptr;
}

// Asks a short-lived file system rooted at the current folder, so a relative path starts there. A
// failure at any step answers false.
bool IsNativeFolder(const char* path)
{
    RCPtr<IFileSystem> native;
    uint32_t attributes = 0;
    return !CreateNativeFS(native, ".") && !native->GetAttributes(attributes, path) && (attributes & FS::kFolder);
}

bool IsFolderUnderSvn(const char* path)
{
    if (!IsNativeFolder(path))
        return false;
    uint32_t attributes = 0;
    // Looks in the folder itself, not in its parents, and goes through FS::GetAttributes, not the
    // native file system used above.
    const std::string svn = std::string(path) + "/.svn";
    return !FS::GetAttributes(attributes, svn.c_str()) && (attributes & FS::kFolder);
}

} // namespace KSL
