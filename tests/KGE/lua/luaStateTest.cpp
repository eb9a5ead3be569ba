/*
 * Covers the life of the Lua state: which libraries it opens, how its memory pool grows, how
 * scripts are loaded and stopped, and which paths the lfs library accepts. Most tests run on the
 * state made by ScriptStateTest, while the heap and lifetime tests manage their own objects.
 * ScriptFiles adds real files below the working directory and a root file system over them.
 * Several tests change process-wide settings, which later tests would see if they were not put
 * back.
 */
#include <cstring>
#include <filesystem>
#include <fstream>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaFileSystemGuard.h"
#include "KGE/lua/luaScriptHeap.h"
#include "KGE/lua/luaVars.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "ScriptStateFixture.h"
#include "support/LogCapture.h"

namespace {

using ScriptState = ScriptStateTest;

TEST_F(ScriptState, OpensTheEngineLibrariesOnly)
{
    // The standard math library is not there.
    EXPECT_EQ(Eval("math"), "nil");
    // io and os are the engine's own: over its file system, without standard streams or temporary names.
    EXPECT_EQ(
        Eval(
            "type(io.listfiles) .. type(io.stdin) .. type(os.exec) .. type(package.loaded.io) .. type(profiler.start)"),
        "functionnilfunctiontablefunction");
    EXPECT_EQ(Eval("type(table.foreachv) .. type(utf8) .. type(lfs) .. type(coroutine) .. type(debug)"),
              "functiontabletabletabletable");
    EXPECT_EQ(Eval("type(require('socket.core'))"), "table");
}

// LuaPoolAlloc takes the arguments of a Lua allocator: user data, block, old size and new size.
// Shrinking must return the same address, and byte 63, beyond the new size, is still 'x', so
// nothing was written there. A new size of 0 frees the block and gives null, also when there was
// no block.
TEST_F(ScriptState, PoolKeepsShrunkBlocksInPlace)
{
    auto* block = static_cast<char*>(KGE::LuaPoolAlloc(nullptr, nullptr, 0, 64));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'x', 64);
    EXPECT_EQ(KGE::LuaPoolAlloc(nullptr, block, 64, 16), block);
    EXPECT_EQ(block[63], 'x');
    EXPECT_EQ(KGE::LuaPoolAlloc(nullptr, block, 64, 0), nullptr);
    EXPECT_EQ(KGE::LuaPoolAlloc(nullptr, nullptr, 0, 0), nullptr);
}

TEST(ScriptHeap, GrowsByFurtherBlocksUpToTheLimit)
{
    constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;
    // The first block has 64 KiB and further ones are normally 2 MiB.
    KGE::ScriptHeap heap(64 * kKiB, 2 * kMiB);
    ASSERT_NE(heap.Pool(), nullptr);
    EXPECT_EQ(heap.ReservedBytes(), 64 * kKiB);
    // The pool does not grow by itself: a request that does not fit fails until Grow has added a
    // block.
    EXPECT_EQ(tlsf_malloc(heap.Pool(), 100 * kKiB), nullptr);
    // A further block of the usual size, then one as large as a larger request needs.
    ASSERT_TRUE(heap.Grow(100 * kKiB, 8 * kMiB));
    EXPECT_EQ(heap.ReservedBytes(), 64 * kKiB + 2 * kMiB);
    void* medium = tlsf_malloc(heap.Pool(), 100 * kKiB);
    EXPECT_NE(medium, nullptr);
    EXPECT_EQ(tlsf_malloc(heap.Pool(), 3 * kMiB), nullptr);
    ASSERT_TRUE(heap.Grow(3 * kMiB, 8 * kMiB));
    void* large = tlsf_malloc(heap.Pool(), 3 * kMiB);
    EXPECT_NE(large, nullptr);
    // Nothing beyond the limit.
    EXPECT_FALSE(heap.Grow(3 * kMiB, 8 * kMiB));
    EXPECT_LE(heap.ReservedBytes(), 8 * kMiB);
    tlsf_free(heap.Pool(), medium);
    tlsf_free(heap.Pool(), large);
}

