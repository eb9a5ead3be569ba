// The utilities plug-in through the host: byte patching, block versions, running programs, cluster
// sizes, the installation archive's user data and the adapter facts.
#include "xtFixtures.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <zlib.h>

#include <cstdlib>
#include <cstdio>

using namespace xtratest;

namespace {

// Gives each test an emptied folder and a newly loaded plug-in, so open handles and files do not
// pass from one test to the next.
class UtilityTest : public testing::Test {
protected:
    void SetUp() override
    {
        work = WorkFolder();
        plugin = LoadPlugin(QUENDRA_PATH);
    }

    // A handler's failure code is ordinary result text here; a call that fails as such marks the
    // test as failed.
    std::string Call(const std::string& name, const std::vector<std::string>& args = {})
    {
        return CallText(*plugin, name, args);
    }

    fs::path work;
    std::unique_ptr<xtrahost::Plugin> plugin;
};

TEST_F(UtilityTest, PatchesSingleBytesThroughItsOwnHandles)
{
    WriteFile(work / "patch.bin", "abcdef");
    std::string path = (work / "patch.bin").string();
    std::string handle = Call("ZVOpenFileToChange", {path});
    ASSERT_NE(handle, "-1");
    EXPECT_EQ(Call("ZVOpenFileToChange", {path}), "-1") << "the open file is not shared";
    // The value is read as hexadecimal and cut to its low byte: 0x1FF becomes FF, written over the
    // "b" at offset 1.
    EXPECT_EQ(Call("ZVChangeValueInFile", {handle, "1", "0x1FF"}), "0");
    EXPECT_EQ(Call("ZVChangeValueInFile", {handle, "-1", "65"}), "-1");
    // The file has six bytes, so offset 6 is the first one past its end.
    EXPECT_EQ(Call("ZVChangeValueInFile", {handle, "6", "65"}), "-1") << "a patch never grows the file";
    EXPECT_EQ(Call("ZVCloseFile", {handle}), "0");
    // The literal is split because c, d, e and f are hexadecimal digits; in one piece they would
    // be taken as part of the \xFF escape.
    EXPECT_EQ(ReadFile(work / "patch.bin"), std::string("a\xFF"
                                                        "cdef"));
    EXPECT_EQ(Call("ZVChangeValueInFile", {handle, "0", "65"}), "-1") << "a closed handle writes nothing";
    EXPECT_EQ(Call("ZVCloseFile", {handle}), "-1");
    EXPECT_EQ(Call("ZVChangeValueInFile", {"-1", "0", "65"}), "-1");
    EXPECT_EQ(Call("ZVCloseFile", {"-1"}), "-1");
    // 1 is the descriptor of standard output, so a plug-in that took the number at face value
    // could write there.
    EXPECT_EQ(Call("ZVChangeValueInFile", {"1", "0", "65"}), "-1") << "descriptor numbers are not handles";
    EXPECT_EQ(Call("ZVOpenFileToChange", {(work / "missing.bin").string()}), "-1");
    EXPECT_FALSE(fs::exists(work / "missing.bin")) << "only existing files are opened";
}

// The last two bytes are read low byte first: 34 12 gives 0x1234 = 4660, and the 99 before them is
// ignored. A single byte stands for itself, 7F giving 127. An empty file answers -2 and a missing
// one -1, so the two can be told apart.
TEST_F(UtilityTest, BlockVersionIsTheLastTwoBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"two.bin", "\x99\x34\x12", "4660"},
        {"one.bin", "\x7F", "127"},
        {"empty.bin", "", "-2"},
    };
    for (const Case& c : cases) {
        WriteFile(work / c.name, c.bytes);
        EXPECT_EQ(Call("ZVGetTollanBlockVersion", {(work / c.name).string()}), c.expected) << c.name;
    }
    EXPECT_EQ(Call("ZVGetTollanBlockVersion", {(work / "missing.bin").string()}), "-1");
}

