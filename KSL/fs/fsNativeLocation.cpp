/*
 * Turns a path into a folder descriptor and a name for later *at calls. Without a root,
 * LocateNative leaves the work to PrepareNativePath and the folder stays AT_FDCWD. With a root it
 * descends one folder at a time, opening each relative to the descriptor before it, and Enter
 * keeps the newest descriptor while closing the previous one. The root descriptor is only
 * borrowed, so it must outlive the location.
 */
#include "KSL/fs/fsNativeLocation.h"

#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsNativeErrors.h"
#include "KSL/fs/fsNativeNames.h"
#include "KSL/fs/fsPath.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KSL {

namespace {

// Empty and "." components drop out: "a//./b/" gives "a" and "b". A ".." would be kept, so the
// path must have passed CheckRelativePath first.
std::vector<std::string> Names(const std::string& path)
{
    std::vector<std::string> names;
    for (size_t pos = 0; pos < path.size();) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos && path.compare(pos, end - pos, ".") != 0)
            names.emplace_back(path, pos, end - pos);
        pos = end + 1;
    }
    return names;
}

bool IsLinkIn(int folder, const std::string& name)
{
    struct stat info;
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

int OpenSubfolder(int folder, const std::string& name)
{
    // O_PATH with O_NOFOLLOW alone would open a link as itself; O_DIRECTORY makes that fail, so a
    // link yields -1.
    return openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

const char* RefuseLink(const char* path)
{
    return Debug::SetThreadErrorF(Error::AccessDenied, "%s passes a link below its root", path);
}

} // namespace

NativeLocation::~NativeLocation()
{
    if (m_owned >= 0)
        close(m_owned);
}

// Takes ownership of the descriptor. It must already be open, since it was opened relative to the
// one closed here.
void NativeLocation::Enter(int folder)
{
    if (m_owned >= 0)
        close(m_owned);
    m_owned = folder;
    m_folder = folder;
}

std::string NativeLocation::OSPath() const
{
    if (m_confined)
        return m_osPath;
    std::error_code ignored;
    return std::filesystem::absolute(m_name, ignored).lexically_normal().string();
}

int NativeLocation::OpenFolderForReading() const
{
    // The held descriptor may be an O_PATH one, which cannot be listed or synced; opening "."
    // through it gives a readable one that the caller must close.
    if (m_confined)
        return openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string parent = std::filesystem::path(m_name).parent_path().string();
    return open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

const char* LocateNative(int root, const std::string& rootPath, const char* path, NativeLocation& at, bool lastAsGiven)
{
    if (root < 0) {
        return PrepareNativePath(path, at.m_name, lastAsGiven);
    }
    const char* error = nullptr;
    const std::string validated = ValidateFileName(path, error);
    if (error)
        return error;
    if (const char* refused = CheckRelativePath(validated.c_str()))
        return refused;
    at.m_confined = true;
    at.m_folder = root;
    const std::vector<std::string> names = Names(validated);
    if (names.empty()) {
        at.m_name = ".";
        at.m_osPath = rootPath;
        return nullptr;
    }
    std::string relative;
    // Stops before the last name: "a/b/c" enters a, then b, and leaves c as the leaf with "a/b/"
    // in relative.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        std::string name = names[i];
        int next = OpenSubfolder(at.m_folder, name);
        if (next < 0 && errno == ENOENT) {
            const std::string onDisk = FindNameWithoutCase(at.m_folder, name);
            if (!onDisk.empty()) {
                name = onDisk;
                next = OpenSubfolder(at.m_folder, name);
            }
        }
        if (next < 0) {
            // Saved before IsLinkIn, whose own system call may overwrite errno.
            const int reason = errno;
            if (IsLinkIn(at.m_folder, name))
                return RefuseLink(path);
            const char* kind = reason == ENOENT || reason == ENOTDIR ? Error::PathNotFound : ErrnoToKind(reason);
            return Debug::SetThreadErrorF(kind, "no folder %s for %s", name.c_str(), path);
        }
        at.Enter(next);
        relative += name + '/';
    }
    std::string leaf = names.back();
    struct stat info;
    bool found = fstatat(at.m_folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && errno == ENOENT && !lastAsGiven) {
        const std::string onDisk = FindNameWithoutCase(at.m_folder, leaf);
        if (!onDisk.empty()) {
            leaf = onDisk;
            found = fstatat(at.m_folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        }
    }
    if (found && S_ISLNK(info.st_mode))
        return RefuseLink(path);
    // A leaf that was not found is no error here, so that a file about to be created can be
    // located too.
    at.m_name = leaf;
    at.m_osPath = rootPath + "/" + relative + leaf;
    return nullptr;
}

} // namespace KSL
