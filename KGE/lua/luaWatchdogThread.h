#pragma once
// The clock of the script watchdog. A thread of its own looks, several times a second, at the
// time of each thread that runs a timed script call, and once a call is over its limit sets the
// flag of that thread that the script core looks at (luaInt_WatchdogPoll): so a call is seen over
// its time wherever it spends it, in the script machine or in one long native function, and the
// script thread itself never reads a clock to find out.
//
// A call's time is the thread's own processor time, which a busy machine does not stretch, plus
// the wall-clock time of the waits it makes (a sleep, a socket, a child program): a call cannot hold
// the game by waiting any more than by working.
#include <cstdint>

namespace KGE {

// Where the time of the calling thread's timed call went so far.
struct LuaWatchedTime {
    uint64_t limit = 0;     // nanoseconds; 0 while the thread runs no timed call
    uint64_t spent = 0;     // processor time and waits
    uint64_t waited = 0;    // of which the wall-clock time of its waits
    uint64_t flaggedAt = 0; // what it had spent when the watchdog saw it over its limit; 0: not yet
    // The call went on for its whole limit again after the watchdog saw it over: its time went
    // where no stop reaches. Time the watchdog's own thread waited to run is no part of this.
    bool Overran() const { return flaggedAt && spent >= flaggedAt && spent - flaggedAt >= limit; }
};

// Times the calling thread's call from now, with `limitNanoseconds` (0: untimed).
void LuaWatchdogArm(uint64_t limitNanoseconds);
// The calling thread's call runs under a new limit from now, timed from its start.
void LuaWatchdogSetLimit(uint64_t limitNanoseconds);
// The calling thread's call so far.
LuaWatchedTime LuaWatchdogTime();
// The calling thread's call is over; its flag is cleared. Gives where its time went.
LuaWatchedTime LuaWatchdogDisarm();
// True when the watchdog's thread set the calling thread's flag. The flag may be late, from a call
// that ended as it was set: LuaWatchdogOverdue is the word of the thread's own clock.
bool LuaWatchdogFlagged();
// True when the calling thread's timed call has run past its limit; otherwise a late flag is
// cleared.
bool LuaWatchdogOverdue();
// The limit of the calling thread's timed call in nanoseconds; 0 when it is untimed.
uint64_t LuaWatchdogLimit();

// A wait of the calling thread. Begin gives the nanoseconds the wait may last, the time left of
// the running call (INT64_MAX when it is untimed); the wall clock counts against the call until
// End. A wait inside a wait is part of it.
int64_t LuaWatchdogWaitBegin();
void LuaWatchdogWaitEnd();

class LuaWatchdogWait {
public:
    LuaWatchdogWait() : m_left(LuaWatchdogWaitBegin()) {}
    ~LuaWatchdogWait() { LuaWatchdogWaitEnd(); }
    LuaWatchdogWait(const LuaWatchdogWait&) = delete;
    LuaWatchdogWait& operator=(const LuaWatchdogWait&) = delete;
    int64_t LeftNanoseconds() const { return m_left; }

private:
    int64_t m_left;
};

} // namespace KGE
