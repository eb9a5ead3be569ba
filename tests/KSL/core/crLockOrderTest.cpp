// The lock order's check: a thread that waits for a ranked lock while it holds one later in the order
// ends the program naming both; taking them in order, again at a further depth, by tries, or taking
// one back after letting go is no finding. Only builds that check the order run the check's cases.
// A section with serving work does that work while another thread holds it.
#include "KSL/core/crLockOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Ranked locks are known for the life of the program: these live as long.
KSL::CriticalSection& First()
{
    static KSL::CriticalSection section;
    [[maybe_unused]] static const bool ranked = KSL::RankLock(section, KSL::LockRank::kFrame, "first");
    return section;
}
KSL::CriticalSection& Second()
{
    static KSL::CriticalSection section;
    [[maybe_unused]] static const bool ranked = KSL::RankLock(section, KSL::LockRank::kGame, "second");
    return section;
}

class LockOrder : public testing::Test {
protected:
    void SetUp() override
    {
        if (!plat::LockOrderChecked())
            GTEST_SKIP() << "this build does not check the lock order";
    }
    KSL::CriticalSection& first = First();
    KSL::CriticalSection& second = Second();
};

TEST_F(LockOrder, ALockWaitedForAfterALaterOneEndsTheProgramNamingBoth)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            second.Enter();
            first.Enter();
        },
        "waits for the first lock .* holds the second lock");
    EXPECT_DEATH(
        {
            first.Enter();
            const int depth = first.LeaveFully();
            second.Enter();
            first.Reenter(depth);
        },
        "waits for the first lock");
    EXPECT_DEATH(
        {
            KSL::SetServingWork(first, [] {});
            KSL::ScopedLock later(second);
            KSL::ServingLock earlier(first);
        },
        "waits for the first lock");
}

TEST_F(LockOrder, TakesInOrderAgainByTriesAndTakenBackAreNoFinding)
{
    KSL::CriticalSection unranked;
    {
        KSL::ScopedLock a(first);
        KSL::ScopedLock b(second);
        KSL::ScopedLock again(first);
        KSL::ScopedLock other(unranked);
    }
    second.Enter();
    EXPECT_TRUE(first.TryEnter());
    first.Leave();
    const int depth = second.LeaveFully();
    {
        KSL::ScopedLock a(first);
        second.Reenter(depth);
        second.Leave();
    }
    // Let go in any order; once both are free, the first is taken again.
    first.Enter();
    second.Enter();
    first.Leave();
    second.Leave();
    KSL::ScopedLock again(first);
}

TEST(ServingLock, DoesItsWorkWhileAnotherThreadHoldsTheSection)
{
    static KSL::CriticalSection section;
    static std::atomic<int> served{0};
    KSL::SetServingWork(section, [] { ++served; });
    std::atomic<bool> held{false};
    std::thread holder([&] {
        KSL::ScopedLock lock(section);
        held = true;
        // Let go once the waiting thread has served.
        while (served.load() == 0)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();
    {
        KSL::ServingLock lock(section);
        EXPECT_GT(served.load(), 0);
    }
    holder.join();
    KSL::SetServingWork(section, nullptr);
}

} // namespace
