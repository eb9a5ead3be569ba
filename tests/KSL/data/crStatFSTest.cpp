// The file-system statistics wrapper over the disk: calls counted by kind with their failures, the
// call log written whole and bounded, and the files read listed once each in the order of their
// first reading.
#include "KSL/data/crStatFS.h"

#include "dataTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

using namespace KSL;

namespace {

// Puts the wrapper over the disk as the root, below a fresh scratch folder.
class StatFSTest : public ::testing::Test {
protected:
    // The root member has already made a bare disk the root file system; the body then puts the
    // counting wrapper, over a disk of its own, in its place.
    StatFSTest() : root("stat-fs")
    {
        RCPtr<IFileSystem> disk;
        // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(CreateNativeFS(disk), nullptr);
        stats = new CStatFS(disk);
        FS::SetRoot(RCPtr<IFileSystem>(stats.Get()));
    }

    // Gives the error of the opening, or null. The block is let go on return, so no file stays
    // open between calls.
    const char* Read(const std::string& name)
    {
        RCPtr<IBlock> block;
        return FS::Open(block, root.Path(name).c_str(), FS::kRead);
    }

    // Declared before stats, so it is built first and destroyed last: FS is shut down after the
    // fixture has dropped its own reference to the wrapper.
    datatest::NativeRoot root;
    RCPtr<CStatFS> stats;
};

TEST_F(StatFSTest, CallsAreCountedByKindWithTheirFailures)
{
    ASSERT_EQ(FS::WriteTextFile(root.Path("a.txt").c_str(), "a"), nullptr);
    EXPECT_EQ(Read("a.txt"), nullptr);
    EXPECT_EQ(Read("A.TXT"), nullptr) << "the disk falls back to the name without regard to case";
    EXPECT_NE(Read("missing.txt"), nullptr);
    EXPECT_FALSE(FS::Exists(root.Path("missing.txt").c_str()));
    const std::string text = stats->GetStatsText();
    struct Line {
        const char* kind;
        int calls, failed;
    };
    // The three readings are a.txt, A.TXT and the missing file, which is the one failure. Exists
    // counts as a call without a failure although its answer was no.
    for (const Line& line : {Line{"Open for reading", 3, 1}, Line{"Open for writing", 1, 0}, Line{"Exists", 1, 0}})
        EXPECT_TRUE(std::regex_search(text, std::regex(std::string("(^|\n)") + line.kind + ": " +
                                                       std::to_string(line.calls) + " calls, " +
                                                       std::to_string(line.failed) + " failed, [0-9.]+ ms\n")))
            << line.kind << " in\n"
            << text;
    EXPECT_EQ(text.find("Delete"), std::string::npos) << "kinds never called are left out";
    // Both spellings were opened, yet they count as one file.
    EXPECT_NE(text.find("files read: 1\n"), std::string::npos) << text;
}

TEST_F(StatFSTest, TheLoadOrderListsEachFileReadOnceInTheOrderOfItsFirstReading)
{
    for (const char* name : {"b.txt", "a.txt", "c.txt"})
        ASSERT_EQ(FS::WriteTextFile(root.Path(name).c_str(), name), nullptr);
    // The results are not checked, since missing.txt is meant to fail.
    for (const char* name : {"b.txt", "a.txt", "B.txt", "missing.txt", "b.txt"})
        Read(name);
    EXPECT_EQ(stats->GetLoadOrder(), root.Path("b.txt") + "\n" + root.Path("a.txt") + "\n")
        << "a file written but not read, a failed opening and a second reading under another case are not listed";
}

TEST_F(StatFSTest, TheCallLogHoldsTheLatestCallsAndIsWrittenWhole)
{
    EXPECT_NE(Read("missing.txt"), nullptr);
    const std::string log = root.Path("calls.txt");
    ASSERT_EQ(stats->WriteCallLog(log.c_str()), nullptr);
    std::string text = datatest::ReadAll(log);
    // While no call has been dropped, the log starts directly with the oldest call, without a
    // heading line.
    EXPECT_TRUE(std::regex_search(text, std::regex("^Open for reading failed [0-9.]+ ms " + root.Path("missing.txt") +
                                                   "\n")))
        << text;
    EXPECT_FALSE(FS::Exists((log + ".tmp").c_str())) << "replaced through a temporary file";

    // Ten calls more than the log holds push out everything made before the loop.
    for (size_t i = 0; i < CStatFS::kLoggedCalls + 10; ++i)
        FS::Exists(root.Path("many.txt").c_str());
    // Every call made so far, by the counts: the log keeps the latest and says how many went.
    uint64_t calls = 0;
    // The counts are taken directly before the log is written. Any file call between the two would
    // make the number of dropped calls differ from the sum computed here.
    const std::string counts = stats->GetStatsText();
    const std::regex count("([0-9]+) calls");
    // Adds up the call counts of all kinds, as the log does not tell kinds apart when it drops old
    // calls.
    for (auto it = std::sregex_iterator(counts.begin(), counts.end(), count); it != std::sregex_iterator(); ++it)
        calls += std::stoull((*it)[1]);
    ASSERT_EQ(stats->WriteCallLog(log.c_str()), nullptr);
    text = datatest::ReadAll(log);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "(" + std::to_string(calls - CStatFS::kLoggedCalls) + " earlier calls are no longer held)");
    // One line for each held call and one for the heading.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(CStatFS::kLoggedCalls + 1));
    // The file does not exist, but the question was answered, so the call is logged as ok.
    EXPECT_TRUE(std::regex_search(text, std::regex("Exists ok [0-9.]+ ms " + root.Path("many.txt") + "\n$")));
}

} // namespace
