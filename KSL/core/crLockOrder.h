#pragma once
#include "KSL/core/crSync.h"
#include "platform/sys/sysLockOrder.h"

#include <type_traits>

namespace KSL {

// The engine's big locks are taken in this order (README, "Lock order"): a thread that holds one
// takes only locks later in it. The sanitizers' builds check it as the program runs (see
// platform/sys/sysLockOrder.h): a deadlock is named the first time its two halves meet in one thread,
// not on the day two threads meet them at once.
enum class LockRank : int {
    kFrame = 10,
    kGame = 20,
    kMap = 30,
    kParticles = 40,
    kShadow = 45,
    kDeviceReset = 50,
};

// A section's mutex lies at the section's own address, where the check looks for it.
static_assert(std::is_standard_layout_v<CriticalSection>);

// Gives the section its place in the order; true, so that a definition can rank its lock at once.
inline bool RankLock(CriticalSection& section, LockRank rank, const char* name)
{
    plat::RankLock(&section, int(rank), name);
    return true;
}

// The work a thread does between brief tries while it waits for the section in EnterServing: a
// thread that the section's holder may be waiting for does that holder's bidding there (the render
// thread takes the world change's request that a holder of the frame lock awaits). Null: none.
void SetServingWork(CriticalSection& section, void (*work)());
// Takes the section, doing its serving work between tries; checked against the order as a wait.
void EnterServing(CriticalSection& section);

// Holds a section for its scope, taken as EnterServing takes it.
class ServingLock {
public:
    explicit ServingLock(CriticalSection& section) : m_section(section) { EnterServing(section); }
    ~ServingLock() { m_section.Leave(); }
    ServingLock(const ServingLock&) = delete;
    ServingLock& operator=(const ServingLock&) = delete;

private:
    CriticalSection& m_section;
};

} // namespace KSL
