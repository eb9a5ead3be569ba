#include "KSL/core/crSystem.h"
#include "Src/appGameMain.h"
#include "platform/window/winDisplay.h"

int main(int argc, char** argv)
{
    KSL::SetCmdLine(KSL::JoinCommandLine(argc, argv).c_str());
    KSL::SetDesktopSizeQuery([](int& width, int& height) {
        const plat::DisplaySize size = plat::QueryDesktopSize();
        width = size.width;
        height = size.height;
    });
    KSL::InitTimerAndScreen();
    return GameMain();
}
