#pragma once
#include <cstdint>
#include <functional>

namespace KGE {

class GameSession;

namespace Game {

// The script thread's view of time: the tick clock and a sleep that lets other threads take the
// game lock meanwhile.
class ILuaClock {
public:
    virtual ~ILuaClock() = default;
    virtual uint32_t Now() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The clock work of one pass of the script thread. An inactive pass sleeps 100 ms and moves the
// session's last tick to now, so the idle time is not played. A session more than 1000 ms behind
// first jumps to 50 ms before now; a session ahead makes the pass sleep the lead away. Otherwise
// `work` runs (input, watcher, queued calls) and the session advances to its last tick + 50 when it
// is more than 50 ms behind, else to now, plus 5 ms. Returns true when the session advanced.
bool LuaClockPass(GameSession& session, ILuaClock& clock, bool inactive, const std::function<void()>& work);

} // namespace Game
} // namespace KGE
