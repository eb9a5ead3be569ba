/*
 * Checks that threads take the ranked locks in rising order of rank, which rules out deadlocks
 * among them. RankLock fills a shared table; each thread then keeps its own list of held locks,
 * through NoteLockWait before blocking, NoteLockHeld after acquiring and NoteLockReleased at the
 * end. Without ENGINE_LOCK_RANKS the three notes do nothing.
 */
#include "platform/sys/sysLockOrder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {

struct Ranked {
    const void* lock;
    int rank;
    const char* name;
};

// The engine's big locks: a handful, registered as the program starts.
constexpr int kMostRanked = 16;
Ranked s_ranked[kMostRanked];
std::atomic<int> s_rankedCount{0};

// Has no caller when ENGINE_LOCK_RANKS is not defined, hence the attribute.
[[maybe_unused]] const Ranked* Find(const void* lock)
{
    const int count = s_rankedCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (s_ranked[i].lock == lock)
            return &s_ranked[i];
    return nullptr;
}

#ifdef ENGINE_LOCK_RANKS
// The ranked locks the thread holds.
constexpr int kMostHeld = kMostRanked;
thread_local const Ranked* t_held[kMostHeld];
thread_local int t_heldCount = 0;
#endif

} // namespace

void RankLock(const void* lock, int rank, const char* name)
{
    // Reading the count and storing it are separate steps, so registration must come from one
    // thread at a time.
    const int index = s_rankedCount.load(std::memory_order_relaxed);
    if (index >= kMostRanked) {
        std::fprintf(stderr, "lock order: more than %d ranked locks; the %s lock is not checked\n", kMostRanked, name);
        return;
    }
    s_ranked[index] = {lock, rank, name};
    // Stored after the entry is filled; the release pairs with the acquire in Find, so a reader
    // that sees the new count sees a complete entry.
    s_rankedCount.store(index + 1, std::memory_order_release);
}

#ifdef ENGINE_LOCK_RANKS

bool LockOrderChecked()
{
    return true;
}

void NoteLockWait(const void* lock)
{
    const Ranked* wanted = Find(lock);
    if (!wanted)
        return;
    // Holding rank 3 while waiting for rank 2 aborts, even if no deadlock would have followed this
    // time. Equal ranks pass, so a recursive lock can be taken again.
    for (int i = 0; i < t_heldCount; ++i)
        if (t_held[i]->rank > wanted->rank) {
            std::fprintf(stderr,
                         "lock order broken: this thread waits for the %s lock (rank %d) while it holds the %s lock "
                         "(rank %d), which comes after it\n",
                         wanted->name, wanted->rank, t_held[i]->name, t_held[i]->rank);
            std::fflush(stderr);
            std::abort();
        }
}

void NoteLockHeld(const void* lock)
{
    // Locks that were never ranked are not recorded and so take no part in the check.
    if (const Ranked* ranked = Find(lock); ranked && t_heldCount < kMostHeld)
        t_held[t_heldCount++] = ranked;
}

void NoteLockReleased(const void* lock)
{
    for (int i = 0; i < t_heldCount; ++i)
        if (t_held[i]->lock == lock) {
            // Locks may be released in any order, so the gap is closed. One entry goes per call: a
            // lock noted twice needs two releases.
            for (int j = i + 1; j < t_heldCount; ++j)
                t_held[j - 1] = t_held[j];
            --t_heldCount;
            return;
        }
}

#else

bool LockOrderChecked()
{
    return false;
}
void NoteLockWait(const void*) {}
void NoteLockHeld(const void*) {}
void NoteLockReleased(const void*) {}

#endif

} // namespace plat
