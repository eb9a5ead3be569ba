/*
** The bounded waits of the socket library (see luaSocketWaits.h).
*/
#include "luaSocketWaits.h"

#include <errno.h>
#include <poll.h>
#include <sys/select.h>
#include <time.h>

int64_t (*luaInt_socketWaitBegin)(void);
void (*luaInt_socketWaitEnd)(void);

static const int64_t kNanosecondsPerSecond = 1000000000;

static int64_t WaitBegin(void)
{
    return luaInt_socketWaitBegin ? luaInt_socketWaitBegin() : INT64_MAX;
}

static void WaitEnd(void)
{
    if (luaInt_socketWaitEnd)
        luaInt_socketWaitEnd();
}

/* A select whose timeout (none: for good) is cut to the wait's bound; with no time left it
** answers that nothing is ready, as an expired timeout does. */
int luaInt_SocketSelect(int n, fd_set* readable, fd_set* writable, fd_set* failed, struct timeval* timeout)
{
    const int64_t left = WaitBegin();
    struct timeval bounded;
    int ready = 0;
    if (left == 0) {
        if (readable) FD_ZERO(readable);
        if (writable) FD_ZERO(writable);
        if (failed) FD_ZERO(failed);
    } else {
        if (left != INT64_MAX &&
            (!timeout || timeout->tv_sec > left / kNanosecondsPerSecond ||
             (timeout->tv_sec == left / kNanosecondsPerSecond && timeout->tv_usec * 1000 > left % kNanosecondsPerSecond))) {
            bounded.tv_sec = left / kNanosecondsPerSecond;
            bounded.tv_usec = (left % kNanosecondsPerSecond + 999) / 1000;
            timeout = &bounded;
        }
        ready = select(n, readable, writable, failed, timeout);
    }
    const int error = errno;
    WaitEnd();
    errno = error;
    return ready;
}

/* A poll whose timeout (negative: for good) is cut to the wait's bound, in whole milliseconds
** rounded up. */
int luaInt_SocketPoll(struct pollfd* fds, nfds_t count, int timeout)
{
    const int64_t left = WaitBegin();
    const int64_t leftMs = left == INT64_MAX ? -1 : (left + 999999) / 1000000;
    if (leftMs >= 0 && (timeout < 0 || timeout > leftMs))
        timeout = (int)leftMs; /* the limit of a script call is a day at most */
    const int ready = left == 0 ? 0 : poll(fds, count, timeout);
    const int error = errno;
    WaitEnd();
    errno = error;
    return ready;
}

/* A sleep cut to the wait's bound; it sleeps its whole (cut) length, so it never asks to be
** resumed. */
int luaInt_SocketNanosleep(const struct timespec* wanted, struct timespec* remaining)
{
    const int64_t left = WaitBegin();
    struct timespec length = *wanted;
    if (left != INT64_MAX && (length.tv_sec > left / kNanosecondsPerSecond ||
                              (length.tv_sec == left / kNanosecondsPerSecond && length.tv_nsec > left % kNanosecondsPerSecond))) {
        length.tv_sec = left / kNanosecondsPerSecond;
        length.tv_nsec = left % kNanosecondsPerSecond;
    }
    while (nanosleep(&length, &length) != 0 && errno == EINTR) {
    }
    WaitEnd();
    if (remaining)
        remaining->tv_sec = remaining->tv_nsec = 0;
    return 0;
}
