/*
 * Replaces a file by writing the content beside it and moving that into place; both steps delete
 * the temporary file when they fail.
 */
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
    // Reached only once the content was written without error, so a partial file never takes the
    // name.
    return MoveIntoPlace(temporary.c_str(), path);
}

const char* MoveIntoPlace(const char* temporary, const char* path)
{
    if (const char* error = FS::Replace(temporary, path)) {
        FS::Delete(temporary);
        return error;
    }
    return nullptr;
}

} // namespace KSL
