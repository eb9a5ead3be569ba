/*
 * Reads the debug settings from the ini file at boot and hands them to the crash, map and log
 * category code. The terminal's screen mode must be set by then, as the assert message switch is
 * derived from it.
 */
#include "KSL/term/crDebugConfig.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/data/crIni.h"
#include "KSL/term/crAssert.h"
#include "KSL/term/crTerminal.h"

#include <string>

namespace KSL {
namespace Debug {

// Paths keep the '/' separators of this system.
void LoadConfig()
{
    RCPtr<IIni> ini = LoadIni(kConfigFile);
    if (!ini)
        return;
    const char* section = "Debug";
    if (const char* folder = ini->GetValue(section, "Crash folder"))
        SetCrashFolder(folder);
    if (const char* file = ini->GetValue(section, "MiniDump file"))
        SetMinidumpPath(file);
    const char* mapFolderValue = ini->GetValue(section, "Map folder");
    const char* mapFileValue = ini->GetValue(section, "Map file");
    // Either key sets both paths. Folder "maps" with link time 0x4a3b gives "maps/00004a3b.map"; a
    // given file name is used as it stands, without the folder in front.
    if (mapFolderValue || mapFileValue) {
        std::string mapFolder = mapFolderValue ? mapFolderValue : "";
        if (!mapFolder.empty() && mapFolder.back() != '/')
            mapFolder += '/';
        SetMapFolder(mapFolder.c_str());
        const std::string mapFile =
            mapFileValue ? std::string(mapFileValue) : mapFolder + FormatString("%08x.map", GetLinkTimestamp());
        SetMapFile(mapFile.c_str());
    }
    g_AssertMessage = !Terminal::IsFullScreen();

    RCPtr<IIni::IEnum> keys;
    const char* categories = "Debug Categories";
    for (ini->EnumKeys(&keys, categories); keys && keys->Next();)
        EnableCategory(keys->GetName(), ini->GetInt(categories, keys->GetName()) != 0);
}

} // namespace Debug
} // namespace KSL
