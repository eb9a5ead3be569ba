#include "KSL/fs/fsNativeAttributes.h"

#include "KSL/fs/fsInterfaces.h"

#include <sys/stat.h>

namespace KSL {

bool NativeAttributes(const std::string& nativePath, uint32_t& attributes)
{
    struct stat info;
    if (stat(nativePath.c_str(), &info) != 0)
        return false;
    std::string name(nativePath);
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    const size_t slash = name.rfind('/');
    const bool dotName = name[slash == std::string::npos ? 0 : slash + 1] == '.' && name != "." && name != "..";
    attributes = (S_ISDIR(info.st_mode) ? FS::kFolder : 0) | ((info.st_mode & S_IWUSR) ? 0 : FS::kReadOnly) |
                 (dotName ? FS::kHidden : 0);
    return true;
}

} // namespace KSL
