#include "KSL/core/crSystem.h"
#include "Src/appGameMain.h"

int main(int argc, char** argv)
{
    KSL::SetCmdLine(KSL::JoinCommandLine(argc, argv).c_str());
    KSL::InitTimerAndScreen();
    return GameMain();
}
