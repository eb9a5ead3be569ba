// The cabinet plug-in through the host: contexts, argument and stage failures, extraction of gcab
// and hand-written cabinets with their handler calls, and entry names that try to leave the target.
#include "xtFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

using namespace xtratest;

namespace {

// GoogleTest builds a new fixture for each test, so the work folder and the plugin are set up
// afresh and every test has to call InitContext itself before it can extract.
class CabinetTest : public testing::Test {
protected:
    void SetUp() override
    {
        work = WorkFolder();
        plugin = LoadPlugin(OSTREL_PATH);
    }

    // Results come back as text, which is why the tests compare with quoted numbers; "0" is
    // success.
    std::string Call(const std::string& name, const std::vector<std::string>& args = {})
    {
        return CallText(*plugin, name, args);
    }

    // Extraction through the member "Progress" and its handler "onFile".
    std::string Extract(const fs::path& cabinet, const std::string& target, const std::vector<std::string>& names = {})
    {
        // The order is fixed: member, handler, cabinet, target folder, then the names wanted. With
        // no names the call becomes ExtractAllFiles, which takes the first four alone.
        std::vector<std::string> args = {"Progress", "onFile", cabinet.string(), target};
        args.insert(args.end(), names.begin(), names.end());
        return Call(names.empty() ? "ExtractAllFiles" : "ExtractFile", args);
    }

    // Gives the arguments of the calls recorded so far, after checking that they went to the
    // expected member and handler. In the tests below a call is a kind, a file name and a number:
    // kind "0" announces a file with its size, and kind "1" reports the percentage done.
    std::vector<std::vector<std::string>> HandlerCalls() const
    {
        std::vector<std::vector<std::string>> calls;
        for (const xtrahost::HandlerCall& call : plugin->StageServices().Calls()) {
            EXPECT_EQ(call.member, "Progress");
            EXPECT_EQ(call.handler, "onFile");
            calls.push_back(call.args);
        }
        return calls;
    }

