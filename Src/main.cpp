#include "KSL/core/crSystem.h"
#include "Src/appGameMain.h"
#include "platform/window/winDisplay.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The boot's largest cost is fresh memory: every 4 kB page of the heap faults in on first touch. The
// C library backs its heap with huge pages only when told so as the process starts, through its
// tunables, so the program starts itself again once with those settings added to its environment.
// Every thread then allocates from that one heap too: a thread's own arena is mapped apart, where the
// huge-page setting does not reach, and the script thread, which loads the realm, faulted its 32 MB
// in 4 kB at a time on the way into it. Small blocks still come from each thread's own cache before
// the heap's lock is taken. A setting the player already gave is kept. The sanitizers bring
// allocators of their own, which the settings do not reach.
void StartWithTheHeapOnHugePages(char** argv)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const char* given = getenv("GLIBC_TUNABLES");
    std::string value = given ? given : "";
    bool added = false;
    for (const char* setting : {"glibc.malloc.hugetlb=1", "glibc.malloc.arena_max=1"}) {
        const std::string name(setting, strchr(setting, '='));
        if (value.find(name + "=") != std::string::npos)
            continue;
        value += (value.empty() ? "" : ":") + std::string(setting);
        added = true;
    }
    if (!added)
        return;
    // Started by its own path, not through the link, so that the process keeps the program's name.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || size_t(length) >= sizeof self - 1)
        return;
    self[length] = '\0';
    setenv("GLIBC_TUNABLES", value.c_str(), 1);
    execv(self, argv);
    // Not started again: the game runs on as it is.
#else
    (void)argv;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    StartWithTheHeapOnHugePages(argv);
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
