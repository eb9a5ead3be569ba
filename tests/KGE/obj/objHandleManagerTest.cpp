// Handles: issue order, generations, resolving and clearing, and the free lists in a save game,
// which a damaged save must not be able to corrupt.
#include "KGE/obj/handles/objHandleManager.h"
#include "KSL/core/crErrorKinds.h"
#include "support/PersistBytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using KGE::g_pHandleManager;
using KGE::Handle;
using KGE::HandleManager;

// Stands for objects: the manager only stores and returns the pointers.
KGE::GameObject* Fake(uintptr_t n)
{
    return reinterpret_cast<KGE::GameObject*>(n * 64);
}

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override { HandleManager::Create(4, 8); } // async -1..-4, sync 1..3
    void TearDown() override { HandleManager::Destroy(); }

    static Handle Issue(uintptr_t n)
    {
        const int index = g_pHandleManager->AllocateAsync(Fake(n));
        return index ? static_cast<Handle>(static_cast<uint32_t>(index) << 8 | g_pHandleManager->GetGeneration(index))
                     : 0;
    }
};

TEST_F(HandleTest, IssuesInOrderAndReusesAFreedSlotLastWithTheNextGeneration)
{
    const Handle a = Issue(1);
    EXPECT_EQ(static_cast<uint32_t>(a), 0xFFFFFF00u);
    const Handle b = Issue(2);
    EXPECT_EQ(KGE::HandleIndex(b), -2);
    g_pHandleManager->Free(KGE::HandleIndex(a));
    Handle stale = a;
    EXPECT_EQ(g_pHandleManager->Resolve(stale), nullptr);
    EXPECT_EQ(stale, 0); // the holder's copy is cleared
    // -3 and -4 come before the freed -1.
    EXPECT_EQ(KGE::HandleIndex(Issue(3)), -3);
    EXPECT_EQ(KGE::HandleIndex(Issue(4)), -4);
    const Handle again = Issue(5);
    EXPECT_EQ(KGE::HandleIndex(again), -1);
    EXPECT_EQ(KGE::HandleGeneration(again), 1);
    // The range is exhausted: no handle rather than an undefined one.
    EXPECT_EQ(Issue(6), 0);
    Handle live = again;
    EXPECT_EQ(g_pHandleManager->Resolve(live), Fake(5));
}

// Each range takes back its own slots only; index 0 is never a slot to give back.
TEST_F(HandleTest, EachRangeFreesOnlyItsOwnSlots)
{
    const Handle a = Issue(1);
    const int index = KGE::HandleIndex(a);
    g_pHandleManager->FreeSync(index);
    g_pHandleManager->FreeSync(0);
    g_pHandleManager->FreeAsync(0);
    g_pHandleManager->FreeAsync(4);
    Handle live = a;
    EXPECT_EQ(g_pHandleManager->Resolve(live), Fake(1));
    EXPECT_EQ(g_pHandleManager->GetAllocatedAsync(), 1u);
    g_pHandleManager->FreeAsync(index);
    EXPECT_EQ(g_pHandleManager->Resolve(live), nullptr);
    EXPECT_EQ(g_pHandleManager->GetAllocatedAsync(), 0u);
    g_pHandleManager->FreeAsync(index); // already free
    EXPECT_EQ(g_pHandleManager->GetAllocatedAsync(), 0u);
}

TEST_F(HandleTest, ResolvingLeavesNonHandlesAndClearsForeignOnes)
{
    const Handle issued = Issue(1);
    const struct {
        Handle handle;
        Handle after;
    } cases[] = {
        {0, 0},
        {255, 255},                                               // at most 255, read unsigned: no handle, left alone
        {issued, issued},                                         // negative handles are handles
        {issued + 1, 0},                                          // another generation
        {static_cast<Handle>(static_cast<uint32_t>(-5) << 8), 0}, // below the range
        {9 << 8, 0},                                              // above it
        {2 << 8, 0},                                              // a free synchronised slot
    };
    for (const auto& c : cases) {
        Handle handle = c.handle;
        g_pHandleManager->Resolve(handle);
        EXPECT_EQ(handle, c.after) << c.handle;
    }
    // After 256 reuses a slot's generation is back where it started (one asynchronous slot here).
    HandleManager::Create(1, 3);
    for (int i = 0; i < 256; ++i)
        g_pHandleManager->Free(KGE::HandleIndex(Issue(1)));
    EXPECT_EQ(g_pHandleManager->GetGeneration(-1), 0);
    EXPECT_EQ(static_cast<uint32_t>(Issue(1)), 0xFFFFFF00u);
}

