/*
 * Holds the recursive mutex, the events and the threads to their rules, with a second thread
 * wherever ownership matters. Results that another thread writes to locals are read after Join, so
 * they are complete by then. Event takes manual reset first and the starting state second.
 */
#include "platform/sys/sysSync.h"
#include "platform/sys/sysThread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace plat;

TEST(RecursiveMutex, ReleasesEveryLevelAndTakesThemBack)
{
    RecursiveMutex mutex;
    mutex.Lock();
    mutex.Lock();
    mutex.Lock();
    // ReleaseAll returns the depth it gave up, 3 here, and Reacquire needs that number so that
    // three Unlocks are again required.
    EXPECT_EQ(mutex.ReleaseAll(), 3);
    EXPECT_FALSE(mutex.IsHeldByCaller());

    std::atomic<bool> otherGotIt{false};
    Thread other;
    other.Start(
        [&] {
            mutex.Lock();
            otherGotIt = true;
            mutex.Unlock();
        },
        "other");
    other.Join();
    EXPECT_TRUE(otherGotIt);

    mutex.Reacquire(3);
    EXPECT_TRUE(mutex.IsHeldByCaller());
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_TRUE(mutex.IsHeldByCaller());
    mutex.Unlock();
    EXPECT_FALSE(mutex.IsHeldByCaller());
    EXPECT_EQ(mutex.ReleaseAll(), 0);
}

// The owner's further depths, however taken, keep the lock from other threads until the last is let go.
TEST(RecursiveMutex, NestedTakesHoldItUntilTheLastRelease)
{
    RecursiveMutex mutex;
    mutex.Lock();
    EXPECT_TRUE(mutex.TryLock());
    EXPECT_TRUE(mutex.TryLockFor(0));
    auto otherTakes = [&] {
        // The probe needs a thread of its own: the owner's TryLock would succeed and add a level.
        bool took = false;
        Thread other;
        other.Start(
            [&] {
                took = mutex.TryLock();
                if (took)
                    mutex.Unlock();
            },
            "other");
        other.Join();
        return took;
    };
    for (int depth = 3; depth > 0; --depth) {
        EXPECT_FALSE(otherTakes()) << "held at depth " << depth;
        mutex.Unlock();
    }
    EXPECT_FALSE(mutex.IsHeldByCaller());
    EXPECT_TRUE(otherTakes());
}

TEST(RecursiveMutex, TryLockForTimesOutWhileAnotherThreadHoldsIt)
{
    RecursiveMutex mutex;
    Event held(true), release(true);
    Thread holder;
    holder.Start(
        [&] {
            mutex.Lock();
            held.Set();
            release.Wait();
            mutex.Unlock();
        },
        "holder");
    // Without this wait the main thread could take the lock before the holder does.
    held.Wait();
    EXPECT_FALSE(mutex.TryLockFor(20));
    release.Set();
    holder.Join();
    EXPECT_TRUE(mutex.TryLockFor(20));
    mutex.Unlock();
}

TEST(Event, ManualResetStaysSetAutoResetLetsOneWaiterThrough)
{
    Event manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    Event automatic(false, true);
    EXPECT_TRUE(automatic.Wait(0));
    EXPECT_FALSE(automatic.Wait(0));
}

TEST(Event, WaitAllNeedsEveryEventAndConsumesAutoResetOnesTogether)
{
    Event a(false), b(true);
    Event* both[] = {&a, &b};
    a.Set();
    // b is unset, so the wait fails and a has to stay set.
    EXPECT_FALSE(Event::WaitAll(both, 2, 10));
    EXPECT_TRUE(a.Wait(0)) << "a failed WaitAll must not consume an event";
    a.Set();
    b.Set();
    EXPECT_TRUE(Event::WaitAll(both, 2, 0));
    EXPECT_FALSE(a.Wait(0));
    EXPECT_TRUE(b.Wait(0));

    Thread setter;
    setter.Start([&] { a.Set(); }, "setter");
    // The last WaitAll used up a but left the manual-reset b set, so only the setter's Set can end
    // this one.
    EXPECT_TRUE(Event::WaitAll(both, 2));
    setter.Join();
}

TEST(Thread, RunsWithItsNameAndASmallStack)
{
    char name[32] = {};
    uint32_t id = 0;
    Thread thread;
    // 4096 bytes is less than pthreads accept as a stack on Linux, yet Start must succeed.
    ASSERT_TRUE(thread.Start(
        [&] {
            pthread_getname_np(pthread_self(), name, sizeof name);
            id = CurrentThreadId();
        },
        "AsyncReader with a long name", 4096));
    thread.Join();
    // Linux keeps 15 characters of a thread name plus the end mark, so the rest is cut.
    EXPECT_STREQ(name, "AsyncReader wit");
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, CurrentThreadId());
}
