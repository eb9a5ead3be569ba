// Persistent object lists: their record in a stream, stale handles, and stream errors.
#include <gtest/gtest.h>

#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/handles/objObjList.h"
#include "support/PersistBytes.h"

#include <deque>
#include <memory>
#include <string>

namespace {

std::string Words(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t w : words)
        out.append(reinterpret_cast<const char*>(&w), 4);
    return out;
}

class ObjListTest : public ::testing::Test {
protected:
    void SetUp() override { KGE::HandleManager::Create(100, 1000); }
    void TearDown() override { KGE::HandleManager::Destroy(); }

    static std::string Write(KGE::ObjList& list)
    {
        return testsupport::PersistedBytes(
            [&](KSL::IPersistStream* stream) { EXPECT_EQ(list.Persist(stream), nullptr); });
    }

    static const char* Read(const std::string& bytes, KGE::ObjList& list)
    {
        return list.Persist(testsupport::PersistReader(bytes).Get());
    }
};

TEST_F(ObjListTest, RecordHoldsWordCountAndHandles)
{
    KGE::ObjList list;
    EXPECT_EQ(list.GetClassTag(), 0x6F626C73u);
    EXPECT_EQ(Write(list), Words({0, 0}));

    KGE::g_pHandleManager->SetGeneration(5, 3);
    KGE::g_pHandleManager->SetGeneration(-7, 9);
    list.word = 0xABCD;
    list.handles = {5 << 8 | 3, 0, -7 * 256 + 9};
    const std::string bytes = Write(list);
    EXPECT_EQ(bytes, Words({0xABCD, 3, 5 << 8 | 3, 0, static_cast<uint32_t>(-7 * 256 + 9)}));

    KGE::HandleManager::Create(100, 1000); // a fresh table, as before a load
    KGE::ObjList other;
    other.handles = {1, 2, 3, 4};
    ASSERT_EQ(Read(bytes, other), nullptr);
    EXPECT_EQ(other.word, 0xABCDu);
    EXPECT_EQ(other.handles, (std::deque<KGE::Handle>{5 << 8 | 3, 0, -7 * 256 + 9}));
    // The table's generations follow the handles read, so their objects resolve again.
    EXPECT_EQ(KGE::g_pHandleManager->GetGeneration(5), 3);
    EXPECT_EQ(KGE::g_pHandleManager->GetGeneration(-7), 9);

    ASSERT_EQ(Read(Words({1, 0}), other), nullptr);
    EXPECT_TRUE(other.handles.empty());
}

TEST_F(ObjListTest, StaleHandlesAreWrittenAsZeroAndClearedInTheList)
{
    KGE::ObjList list;
    KGE::g_pHandleManager->SetGeneration(2, 1);
    // A changed generation, an index past the table, a live one.
    list.handles = {2 << 8 | 4, 5000 << 8, 2 << 8 | 1};
    EXPECT_EQ(Write(list), Words({0, 3, 0, 0, 2 << 8 | 1}));
    EXPECT_EQ(list.handles, (std::deque<KGE::Handle>{0, 0, 2 << 8 | 1}));
}

TEST_F(ObjListTest, StreamErrorsStopAtOnce)
{
    KGE::ObjList list;
    list.word = 7;
    list.handles = {9};
    EXPECT_NE(Read(Words({1}).substr(0, 3), list), nullptr);
    EXPECT_EQ(list.word, 7u);
    EXPECT_EQ(list.handles, std::deque<KGE::Handle>{9});
    // Two of a thousand handles are there: they are kept, and nothing more is allocated.
    EXPECT_NE(Read(Words({2, 1000, 0, 0}), list), nullptr);
    EXPECT_EQ(list.word, 2u);
    EXPECT_EQ(list.handles.size(), 2u);
}

} // namespace

namespace {

// A list held by pointer is written with its class tag and made again by the class factory.
TEST_F(ObjListTest, AListHeldByPointerIsReadBack)
{
    KGE::ObjList list;
    list.word = 7;
    list.handles = {0, 0};
    KSL::IPersistent* held = &list;
    const std::string bytes = testsupport::PersistedBytes(
        [&](KSL::IPersistStream* stream) { EXPECT_EQ(stream->PersistPtr(&held), nullptr); });
    KSL::IPersistent* read = nullptr;
    ASSERT_EQ(testsupport::PersistReader(bytes)->PersistPtr(&read), nullptr);
    std::unique_ptr<KSL::IPersistent> owned(read);
    auto* back = dynamic_cast<KGE::ObjList*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->word, 7u);
    EXPECT_EQ(back->handles.size(), 2u);
}

} // namespace
