#pragma once
// The clock of the script watchdog. A thread of its own looks, several times a second, at the
// processor time of each thread that runs a timed script call, and once a call is over its limit
// sets the flag of that thread that the script core looks at (luaInt_WatchdogPoll): so a call is
// seen over its time wherever it spends it, in the script machine or in one long native function,
// and the script thread itself never reads a clock to find out.
#include <cstdint>

namespace KGE {

// Times the calling thread's call from now, with `limitNanoseconds` of processor time (0: untimed).
void LuaWatchdogArm(uint64_t limitNanoseconds);
// The calling thread's call runs under a new limit from now, timed from its start.
void LuaWatchdogSetLimit(uint64_t limitNanoseconds);
// The calling thread's call is over; its flag is cleared. True when the call ran for twice its
// limit or more: it could not be stopped in time.
bool LuaWatchdogDisarm();
// True when the watchdog's thread set the calling thread's flag. The flag may be late, from a call
// that ended as it was set: LuaWatchdogOverdue is the word of the thread's own clock.
bool LuaWatchdogFlagged();
// True when the calling thread's timed call has run past its limit; otherwise a late flag is
// cleared.
bool LuaWatchdogOverdue();
// The limit of the calling thread's timed call in nanoseconds; 0 when it is untimed.
uint64_t LuaWatchdogLimit();

} // namespace KGE
