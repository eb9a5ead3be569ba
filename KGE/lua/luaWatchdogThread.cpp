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
    // The thread's processor time at the call's start.
    std::atomic<uint64_t> start{0};
    // 0 while the thread runs no timed call.
    std::atomic<uint64_t> limit{0};
    // Wall-clock nanoseconds of the call's waits that are over, and the monotonic clock at the start
    // of the running one (0: none runs).
    std::atomic<uint64_t> waited{0};
    std::atomic<uint64_t> waitingSince{0};
    // What the call had spent when the watchdog first saw it over its limit; 0 until then.
    std::atomic<uint64_t> flaggedAt{0};
    // Waits inside a wait; the thread's own.
    int waitDepth = 0;

    // Tells the thread that its call is over its time.
    void Flag()
    {
        std::atomic_ref<int>(*flag).store(1, std::memory_order_relaxed);
        // Read after the flag is up: however long the watchdog's thread waited to run on between
        // the two, the call's time from here on is its own.
        uint64_t notYet = 0;
        flaggedAt.compare_exchange_strong(notYet, Spent(), std::memory_order_relaxed);
    }

    uint64_t Spent() const
    {
        const uint64_t since = waitingSince.load(std::memory_order_acquire);
        const uint64_t waiting = since ? plat::MonotonicNanoseconds() - since : 0;
        return plat::ReadThreadCpuClock(clock) - start.load(std::memory_order_acquire) +
               waited.load(std::memory_order_acquire) + waiting;
    }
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
                if (timed->Spent() >= limit)
                    timed->Flag();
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
    timed.flaggedAt.store(0, std::memory_order_relaxed);
    timed.waited.store(0, std::memory_order_relaxed);
    timed.waitingSince.store(0, std::memory_order_relaxed);
    timed.waitDepth = 0;
    timed.start.store(plat::ReadThreadCpuClock(timed.clock), std::memory_order_release);
    timed.limit.store(limitNanoseconds, std::memory_order_release);
}

void LuaWatchdogSetLimit(uint64_t limitNanoseconds)
{
    t_timed.limit.store(limitNanoseconds, std::memory_order_release);
}

LuaWatchedTime LuaWatchdogTime()
{
    const Timed& timed = t_timed;
    LuaWatchedTime time;
    time.limit = timed.limit.load(std::memory_order_relaxed);
    if (!time.limit)
        return time;
    time.spent = timed.Spent();
    time.waited = timed.waited.load(std::memory_order_relaxed);
    time.flaggedAt = timed.flaggedAt.load(std::memory_order_relaxed);
    return time;
}

LuaWatchedTime LuaWatchdogDisarm()
{
    const LuaWatchedTime time = LuaWatchdogTime();
    t_timed.limit.store(0, std::memory_order_release);
    ClearFlag();
    return time;
}

bool LuaWatchdogFlagged()
{
    return std::atomic_ref<int>(*t_timed.flag).load(std::memory_order_relaxed) != 0;
}

bool LuaWatchdogOverdue()
{
    Timed& timed = t_timed;
    const uint64_t limit = timed.limit.load(std::memory_order_relaxed);
    if (limit && timed.Spent() >= limit)
        return true;
    ClearFlag();
    timed.flaggedAt.store(0, std::memory_order_relaxed);
    return false;
}

uint64_t LuaWatchdogLimit()
{
    return t_timed.limit.load(std::memory_order_relaxed);
}

int64_t LuaWatchdogWaitBegin()
{
    Timed& timed = t_timed;
    if (timed.waitDepth++ == 0)
        timed.waitingSince.store(plat::MonotonicNanoseconds(), std::memory_order_release);
    const uint64_t limit = timed.limit.load(std::memory_order_relaxed);
    if (!limit)
        return INT64_MAX;
    // The limit is a day at most.
    const int64_t left = int64_t(limit) - int64_t(timed.Spent());
    return std::max<int64_t>(left, 0);
}

void LuaWatchdogWaitEnd()
{
    Timed& timed = t_timed;
    if (timed.waitDepth == 0 || --timed.waitDepth > 0)
        return;
    const uint64_t since = timed.waitingSince.exchange(0, std::memory_order_acq_rel);
    timed.waited.fetch_add(plat::MonotonicNanoseconds() - since, std::memory_order_release);
    // A wait that took what was left of the call's time ends it at once, not at the watchdog's
    // next look.
    const uint64_t limit = timed.limit.load(std::memory_order_relaxed);
    if (limit && timed.Spent() >= limit)
        timed.Flag();
}

} // namespace KGE
