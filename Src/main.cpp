#include "KGE/app/appGameMain.h"
#include "KSL/core/crSystem.h"

int main(int argc, char** argv)
{
    KSL::SetCmdLine(KSL::JoinCommandLine(argc, argv).c_str());
    KSL::InitTimerAndScreen();
    return GameMain();
}