// Exit codes pass through unchanged except 255 and 254, which become 10001 and 10002. A program
// ended by a signal gives -3, and one that cannot be started gives -1.
TEST_F(UtilityTest, RunsProgramsWithoutAShell)
{
    struct Case {
        std::string commandLine;
        const char* expected;
    } cases[] = {
        {"true", "0"},
        {"false", "1"},
        {"sh -c \"exit 7\"", "7"},
        {"sh -c \"exit 255\"", "10001"},
        {"sh -c \"exit 254\"", "10002"},
        {"sh -c \"kill -9 $$\"", "-3"},
        {"", "-1"},
        {"no-such-program-here", "-1"},
        {"true; touch " + (work / "injected").string(), "-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call("ZVRunProgram", {c.commandLine}), c.expected) << c.commandLine;
    }
    // Without a shell "true;" is just the name of a program that does not exist. With one, the
    // touch would have run and left this file behind.
    EXPECT_FALSE(fs::exists(work / "injected"));
}

TEST_F(UtilityTest, ClusterSizeOfDrivesAndFolders)
{
    struct statvfs root {};
    ASSERT_EQ(statvfs("/", &root), 0);
    // The expected unit is worked out from the root file system, with the block size standing in
    // when no fragment size is reported. A bare drive letter, with or without its backslash, must
    // map to that root.
    std::string rootUnit = std::to_string(root.f_frsize != 0 ? root.f_frsize : root.f_bsize);
    EXPECT_EQ(Call("ZVGetClusterSize", {"C:"}), rootUnit);
    EXPECT_EQ(Call("ZVGetClusterSize", {"C:\\"}), rootUnit);
    EXPECT_GT(std::stoi(Call("ZVGetClusterSize", {""})), 0);
    EXPECT_GT(std::stoi(Call("ZVGetClusterSize", {work.string()})), 0);
    EXPECT_EQ(Call("ZVGetClusterSize", {(work / "missing" / "folder").string()}), "0");
}

// "adapter##driver##a.b.c.d", or one of the failure codes -1 to -4.
bool IsAdapterDescription(const std::string& text)
{
    if (text == "-1" || text == "-2" || text == "-3" || text == "-4") {
        return true;
    }
    size_t first = text.find("##");
    // A missing first separator is passed on as it is, because adding 2 to npos would wrap round
    // and start a search at position 1.
    size_t second = first == std::string::npos ? first : text.find("##", first + 2);
    int version[4];
    char extra = 0;
    return first != std::string::npos && first > 0 && second != std::string::npos &&
           std::sscanf(text.c_str() + second + 2, "%d.%d.%d.%d%c", &version[0], &version[1], &version[2], &version[3],
                       &extra) == 4;
}

TEST_F(UtilityTest, AdapterFactsHaveTheirFormOrAnErrorCode)
{
    EXPECT_EQ(Call("ZVDXVersion"), "-1");
    int memory = std::stoi(Call("ZVDXVideoMemory"));
    // Either a positive amount or one of the codes -1 to -4 is accepted; zero is neither.
    EXPECT_TRUE(memory > 0 || (memory >= -4 && memory <= -1)) << memory;
    EXPECT_TRUE(IsAdapterDescription(Call("ZVDXDeviceInfo")));
    EXPECT_TRUE(IsAdapterDescription(Call("ZVTest")));
}

// The user-data entry: 12 kept bytes, then the text.
std::string UserEntry(const std::string& text, size_t size)
{
    std::string data = "KEEP12BYTES!" + text;
    // Pads with zeros to the entry's size: "old" in 64 bytes leaves 49 zeros behind the text. A
    // size too small for the text cuts it.
    data.resize(size, '\0');
    return data;
}

// Archives go to one fixed path, so a second call within a test replaces the first archive.
class UserDataTest : public UtilityTest {
protected:
    fs::path Archive(const std::vector<ZipEntry>& entries)
    {
        fs::path path = work / "Root.fcm";
        WriteFile(path, ZipArchive(entries));
        return path;
    }
};

// The entry lies between two others, the first of them compressed, so it has to be located by
// name. That name is spelt in another case here than in the tests below, so the lookup must ignore
// case.
TEST_F(UserDataTest, TextIsReadAndWrittenWithTheEntryStillSound)
{
    fs::path archive = Archive(
        {{"readme.txt", std::string(500, 'r'), true}, {"distroname.FTX", UserEntry("old", 64)}, {"tail.txt", "t"}});
    EXPECT_EQ(Call("ZVGetUserInTollan", {archive.string()}), "old");
    EXPECT_EQ(Call("ZVSetUserInTollan", {archive.string(), "player one"}), "<void>");
    EXPECT_EQ(Call("ZVGetUserInTollan", {archive.string()}), "player one");
    EXPECT_TRUE(ZipTestsClean(archive));
    std::string bytes = ReadFile(archive);
    EXPECT_NE(bytes.find("KEEP12BYTES!player one"), std::string::npos);
    // The archive keeps its length, because the new text is written over the old one inside the
    // entry.
    EXPECT_EQ(ReadFile(archive).size(), ZipArchive({{"readme.txt", std::string(500, 'r'), true},
                                                    {"distroname.FTX", UserEntry("old", 64)},
                                                    {"tail.txt", "t"}})
                                            .size());
}

TEST_F(UserDataTest, EntryLongerThanTheHeldPartKeepsAValidChecksum)
{
    std::string data = UserEntry("old", 3000);
    // Fills the second half with letters so that it counts towards the checksum. A CRC taken over
    // the leading part alone would then not match, and unzip would report it.
    for (size_t i = 1500; i < data.size(); ++i) {
        data[i] = char('a' + i % 26);
    }
    fs::path archive = Archive({{"DistroName.ftx", data}});
    EXPECT_EQ(Call("ZVSetUserInTollan", {archive.string(), "new owner"}), "<void>");
    EXPECT_EQ(Call("ZVGetUserInTollan", {archive.string()}), "new owner");
    EXPECT_TRUE(ZipTestsClean(archive));
}

TEST_F(UserDataTest, ChecksumAfterTheDataIsKeptInStep)
{
    fs::path archive = Archive({{"DistroName.ftx", UserEntry("old", 64), false, true}, {"tail.txt", "t"}});
    // Checks the fixture itself first, so a later failure can be put down to the patch.
    ASSERT_TRUE(ZipTestsClean(archive));
    EXPECT_EQ(Call("ZVSetUserInTollan", {archive.string(), "streamed"}), "<void>");
    EXPECT_EQ(Call("ZVGetUserInTollan", {archive.string()}), "streamed");
    EXPECT_TRUE(ZipTestsClean(archive));
    std::string bytes = ReadFile(archive);
    // The checksum must cover the full 64 bytes, with the kept bytes in front and the zeros behind
    // the text.
    std::string expected = UserEntry("streamed", 64);
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(expected.data()), uInt(expected.size())));
    size_t descriptor = bytes.find("PK\x07\x08");
    ASSERT_NE(descriptor, std::string::npos);
    // The CRC directly follows the four signature bytes. Comparing it with the number's bytes in
    // memory assumes a little-endian machine, as the archive stores it low byte first.
    EXPECT_EQ(bytes.substr(descriptor + 4, 4), std::string(reinterpret_cast<const char*>(&crc), 4));
}

