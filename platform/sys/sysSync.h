#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

namespace plat {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// A re-entrant lock that its owner can release completely and take back at the same depth, so a
// thread can drop a lock it holds at several levels around a sleep or a wait.
class RecursiveMutex {
public:
    void Lock();
    bool TryLock();
    bool TryLockFor(uint32_t milliseconds);
    void Unlock();

    // Releases every level the calling thread holds and returns their number (0 when not held).
    int ReleaseAll();
    void Reacquire(int depth);

    bool IsHeldByCaller() const;

private:
    bool TakeNested();
    void Taken();

    std::timed_mutex m_mutex; // held once, from the first depth to the last
    std::atomic<uint32_t> m_owner{0};
    int m_depth = 0; // touched only by the owner
};

// A Windows-style event: manual-reset events stay signalled until reset, auto-reset events let one
// waiter through and reset themselves.
class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled before the timeout.
    bool Wait(uint32_t milliseconds = kWaitForever);

    // All of the events at once (auto-reset ones are consumed together); true unless timed out.
    static bool WaitAll(Event* const* events, int count, uint32_t milliseconds = kWaitForever);

private:
    bool m_manualReset;
    bool m_set;
};

} // namespace plat