    fs::path work;
    std::unique_ptr<xtrahost::Plugin> plugin;
};

TEST_F(CabinetTest, ContextIsCreatedOnceAndEndedOnce)
{
    // The context is checked before the argument count; with a context, too few arguments give
    // "20" instead.
    EXPECT_EQ(Call("ExtractAllFiles"), "1") << "no context yet, even without arguments";
    EXPECT_EQ(Call("EndContext"), "1");
    EXPECT_EQ(Call("InitContext"), "0");
    EXPECT_EQ(Call("InitContext"), "1");
    EXPECT_EQ(Call("EndContext"), "0");
    EXPECT_EQ(Call("EndContext"), "1");
}

TEST_F(CabinetTest, FailuresBeforeExtractionHaveTheirOwnResults)
{
    WriteFile(work / "plain.txt", "not a cabinet at all");
    WriteFile(work / "one.cab", StoredCabinet({{"a.txt", "a"}}));
    std::string cab = (work / "one.cab").string(), target = (work / "out").string();
    ASSERT_EQ(Call("InitContext"), "0");
    // Both calls are one argument short: the first lacks the target folder, the second has four
    // arguments but no file name, and ExtractFile needs at least one.
    EXPECT_EQ(Call("ExtractAllFiles", {"Progress", "onFile", cab}), "20");
    EXPECT_EQ(Call("ExtractFile", {"Progress", "onFile", cab, target}), "20");
    // An unknown member gives "5", the same number a cabinet set with a missing part gives further
    // down, so the number alone does not tell the two apart.
    EXPECT_EQ(Call("ExtractAllFiles", {"Nobody", "onFile", cab, target}), "5");
    EXPECT_EQ(Call("ExtractAllFiles", {"Progress", "onFile", (work / "missing.cab").string(), target}), "2");
    EXPECT_EQ(Call("ExtractAllFiles", {"Progress", "onFile", (work / "plain.txt").string(), target}), "3");
    EXPECT_EQ(Call("ExtractAllFiles", {"Progress", "onFile", std::string(300, 'x'), target}), "2")
        << "an over-long name is refused, never cut to another file's name";
    // None of the failed calls may create the target folder, as they all end before extraction
    // starts.
    EXPECT_FALSE(fs::exists(work / "out"));
    EXPECT_EQ(plugin->StageServices().HeldObjects(), 0) << "stage objects are given back";
    EXPECT_EQ(plugin->HeldServices(), 1) << "only the value services stay held";
}

TEST_F(CabinetTest, StageFailuresAreReported)
{
    // A plugin loaded directly, without LoadPlugin, has no cast named Internal, which the first
    // failure below depends on.
    xtrahost::Plugin bare;
    std::string error;
    ASSERT_TRUE(bare.Load(OSTREL_PATH, error)) << error;
    WriteFile(work / "one.cab", StoredCabinet({{"a.txt", "a"}}));
    std::vector<std::string> args = {"Progress", "onFile", (work / "one.cab").string(), (work / "out").string()};
    ASSERT_EQ(CallText(bare, "InitContext", {}), "0");
    EXPECT_EQ(CallText(bare, "ExtractAllFiles", args), "4") << "no cast named Internal";
    bare.StageServices().FailPlayer(XTRA_E_NOT_FOUND);
    // The error of the stage service is handed on unchanged, as decimal text, and is not turned
    // into one of the plug-in's own small numbers.
    EXPECT_EQ(CallText(bare, "ExtractAllFiles", args), std::to_string(XTRA_E_NOT_FOUND));
    EXPECT_EQ(bare.StageServices().HeldObjects(), 0);
}

TEST_F(CabinetTest, MissingHandlerCancelsBeforeAnyFileIsWritten)
{
    WriteFile(work / "one.cab", StoredCabinet({{"a.txt", "a"}}));
    ASSERT_EQ(Call("InitContext"), "0");
    // The member exists but has no handler onOther. That shows only when the first call is made,
    // which has to come before the file is created for a.txt to be absent.
    EXPECT_EQ(Call("ExtractAllFiles", {"Progress", "onOther", (work / "one.cab").string(), (work / "out").string()}),
              "6");
    EXPECT_FALSE(fs::exists(work / "out" / "a.txt"));
}

TEST_F(CabinetTest, GcabCabinetExtractsIntoFoldersWithProgress)
{
    std::string big(1000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // The conversion keeps the low byte, so i = 37 gives 259 - 256 = 3. As 7 is odd, the
        // pattern runs through all 256 byte values, zero and line ends among them, before it
        // repeats, and would expose any handling of the data as text.
        big[i] = char(i * 7);
    }
    WriteFile(work / "src" / "readme.txt", "hello");
    WriteFile(work / "src" / "data" / "sub" / "a.bin", big);
    fs::path cab = GcabCabinet(work / "src", {"readme.txt", "data/sub/a.bin"}, work / "set.cab");
    // An empty path from the helper means the cabinet could not be made, and the test is skipped
    // instead of failing on machines without gcab.
    if (cab.empty()) {
        GTEST_SKIP() << "gcab is not installed";
    }
    ASSERT_EQ(Call("InitContext"), "0");
    // The target comes with a backslash separator and without its trailing one.
    EXPECT_EQ(Extract(cab, (work / "out").string() + "\\target"), "0");
    // The backslash in the target has to act as a folder separator, giving out/target and not one
    // folder with a backslash in its name.
    EXPECT_EQ(ReadFile(work / "out" / "target" / "readme.txt"), "hello");
    EXPECT_EQ(ReadFile(work / "out" / "target" / "data" / "sub" / "a.bin"), big);
    // The handler gets the bare file name without data/sub. Both files are small enough to go
    // straight from the announcement to 100.
    std::vector<std::vector<std::string>> expected = {
        {"0", "readme.txt", "5"}, {"1", "readme.txt", "100"}, {"0", "a.bin", "1000"}, {"1", "a.bin", "100"}};
    EXPECT_EQ(HandlerCalls(), expected);
}

TEST_F(CabinetTest, ExtractFileWritesOnlyTheNamedFilesInAnyCase)
{
    // Names are compared without folder and without regard to case, so README.TXT selects
    // docs\Readme.txt. The file on disk and the handler calls keep the spelling stored in the
    // cabinet.
    WriteFile(work / "set.cab", StoredCabinet({{"docs\\Readme.txt", "r"}, {"setup.exe", "s"}, {"other.dat", "o"}}));
    ASSERT_EQ(Call("InitContext"), "0");
    EXPECT_EQ(Extract(work / "set.cab", (work / "out").string(), {"README.TXT", "Setup.Exe"}), "0");
    EXPECT_TRUE(fs::exists(work / "out" / "docs" / "Readme.txt"));
    EXPECT_TRUE(fs::exists(work / "out" / "setup.exe"));
    EXPECT_FALSE(fs::exists(work / "out" / "other.dat"));
    std::vector<std::vector<std::string>> expected = {
        {"0", "Readme.txt", "1"}, {"1", "Readme.txt", "100"}, {"0", "setup.exe", "1"}, {"1", "setup.exe", "100"}};
    EXPECT_EQ(HandlerCalls(), expected);
}

// A file that goes on in the next cabinet of a set is extracted whole; the next cabinet is found
// beside the first whatever the case of its name. A set with its next part missing extracts nothing.
TEST_F(CabinetTest, FilesSpanningACabinetSetExtractWhole)
{
    // The letter changes at byte 3000, the size given for the split, so a part that is lost,
    // repeated or out of order changes the content.
    const std::string spanning = std::string(3000, 's') + std::string(2000, 'S');
    const auto [one, two] = StoredCabinetPair({"first.txt", "f"}, {"data\\span.bin", spanning}, 3000, "DISK1.CAB", "DISK2.CAB");
    // The files are written as disk1.cab and Disk2.cab while the set refers to DISK1.CAB and
    // DISK2.CAB, so on a case-sensitive file system an exact lookup would fail.
    WriteFile(work / "disk1.cab", one);
    WriteFile(work / "Disk2.cab", two);
    ASSERT_EQ(Call("InitContext"), "0");
    EXPECT_EQ(Extract(work / "disk1.cab", (work / "out").string()), "0");
    EXPECT_EQ(ReadFile(work / "out" / "first.txt"), "f");
    EXPECT_EQ(ReadFile(work / "out" / "data" / "span.bin"), spanning);
    // The spanning file is written as each cabinet's part of its block arrives.
    std::vector<std::vector<std::string>> expected = {{"0", "first.txt", "1"}, {"1", "first.txt", "100"},
                                                      {"0", "span.bin", "5000"}, {"1", "span.bin", "81"},
                                                      {"1", "span.bin", "100"}};
    EXPECT_EQ(HandlerCalls(), expected);

    // The second run uses a new target folder, because files left in out by the first would hide
    // whether anything was written.
    fs::remove(work / "Disk2.cab");
    EXPECT_EQ(Extract(work / "disk1.cab", (work / "missing").string()), "5");
    EXPECT_FALSE(fs::exists(work / "missing"));
    // A set whose next part names the first again is refused rather than followed round.
    WriteFile(work / "loop.cab", StoredCabinetPair({"a.txt", "a"}, {"b.txt", "bb"}, 1, "x", "LOOP.CAB").first);
    // The next part is recorded as LOOP.CAB, which is loop.cab itself once case is ignored.
    EXPECT_EQ(Extract(work / "loop.cab", (work / "loop").string()), "5");
}

TEST_F(CabinetTest, ProgressRisesInHundredthsAndEndsAtOneHundred)
{
    std::string big(250000, 'x');
    std::string empty;
    WriteFile(work / "big.cab", StoredCabinet({{"big.bin", big}, {"empty.bin", empty}}));
    ASSERT_EQ(Call("InitContext"), "0");
    EXPECT_EQ(Extract(work / "big.cab", (work / "out").string()), "0");
    std::vector<std::vector<std::string>> calls = HandlerCalls();
    // Four is the least that shows a rise: the announcement of big.bin, two progress calls and the
    // announcement of empty.bin. It also keeps calls.back() below from reading an empty list.
    ASSERT_GE(calls.size(), 4u);
    int last = -1;
    // The first and last calls are announcements and are left out. Starting from -1 allows a first
    // report of 0, and the strict comparison means the same percentage must not be sent twice.
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
        ASSERT_EQ(calls[i][0], "1");
        int percent = std::stoi(calls[i][2]);
        EXPECT_GT(percent, last);
        EXPECT_LE(percent, 100);
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"0", "empty.bin", "0"})) << "an empty file reports no progress";
    EXPECT_EQ(fs::file_size(work / "out" / "empty.bin"), 0u);
}