// Two limits apply, whichever is smaller. The 400-byte entry has room for 388, so the 200 letters
// are cut to the text limit of 127. The 20-byte entry leaves 20 - 12 = 8, hence "abcdefgh", with
// no room needed for a closing zero.
TEST_F(UserDataTest, TextIsCutToTheTextLimitAndToTheEntry)
{
    fs::path archive = Archive({{"DistroName.ftx", UserEntry("", 400)}});
    EXPECT_EQ(Call("ZVSetUserInTollan", {archive.string(), std::string(200, 'L')}), "<void>");
    EXPECT_EQ(Call("ZVGetUserInTollan", {archive.string()}), std::string(127, 'L'));
    fs::path small = Archive({{"DistroName.ftx", UserEntry("", 20)}});
    EXPECT_EQ(Call("ZVSetUserInTollan", {small.string(), "abcdefghij"}), "<void>");
    EXPECT_EQ(Call("ZVGetUserInTollan", {small.string()}), "abcdefgh");
    EXPECT_TRUE(ZipTestsClean(small));
}

TEST_F(UserDataTest, UnusableArchivesAreLeftAsTheyWere)
{
    // The launcher is told nothing either way.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"compressed entry", ZipArchive({{"DistroName.ftx", UserEntry("old", 200), true}})},
        {"no entry", ZipArchive({{"other.txt", "o"}})},
        {"not an archive", std::string(300, 'z')},
    };
    for (Case c : cases) {
        fs::path archive = work / "Root.fcm";
        WriteFile(archive, c.bytes);
        // A refused write looks just like a successful one to the caller, so the comparison of the
        // file's bytes is what proves the refusal.
        EXPECT_EQ(Call("ZVSetUserInTollan", {archive.string(), "x"}), "<void>") << c.what;
        EXPECT_EQ(ReadFile(archive), c.bytes) << c.what;
        EXPECT_EQ(Call("ZVGetUserInTollan", {archive.string()}), "") << c.what;
    }
    EXPECT_EQ(Call("ZVSetUserInTollan", {(work / "missing.fcm").string(), "x"}), "<void>");
    EXPECT_EQ(Call("ZVGetUserInTollan", {(work / "missing.fcm").string()}), "");
    EXPECT_FALSE(fs::exists(work / "missing.fcm"));
}

TEST_F(UserDataTest, ScrambledArchiveIsRefusedUnchanged)
{
    std::string bytes = ZipArchive({{"DistroName.ftx", UserEntry("old", 64)}});
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The mask changes with the position, so the ZIP signatures are gone: "PK" turns into 0A
        // 2C. The plug-in must leave such a file alone and not patch at a guessed place.
        bytes[i] = char(bytes[i] ^ (0x5A + i * 13));
    }
    bytes += "TRAILER8";
    fs::path archive = work / "Root.fcm";
    WriteFile(archive, bytes);
    EXPECT_EQ(Call("ZVSetUserInTollan", {archive.string(), "x"}), "<void>");
    EXPECT_EQ(ReadFile(archive), bytes);
}

} // namespace
