/*
 * Looks up a path's operating-system form as a file property; a failed or empty lookup gives back
 * the input, and null gives an empty text.
 */
#include "KSL/fs/fsOSPath.h"

#include "KSL/fs/fsGlobal.h"

namespace KSL {

std::string ToOSPath(const char* enginePath)
{
    if (!enginePath || enginePath[0] == ':' || !FS::Exists(enginePath))
        return enginePath ? enginePath : "";
    std::string osPath;
    if (FS::GetPropertyString(enginePath, FS::g_PropOSPath, osPath) || osPath.empty())
        return enginePath;
    return osPath;
}

} // namespace KSL
