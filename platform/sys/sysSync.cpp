#include "platform/sys/sysSync.h"

#include "platform/sys/sysLockOrder.h"
#include "platform/sys/sysThread.h"

#include <chrono>
#include <condition_variable>

namespace plat {

// The lock order's check (sysLockOrder.h) sees the first depth taken and the last let go; a wait
// at a further depth waits for no one.
#ifdef ENGINE_LOCK_RANKS
#define ENGINE_NOTE_LOCK(what) what
#else
#define ENGINE_NOTE_LOCK(what)
#endif

// The mutex underneath is taken once, at the first depth; the owner counts the further depths
// itself. Engine calls nest the same lock several deep (an object's setters under the map lock
// each take it again), and a nested take then costs a comparison instead of a system lock.
// Only the owner can find its own id in m_owner, so the relaxed read cannot mislead another thread.
bool RecursiveMutex::TakeNested()
{
    if (!IsHeldByCaller())
        return false;
    ++m_depth;
    return true;
}

void RecursiveMutex::Taken()
{
    m_owner.store(CurrentThreadId(), std::memory_order_relaxed);
    m_depth = 1;
    ENGINE_NOTE_LOCK(NoteLockHeld(this));
}

void RecursiveMutex::Lock()
{
    if (TakeNested())
        return;
    ENGINE_NOTE_LOCK(NoteLockWait(this));
    m_mutex.lock();
    Taken();
}

bool RecursiveMutex::TryLock()
{
    if (TakeNested())
        return true;
    if (!m_mutex.try_lock())
        return false;
    Taken();
    return true;
}

// The thread sanitizer of our compiler does not intercept the monotonic-clock timed lock that
// try_lock_for uses, so it would miss the acquisition and report every later access as a race.
// Under it only, the deadline goes through the wall-clock timed lock that it does see.
static bool TryLockTimed(std::timed_mutex& mutex, uint32_t milliseconds)
{
#if defined(__SANITIZE_THREAD__)
    return mutex.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(milliseconds));
#else
    return mutex.try_lock_for(std::chrono::milliseconds(milliseconds));
#endif
}

bool RecursiveMutex::TryLockFor(uint32_t milliseconds)
{
    if (TakeNested())
        return true;
    if (!TryLockTimed(m_mutex, milliseconds))
        return false;
    Taken();
    return true;
}

void RecursiveMutex::Unlock()
{
    if (--m_depth > 0)
        return;
    m_owner.store(0, std::memory_order_relaxed);
    ENGINE_NOTE_LOCK(NoteLockReleased(this));
    m_mutex.unlock();
}

int RecursiveMutex::ReleaseAll()
{
    if (!IsHeldByCaller())
        return 0;
    const int depth = m_depth;
    for (int i = 0; i < depth; ++i)
        Unlock();
    return depth;
}

void RecursiveMutex::Reacquire(int depth)
{
    for (int i = 0; i < depth; ++i)
        Lock();
}

bool RecursiveMutex::IsHeldByCaller() const
{
    return m_owner.load(std::memory_order_relaxed) == CurrentThreadId();
}

// All events share one lock and one condition: waits over several events (WaitAll) then need no
// lock ordering, and events are never on a path hot enough for the shared wake-ups to matter. Both
// live until the process ends: a thread still waiting while the program's statics are destroyed
// must not find them gone.
static std::mutex& EventLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

static std::condition_variable& EventSignal()
{
    static auto* signal = new std::condition_variable;
    return *signal;
}

template <class Ready>
static bool WaitUntil(std::unique_lock<std::mutex>& lock, uint32_t milliseconds, Ready ready)
{
    if (milliseconds == kWaitForever) {
        EventSignal().wait(lock, ready);
        return true;
    }
    return EventSignal().wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(EventLock());
        m_set = true;
    }
    EventSignal().notify_all();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(EventLock());
    m_set = false;
}

bool Event::Wait(uint32_t milliseconds)
{
    Event* self = this;
    return WaitAll(&self, 1, milliseconds);
}

bool Event::WaitAll(Event* const* events, int count, uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(EventLock());
    const bool ok = WaitUntil(lock, milliseconds, [&] {
        for (int i = 0; i < count; ++i)
            if (!events[i]->m_set)
                return false;
        return true;
    });
    if (ok)
        for (int i = 0; i < count; ++i)
            if (!events[i]->m_manualReset)
                events[i]->m_set = false;
    return ok;
}

} // namespace plat