TEST_F(CabinetTest, SingleByteNamesBecomeUtf8)
{
    // Byte E9 is an accented e in the Latin single-byte code pages and becomes the two bytes C3 A9
    // in UTF-8, both on disk and in the handler's argument.
    WriteFile(work / "latin.cab", StoredCabinet({{"caf\xE9.txt", "c"}}));
    ASSERT_EQ(Call("InitContext"), "0");
    EXPECT_EQ(Extract(work / "latin.cab", (work / "out").string()), "0");
    EXPECT_TRUE(fs::exists(work / "out" / "caf\xC3\xA9.txt"));
    EXPECT_EQ(HandlerCalls().front()[1], "caf\xC3\xA9.txt");
}

TEST_F(CabinetTest, EntryKeepsItsDateAndReadOnlyAttribute)
{
    // Attribute 0x21 is the DOS read-only bit 0x01 together with the archive bit 0x20. The date
    // and time are the entry's defaults.
    CabinetEntry entry{"locked.txt", "data", 0x21};
    WriteFile(work / "attr.cab", StoredCabinet({entry}));
    ASSERT_EQ(Call("InitContext"), "0");
    ASSERT_EQ(Extract(work / "attr.cab", (work / "out").string()), "0");
    struct stat info {};
    ASSERT_EQ(stat((work / "out" / "locked.txt").c_str(), &info), 0);
    std::tm local{};
    // struct tm counts years from 1900 and months from 0, hence the two subtractions.
    local.tm_year = entry.year - 1900;
    local.tm_mon = entry.month - 1;
    local.tm_mday = entry.day;
    local.tm_hour = entry.hour;
    local.tm_min = entry.minute;
    local.tm_sec = entry.second;
    // A cabinet stores local time without a zone. The -1 leaves it to mktime to work out whether
    // daylight saving applied on that date; a fixed value could put the result an hour off.
    local.tm_isdst = -1;
    EXPECT_EQ(info.st_mtime, std::mktime(&local));
    // Read-only must clear the write bits of owner, group and others alike.
    EXPECT_EQ(info.st_mode & 0222, 0u);
}

