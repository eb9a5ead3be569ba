#include "KGE/lua/luaWatchdogThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "KGE/lua/luaHeaders.h"
#include "platform/sys/sysClock.h"

namespace KGE {

namespace {

// How often the watchdog looks: a call is stopped this long after its limit at the latest, and
// a look costs a clock read per script thread.
constexpr auto kLookInterval = std::chrono::milliseconds(20);

// A thread that runs timed calls, as the watchdog's thread sees it.
struct Timed {
    plat::ThreadCpuClock clock = plat::CurrentThreadCpuClock();
    // The script core's flag of the thread.
    int* flag = luaInt_WatchdogFlag();
    std::atomic<uint64_t> start{0};
    // 0 while the thread runs no timed call.
    std::atomic<uint64_t> limit{0};
    // Set once the call has run for twice its limit.
    std::atomic<bool> overran{false};
};

class Watchdog {
public:
    // Never destroyed: its thread looks until the process ends, also while threads end after main.
    static Watchdog& Get()
    {
        static Watchdog* watchdog = new Watchdog;
        return *watchdog;
    }
    void Add(Timed* timed)
    {
        std::lock_guard lock(m_mutex);
        m_timed.push_back(timed);
    }
    void Remove(Timed* timed)
    {
        std::lock_guard lock(m_mutex);
        m_timed.erase(std::remove(m_timed.begin(), m_timed.end(), timed), m_timed.end());
    }

private:
    Watchdog() { std::thread([this] { Run(); }).detach(); }
    [[noreturn]] void Run()
    {
        for (;;) {
            std::this_thread::sleep_for(kLookInterval);
            std::lock_guard lock(m_mutex);
            for (Timed* timed : m_timed) {
                const uint64_t limit = timed->limit.load(std::memory_order_acquire);
                if (!limit)
                    continue;
                const uint64_t spent =
                    plat::ReadThreadCpuClock(timed->clock) - timed->start.load(std::memory_order_acquire);
                if (spent >= limit)
                    std::atomic_ref<int>(*timed->flag).store(1, std::memory_order_relaxed);
                if (spent / 2 >= limit)
                    timed->overran.store(true, std::memory_order_relaxed);
            }
        }
    }
    std::mutex m_mutex;
    std::vector<Timed*> m_timed;
};

// Made at the thread's first timed call and known to the watchdog while the thread lives.
struct RegisteredTimed : Timed {
    RegisteredTimed() { Watchdog::Get().Add(this); }
    ~RegisteredTimed() { Watchdog::Get().Remove(this); }
};

thread_local RegisteredTimed t_timed;

void ClearFlag()
{
    std::atomic_ref<int>(*t_timed.flag).store(0, std::memory_order_relaxed);
}

} // namespace

void LuaWatchdogArm(uint64_t limitNanoseconds)
{
    Timed& timed = t_timed;
    ClearFlag();
    timed.overran.store(false, std::memory_order_relaxed);
    timed.start.store(plat::ReadThreadCpuClock(timed.clock), std::memory_order_release);
    timed.limit.store(limitNanoseconds, std::memory_order_release);
}

void LuaWatchdogSetLimit(uint64_t limitNanoseconds)
{
    t_timed.limit.store(limitNanoseconds, std::memory_order_release);
}

bool LuaWatchdogDisarm()
{
    Timed& timed = t_timed;
    timed.limit.store(0, std::memory_order_release);
    ClearFlag();
    return timed.overran.exchange(false, std::memory_order_relaxed);
}

bool LuaWatchdogFlagged()
{
    return std::atomic_ref<int>(*t_timed.flag).load(std::memory_order_relaxed) != 0;
}

bool LuaWatchdogOverdue()
{
    const Timed& timed = t_timed;
    const uint64_t limit = timed.limit.load(std::memory_order_relaxed);
    if (limit && plat::ReadThreadCpuClock(timed.clock) - timed.start.load(std::memory_order_relaxed) >= limit)
        return true;
    ClearFlag();
    return false;
}

uint64_t LuaWatchdogLimit()
{
    return t_timed.limit.load(std::memory_order_relaxed);
}

} // namespace KGE
