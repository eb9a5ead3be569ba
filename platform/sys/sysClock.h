#pragma once
#include <cstdint>

namespace plat {

// Nanoseconds on a monotonic clock with an arbitrary origin; never goes backwards.
uint64_t MonotonicNanoseconds();

// Nanoseconds of processor time the calling thread has used: waits, sleeps and the time other
// threads run meanwhile do not count.
uint64_t ThreadCpuNanoseconds();

// The calling thread's processor-time clock as other threads read it (ReadThreadCpuClock gives
// what ThreadCpuNanoseconds gives on the thread, or a monotonic clock where the system has no clock
// of the thread's own); valid while the thread lives.
using ThreadCpuClock = int;
ThreadCpuClock CurrentThreadCpuClock();
uint64_t ReadThreadCpuClock(ThreadCpuClock clock);

// Milliseconds of a monotonic clock since an arbitrary origin, wrapping at 2^32.
uint32_t TickCount();

// Local wall-clock time broken down into its fields.
struct LocalTime {
    int year, month, day, hour, minute, second, millisecond, dayOfWeek;
};
LocalTime Now();
LocalTime ToLocalTime(int64_t secondsSinceEpoch);

} // namespace plat
