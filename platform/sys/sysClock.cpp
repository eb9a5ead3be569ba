/*
 * Reads the system clocks and reduces them to plain integers and calendar fields. Elapsed time
 * comes from the monotonic clock, which setting the date does not disturb, and calendar time from
 * the real-time clock through localtime_r.
 */
#include "platform/sys/sysClock.h"

#include <pthread.h>

#include <ctime>
#include <type_traits>

namespace plat {

uint64_t MonotonicNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t ThreadCpuNanoseconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// The header spells the type as int, without the system's headers; this stops the build where
// clockid_t differs.
static_assert(std::is_same_v<ThreadCpuClock, clockid_t>);

// Without a clock of the thread's own, its time is measured on the wall.
ThreadCpuClock CurrentThreadCpuClock()
{
    clockid_t clock{};
    return pthread_getcpuclockid(pthread_self(), &clock) == 0 ? clock : CLOCK_MONOTONIC;
}

uint64_t ReadThreadCpuClock(ThreadCpuClock clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint32_t TickCount()
{
    // Wraps after about 49.7 days; unsigned subtraction of two ticks still gives the right
    // interval across one wrap.
    return uint32_t(MonotonicNanoseconds() / 1000000ull);
}

static LocalTime FromTm(const tm& t, int millisecond)
{
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1; dayOfWeek stays
    // 0 for Sunday.
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, millisecond, t.tm_wday};
}

LocalTime Now()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return FromTm(t, int(ts.tv_nsec / 1000000));
}

LocalTime ToLocalTime(int64_t secondsSinceEpoch)
{
    time_t s = time_t(secondsSinceEpoch);
    tm t{};
    localtime_r(&s, &t);
    return FromTm(t, 0);
}

} // namespace plat
