/*
 * Calls the file, registry, clipboard, dialog, address and UTF-8 functions from script and
 * compares what they return, as text, with fixed answers. SetUp registers the function groups on
 * the fixture's Lua state; Eval and Run then execute short scripts against them. Where a function
 * would reach the desktop or the engine, a test puts in a hook, a memory backend or a callback,
 * and TearDown takes the hooks and callbacks out again. Failures are checked through the returned
 * values and through captured console text.
 */
#include "ScriptFilesFixture.h"

#include "KGE/lua/desktop/luaDesktopExports.h"
#include "KGE/lua/fs/luaFileExports.h"
#include "KGE/lua/luaVars.h"
#include "KGE/lua/text/luaUtf8Lib.h"
#include "KSL/core/crDebug.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crRegistryStore.h"
#include "KSL/term/crClipboard.h"
#include "platform/clipboard/clipClipboard.h"
#include "platform/dialog/dlgFileDialog.h"
#include "platform/dialog/dlgMessageBox.h"
#include "platform/sys/sysShellOpen.h"

namespace {

// The application's switch, declared here as the application declares it.
KGE::LuaInt g_writeToRegistry("config.WriteToRegistry", nullptr, 1);

class FileExports : public ScriptFilesTest {
protected:
    void SetUp() override
    {
        ScriptFilesTest::SetUp();
        KGE::LuaRegisterFileExports(L);
        KGE::LuaRegisterDesktopFunctions(L);
        KGE::LuaOpenUtf8(L);
        KGE::LuaRegisterVarFunctions(L);
    }
    void TearDown() override
    {
        // These four setters take no Lua state, so what a test installs is not tied to L and would
        // otherwise still answer in the next test.
        KGE::LuaSetTerrainTextureSource(nullptr);
        KGE::LuaSetScreenshotWrittenTest(nullptr);
        plat::SetFileDialogHook(nullptr);
        plat::SetShellOpenHook(nullptr);
        ScriptFilesTest::TearDown();
    }
};

TEST_F(FileExports, FileSizeFallsBackToTheDdsFile)
{
    WriteFile("AppData/scripts/grass.dds", "1234567");
    WriteFile("AppData/scripts/notes", "12");
    // The .tga file does not exist, so its 7 is the size of grass.dds, found by swapping the
    // extension. Paths that cannot be resolved and arguments that are not text give 0 instead of
    // an error.
    const struct {
        const char* call;
        const char* size;
    } cases[] = {
        {"FileSize('AppData/scripts/grass.dds')", "7"},
        {"FileSize('AppData/scripts/grass.tga')", "7"},
        {"FileSize('AppData/scripts/notes')", "2"},
        {"FileSize('AppData/scripts/missing')", "0"}, // no extension to replace
        {"FileSize('AppData/scripts.d/grass')", "0"}, // a dot in a folder is no extension
        {"FileSize('AppData/scripts/../scripts/notes')", "0"},
        {"FileSize(7)", "0"},
        {"FileSize()", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call), c.size) << c.call;
}

TEST_F(FileExports, PathsLogAndScreenshotState)
{
    WriteFile("AppData/scripts/a.lua", "");
    const std::string osPath = Eval("ConvertToOSPath('AppData/scripts/a.lua')");
    EXPECT_EQ(osPath, (std::filesystem::current_path() / "AppData/scripts/a.lua").string());
    // SplitPath returns three values: the folder without its last slash, the name, and the
    // extension without its dot.
    EXPECT_EQ(Eval("table.concat({SplitPath('data/ui/menu.lua')}, '|')"), "data/ui|menu|lua");
    EXPECT_EQ(Eval("IsFolderUnpacked('AppData')"), "true");
    EXPECT_EQ(Eval("IsFolderUnpacked(1)"), "false");
    EXPECT_EQ(Eval("IsFolderSynched('AppData')"), "false");
    EXPECT_EQ(Eval("GetLogFile()"), KSL::Debug::GetLogPath());
    Run("FlushLogFile()");

    EXPECT_EQ(Eval("ScreenshotWritten()"), "false"); // no engine
    KGE::LuaSetScreenshotWrittenTest([] { return true; });
    EXPECT_EQ(Eval("ScreenshotWritten()"), "true");

    // select('#', ...) counts returned values, so 0 means that nothing came back, which differs
    // from a nil or an empty table.
    EXPECT_EQ(Eval("select('#', GetTerrainTextureFiles(0))"), "0");
    // The empty name is left out, so three entries reach the script as two. The callback would
    // accept -1, since -1 < 2, so the empty answer for a negative index below comes from the
    // exported function itself.
    KGE::LuaSetTerrainTextureSource([](int index, std::vector<std::string>& files) {
        files = {"a.dds", "", "c.dds"};
        return index < 2;
    });
    EXPECT_EQ(Eval("table.concat(GetTerrainTextureFiles(1), ',')"), "a.dds,c.dds");
    EXPECT_EQ(Eval("select('#', GetTerrainTextureFiles(2))"), "0");
    EXPECT_EQ(Eval("select('#', GetTerrainTextureFiles(-1))"), "0");
}

TEST_F(FileExports, RegistryStaysInTheApplicationsKey)
{
    CaptureConsole();
    KSL::SetAppName("ExportsTest");
    EXPECT_EQ(Eval("RegistryWrite('Greeting', 'hello')"), "true");
    EXPECT_EQ(Eval("RegistryRead('Greeting')"), "hello");
    EXPECT_EQ(Eval("RegistryGetAppPath('ExportsTest', 'Greeting')"), "hello");
    EXPECT_EQ(Eval("RegistryRead('Missing')"), "");

    // With the variable at 0 the stored text stays 'hello'. It goes back to 1 afterwards because
    // the later writes need it.
    Run("SetVar('config.WriteToRegistry', 0) RegistryWrite('Greeting', 'changed') RegistryWrite()");
    EXPECT_EQ(Eval("RegistryRead('Greeting')"), "hello");
    Run("SetVar('config.WriteToRegistry', 1)");

    // A value too long to be read back whole, or a store that cannot keep it, is an error, and
    // the value stays what it was.
    Run("RegistryWrite('Greeting', string.rep('x', 200000))");
    EXPECT_EQ(Eval("RegistryRead('Greeting')"), "hello");
    EXPECT_NE(ConsoleText().find("RegistryWrite - not written: Registry Key Error -> value Greeting is longer than 1023 characters"),
              std::string::npos)
        << ConsoleText();
    // 1023 characters is the longest value accepted, the limit named in the message above, and it
    // is read back whole.
    Run("RegistryWrite('Greeting', string.rep('x', 1023))");
    EXPECT_EQ(Eval("#RegistryRead('Greeting')"), "1023");
    // A store that cannot keep the value (a full disk, a folder that cannot be written) tells the
    // script too.
    KSL::SetRegistry(KSL::CreateFileRegistry("/proc/no-such-folder/registry.ini"));
    // Both results go into globals so that they can still be read after the store is switched
    // back. A failed write returns nil and the message, and the console gets the same message.
    Run("written, writeError = RegistryWrite('Greeting', 'lost')");
    KSL::SetRegistry(nullptr);
    EXPECT_EQ(Eval("written"), "nil");
    EXPECT_NE(Eval("writeError").find("RegistryWrite - not written: Registry Key Error -> Erorr creating key"),
              std::string::npos);
    EXPECT_NE(ConsoleText().find("RegistryWrite - not written: Registry Key Error -> Erorr creating key"), std::string::npos);

    // Four backslashes here are two in the Lua source and one in the key name. An empty result
    // alone could also mean a missing value, so the console text is checked for the refusal.
    EXPECT_EQ(Eval("RegistryGetAppPath('..\\\\ExportsTest', 'Greeting')"), "");
    EXPECT_EQ(Eval("RegistryGetAppPath('Other/ExportsTest', 'Greeting')"), "");
    EXPECT_NE(ConsoleText().find("plain key name"), std::string::npos);
}

TEST_F(FileExports, ClipboardAndDialogs)
{
    KSL::SetClipboardBackend(plat::CreateMemoryClipboard());
    // Lua's decimal escapes 195 and 169 are the bytes C3 A9, the UTF-8 form of é, so the
    // comparison shows that the text survives byte for byte.
    Run("CopyToClipboard('h\\195\\169llo')");
    EXPECT_EQ(Eval("GetFromClipboard()"), "h\xC3\xA9llo");

    plat::SetHeadless(true);
    EXPECT_EQ(Eval("select('#', OpenBrowseDialog('', '*.lua'))"), "0"); // nobody to answer: cancelled
    // Joining from item 2 leaves the first returned value out of the comparison and checks only
    // the text after it.
    EXPECT_EQ(Eval("table.concat({OpenBrowseDialog('bad|folder', '')}, ',', 2)"), "Invalid Char");

    // The lambda captures nothing, so it stores the request in a static, which it can use without
    // a capture.
    static plat::FileDialogRequest seen;
    plat::SetFileDialogHook([](const plat::FileDialogRequest& request) -> std::optional<std::string> {
        seen = request;
        return std::string("/home/user\\maps\\a.map");
    });
    // Backslashes become forward slashes both ways: in the folder handed to the dialog and in the
    // path it returns. The third argument, false, arrives as mustExist.
    EXPECT_EQ(Eval("OpenBrowseDialog('maps\\\\x', 'a.map', false)"), "/home/user/maps/a.map");
    EXPECT_FALSE(seen.save);
    EXPECT_FALSE(seen.mustExist);
    EXPECT_EQ(seen.folder, "maps/x");
    EXPECT_EQ(seen.fileName, "a.map");
    // The second text is the filter here and the third is the file name.
    Run("SaveBrowseDialog('maps', '*.map', 'b.map')");
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.fileName, "b.map");
    EXPECT_EQ(seen.filter, "*.map");
    Run("OpenBrowseDialog()"); // any other count: empty texts, must exist
    EXPECT_TRUE(seen.mustExist);
    EXPECT_EQ(seen.folder, "");
}

