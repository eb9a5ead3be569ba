#include "KSL/core/crSystem.h"
#include "Src/appGameMain.h"
#include "platform/window/winDisplay.h"

#include <malloc.h>

int main(int argc, char** argv)
{
    // The boot reads, decodes and converts large files (textures, grids) one after another through
    // buffers of many megabytes. Left to itself the allocator maps each large buffer afresh and hands
    // freed memory back to the system, so that every buffer's pages fault in again. Instead buffers up
    // to 32 MB (the largest texture the boot loads, with its chain, is 22 MB) come from the heap, and
    // the heap keeps up to 1 GB of freed memory for the next ones.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    KSL::SetCmdLine(KSL::JoinCommandLine(argc, argv).c_str());
    KSL::SetDesktopSizeQuery([](int& width, int& height) {
        const plat::DisplaySize size = plat::QueryDesktopSize();
        width = size.width;
        height = size.height;
    });
    KSL::InitTimerAndScreen();
    return GameMain();
}
