#include "Src/app/appDeveloperMode.h"

#include "Src/app/appConfigVars.h"
#include "KGE/lua/luaProcess.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"
#include "KSL/crash/crCrash.h"
#include "KSL/data/crHashIni.h"
#include "KSL/data/crRegistry.h"
#include "platform/sys/sysFolders.h"

#include <fstream>
#include <sstream>

namespace KGE {

namespace {

constexpr char kSwitch[] = "--developer";

bool SwitchGiven()
{
    const std::vector<std::string> arguments = LuaSplitCommandLine(KSL::GetCmdLine());
    for (size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] == kSwitch)
            return true;
    return false;
}

bool ChosenInSettings()
{
    std::ifstream file(UserSettingsFile(), std::ios::binary);
    if (!file)
        return false;
    std::stringstream text;
    text << file.rdbuf();
    const std::string bytes = text.str();
    KSL::RCPtr<KSL::CHashIni> ini(new KSL::CHashIni);
    ini->BeginLoad();
    ini->LoadChunk(bytes.data(), bytes.size());
    ini->EndLoad();
    // A setting the player wrote is not silently left out: the line is named with how it should read.
    for (const KSL::CHashIni::LineWithoutValue& line : ini->LinesWithoutValue())
        KSL_ERROR(KSL::g_catDebug, "%s: line %d: '%s' has no '=' and sets nothing: a setting reads Name=Value\n",
                  UserSettingsFile().c_str(), line.line, line.text.c_str());
    return ini->HasKey("Settings", "Developer") && ini->GetInt("Settings", "Developer") != 0;
}

} // namespace

std::string UserSettingsFile()
{
    return plat::GetSpecialFolder(plat::SpecialFolder::Config) + "/" + KSL::GetAppName() + "/settings.ini";
}

void ReadDeveloperMode()
{
    const bool on = SwitchGiven() || ChosenInSettings();
    AppVars::Developer.SetValue(on);
    // A developer's crash reports hold the code and stack bytes at the fault; a player's keep to
    // registers and symbols, since those bytes can hold what was typed (passwords) and session keys,
    // and crash reports leave the machine with the bug reports.
    KSL::Debug::SetCrashMemoryDump(on);
    if (on)
        KSL_PRINTF(KSL::g_catDebug, "Developer mode is on\n");
}

} // namespace KGE
