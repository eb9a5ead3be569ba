#pragma once
#include <cstdint>

namespace plat {

// Nanoseconds on a monotonic clock with an arbitrary origin; never goes backwards.
uint64_t MonotonicNanoseconds();

// Nanoseconds of processor time the calling thread has used: waits, sleeps and the time other
// threads run meanwhile do not count.
uint64_t ThreadCpuNanoseconds();

// Milliseconds of a monotonic clock since an arbitrary origin, wrapping at 2^32.
uint32_t TickCount();

// Local wall-clock time broken down into its fields.
struct LocalTime {
    int year, month, day, hour, minute, second, millisecond, dayOfWeek;
};
LocalTime Now();
LocalTime ToLocalTime(int64_t secondsSinceEpoch);

} // namespace plat
