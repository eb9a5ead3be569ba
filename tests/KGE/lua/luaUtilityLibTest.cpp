/*
 * Runs the utility functions that scripts can call and compares their results, console messages
 * and written files with fixed expectations. Most checks evaluate a Lua expression as text, then
 * look at the disk or the console for side effects. The file system root is shared by the program,
 * so tests that need a decompressing or statistics root shut the current one down and set their
 * own. Script functions here report failure by return values, such as a number, nil plus a
 * message, or an empty text.
 */
#include "ScriptFilesFixture.h"

#include "KGE/lua/utility/luaUtilityLib.h"
#include "KSL/codec/fsBlockDecompressFS.h"
#include "KSL/data/crMD5.h"
#include "KSL/data/crTranslation.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsStatFS.h"

namespace {

class UtilityLib : public ScriptFilesTest {
protected:
    void SetUp() override
    {
        ScriptFilesTest::SetUp();
        // A profile left by an earlier test would break the expectation that the first read finds
        // none.
        std::filesystem::remove("AppData/arculat");
        KGE::LuaRegisterUtilityFunctions(L);
    }
    // Replaces the root with the decompressing layer over the working folder, as the game mounts it.
    void MountDecompressingRoot()
    {
        KSL::FS::Shutdown();
        KSL::RCPtr<KSL::IFileSystem> native;
        // These creation calls answer nullptr on success, so a non-null result ends this helper
        // before the root is set.
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::RCPtr<KSL::IBlockDecompressFS> decompress;
        ASSERT_EQ(KSL::CreateBlockDecompressFS(decompress, native), nullptr);
        KSL::RegisterPageDecoders(*decompress);
        KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(decompress.Get()));
    }
};

