// One running copy per user: the second holder of a name is refused until the first lets go.
#include "platform/sys/sysInstance.h"

#include <gtest/gtest.h>

TEST(InstanceLock, SecondHolderIsRefusedUntilRelease)
{
    plat::InstanceLock first, second, other;
    ASSERT_TRUE(first.TryAcquire("userGameMutex"));
    EXPECT_FALSE(second.TryAcquire("userGameMutex"));
    EXPECT_TRUE(other.TryAcquire("anotherUserGameMutex"));
    first.Release();
    EXPECT_TRUE(second.TryAcquire("userGameMutex"));
}
