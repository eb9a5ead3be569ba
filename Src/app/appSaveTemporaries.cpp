#include "Src/app/appSaveTemporaries.h"

#include "Src/app/appSaveGame.h"
#include "KSL/core/crDebug.h"
#include "KSL/fs/fsGlobal.h"

#include <vector>

namespace KGE {

namespace {
// An ending no other file of the save folder has: the sweep at start meets save temporaries only.
constexpr char kTemporaryEnding[] = ".savetmp";
} // namespace

std::string SaveTemporaryOf(const char* file)
{
    return std::string(file) + kTemporaryEnding;
}

void RemoveAbandonedSaveTemporaries()
{
    std::vector<std::string> paths;
    KSL::FS::ListFilesTree(kSaveFolder, paths, (std::string("*") + kTemporaryEnding).c_str());
    for (const std::string& path : paths)
        if (const char* error = KSL::FS::Delete(path.c_str()))
            KSL_ERROR(KSL::g_catDebug, "Cannot remove the abandoned save temporary %s: %s\n", path.c_str(), error);
        else
            KSL_PRINTF(KSL::g_catDebug, "Removed the abandoned save temporary %s\n", path.c_str());
}

} // namespace KGE
