// The object pools and the handle manager's usage line.
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/handles/objHandleManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ObjectPools, BlocksComeFromTheCallersMemoryUntilEachPoolIsExhausted)
{
    // Room for exactly two object blocks and one extension block, matching the counts passed
    // below; the vectors outlive the pools, which are released before the test returns.
    std::vector<unsigned char> objects(2 * KGE::kGameObjectBlockSize), extensions(KGE::kGameObjectExBlockSize);
    KGE::CreateGameObjectAllocators(2, objects.data(), 1, extensions.data());
    KSL::FixedSizeAllocator* pool = KGE::GameObjectAllocator();
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->GetName(), "s_pGameObjectAllocator");
    EXPECT_STREQ(KGE::GameObjectExAllocator()->GetName(), "s_pGameObjectExAllocator");
    void* a = pool->Alloc(1);
    void* b = pool->Alloc(1);
    // Both blocks are out, so a third request gives null instead of memory from elsewhere.
    EXPECT_EQ(pool->Alloc(1), nullptr);
    for (void* block : {a, b}) {
        auto* p = static_cast<unsigned char*>(block);
        // The whole block must fit, so its end may at most equal the buffer's end.
        EXPECT_TRUE(p >= objects.data() && p + KGE::kGameObjectBlockSize <= objects.data() + objects.size());
    }
    // The extension pool still has its one block although the object pool is exhausted.
    EXPECT_NE(KGE::GameObjectExAllocator()->Alloc(1), nullptr);
    EXPECT_EQ(KGE::GameObjectExAllocator()->Alloc(1), nullptr);
    KGE::ReleaseGameObjectAllocators();
    EXPECT_EQ(KGE::GameObjectAllocator(), nullptr);
}

TEST(HandleManager, UsageLineNamesBothRangesAndTheCrashFormFitsItsBuffer)
{
    // 501000 less 500000 asynchronous leaves 1000 indices from 0 up; index 0 is never issued,
    // hence 999 synchronised.
    KGE::HandleManager* manager = KGE::HandleManager::Create(500000, 501000);
    ASSERT_EQ(manager, KGE::g_pHandleManager);
    char line[128];
    const size_t length = manager->FormatUsage(line, sizeof line);
    EXPECT_EQ(std::string(line, length), "Allocated sync: 0 (out of 999), Allocated async 0 (out of 500000)\n");
    char shortBuffer[10];
    // The result is the length that fitted, 9 of 10 bytes, not the full line's length.
    EXPECT_EQ(manager->FormatUsage(shortBuffer, sizeof shortBuffer), 9u);
    KGE::HandleManager::Destroy();
    EXPECT_EQ(KGE::g_pHandleManager, nullptr);
}
