/*
 * Hands a target to xdg-open in a child process and leaves a detached thread to collect its exit,
 * unless a hook is set, which then answers the call instead.
 */
#include "platform/sys/sysShellOpen.h"

#include "platform/sys/sysHeadless.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace plat {

namespace {

ShellOpenHook g_hook = nullptr;

} // namespace

bool ShellOpen(const char* target, const char* folder)
{
    // Asked before the headless check, so a test sees its calls on a machine without a desktop
    // too.
    if (g_hook)
        return g_hook(target, folder);
    if (!target || IsHeadlessEnvironment())
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder && *folder)
        posix_spawn_file_actions_addchdir_np(&actions, folder);
    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(target), nullptr};
    pid_t pid = 0;
    // Success means that the opener started, not that it could open the target.
    const bool started = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Nobody waits for the opener's answer, but its exit is collected so that it leaves no zombie.
    if (started)
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        }).detach();
    return started;
}

void SetShellOpenHook(ShellOpenHook hook)
{
    g_hook = hook;
}

} // namespace plat
