#include "Src/appGameMain.h"

#include "KSL/core/crSystem.h"
#include "Src/appOrvane3App.h"
#include "platform/sys/sysInstance.h"

#include <unistd.h>

#include <string>

namespace {

constexpr char kAppName[] = "VeltranaOnline";

} // namespace

int GameMain()
{
    // One running game per user; a second start ends silently.
    plat::InstanceLock instance;
    if (!instance.TryAcquire(KSL::GetUserName() + "Orvane3Mutex"))
        return 0;
    // There is no game-definition access check on this system: the game runs.
    // The game's files are found relative to the program's folder.
    if (chdir(GetExecDirectory()) != 0)
        return 0;
    COrvane3App app;
    app.SetAppName(kAppName);
    app.Run();
    return 0;
}
