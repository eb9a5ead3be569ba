#pragma once

namespace plat {

// The order check of ranked locks (KSL/core/crLockOrder.h says the order). A lock is known by its
// address; the re-entrant mutexes of sysSync report their takes and releases here in the builds
// with ENGINE_LOCK_RANKS (the sanitizers' builds), and a thread that waits for a ranked lock while it
// holds one of a higher rank ends the program with both locks' names. Elsewhere nothing is checked.
bool LockOrderChecked();
// Gives the lock at this address its rank and name, for the life of the program.
void RankLock(const void* lock, int rank, const char* name);
// A thread that does not hold the lock is about to wait for it.
void NoteLockWait(const void* lock);
// The thread took the lock at its first depth / let go of its last depth.
void NoteLockHeld(const void* lock);
void NoteLockReleased(const void* lock);

} // namespace plat