TEST_F(ScriptState, TheStateGrowsItsHeapUpToTheSetting)
{
    // A request as large as the first block cannot be served by it; a further block takes it.
    KGE::LuaVar* limit = KGE::LuaVar::Find("config.LuaHeapLimitMb");
    ASSERT_NE(limit, nullptr);
    // Sets the limit the way a script would, from a number on the Lua stack, and pops it again.
    auto setLimit = [&](int mebibytes) {
        lua_pushinteger(L, mebibytes);
        ASSERT_TRUE(KGE::SetFromLua(*limit, L, -1));
        lua_pop(L, 1);
    };
    // Shifting by 20 turns bytes into MiB, so the limit equals the first block and leaves no room
    // to grow.
    setLimit(int(KGE::kLuaPoolSize >> 20));
    EXPECT_EQ(KGE::LuaPoolAlloc(nullptr, nullptr, 0, KGE::kLuaPoolSize), nullptr);
    EXPECT_EQ(KGE::LuaHeapReservedBytes(), KGE::kLuaPoolSize);
    setLimit(1024);
    void* block = KGE::LuaPoolAlloc(nullptr, nullptr, 0, KGE::kLuaPoolSize);
    ASSERT_NE(block, nullptr);
    // The new block needs space for the pool's own records besides the request, so the total is
    // more than twice the first block.
    EXPECT_GT(KGE::LuaHeapReservedBytes(), 2 * KGE::kLuaPoolSize);
    EXPECT_EQ(KGE::LuaPoolAlloc(nullptr, block, KGE::kLuaPoolSize, 0), nullptr);
}

// Creates and closes the state itself, so it does not use the fixture. A second state is refused
// while one is open, and the statistics sender appears and disappears together with the state.
TEST(ScriptStateLifetime, StatisticsSenderLivesWithTheState)
{
    KGE::g_pLuaState = KGE::LuaCreateState();
    ASSERT_NE(KGE::g_pLuaStatsSender, nullptr);
    EXPECT_EQ(KGE::LuaCreateState(), nullptr);
    char line[256];
    // With 0 as the third argument nothing is reported and the length is 0; with 1 the line is
    // written.
    EXPECT_EQ(KGE::g_pLuaStatsSender->GetStats(1.0f, 0, 0, line, sizeof line), 0);
    int length = KGE::g_pLuaStatsSender->GetStats(1.0f, 0, 1, line, sizeof line);
    EXPECT_GT(length, 0);
    // A position of 0 means that the line begins with this text.
    EXPECT_EQ(std::string(line).find("Lua memory: "), 0u);
    EXPECT_NE(std::string(line).find("of 262144K"), std::string::npos);
    KGE::LuaCloseState();
    EXPECT_EQ(KGE::g_pLuaStatsSender, nullptr);
    EXPECT_EQ(KGE::g_nLuaStates, 0);
}

// The bytes 226 130 172 are the euro sign, U+20AC or 8364, and count as one character, so the
// first string has three. The offset of utf8.byte starts at 0, and one past the end gives 0.
// foreachv stops at the first result that is not nil, here 2 * 10. Unlike in standard Lua, assert
// returns no values.
TEST_F(ScriptState, Utf8AndForeachv)
{
    EXPECT_EQ(Eval("utf8.len('a\\226\\130\\172b')"), "3");
    EXPECT_EQ(Eval("utf8.sub('a\\226\\130\\172b', -2, -2) == '\\226\\130\\172'"), "true");
    EXPECT_EQ(Eval("utf8.sub('abc', 3, 1)"), "");
    EXPECT_EQ(Eval("utf8.byte('\\226\\130\\172', 0)"), "8364");
    EXPECT_EQ(Eval("utf8.byte('ab', 2)"), "0");
    EXPECT_EQ(Eval("table.foreachv({1, 2, 3}, function(v) if v > 1 then return v * 10 end end)"), "20");
    EXPECT_EQ(Eval("select('#', table.foreachv({}, print))"), "0");
    EXPECT_EQ(Eval("select('#', assert(true))"), "0");
}