TEST_F(FileExports, OpenAddressHandsOverOnlySafeTargets)
{
    CaptureConsole();
    static std::string opened;
    // The hook only records the call and reports success, so nothing is really opened.
    plat::SetShellOpenHook([](const char* target, const char* folder) {
        opened += std::string(target) + "@" + folder + ";";
        return true;
    });
    Run("OpenAddress('https://example.org/a?b=1&c=2')");
    Run("OpenAddress('docs/readme.txt', 'AppData')");
    Run("OpenAddress('MAILTO:someone@example.org')");
    Run("OpenAddress('file:///etc/passwd')");
    Run("OpenAddress('-x')");
    Run("OpenAddress('a', 'b', 'c')");
    // Three of the six calls reach the hook, each recorded as target@folder; with an empty folder
    // when none was given. The upper-case scheme is accepted and keeps its case.
    EXPECT_EQ(opened, "https://example.org/a?b=1&c=2@;docs/readme.txt@AppData;MAILTO:someone@example.org@;");
    EXPECT_NE(ConsoleText().find("refused to open file:///etc/passwd"), std::string::npos);
    EXPECT_NE(ConsoleText().find("Invalid number of arguments - 1 expected, got 3"), std::string::npos);
    // The separator's text is left open; only its type is checked.
    EXPECT_EQ(Eval("type(ThousandsSeparator())"), "string");
}

