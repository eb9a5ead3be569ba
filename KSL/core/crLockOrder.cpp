/*
 * Pairs sections with work in a small fixed table, so that a thread waiting for a section can run
 * its work between tries.
 */
#include "KSL/core/crLockOrder.h"

#include <atomic>

namespace KSL {

namespace {

// The few sections with serving work (the frame lock).
struct Serving {
    std::atomic<const CriticalSection*> section{nullptr};
    std::atomic<void (*)()> work{nullptr};
};
constexpr int kMostServed = 4;
Serving s_serving[kMostServed];

Serving* SlotOf(const CriticalSection& section, bool add)
{
    for (Serving& slot : s_serving) {
        const CriticalSection* held = slot.section.load();
        if (held == &section)
            return &slot;
        if (!held && add) {
            const CriticalSection* none = nullptr;
            // A failed exchange loads the winner into none, so a thread beaten by the same section
            // still shares its slot.
            if (slot.section.compare_exchange_strong(none, &section) || none == &section)
                return &slot;
        }
    }
    return nullptr;
}

} // namespace

void SetServingWork(CriticalSection& section, void (*work)())
{
    if (Serving* slot = SlotOf(section, true))
        slot->work = work;
}

void EnterServing(CriticalSection& section)
{
    const Serving* slot = SlotOf(section, false);
    void (*work)() = slot ? slot->work.load() : nullptr;
    // A holder re-enters at once, without running the work.
    if (!work || section.IsHeldByCaller()) {
        section.Enter();
        return;
    }
    // Noted once before the loop, since the tries are one wait.
    plat::NoteLockWait(&section);
    while (!section.TryEnterFor(1))
        work();
}

} // namespace KSL
