#pragma once
#include "KGE/lua/luaWatchdog.h"

#include <cstdint>

namespace KGE {

// Engine work behind one script call whose size the script chooses (a window, a box, a number of
// tries) runs in C++, where the watchdog's hook never fires: the work counts its steps here, and
// every so many the running call's time limit is looked at, which ends the call with the watchdog's
// script error once it is over. Steps are counted rather than rows or loops, so that a look comes as
// often however the work falls into them.
class LuaLongWork {
public:
    explicit LuaLongWork(lua_State* L) : m_L(L) {}
    void Done(int64_t steps)
    {
        m_due -= steps;
        if (m_due < 0) {
            m_due = kStepsBetweenLooks;
            LuaWatchdogCount(m_L);
        }
    }

private:
    // About a millisecond of the cheapest steps: a look also sees to the thread's hooks.
    static constexpr int64_t kStepsBetweenLooks = int64_t{1} << 20;
    lua_State* m_L;
    int64_t m_due = kStepsBetweenLooks;
};

} // namespace KGE