TEST_F(UtilityLib, SwitchesLanguageAndSystemFacts)
{
    CaptureConsole();
    // The rows run in order in one state, and some depend on earlier ones: IsAltLanguage turns
    // true only after UseAltLanguage(true), and a later row switches it back. Extra parentheses
    // make Lua adjust a call to exactly one value, so a function returning nothing reads as nil.
    // WcharToUtf8(233) splits 0xE9 into its top two bits and low six: 0xC0 + 3 = C3 and 0x80 +
    // 0x29 = A9.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"IsDeveloper()", "false"},
        {"StartInSafeMode()", "false"},
        {"(ClearSafeModeFlag())", "nil"},
        {"StartInSafeMode()", "false"},
        {"table.concat({GetBuildType()}, ',')", "goldmaster,retail"},
        {"IsAltLanguage()", "false"},
        {"(UseAltLanguage(true))", "nil"},
        {"IsAltLanguage()", "true"},
        {"UseAltLanguage(1)", "false"},
        {"(UseAltLanguage(false))", "nil"},
        {"WcharToUtf8(233)", "\xC3\xA9"},
        {"WcharToUtf8(0)", ""},
        {"WcharToUtf8('a')", ""},
        {"Entangle('secret')", "secret"},
        {"Disentangle('secret')", "secret"},
        {"Entangle({})", ""},
        {"IsEntangled('anything')", "true"},
        {"IsEntangled(3)", "false"},
        {"type(GetClock())", "number"},
        {"type(IsThereInternetConnection())", "boolean"},
        {"type(GetProcessorDescription())", "string"},
        {"GetLanguage() ~= ''", "true"},
        {"(XenonAchievementUnlock(1, 2))", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
    Run("ConsolePrint('shown in the console')");
    EXPECT_NE(ConsoleText().find("shown in the console"), std::string::npos);
    // pcall keeps the missing-argument error inside the script, where its message can be read.
    Run("ok, message = pcall(ConsolePrint)");
    EXPECT_NE(Eval("message").find("bad argument #1"), std::string::npos);
}

TEST_F(UtilityLib, TranslatefChecksItsArgumentsInOrder)
{
    CaptureConsole();
    // Without a language table keys show their default texts.
    KSL::ITranslationTable* const installed = KSL::g_pTranslationTable;
    // The global pointer is put back at the end. The checks in between use EXPECT, not ASSERT, so
    // a failing one still lets the test reach that line.
    KSL::g_pTranslationTable = nullptr;
    // These three calls fail at successive checks: no argument, a first argument that is a number,
    // and a table among the later arguments. The number is refused because lua_type compares the
    // exact type, whereas lua_isstring would accept it.
    EXPECT_EQ(Eval("Translatef()"), "");
    EXPECT_EQ(Eval("Translatef(1)"), "");
    EXPECT_EQ(Eval("Translatef('x', 'a', {})"), "");
    const std::string console = ConsoleText();
    EXPECT_NE(console.find("iArgs > 0"), std::string::npos);
    EXPECT_NE(console.find("lua_type(L, 1) == LUA_TSTRING"), std::string::npos);
    EXPECT_NE(console.find("lua_isstring(L, i) || lua_isnumber(L, i)"), std::string::npos);
    // The middle bracket holds the default text, which is what gets its placeholders filled here.
    EXPECT_EQ(Eval("Translatef('[[GREET][%s1 has %d2 coins][]]', 'Ann', 12)"), "Ann has 12 coins");
    EXPECT_EQ(Eval("Translate('[[HELLO][Hello][greeting]]')"), "Hello");
    EXPECT_EQ(Eval("Translate(5)"), "");
    KSL::g_pTranslationTable = installed;
}

TEST_F(UtilityLib, UpdateStringFoldsTheProgramsDigest)
{
    const std::string text = Eval("GetUserUpdateString(1)");
    ASSERT_EQ(text.size(), 24u) << text; // 8 + 4 + 4 + 8 digits
    EXPECT_EQ(text.substr(0, 8), "00000001");
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Lua's sub(9) and C++'s substr(8) start at the same character. Only the first eight digits
    // follow the argument; the rest stays the same for 1 and 2.
    EXPECT_EQ(Eval("GetUserUpdateString(2):sub(9)"), text.substr(8));
}

TEST_F(UtilityLib, PlayerProfileRoundTrip)
{
    // The first value is a status: 0 means success with the text after it, 5 no file, 3 empty
    // content and 1 data that cannot be decompressed.
    EXPECT_EQ(Eval("table.concat({ReadPlayerProfile()}, ',')"), "5"); // no profile yet
    EXPECT_EQ(Eval("WritePlayerProfile('name=Ann\\nlevel=3')"), "0");
    EXPECT_EQ(Eval("table.concat({ReadPlayerProfile()}, ',')"), "0,name=Ann\nlevel=3");
    EXPECT_NE(ReadFile("AppData/arculat").find("LZSS"), std::string::npos); // stored compressed
    EXPECT_EQ(Eval("WritePlayerProfile('ab\\0cd')"), "0");
    // The text read back ends at the embedded zero byte, so "cd" is lost although the write
    // answered 0.
    EXPECT_EQ(Eval("select(2, ReadPlayerProfile())"), "ab");
    EXPECT_EQ(Eval("WritePlayerProfile('')"), "0");
    EXPECT_EQ(Eval("table.concat({ReadPlayerProfile()}, ',')"), "3"); // empty content is corrupt
    // A profile whose header declares nearly 4 GiB is refused after the pages it has.
    EXPECT_EQ(Eval("WritePlayerProfile('name=Ann')"), "0");
    std::string stored = ReadFile("AppData/arculat");
    // The header must be there before bytes 4 to 7 are overwritten; std::string::replace throws if
    // the start lies past the end.
    ASSERT_GT(stored.size(), 8u);
    // Read as little-endian, these bytes are 0xFFFFFFF0, 16 short of 4 GiB. None of them is zero,
    // so the C string is taken whole.
    stored.replace(4, 4, "\xF0\xFF\xFF\xFF");
    WriteFile("AppData/arculat", stored);
    EXPECT_EQ(Eval("table.concat({ReadPlayerProfile()}, ',')"), "1");
    WriteFile("AppData/arculat", "not a compressed block");
    EXPECT_EQ(Eval("table.concat({ReadPlayerProfile()}, ',')"), "1");
    // A number is not accepted as content: the call returns no values at all and the stored file
    // keeps its bytes.
    EXPECT_EQ(Eval("select('#', WritePlayerProfile(1))"), "0");
    EXPECT_EQ(ReadFile("AppData/arculat"), "not a compressed block");
}

TEST_F(UtilityLib, FileAge)
{
    WriteFile("AppData/scripts/new.txt", "x");
    // A missing file and a path outside the folder both count as old, as does a fresh file with a
    // limit of 0 or -1 days. The largest limit, 2147483647 days, is about 1.9e14 seconds, far past
    // 32 bits, and must still leave a new file young.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"FileAgeOlderThanDays('AppData/scripts/missing.txt', 1)", "true"},
        {"FileAgeOlderThanDays('AppData/scripts/new.txt', 0)", "true"},
        {"FileAgeOlderThanDays('AppData/scripts/new.txt', 1)", "false"},
        {"FileAgeOlderThanDays('AppData/scripts/new.txt', -1)", "true"},
        {"FileAgeOlderThanDays('AppData/scripts/new.txt', 2147483647)", "false"},
        {"FileAgeOlderThanDays('../new.txt', 1)", "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
}

TEST_F(UtilityLib, ObfuscationAndAuthentication)
{
    MountDecompressingRoot();
    WriteFile("AppData/scripts/plain.txt", "level data");
    // Success is a nil first result; on failure the second result carries the message, which is
    // why the error rows use select(2, ...).
    Run("assert(ObfuscateData('AppData/scripts/plain.txt', 'AppData/scripts/packed.bin') == nil)");
    EXPECT_EQ(ReadFile("AppData/scripts/packed.bin").substr(0, 4), "LZSS");
    EXPECT_EQ(Eval("UnobfuscateData('AppData/scripts/packed.bin')"), "level data");
    const struct {
        const char* call;
        const char* result;
    } errors[] = {
        {"select(2, ObfuscateData('AppData/scripts/none.txt', 'AppData/scripts/x.bin'))", "File Not Found"},
        {"select(2, ObfuscateData('AppData/scripts/plain.txt', '../x.bin'))", "Access Denied"},
        {"select(2, ObfuscateData('AppData/scripts/plain.txt', 'Data/x.bin'))", "Access Denied"},
        {"select(2, UnobfuscateData('AppData/scripts/none.bin'))", "File Not Found"},
        {"AuthenticateFile('AppData/scripts/none.txt')", ""},
    };
    for (const auto& c : errors)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;

    const std::string digest = Eval("AuthenticateFile('AppData/scripts/plain.txt')");
    // An MD5 digest is 16 bytes, hence 32 hex digits.
    ASSERT_EQ(digest.size(), 32u);
    KSL::MD5Hash plain;
    plain.Update("level data", 10);
    plain.Final();
    EXPECT_NE(digest, plain.GetHexDigest()); // keyed
    // The same content under another name must give the same digest, so the path plays no part in
    // it.
    WriteFile("AppData/scripts/copy.txt", "level data");
    EXPECT_EQ(Eval("AuthenticateFile('AppData/scripts/copy.txt')"), digest);
}

// A mount table that answers as the statistics wrapper does.
class StatsRoot : public KSL::CDispatchFS, public KSL::IStatFS {
public:
    std::string GetStatsText() override { return "opens: 3 (100%)"; }
    const char* WriteCallLog(const char* path) override { return KSL::FS::WriteTextFile(path, "call log"); }
    std::string GetLoadOrder() override { return "a.lua\nb.lua\n"; }
};

TEST_F(UtilityLib, FileSystemStatistics)
{
    // Replacing print collects the messages in a table. GetFsStats returns its message, whereas
    // the two functions that write files print theirs.
    Run("printed = {} print = function(text) table.insert(printed, text) end");
    EXPECT_EQ(Eval("GetFsStats()"), "can't find StatsFS!");
    Run("DumpFsLog('AppData/scripts/log.txt') SaveLoadOrder('AppData/scripts/order.txt')");
    EXPECT_EQ(Eval("table.concat(printed, '|')"), "can't find StatsFS!|can't find StatsFS!");

    KSL::FS::Shutdown();
    KSL::RCPtr<KSL::IFileSystem> native;
    ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
    KSL::RCPtr<StatsRoot> stats(new StatsRoot);
    // The empty mount point sends ordinary paths to the native file system, so the logs written
    // below really reach the disk.
    stats->Mount(native, "");
    // The cast goes through the mount table base, which is the file system side of this two-base
    // class; the statistics interface is the other base.
    KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(static_cast<KSL::CDispatchFS*>(stats.Get())));
    EXPECT_EQ(Eval("GetFsStats()"), "opens: 3 (100%)");
    Run("DumpFsLog('AppData/scripts/log.txt')");
    EXPECT_EQ(ReadFile("AppData/scripts/log.txt"), "call log");
    // A successful save returns no values, unlike a refused one, whose second value is the
    // message.
    EXPECT_EQ(Eval("select('#', SaveLoadOrder('AppData/scripts/order.txt'))"), "0");
    EXPECT_EQ(ReadFile("AppData/scripts/order.txt"), "a.lua\nb.lua\n");
    EXPECT_EQ(Eval("select(2, SaveLoadOrder('../order.txt'))"), "Access Denied");
}

} // namespace
