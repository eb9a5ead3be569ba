/*
 * Maps errno values onto the library's error kinds, with 0 giving null so that success passes
 * straight through. Numbers without a case of their own become FileSystemError.
 */
#include "KSL/fs/fsNativeErrors.h"

#include "KSL/core/crErrorKinds.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace KSL {

namespace {

bool ParentFolderMissing(const char* path)
{
    if (!path)
        return false;
    std::string parent(path);
    while (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    const size_t slash = parent.rfind('/');
    if (slash == std::string::npos)
        return false;
    // a/b/c/ has become a/b/c and is cut to a/b; /x keeps its slash, giving the root instead of
    // empty text. A bare name has returned above, having no folder to test.
    parent.resize(slash == 0 ? 1 : slash);
    struct stat info;
    return stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

} // namespace

const char* ErrnoToKind(int error, const char* path)
{
    switch (error) {
    case 0: return nullptr;
    // Without a path the answer is FileNotFound.
    case ENOENT: return ParentFolderMissing(path) ? Error::PathNotFound : Error::FileNotFound;
    case ENOTDIR: return Error::PathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF:
    case ELOOP: return Error::AccessDenied; // a link met where none may be followed
    case EMFILE:
    case ENFILE: return Error::TooManyOpenFiles;
    case EROFS: return Error::WriteProtect;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Error::DiskFull;
    case EBUSY:
    case ETXTBSY: return Error::SharingViolation;
    case EILSEQ: return Error::NoUnicodeTranslation;
    default: return Error::FileSystemError;
    }
}

} // namespace KSL
