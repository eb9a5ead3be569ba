/*
 * One fstatat supplies the folder and read-only bits, while the hidden bit comes from the last
 * component of the name, trailing slashes dropped: docs/.cache/ is cut to docs/.cache and counts
 * as hidden.
 */
#include "KSL/fs/fsNativeAttributes.h"

#include "KSL/fs/fsInterfaces.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace KSL {

bool NativeAttributes(int folder, const char* name, int flags, uint32_t& attributes)
{
    struct stat info;
    if (fstatat(folder, name, &info, flags) != 0)
        return false;
    std::string last(name);
    while (last.size() > 1 && last.back() == '/')
        last.pop_back();
    const size_t slash = last.rfind('/');
    const bool dotName = last[slash == std::string::npos ? 0 : slash + 1] == '.' && last != "." && last != "..";
    attributes = (S_ISDIR(info.st_mode) ? FS::kFolder : 0) | ((info.st_mode & S_IWUSR) ? 0 : FS::kReadOnly) |
                 (dotName ? FS::kHidden : 0);
    return true;
}

} // namespace KSL
