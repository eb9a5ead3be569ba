#include "platform/sys/sysQuitSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace plat {

namespace {

// The handler only writes the signal's number into the pipe; everything else happens on the watch
// thread, where logging and locks are allowed.
int s_pipe[2] = {-1, -1};

void OnSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(s_pipe[1], &number, 1);
    errno = saved;
}

// Waits for the next signal; 0 when `timeoutMs` (negative: no limit) passed first.
int NextSignal(int timeoutMs)
{
    for (;;) {
        pollfd ready{s_pipe[0], POLLIN, 0};
        const int count = poll(&ready, 1, timeoutMs);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return 0;
        unsigned char number = 0;
        if (read(s_pipe[0], &number, 1) == 1)
            return number;
    }
}

void Watch(void (*onQuit)(int), void (*onForcedEnd)(int), uint32_t graceMs)
{
    const int first = NextSignal(-1);
    onQuit(first);
    const int second = NextSignal(static_cast<int>(graceMs));
    const int signal = second ? second : first;
    // The default action of the alarm ends the process should the callback not return.
    alarm(2);
    onForcedEnd(signal);
    // Straight to the kernel: no exit hook of a run-time library runs in a process whose threads
    // are hung, since such a hook may wait for them or for a lock one of them holds.
    syscall(SYS_exit_group, 128 + signal);
}

} // namespace

bool WatchQuitSignals(void (*onQuit)(int signal), void (*onForcedEnd)(int signal), uint32_t graceMs)
{
    if (s_pipe[0] >= 0 || pipe2(s_pipe, O_CLOEXEC) != 0)
        return false;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::thread(Watch, onQuit, onForcedEnd, graceMs).detach();
    return true;
}

} // namespace plat
