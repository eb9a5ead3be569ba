#include "Src/appGameMain.h"

#include "Src/app/appGame.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSystem.h"
#include "Src/appOrvane3App.h"
#include "platform/sys/sysInstance.h"
#include "platform/sys/sysQuitSignals.h"

#include <unistd.h>

#include <string>

namespace {

constexpr char kAppName[] = "VeltranaOnline";

void QuitOnSignal(int signal)
{
    KSL_PRINTF(KSL::g_catDebug, "signal %d: quitting\n", signal);
    KGE::Game::RequestExit();
}

void EndOnSignal(int signal)
{
    KSL_ERROR(KSL::g_catDebug, "signal %d: the game did not quit in time and is ended\n", signal);
    KSL::Debug::FlushLog();
}

} // namespace

int GameMain()
{
    // One running game per user; a second start ends silently.
    plat::InstanceLock instance;
    if (!instance.TryAcquire(KSL::GetUserName() + "Orvane3Mutex"))
        return 0;
    plat::WatchQuitSignals(&QuitOnSignal, &EndOnSignal, kQuitGraceMs);
    // There is no game-definition access check on this system: the game runs.
    // The game's files are found relative to the program's folder.
    if (chdir(GetExecDirectory()) != 0)
        return 0;
    COrvane3App app;
    app.SetAppName(kAppName);
    return app.Run();
}
