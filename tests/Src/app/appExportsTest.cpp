// The application's script exports: render modes, error codes, time and pause functions, the
// performance timers, the minimap refresh and the writable folders.
#include "AppFixture.h"
#include "RecordingRenderer.h"
#include "KSL/term/crTerminal.h"

#include "Src/app/appBoot.h"
#include "Src/app/appFolders.h"
#include "Src/app/appGameApp.h"
#include "Src/app/appReloadExports.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/lua/text/luaTranslation.h"
#include "KGE/lua/utility/luaUtilityFiles.h"
#include "KGE/map/realms/geRealm.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crSystem.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crTranslation.h"

namespace {

// A name that is not accepted leaves the mode as it was: after 'map' the mode is still kModeScene
// from the call before. SetRenderMode reports such a refusal to C++ callers by returning false, as
// "movies" shows.
TEST_F(AppTest, RenderModesByName)
{
    Run("SetRenderMode('Scene')");
    EXPECT_EQ(KGE::Game::g_RenderMode, KGE::Game::kModeScene);
    Run("SetRenderMode('map')");
    EXPECT_EQ(KGE::Game::g_RenderMode, KGE::Game::kModeScene);
    Run("SetRenderMode('UI')");
    EXPECT_EQ(KGE::Game::g_RenderMode, KGE::Game::kModeUI);
    EXPECT_FALSE(KGE::Game::SetRenderMode("movies"));
}

TEST(ErrorCodes, ByTheIdentityOfTheErrorKind)
{
    // Null stands for no error and gives 0.
    EXPECT_EQ(KGE::LuaStorageResultCode(nullptr), 0);
    EXPECT_EQ(KGE::LuaStorageResultCode(KSL::Error::NotReady), 6);
    EXPECT_EQ(KGE::LuaStorageResultCode(KSL::Error::FileNotFound), 5);
    EXPECT_EQ(KGE::LuaStorageResultCode(KSL::Error::DiskFull), 2);
    EXPECT_EQ(KGE::LuaStorageResultCode(KSL::Error::AccessDenied), 1);
    // A text that is none of the known kinds still gets a code. It shares 1 with AccessDenied, so
    // a script cannot tell the two apart by the number.
    EXPECT_EQ(KGE::LuaStorageResultCode("GameState Error"), 1);
}

TEST_F(AppTest, PauseAndSpeedOfTheSession)
{
    // Pauses are counted: two pauses and one resume leave one outstanding, so the session stays
    // paused until the second resume.
    Run("PauseRef() PauseRef() ResumeRef()");
    EXPECT_EQ(Eval("tostring(IsPaused())"), "true");
    Run("ResumeRef()");
    EXPECT_EQ(Eval("tostring(IsPaused())"), "false");
    // Resumes beyond the pauses are not banked against later pauses.
    Run("ResumeRef() ResumeRef() PauseRef() PauseRef() ResumeRef()");
    // The count stops at zero. The two surplus resumes leave it at 0, then two pauses and one
    // resume make 1, which is paused. Had the surplus been kept, -2 + 2 - 1 would be below zero
    // and the session would run.
    EXPECT_EQ(Eval("tostring(IsPaused())"), "true");
    Run("ResumeRef()");
    EXPECT_EQ(Eval("tostring(IsPaused())"), "false");
    // Factors outside the range are clamped, not refused: 50 is raised to 100 and 200000 is
    // lowered to 100000. The animation factor has its own lower limit of 1, so 0 cannot stop
    // animations altogether.
    Run("SetTimeFactor(50)");
    EXPECT_EQ(Eval("GetTimeFactor()"), "100");
    Run("SetTimeFactor(200000)");
    EXPECT_EQ(Eval("GetTimeFactor()"), "100000");
    Run("SetAnimTimeFactor(0)");
    EXPECT_EQ(Eval("GetAnimTimeFactor()"), "1");
    Run("SetTimeFactor(1000) ToggleSpeed()");
    EXPECT_EQ(Eval("GetTimeFactor()"), "3000");
    Run("ToggleSpeed() ToggleHighSpeed()");
    EXPECT_EQ(Eval("GetTimeFactor()"), "10000");
    // Without a session the pause functions do nothing.
    delete KGE::g_pGameSession;
    // The pointer is cleared together with the delete, because the script functions called next
    // must find no session rather than a freed one.
    KGE::g_pGameSession = nullptr;
    Run("Pause() PauseRef() ResumeRef()");
    EXPECT_EQ(Eval("tostring(IsPaused())"), "false");
}

TEST_F(AppTest, PerformanceTimerSlots)
{
    namespace PT = KGE::PerformanceTimers;
    Run("ResetPerformanceTimes() SetPerformanceTimeMarker()");
    // Slots 3000 and -1 lie just outside the valid range. Checking 0 and 2999 shows that such
    // calls are dropped and not clamped to the nearest slot.
    Run("PerformanceTimeAdd(3000) PerformanceTimeAdd(-1)");
    for (int32_t slot : {0, 2999})
        EXPECT_EQ(PT::Maximum(slot), 0);
    // One call may name two slots, and both receive the same measured time, which is why their
    // totals are compared for equality.
    Run("PerformanceTimeAdd(5, 7)");
    EXPECT_GT(PT::Maximum(5), 0);
    EXPECT_EQ(PT::Total(5), PT::Total(7));
    // A nil second slot is taken as slot 0, which had recorded nothing until now.
    Run("PerformanceTimeAdd(5, nil)");
    EXPECT_GT(PT::Total(0), 0);
    EXPECT_LE(PT::Minimum(5), PT::Maximum(5));
    Run("ResetPerformanceTimes()");
    // A reset slot: the minimum is 2^40 - 1 counter ticks, the maximum 0.
    EXPECT_EQ(Eval("(GetPerformanceTimesMinMax(9))"), std::to_string(PT::ToMilliseconds(0xFFFFFFFFFFLL)));
    // The call returns two values. select(2, ...) picks the maximum, while the extra parentheses
    // in the check before it cut the list down to the minimum.
    EXPECT_EQ(Eval("select(2, GetPerformanceTimesMinMax(9))"), "0");
    // Reading a slot out of range answers 0 instead of raising a script error.
    EXPECT_EQ(Eval("GetPerformanceTime(12345)"), "0");
}

TEST_F(AppTest, ScriptPacksMountAndUnmount)
{
    // A failed mount returns false and the error text instead of raising. The results go into
    // globals because each Run and Eval is a separate chunk and locals would be lost between them;
    // this replaces Lua's own error function in this state.
    Run(("ok, error = fs.Mount('" + base + "missing.kpk', 'mem')").c_str());
    EXPECT_EQ(Eval("tostring(ok)"), "false");
    EXPECT_EQ(Eval("error"), KSL::Error::FileNotFound);
    // The file exists this time, so the error cannot be a missing file. Its content is no pack
    // either, yet the mode is what gets reported. The temporary stream is closed at the end of the
    // statement, before the mount looks at the file.
    std::ofstream(folder / "some.kpk") << "not a pack";
    Run(("ok, error = fs.Mount('" + base + "some.kpk', 'zip')").c_str());
    EXPECT_EQ(Eval("error"), "Unknown mode");
    // Unmounting a path never mounted does nothing.
    Run("fs.Unmount('NOTHING.KPK')");
}

TEST_F(AppTest, CursorChoiceReachesTheRenderersCursorAtOnce)
{
    RecordingRenderer renderer;
    // Declared after the renderer and therefore destroyed before it, so the override never
    // outlives the object it refers to.
    RendererOverride override(renderer);
    KGE::CGameApp app;
    EXPECT_EQ(app.GetCurrentCursor(), "Common/UI/cursor.tga");
    app.SetUIMouseCursor("ui/hand.tga");
    EXPECT_EQ(renderer.cursorImage, "ui/hand.tga");
    app.SetWaitMouseCursor(true);
    EXPECT_EQ(renderer.cursorImage, "Common/UI/waitcursor.tga");
    // While waiting, a new interface cursor does not replace the wait cursor on screen.
    app.SetUIMouseCursor("ui/other.tga");
    EXPECT_EQ(renderer.cursorImage, "Common/UI/waitcursor.tga");
    app.SetWaitMouseCursor(false);
    // An empty name drops the interface's choice, which brings back the default cursor.
    app.SetUIMouseCursor("");
    EXPECT_EQ(renderer.cursorImage, "Common/UI/cursor.tga");
}

TEST_F(AppTest, CursorFunctionsNameTheCursorInForceAndHideIt)
{
    RecordingRenderer renderer;
    RendererOverride override(renderer);
    KGE::CGameApp app;
    KGE::CGameApp* saved = KGE::g_pApp;
    // The script functions act on the global application, so it points at the local one for these
    // calls. It must be put back before the test ends, or it would refer to a destroyed object.
    KGE::g_pApp = &app;
    Run("SetUIMouseCursor('ui/hand.tga') SetWaitMouseCursor(true)");
    EXPECT_EQ(Eval("GetMouseCursor()"), "Common/UI/waitcursor.tga") << "waiting wins over the interface's cursor";
    Run("SetWaitMouseCursor(false)");
    EXPECT_EQ(Eval("GetMouseCursor()"), "ui/hand.tga");
    Run("SetUIMouseCursor()");
    EXPECT_EQ(Eval("GetMouseCursor()"), "Common/UI/cursor.tga");
    // A cursor is set first so that nil has something to clear: nil acts like the missing argument
    // above.
    Run("SetUIMouseCursor('ui/hand.tga') SetUIMouseCursor(nil)");
    EXPECT_EQ(renderer.cursorImage, "Common/UI/cursor.tga");
    KGE::g_pApp = saved;

    KSL::Terminal::ShowCursor();
    Run("HideMouseCursor()");
    EXPECT_EQ(Eval("tostring(IsMouseCursorHidden())"), "true");
    Run("ShowMouseCursor()");
    // The expected answer depends on the machine, since a test run may have no active window.
    EXPECT_EQ(Eval("tostring(IsMouseCursorHidden())"), KSL::Terminal::IsActive() ? "false" : "true")
        << "an inactive window counts as hidden";
}

TEST_F(AppTest, MinimapInvalidatedInTheCurrentRealm)
{
    // Makes point() available to the scripts below.
    KGE::LuaRegisterPoint(L);
    Run("InvalidateMinimap(point(10, 20))"); // no realm: nothing to do
    const char* error = nullptr;
    KGE::Realm* realm = KGE::CreateRealm(MakeWorld() + "meadow/", error);
    ASSERT_NE(realm, nullptr) << error;
    KGE::g_pGameSession->StartRealm(realm);
    KGE::IMap& map = *realm->GetMap();
    KSL::Box dirty;
    // Taking the box also empties it, so that the next take holds only what the script
    // invalidates.
    ASSERT_TRUE(map.TakeMinimapDirtyBox(dirty)); // a new map is dirty all over
    // Only the call with a point counts. The number and the empty call neither raise an error nor
    // widen the box, which stays exactly around (300, 400).
    Run("InvalidateMinimap(point(300, 400)) InvalidateMinimap(5) InvalidateMinimap()");
    ASSERT_TRUE(map.TakeMinimapDirtyBox(dirty));
    EXPECT_EQ(dirty, KSL::Box::FromPoint(KSL::Point(300, 400)));
    EXPECT_FALSE(map.TakeMinimapDirtyBox(dirty));
    // With the realm released, the last call is back in the state of the first one and must again
    // do nothing.
    KGE::g_pGameSession->ReleaseRealm();
    Run("InvalidateMinimap(point(1, 1))");
}

TEST(CriticalError, KeysAreTranslatedOtherTextsBecomeACode)
{
    // A key has the form [[identifier][default text][context]], and only the middle part reaches
    // the user.
    EXPECT_EQ(KGE::CriticalErrorText("[[KGE_X][The disk is full.][Error Message]]", "a.cpp", 1), "The disk is full.");
    const std::string text = KGE::CriticalErrorText("free text", "/src/Src/app/appGame.cpp", 42);
    EXPECT_NE(text.find("Unspecified error occured (code "), std::string::npos) << text;
    // The code ends in the line number as four hexadecimal digits: 42 is 002A. The free text
    // itself does not enter the code, as the comparison below with another text shows.
    EXPECT_NE(text.find(":002A"), std::string::npos) << text;
    // Only the file name counts, in any case.
    EXPECT_EQ(text, KGE::CriticalErrorText("other text", "C:\\build\\APPGAME.CPP", 42));
}

// A start-up failure can come before the scripts define TranslateText: the box then shows the key's
// default text rather than nothing; once the scripts translate, their text is shown.
TEST_F(AppTest, CriticalErrorsShowTheDefaultTextUntilTheScriptsTranslate)
{
    KSL::ResetTranslationTable();
    constexpr char kNoAutorun[] = "[[KGE_NO_AUTORUN][The game's start-up scripts could not be run: %r1. Game will "
                                  "now close.][Error Message]]@@@data/kge/global/menu.lua:79: unexpected symbol near "
                                  "'=' (100%s1)";
    // The argument is shown as it stands: a script error is not a key, and its placeholders stay.
    EXPECT_EQ(KGE::CriticalErrorText(kNoAutorun, "a.cpp", 1),
              "The game's start-up scripts could not be run: data/kge/global/menu.lua:79: unexpected symbol near '=' "
              "(100%s1). Game will now close.");
    EXPECT_NE(KGE::CriticalErrorText("free text", "a.cpp", 1).find("Unspecified error occured (code "),
              std::string::npos);
    // Once the function exists, its return value is the whole message: neither the default text
    // nor the argument after @@@ is added to it.
    Run("function TranslateText(text) return 'translated' end");
    EXPECT_EQ(KGE::CriticalErrorText(kNoAutorun, "a.cpp", 1), "translated");
    // The table is global, so it is deleted and its pointer cleared to keep later tests from using
    // it.
    delete KSL::g_pTranslationTable;
    KSL::g_pTranslationTable = nullptr;
}

} // namespace