TEST_F(HandleTest, SavedFreeListsRestoreTheIssueOrderAndDamagedOnesAreRefused)
{
    const Handle a = Issue(1);
    Issue(2);
    Issue(3);
    g_pHandleManager->Free(KGE::HandleIndex(a));
    const std::string saved =
        testsupport::PersistedBytes([](KSL::IPersistStream* s) { EXPECT_EQ(g_pHandleManager->Persist(s), nullptr); });
    const Handle next = Issue(9);
    // 2 counts, 2 free async entries (-4 and -1), 3 free sync entries, 5 bytes each.
    EXPECT_EQ(saved.size(), 8u + 5 * 5);

    g_pHandleManager->Reset();
    ASSERT_EQ(g_pHandleManager->Persist(testsupport::PersistReader(saved).Get()), nullptr);
    EXPECT_EQ(g_pHandleManager->GetAllocatedAsync(), 2u);
    EXPECT_EQ(Issue(9), next);
    // A slot bound by a loaded object resolves; a free one or a second binding is refused.
    Handle bound = static_cast<Handle>(static_cast<uint32_t>(-2) << 8);
    g_pHandleManager->BindObject(bound, Fake(7));
    EXPECT_EQ(g_pHandleManager->Resolve(bound), Fake(7));
    Handle twice = static_cast<Handle>(static_cast<uint32_t>(-2) << 8);
    g_pHandleManager->BindObject(twice, Fake(8));
    EXPECT_EQ(twice, 0);
    Handle onFree = static_cast<Handle>(static_cast<uint32_t>(1) << 8);
    g_pHandleManager->BindObject(onFree, Fake(8));
    EXPECT_EQ(onFree, 0);

    auto damaged = [&](size_t offset, int32_t value) {
        std::string bytes = saved;
        std::memcpy(bytes.data() + offset, &value, 4);
        g_pHandleManager->Reset();
        return g_pHandleManager->Persist(testsupport::PersistReader(bytes).Get());
    };
    EXPECT_STREQ(damaged(8, -9), "n > m_nMaxIndex || n < m_nMinIndex");
    EXPECT_STREQ(damaged(8, 0), "n > m_nMaxIndex || n < m_nMinIndex"); // slot 0 belongs to no list
    EXPECT_STREQ(damaged(8, 2), "n > m_nMaxIndex || n < m_nMinIndex"); // a sync slot in the async list
    EXPECT_EQ(damaged(8 + 5, -4), KSL::Error::PersistError);           // listed twice
    EXPECT_EQ(damaged(0, 9), KSL::Error::PersistError);                // more in use than slots
}

} // namespace

// The sizes come from settings: any pair gives a manager whose ranges handles can name, each
// range usable from its first to its last slot.
TEST(HandleManagerSizes, SettingsOutsideWhatHandlesCanNameAreHeldToIt)
{
    struct Case {
        int async, pool, minIndex, maxIndex;
    };
    const int most = 1 << 23;
    for (const Case& c : {Case{4, 8, -4, 3}, Case{32768, 8192, -32768, 0}, Case{-5, -5, 0, 0},
                          Case{INT32_MAX, INT32_MAX, -most, most - 1}, Case{0, INT32_MIN, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.async << " of " << c.pool);
        HandleManager::Create(c.async, c.pool);
        EXPECT_EQ(g_pHandleManager->GetMinIndex(), c.minIndex);
        EXPECT_EQ(g_pHandleManager->GetMaxIndex(), c.maxIndex);
        if (c.minIndex < 0) {
            EXPECT_EQ(g_pHandleManager->AllocateAsync(Fake(1)), -1);
            Handle last = static_cast<Handle>(static_cast<uint32_t>(c.minIndex) << 8);
            EXPECT_EQ(KGE::HandleIndex(last), c.minIndex);
        } else {
            EXPECT_EQ(g_pHandleManager->AllocateAsync(Fake(1)), 0);
        }
        HandleManager::Destroy();
    }
}
