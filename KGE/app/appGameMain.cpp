#include "KGE/app/appGameMain.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crStrID.h"
#include "KSL/core/crSystem.h"
#include "KSL/core/crThreadError.h"

#include <unistd.h>

#include <string>

namespace {

constexpr char kAppName[] = "VeltranaOnline";

std::string DataFolder()
{
    std::string folder = KSL::GetSpecialFolderPath(KSL::CSIDL_APPDATA);
    if (folder.empty())
        folder = ".";
    return folder + "/" + kAppName + "/";
}

} // namespace

// The application frame is not built yet: the game main names the run, opens the log, reports
// its start and shuts down cleanly.
int GameMain()
{
    const std::string data = DataFolder();
    KSL::Debug::InitRoot();
    KSL::Debug::Init((data + "logs/").c_str(), (data + "logs/default.dmp").c_str(), (data + "crashes/").c_str());
    KSL::Debug::SetMessageHook(&KGE::CriticalErrorHandler);
    KSL_PRINTF(KSL::g_catDebug, "%s started, command line: %s\n", kAppName, KSL::GetCmdLine());
    KSL_PRINTF(KSL::g_catDebug, "log: %s\n", KSL::Debug::GetLogPath());
    KSL::Debug::Done();
    KSL::Debug::SetMessageHook(nullptr);
    KSL::StrID::Done();
    return 0;
}

namespace KGE {

// Other threads may still hold locks or run file operations, so nothing is torn down: the log is
// flushed and the process ends at once.
void CriticalErrorHandler(const char* text, const char* file, int line)
{
    KSL::Debug::SetSourceLocation(file, line);
    KSL::Debug::WriteLog("\n*** fatal error: ", false);
    KSL::Debug::WriteLog(text, false);
    KSL::Debug::WriteLog("\n", false);
    KSL::Debug::Done();
    KSL::SilenceAllocatorReports();
    _exit(255);
}

} // namespace KGE
