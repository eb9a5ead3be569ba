#pragma once
#include "platform/sys/sysSync.h"

namespace KSL {

// A re-entrant lock. Its holder can release it completely and take it back at the same depth
// (the script thread drops the game lock this way around its sleeps).
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.Lock(); }
    bool TryEnter() { return m_mutex.TryLock(); }
    bool TryEnterFor(uint32_t milliseconds) { return m_mutex.TryLockFor(milliseconds); }
    void Leave() { m_mutex.Unlock(); }

    int LeaveFully() { return m_mutex.ReleaseAll(); }
    void Reenter(int depth) { m_mutex.Reacquire(depth); }
    bool IsHeldByCaller() const { return m_mutex.IsHeldByCaller(); }

private:
    plat::RecursiveMutex m_mutex;
};

// Holds a critical section for its scope; a null section is accepted and does nothing.
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection* section) : m_section(section)
    {
        if (m_section)
            m_section->Enter();
    }
    explicit ScopedLock(CriticalSection& section) : ScopedLock(&section) {}
    ~ScopedLock()
    {
        if (m_section)
            m_section->Leave();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* m_section;
};

} // namespace KSL
