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
    return MoveIntoPlace(temporary.c_str(), path);
}

// Renames never replace an existing target, so the old file steps aside under a second name until
// the new one is in place, and comes back when that fails.
const char* MoveIntoPlace(const char* temporary, const char* path)
{
    const std::string previous = std::string(path) + ".old";
    const bool hadFile = FS::Exists(path);
    if (hadFile) {
        if (FS::Exists(previous.c_str()))
            FS::Delete(previous.c_str());  // left behind by an interrupted save
        if (const char* error = FS::Rename(path, previous.c_str())) {
            FS::Delete(temporary);
            return error;
        }
    }
    if (const char* error = FS::Rename(temporary, path)) {
        if (hadFile)
            FS::Rename(previous.c_str(), path);
        FS::Delete(temporary);
        return error;
    }
    if (hadFile)
        FS::Delete(previous.c_str());
    return nullptr;
}

} // namespace KSL
