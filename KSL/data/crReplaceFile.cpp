#include "KSL/data/crReplaceFile.h"

#include "KSL/fs/fsGlobal.h"

#include <string>

namespace KSL {

const char* ReplaceFile(const char* path, std::string_view content)
{
    const std::string temporary = std::string(path) + ".tmp";
    if (const char* error = FS::WriteTextFile(temporary.c_str(), content)) {
        FS::Delete(temporary.c_str());
        return error;
    }
    // Renames never replace: the old file goes first. Should the rename then fail, the new content
    // stays in the temporary file.
    if (FS::Exists(path)) {
        if (const char* error = FS::Delete(path)) {
            FS::Delete(temporary.c_str());
            return error;
        }
    }
    return FS::Rename(temporary.c_str(), path);
}

} // namespace KSL