namespace {

TEST_F(AppTest, WritableFoldersBesideTheProgramOrUnderTheUserData)
{
    namespace fs = std::filesystem;
    // True puts the folders beside the program; false, further down, puts them under the user's
    // data folder.
    ASSERT_TRUE(KGE::SetupDirectories(true));
    ASSERT_EQ(KSL::FS::WriteTextFile("AppData/probe.txt", "here"), nullptr);
    const fs::path local = fs::path(GetExecDirectory()) / "AppData" / "probe.txt";
    EXPECT_TRUE(fs::exists(local));
    // The probe is removed so that a later run cannot pass on a leftover file.
    fs::remove(local);
    // The first set of folders has to go before the second is set up, because both use the same
    // AppData name.
    KGE::UnmountTransFS();

    ASSERT_TRUE(KGE::SetupDirectories(false));
    ASSERT_EQ(KSL::FS::WriteTextFile("AppData/probe.txt", "here"), nullptr);
    ASSERT_EQ(KSL::FS::WriteTextFile("MyDocuments/probe.txt", "here"), nullptr);
    std::string osPath;
    // The virtual path is the same in both setups, so the real location is asked for and compared.
    KSL::FS::GetPropertyString("AppData/probe.txt", KSL::FS::g_PropOSPath, osPath);
    EXPECT_EQ(osPath,
              KSL::GetSpecialFolderPath(KSL::CSIDL_APPDATA) + "/" + KSL::GetRegistryAppName(false) + "/probe.txt");
    KGE::UnmountTransFS();
    EXPECT_FALSE(KSL::FS::Exists("AppData/probe.txt"));
}

} // namespace

