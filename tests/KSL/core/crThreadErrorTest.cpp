/*
 * Reports errors from several threads and reads the text back from the calling thread's own
 * buffer, in the form "kind -> details". Buffers come from a table with kThreadMessageSlots
 * places, so one test starts a thread too many and expects its error kind but no buffer. The
 * remaining tests check the source root derived from a program path and the recorded error
 * location.
 */
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"

#include "platform/sys/sysThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KSL;

TEST(ThreadError, DetailsGoToTheCallingThreadsOwnBuffer)
{
    // A new thread is needed to see the null: the test's own thread may already have a buffer from
    // an earlier report.
    plat::Thread fresh;
    bool nullBefore = false;
    std::string text;
    fresh.Start(
        [&] {
            nullBefore = Debug::FindThreadMessageBuffer() == nullptr;
            EXPECT_EQ(Debug::SetThreadError(Error::SharingViolation, "save.sav"), Error::SharingViolation);
            text = Debug::FindThreadMessageBuffer();
        },
        "fresh");
    fresh.Join();
    EXPECT_TRUE(nullBefore);
    EXPECT_EQ(text, "Sharing Violation -> save.sav");

    Debug::SetThreadError(Error::InvalidFormat);
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "Invalid Format -> no other information available");
    Debug::SetThreadErrorF(Error::BlockError, "offset %d of %s", 7, "x");
    EXPECT_STREQ(Debug::FindThreadMessageBuffer(), "Block Error -> offset 7 of x");
}

TEST(ThreadError, LongDetailsAreCut)
{
    const std::string detail(5000, 'd');
    Debug::SetThreadError(Error::BlockError, detail.c_str());
    EXPECT_EQ(strlen(Debug::FindThreadMessageBuffer()), size_t(Debug::kThreadMessageSize - 1));
}

TEST(ThreadError, ThreadsBeyondTheTableStillGetTheirKind)
{
    // Claim every remaining slot, then one more thread must report without a buffer.
    std::vector<plat::Thread> threads(Debug::kThreadMessageSlots + 1);
    std::vector<bool> hadBuffer(threads.size());
    std::vector<const char*> kinds(threads.size());
    for (size_t i = 0; i < threads.size(); ++i) {
        threads[i].Start(
            [&, i] {
                kinds[i] = Debug::SetThreadError(Error::DiskFull, "x");
                hadBuffer[i] = Debug::FindThreadMessageBuffer() != nullptr;
            },
            "claimer");
        // Joining at once keeps one writer at a time; vector<bool> packs its elements together, so
        // threads running side by side would race on hadBuffer.
        threads[i].Join();
    }
    // This compares pointers, so the setter must return the very constant it was given, not an
    // equal text.
    for (const char* kind : kinds)
        EXPECT_EQ(kind, Error::DiskFull);
    EXPECT_FALSE(hadBuffer.back());
}

TEST(ThreadError, SourceRootIsTheParentOfTheFolderHoldingBin)
{
    // For /games/Title/Bin/run, Bin lies in /games/Title, whose parent is /games. Bin may also sit
    // higher up, as in /a/b/c/Bin/x/run, which gives /a/b.
    struct Case {
        const char* executable;
        const char* root;
    } cases[] = {
        {"/games/Title/Bin/run", "/games"},
        {"/run", "../"},
        {"/Bin/run", "../"},
        {"/a/b/c/Bin/x/run", "/a/b"},
    };
    for (const Case& c : cases) {
        char root[1024];
        Debug::DeriveSourceRoot(c.executable, root, sizeof root);
        EXPECT_STREQ(root, c.root) << c.executable;
    }
}

TEST(ThreadError, TraceRecordsTheLocation)
{
    Debug::SetThreadError(Error::PoolError, "broken");
    // The check below expects the line directly above itself, so nothing may come between the two.
    KSL_TRACE_ERROR();
    EXPECT_EQ(Debug::GetErrorLine(), __LINE__ - 1);
    EXPECT_STREQ(Debug::GetErrorFile(), __FILE__);
}