TEST_F(FileExports, Utf8Positions)
{
    // "é" is two bytes: "éab" has three characters in four bytes.
    Run("text = '\\195\\169ab'");
    // GetCharPos counts characters from 0 and answers in byte offsets: é covers 0 to 2, a covers 2
    // to 3, b covers 3 to 4. Advance starts at a byte offset and steps by characters, so from 3
    // two steps back pass 2 and end at 0. IsAlpha counts characters from 1, so 0 and 4 are both
    // outside this three-character text.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"Utf8.len(text)", "3"},
        {"Utf8.len('')", "0"},
        {"Utf8.len(5)", "0"},
        {"table.concat({Utf8.GetCharPos(text, 0)}, ',')", "0,2"},
        {"table.concat({Utf8.GetCharPos(text, 1)}, ',')", "2,3"},
        {"table.concat({Utf8.GetCharPos(text, 9)}, ',')", "4,4"}, // stops at the end
        {"Utf8.Advance(text, 0, 1)", "2"},
        {"Utf8.Advance(text, 3, -2)", "0"},
        {"Utf8.Advance(text, 0, 10)", "4"},
        {"Utf8.Advance(text, 4, 1)", "0"}, // at the end: 0
        {"Utf8.Advance(text, -1, 1)", "0"},
        {"Utf8.IsAlpha(text, 1)", "true"},
        {"Utf8.IsAlpha('a1', 2)", "false"},
        {"Utf8.IsAlpha(text, 0)", "false"},
        {"Utf8.IsAlpha(text, 4)", "false"},
        {"Utf8.IsAlpha(text)", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
}

} // namespace