namespace {

TEST_F(AppTest, InstallRegistryNamesTheGameFolder)
{
    // The expected Path is the current directory with a trailing slash, so the file is created
    // there under a bare name.
    std::ofstream("config.lua") << "-- test";
    KGE::WriteInstallRegistry("RegistryTestApp", "1.02.003", "config.lua");
    const KSL::RegKey root(KSL::kLocalMachine);
    KSL::RegKey application, vendor;
    ASSERT_EQ(application.Open(root, "SOFTWARE\\Corvanth Games\\RegistryTestApp", KSL::RegKey::kRead), nullptr);
    EXPECT_EQ(application.GetString("Version"), "1.02.003");
    const std::string folder = std::filesystem::current_path().string() + "/";
    EXPECT_EQ(application.GetString("Path"), folder);
    // The last run is recorded on the parent key, one level above the application's own Version
    // and Path.
    ASSERT_EQ(vendor.Open(root, "SOFTWARE\\Corvanth Games", KSL::RegKey::kRead), nullptr);
    EXPECT_EQ(vendor.GetString("LastRunPath"), folder);
    EXPECT_EQ(vendor.GetString("LastRun"), GetExecFilename());
    std::filesystem::remove("config.lua");
}

} // namespace

TEST_F(AppTest, TextureReloadsTakeTextPathsAndNeedNoTextures)
{
    testsupport::LogCapture log("texture_reloads");
    KGE::LuaRegisterReload(L);
    // Without a texture manager there is nothing to drop; a wrong call is reported, not raised.
    Run("ReloadTexture('ui/a.tga', 'Modified') UnloadTexture('ui/a.tga') UnloadTexture('')");
    // Both argument messages checked below contain the word "expected", so its absence shows that
    // these calls were accepted.
    EXPECT_EQ(log.Text().find("expected"), std::string::npos) << log.Text();
    // Both faulty calls stand in one chunk: the second message can only appear if the first call
    // did not raise and end the chunk.
    Run("ReloadTexture('ui/a.tga') UnloadTexture({})");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Invalid number of arguments - 2 expected, got 1"), std::string::npos) << text;
    EXPECT_NE(text.find("arg 1 - 'string' expected, got 'table'"), std::string::npos) << text;
}