// Lays out small scripts that succeed, fail or never end, and makes a native file system the
// engine's root so that the loaders can find them.
class ScriptFiles : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        // Files left by an earlier run must not make a missing path exist.
        std::filesystem::remove_all("scripts");
        std::filesystem::create_directories("scripts/Data/a");
        Write("scripts/Data/Foo.lua", "\xEF\xBB\xBFresult = 'loaded'\nlocal x = nil + 1\n");
        Write("scripts/Data/a/b.lua", "return {name = 'module b'}");
        Write("scripts/Data/Two.lua", "return 1, 2");
        Write("scripts/Data/Bad.lua", "local x = nil + 1");
        Write("scripts/Data/Loop.lua", "while true do end");
        KSL::RCPtr<KSL::IFileSystem> native;
        ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
        KSL::FS::SetRoot(native);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the file system goes first, then the state.
        KSL::FS::Shutdown();
        ScriptStateTest::TearDown();
    }
    // Binary mode writes the bytes unchanged, and the stream closes at the end of the statement,
    // so the file can be read straight away.
    static void Write(const char* path, const char* text) { std::ofstream(path, std::ios::binary) << text; }
};

TEST_F(ScriptFiles, LoadsThroughTheRootFileSystem)
{
    Run("ok, message = pcall(dofile, 'scripts/Data/Foo.lua')");
    EXPECT_EQ(Eval("result"), "loaded"); // the byte-order mark was skipped
    // The chunk's name in the message is in lower case although the path was given with capitals.
    EXPECT_EQ(Eval("message:match('^scripts/data/foo.lua:2:') ~= nil"), "true") << Eval("message");
    EXPECT_EQ(Eval("select('#', dofile('scripts/Data/Two.lua'))"), "2");
    EXPECT_EQ(Eval("select(2, loadfile('scripts/none.lua'))"), "cannot read scripts/none.lua: File Not Found");
    // Files outside the engine's file system are read by no path, whatever the root beneath.
    EXPECT_EQ(Eval("select(2, loadfile('/etc/hostname'))"), "cannot read /etc/hostname: Access Denied");
    EXPECT_EQ(Eval("select(2, pcall(dofile, 'scripts/../../x.lua'))"),
              "cannot read scripts/../../x.lua: Access Denied");
    Run("package.path = 'scripts/Data/?.lua'");
    // The dot in the module name becomes a folder separator and the result replaces the question
    // mark: a.b is read from scripts/Data/a/b.lua.
    EXPECT_EQ(Eval("require('a.b').name"), "module b");
    EXPECT_EQ(Eval("select(2, pcall(require, 'a.c')):find(\"no file 'scripts/Data/a/c.lua'\", 1, true) ~= nil"),
              "true");
}

// A successful run leaves the script's return values on the stack, two for Two.lua, and a failed
// one may leave a value as well, so the caller has to reset the height.
TEST_F(ScriptFiles, EngineRunsFiles)
{
    CaptureConsole();
    int top = lua_gettop(L);
    EXPECT_TRUE(KGE::LuaDoFile("scripts/Data/Two.lua", true));
    EXPECT_EQ(lua_gettop(L), top + 2);
    lua_settop(L, top);
    // With true as the second argument a missing file is reported by the result alone, and the
    // console stays empty.
    EXPECT_FALSE(KGE::LuaDoFile("scripts/Data/Missing.lua", true));
    EXPECT_EQ(ConsoleText(), "");
    EXPECT_FALSE(KGE::LuaDoFile("scripts/Data/Bad.lua", false));
    EXPECT_EQ(lua_gettop(L), top + 1);
    EXPECT_NE(ConsoleText().find("arithmetic"), std::string::npos) << ConsoleText();
    lua_settop(L, top);
    Run("dofile('a', 'b')");
    EXPECT_NE(ConsoleText().find("Invalid number of arguments - 1 expected, got 2"), std::string::npos);
}

// A file the engine runs (at start-up, before any frame) is a watched call: a loop at its top level
// once held the game before its first frame for good.
TEST_F(ScriptFiles, AFileThatNeverEndsIsStopped)
{
    CaptureConsole();
    // Find returns the base type, so the cast also checks that the setting is an integer.
    auto* limit = dynamic_cast<KGE::LuaInt*>(KGE::LuaVar::Find("config.LuaWatchdogSeconds"));
    ASSERT_NE(limit, nullptr);
    const int32_t usual = limit->GetValue();
    // One second keeps the test short; the usual value is put back as soon as the call returns.
    limit->SetValue(1);
    EXPECT_FALSE(KGE::LuaDoFile("scripts/Data/Loop.lua", true));
    limit->SetValue(usual);
    EXPECT_NE(ConsoleText().find("Loop.lua\"]:1: the script ran for more than 1 s and was stopped"),
              std::string::npos)
        << ConsoleText();
}

} // namespace

