// The hot reload's folder watcher and its script listener: batching, the kinds of change, ignored
// folders, folders made while watching, and the script call with each batch.
#include "KGE/lua/reload/luaChangeMonitor.h"
#include "KGE/lua/reload/luaFolderWatch.h"
#include "ScriptFilesFixture.h"
#include "platform/sys/sysThread.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Makes real changes in a scratch folder and checks what the folder watcher reports about them.
// Recorder turns each batch into text of the form name:kind, which the tests compare whole, so
// both order and duplicates matter. Changes are gathered by PollFolderWatch and sent to listeners
// once the interval variable allows it, which Dispatch forces. The last test skips the watcher and
// hands batches straight to the script listener.
class Recorder : public KSL::IChangeNotificationsMonitor {
public:
    void OnChanges(const std::vector<KSL::FileChange>& changes) override
    {
        ++batches;
        for (const KSL::FileChange& change : changes)
            text += change.name + ":" + std::to_string(change.kind) + " ";
    }
    int batches = 0;
    std::string text;
};

class FolderWatchTest : public ScriptFilesTest {
protected:
    void SetUp() override
    {
        ScriptFilesTest::SetUp();
        KGE::LuaRegisterVarFunctions(L);
        // Starts from an empty tree, so files left by an earlier test or run cannot turn a
        // creation into a modification.
        fs::remove_all("watched");
        fs::create_directories("watched/AppData/ShaderCache");
        KGE::ClearWatchFolders();
        KGE::AddWatchFolder(fs::absolute("watched").string(), "watched");
    }
    void TearDown() override
    {
        KGE::StopFolderWatch();
        KGE::ClearWatchFolders();
        ScriptFilesTest::TearDown();
    }
    // Polls once after the interval has passed; other passes only collect.
    void Dispatch()
    {
        // At an interval of 0 a 2 ms sleep is enough to make a batch due. Restoring 2000 keeps a
        // bare PollFolderWatch in a test from sending one early.
        Run("SetVar('const.FSChangeNotifyTimeMs', 0)");
        plat::SleepMs(2);
        KGE::PollFolderWatch();
        Run("SetVar('const.FSChangeNotifyTimeMs', 2000)");
    }
};

TEST_F(FolderWatchTest, OneBatchNamesEachFileOnceWithItsFirstKind)
{
    EXPECT_EQ(KGE::StartFolderWatch({"watched/AppData/ShaderCache"}), 1);
    Recorder recorder;
    EXPECT_EQ(KGE::AddFolderWatchListener(&recorder), 0);
    // Adding the same listener again also returns 0 but does not double its calls, as the single
    // batch below shows.
    EXPECT_EQ(KGE::AddFolderWatchListener(&recorder), 0);
    for (int i = 0; i < 3; ++i)
        std::ofstream("watched/saved.lua") << "x = " << i;
    std::ofstream("watched/AppData/ShaderCache/cache.bin") << "ignored";
    std::ofstream("watched/gone.txt") << "soon deleted";
    fs::remove("watched/gone.txt");
    fs::create_directories("watched/later");
    KGE::PollFolderWatch(); // the new folder is watched from the pass that sees it
    std::ofstream("watched/later/new.xml") << "<x/>";
    Dispatch();
    // A file created and deleted again within the interval is not reported at all.
    EXPECT_EQ(recorder.batches, 1);
    // The later writes to saved.lua do not change its kind from 0, created. The ignored folder's
    // file and the new folder itself are absent.
    EXPECT_EQ(recorder.text, "watched/saved.lua:0 watched/later/new.xml:0 ");

    recorder.text.clear();
    fs::remove("watched/saved.lua");
    Dispatch();
    EXPECT_EQ(recorder.text, "watched/saved.lua:2 ");
    // No change, no batch.
    Dispatch();
    EXPECT_EQ(recorder.batches, 2);
}

TEST_F(FolderWatchTest, AFileBusyAtDispatchIsReportedOnceWhenItIsFree)
{
    // Written before the watch starts, so the later appends count as kind 1, modified, and not as
    // a creation.
    std::ofstream("watched/held.lua") << "x = 0";
    KGE::StartFolderWatch({});
    Recorder recorder;
    EXPECT_EQ(KGE::AddFolderWatchListener(&recorder), 0);
    {
        KSL::RCPtr<KSL::IBlock> held;
        ASSERT_EQ(KSL::FS::Open(held, "watched/held.lua", KSL::FS::kWrite), nullptr);
        std::ofstream("watched/held.lua", std::ios::app) << "x = 1";
        Dispatch();
        EXPECT_EQ(recorder.text, "") << "a file another user holds waits for the next batch";
        // A second change while the file is still held; after the block releases it, both changes
        // arrive as one entry.
        std::ofstream("watched/held.lua", std::ios::app) << "x = 2";
    }
    Dispatch();
    EXPECT_EQ(recorder.text, "watched/held.lua:1 ");
}

TEST_F(FolderWatchTest, ListenersNeedARunningWatcher)
{
    Recorder recorder;
    // No StartFolderWatch call came first, so the listener is refused with -1, and polling does
    // not start a watcher either.
    EXPECT_EQ(KGE::AddFolderWatchListener(&recorder), -1);
    KGE::PollFolderWatch();
    EXPECT_FALSE(KGE::IsFolderWatchRunning());
}

TEST_F(FolderWatchTest, ScriptsGetEachBatchAndTheirErrorsReachTheConsole)
{
    CaptureConsole();
    Run("seen = '' function FileSystemChanged(list) for i, c in ipairs(list) do seen = seen .. c.filename .. '=' .. "
        "c.change .. ';' end end");
    KGE::CLuaChangeNotificationsMonitor monitor;
    // Kinds 0, 1 and 2 reach the script as words; 7 has none and becomes Unknown.
    monitor.OnChanges({{"a.lua", 0}, {"b.lua", 1}, {"c.lua", 2}, {"d.lua", 7}});
    EXPECT_EQ(Eval("seen"), "a.lua=Created;b.lua=Modified;c.lua=Deleted;d.lua=Unknown;");
    EXPECT_EQ(lua_gettop(L), 0);

    // Without the function the call fails. The error must go to the console and leave nothing on
    // the Lua stack.
    Run("FileSystemChanged = nil");
    monitor.OnChanges({{"a.lua", 0}});
    EXPECT_NE(ConsoleText().find("Error while calling LUA function: FileSystemChanged\n"), std::string::npos)
        << ConsoleText();
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
