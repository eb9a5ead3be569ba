/*
 * Checks that a StrID refers to one stored copy of its text, so equal texts give the same pointer
 * whichever buffer or thread they come from. The store is shared by the whole process and already
 * holds texts from other tests, so its size is read at run time. Ids must stay readable even after
 * StrID::Done.
 */
#include "KSL/core/crStrID.h"

#include "KSL/core/crDebug.h"
#include "platform/sys/sysThread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace KSL;

TEST(StrID, EqualTextsShareOneStoredCopy)
{
    // Two buffers with the same letters: the ids cannot be equal merely because the addresses are.
    char a[] = "Texture";
    std::string b = "Texture";
    EXPECT_EQ(StrID(a), StrID(b.c_str()));
    EXPECT_EQ(StrID(a).c_str(), StrID(b.c_str()).c_str());
    EXPECT_NE(StrID("texture"), StrID("Texture"));
    EXPECT_NE(StrID(a).c_str(), a);
}

TEST(StrID, ATextIsFoundByItsContentsWhateverBufferHeldAnotherBefore)
{
    char buffer[] = "Diffuse";
    const StrID first(buffer);
    EXPECT_EQ(StrID(first.c_str()), first) << "an interned text named again";
    // Both words have seven letters, so the copy fills the buffer exactly, terminator included.
    // The same address now holds another text, and a lookup that trusted the address would return
    // "Diffuse".
    memcpy(buffer, "Normals", sizeof(buffer));
    const StrID second(buffer);
    EXPECT_STREQ(second.c_str(), "Normals");
    EXPECT_NE(second, first);
    EXPECT_STREQ(first.c_str(), "Diffuse");
    // Named again on another thread, which has not interned it itself.
    const char* elsewhere = nullptr;
    plat::Thread thread;
    thread.Start([&] { elsewhere = StrID(first.c_str()).c_str(); }, "interner");
    // The join must come before "elsewhere" is read, since the other thread writes it without a
    // lock.
    thread.Join();
    EXPECT_EQ(elsewhere, first.c_str());
}

TEST(StrID, PredefinedIds)
{
    EXPECT_EQ(StrID(), g_EmptyStrID);
    EXPECT_EQ(StrID(""), g_EmptyStrID);
    EXPECT_STREQ(g_EmptyStrID.c_str(), "");
    EXPECT_NE(g_NullStrID, g_EmptyStrID);
    // The null id has a text of its own, so interning that spelling gives the same id.
    EXPECT_EQ(StrID("___null_string___"), g_NullStrID);
}

TEST(StrID, ThreadsInterningTheSameTextsAgree)
{
    constexpr int kThreads = 4, kNames = 500;
    // All rows get their full size here and each thread writes only its own, so no lock is needed.
    std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kNames));
    std::vector<plat::Thread> threads(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads[t].Start(
            [&, t] {
                for (int i = 0; i < kNames; ++i)
                    seen[t][i] = StrID(("name" + std::to_string(i)).c_str()).c_str();
            },
            "interner");
    for (auto& thread : threads)
        thread.Join();
    // The rows hold pointers, so this compares addresses: equal rows mean one stored copy per
    // name.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}

TEST(StrID, DoneReportsStatisticsAndLeavesIdsReadable)
{
    testsupport::LogCapture log("strid");
    const StrID kept("still readable after Done");
    // Read after "kept" is interned and before Done, so it matches the number in the report.
    const int count = StrID::GetCount();
    StrID::Done();
    EXPECT_NE(log.Text().find("StrID statistics:\n\tnumber of strings: " + std::to_string(count) + "\n"),
              std::string::npos);
    EXPECT_STREQ(kept.c_str(), "still readable after Done");
}