namespace {

TEST_F(ScriptStateTest, DirectoryLibraryStaysBelowTheCurrentFolder)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path("scratch") / "lfs-guard";
    fs::remove_all(folder);
    fs::create_directories(folder / "outside");
    fs::create_directories(folder / "inside" / "sub");
    std::ofstream(folder / "outside" / "secret.txt") << "secret";
    std::ofstream(folder / "inside" / "config.lua") << "config";
    // The target is absolute because a relative one would be resolved from the folder that holds
    // the link.
    fs::create_directory_symlink(fs::absolute(folder / "outside"), folder / "inside" / "etclink");
    Run("inside = 'scratch/lfs-guard/inside/'");

    // Outside developer mode the game's folders are only read.
    const fs::file_time_type written = fs::last_write_time(folder / "inside" / "config.lua");
    for (const char* call : {"lfs.rmdir(inside .. 'sub')", "lfs.mkdir(inside .. 'made')",
                             "lfs.touch(inside .. 'config.lua', 0, 0)", "lfs.lock_dir(inside .. 'sub')"}) {
        SCOPED_TRACE(call);
        Run((std::string("ok, message = ") + call).c_str());
        EXPECT_EQ(Eval("ok"), "nil");
        EXPECT_NE(Eval("message").find("need developer mode"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(folder / "inside" / "sub"));
    EXPECT_FALSE(fs::exists(folder / "inside" / "made"));
    EXPECT_EQ(fs::last_write_time(folder / "inside" / "config.lua"), written);
    EXPECT_EQ(Eval("lfs.attributes(inside .. 'sub', 'mode')"), "directory");

    // A developer's changes stay below the current folder too.
    KGE::g_bDeveloper = true;

    // Refused are absolute paths, paths that climb out through "..", and paths that pass through
    // the link to the outside. Making links and changing the current folder are refused too, even
    // though 'scratch' lies below it.
    for (const char* call : {"lfs.attributes('/etc/passwd')", "lfs.symlinkattributes('/etc/passwd')",
                             "lfs.attributes(inside .. 'etclink/secret.txt')", "lfs.dir('/etc')",
                             "lfs.dir(inside .. 'etclink')", "lfs.mkdir('/tmp/outside')", "lfs.rmdir('a/../../b')",
                             "lfs.mkdir(inside .. 'etclink/made')", "lfs.touch(inside .. 'etclink/secret.txt')",
                             "lfs.lock_dir(inside .. 'etclink')", "lfs.link('a', 'b', true)", "lfs.chdir('scratch')"}) {
        SCOPED_TRACE(call);
        Run((std::string("ok, message = ") + call).c_str());
        EXPECT_EQ(Eval("ok"), "nil");
        EXPECT_NE(Eval("message").find(": path refused"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(folder / "outside" / "made"));
    EXPECT_EQ(testsupport::ReadFile(folder / "outside" / "secret.txt"), "secret");

    // Below the current folder the library works as ever, and names are found in any case.
    EXPECT_EQ(Eval("tostring(lfs.mkdir(inside .. 'made'))"), "true");
    EXPECT_TRUE(fs::is_directory(folder / "inside" / "made"));
    EXPECT_EQ(Eval("lfs.attributes(inside .. 'SUB', 'mode')"), "directory");
    // The order of a directory listing is not fixed, so the names are sorted first. The link
    // itself is listed, although it may not be followed.
    Run("names = {} for name in lfs.dir(inside) do names[#names + 1] = name end table.sort(names) "
        "names = table.concat(names, ' ')");
    EXPECT_EQ(Eval("names"), ". .. config.lua etclink made sub");
    EXPECT_EQ(Eval("tostring(lfs.rmdir(inside .. 'made'))"), "true");
    // The flag is global, and later tests expect it to be off.
    KGE::g_bDeveloper = false;
}

} // namespace