TEST_F(CabinetTest, NamesThatLeaveTheTargetAreRefused)
{
    // Covers climbing with "..", rooted paths, drive prefixes, an empty component and a "."
    // component. The last two would stay inside the target, yet they are refused with the same
    // result.
    const char* hostile[] = {"..\\escaped.txt", "a\\..\\..\\escaped.txt", "\\escaped.txt",    "/escaped.txt",
                             "C:\\escaped.txt", "C:escaped.txt",          "a\\\\escaped.txt", ".\\escaped.txt"};
    ASSERT_EQ(Call("InitContext"), "0");
    for (const char* name : hostile) {
        // The folder is emptied for each name so that one case cannot leave files for the next.
        // The target lies two levels down, in deep/out, so a file that climbed one level would
        // still land inside the folder and be counted.
        fs::path folder = work / "case";
        fs::remove_all(folder);
        WriteFile(folder / "evil.cab", StoredCabinet({{name, "boo"}}));
        EXPECT_EQ(Extract(folder / "evil.cab", (folder / "deep" / "out").string()), "12") << name;
        size_t files = 0;
        for (const fs::directory_entry& item : fs::recursive_directory_iterator(folder)) {
            files += item.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 1u) << name << ": only the cabinet itself is there";
        EXPECT_FALSE(fs::exists("/escaped.txt"));
    }
}

TEST_F(CabinetTest, LinksInsideTheTargetAreNotFollowed)
{
    fs::create_directories(work / "out");
    fs::create_directories(work / "elsewhere");
    // The entry name is harmless in itself; only the link already present in the target would
    // carry data\a.bin into elsewhere. The result is the same "12" as for a refused name.
    fs::create_directory_symlink(work / "elsewhere", work / "out" / "data");
    WriteFile(work / "link.cab", StoredCabinet({{"data\\a.bin", "a"}}));
    ASSERT_EQ(Call("InitContext"), "0");
    EXPECT_EQ(Extract(work / "link.cab", (work / "out").string()), "12");
    EXPECT_FALSE(fs::exists(work / "elsewhere" / "a.bin"));
}

TEST_F(CabinetTest, OverLongOutputPathAbortsTheExtraction)
{
    // The name has 254 characters, which still fits the usual limit of 255 bytes for one file
    // name, so it is the length of the whole output path that leads to "15".
    WriteFile(work / "long.cab", StoredCabinet({{std::string(250, 'n') + ".txt", "x"}}));
    ASSERT_EQ(Call("InitContext"), "0");
    EXPECT_EQ(Extract(work / "long.cab", (work / "out").string()), "15");
}

TEST_F(CabinetTest, DamagedDataRemovesTheHalfWrittenFile)
{
    std::string cab = StoredCabinet({{"whole.txt", std::string(100, 'w')}});
    // Data blocks come last in a cabinet, so cutting 50 bytes leaves the headers readable and the
    // 100 bytes of content incomplete. Extraction can thus begin and fails partway.
    cab.resize(cab.size() - 50);
    WriteFile(work / "cut.cab", cab);
    ASSERT_EQ(Call("InitContext"), "0");
    int32_t result = std::stoi(Extract(work / "cut.cab", (work / "out").string()));
    // The exact number is left open. The range 5 to 15 rules out success and the results 1 to 4,
    // which the tests above get for a missing context, a missing or invalid cabinet and a missing
    // cast.
    EXPECT_GT(result, 4);
    EXPECT_LT(result, 16);
    EXPECT_FALSE(fs::exists(work / "out" / "whole.txt"));
}

} // namespace
