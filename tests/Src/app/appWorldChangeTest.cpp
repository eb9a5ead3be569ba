// World changes, new realms, saves and loads, with the render thread's part done on the test's
// thread.
#include "AppFixture.h"

#include "Src/app/appSaveGame.h"
#include "KGE/map/realms/geRealmsBrowser.h"
#include "Src/app/appWorldChange.h"
#include "KGE/obj/session/objSaveVersion.h"
#include "Src/app/appGameApp.h"
#include "support/FaultyFS.h"
#include "KSL/core/crThreadError.h"
#include "KGE/lua/luaVars.h"
#include "RecordingRenderer.h"
#include "platform/sys/sysThread.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace {

using KGE::g_pGameSession;
using KGE::g_pGameState;
using KGE::GameState;

void ChangeWorld(const std::string& folder, const std::string& realm)
{
    KSL::ScopedLock lock(KGE::g_GameLock);
    KGE::Game::ChangeWorld(folder, realm);
}

TEST_F(AppTest, ChangeWorldRunsTheNamedRealmPaused)
{
    const std::string world = MakeWorld();
    ChangeWorld(world.substr(0, world.size() - 1), "Meadow");
    EXPECT_EQ(g_pGameState->GetState(), GameState::kRunning);
    ASSERT_NE(g_pGameSession->GetRealm(), nullptr);
    EXPECT_EQ(g_pGameSession->GetRealm()->GetName(), world + "meadow/");
    EXPECT_EQ(g_pGameSession->Time().gamePaused, 1);

    // An empty world only stops and releases the running realm.
    ChangeWorld("", "");
    EXPECT_EQ(g_pGameSession->GetRealm(), nullptr);
    EXPECT_EQ(g_pGameState->GetState(), GameState::kInitialised);
}

// The scripts edit the new realm's grids as soon as the change returns: by then the render thread has
// made its terrain from them, never while it is still reading them.
TEST_F(AppTest, AWorldChangeOnTheScriptThreadReturnsWithTheRealmInstalled)
{
    const std::string world = MakeWorld();
    RecordingRenderer renderer;
    RendererOverride override(renderer);
    std::atomic<bool> changed{false};
    void* installedOnReturn = nullptr;
    std::thread script([&] {
        ChangeWorld(world, "Meadow");
        installedOnReturn = renderer.terrain;
        changed = true;
    });
    while (!changed) {
        KGE::Game::HandleRenderRequests();
        plat::SleepMs(1);
    }
    script.join();
    ASSERT_NE(g_pGameSession->GetRealm(), nullptr);
    EXPECT_EQ(installedOnReturn, g_pGameSession->GetRealm()->GetTerrain());
    ChangeWorld("", "");
}

// A change that cannot be carried out is refused while the running realm is whole: a realm the list
// does not name, a list that is damaged or of another kind, a realm whose files are missing or
// damaged. The same realm plays on, and the script's answer and the log say why.
TEST_F(AppTest, AFailedWorldChangeKeepsTheRunningRealm)
{
    const std::string world = MakeWorld();
    ChangeWorld(world, "Meadow");
    const KGE::IRealm* running = g_pGameSession->GetRealm();
    ASSERT_NE(running, nullptr);
    const std::filesystem::path broken = folder / "broken";
    testsupport::WriteWorld(broken);
    const std::string brokenWorld = base + "broken/";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string world, realm, reason;
    };
    const std::vector<Case> cases = {
        {"an unknown realm", [] {}, world, "Nowhere", "has no realm named Nowhere"},
        {"a damaged list", [&] { std::ofstream(broken / "realms.xml") << "<realms><realm name=\"Meadow\" dir="; },
         brokenWorld, "Meadow", "is no realm list"},
        {"a list of another kind",
         [&] { std::filesystem::copy_file(broken / "meadow" / "Meadow.type", broken / "realms.xml",
                                          std::filesystem::copy_options::overwrite_existing); },
         brokenWorld, "", "is no realm list"},
        {"a list without a default", [&] { std::ofstream(broken / "realms.xml") << "<realms/>"; }, brokenWorld, "",
         "no realm marked as the default"},
        {"a realm without its heights",
         [&] {
             testsupport::WriteWorld(broken);
             std::filesystem::remove(broken / "meadow" / "Meadow.terrain");
         },
         brokenWorld, "Meadow", "does not read"},
        {"a realm with cut heights",
         [&] {
             testsupport::WriteWorld(broken);
             std::filesystem::resize_file(broken / "meadow" / "Meadow.terrain", 100);
         },
         brokenWorld, "Meadow", "does not read"},
        // Its heights read whole, of other values than the running realm's, before its types fail.
        {"a realm with cut types",
         [&] {
             testsupport::RealmSpec higher;
             higher.height = [](int32_t x, int32_t y) { return uint16_t(500 + 7 * x + y); };
             testsupport::WriteWorld(broken, higher);
             std::filesystem::resize_file(broken / "meadow" / "Meadow.type", 1);
         },
         brokenWorld, "Meadow", "does not read"},
    };
    const uint32_t heights = g_pGameSession->GetRealm()->GetTerrain()->HashHeights();
    for (const Case& c : cases) {
        c.spoil();
        testsupport::LogCapture log("failed-world-change");
        KSL::ScopedLock lock(KGE::g_GameLock);
        const std::string reason = KGE::Game::ChangeWorld(c.world, c.realm);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
        EXPECT_NE(log.Text().find("Can't change world: " + reason), std::string::npos) << c.name << log.Text();
        EXPECT_EQ(g_pGameSession->GetRealm(), running) << c.name;
        EXPECT_EQ(g_pGameSession->GetRealm()->GetTerrain()->HashHeights(), heights) << c.name;
        EXPECT_EQ(g_pGameState->GetState(), GameState::kRunning) << c.name;
    }
    // The script learns it as from the engine's other loaders: nil and why, or true.
    EXPECT_EQ(Eval(("select('#', EngineChangeWorld('" + world + "', 'Nowhere'))").c_str()), "2");
    EXPECT_NE(Eval(("select(2, EngineChangeWorld('" + world + "', 'Nowhere'))").c_str()).find("Nowhere"),
              std::string::npos);
    EXPECT_EQ(Eval(("EngineChangeWorld('" + world + "', 'Meadow')").c_str()), "true");
    EXPECT_EQ(Eval("select(2, EngineChangeWorld('NoSuchWorld'))"), "ChangeWorld - can't find world named NoSuchWorld");
}

TEST_F(AppTest, DefaultRealmAndMissingRealms)
{
    const std::string world = MakeWorld();
    ChangeWorld(world, "");
    ASSERT_NE(g_pGameSession->GetRealm(), nullptr);
    EXPECT_EQ(g_pGameState->CreateRealm(KSL::StrID("Nowhere")), KGE::kGameStateError);
    EXPECT_NE(std::string(KSL::Debug::FindThreadMessageBuffer()).find("RealmsBrowser::FindRealm <>"),
              std::string::npos);
    g_pGameState->ClearRealms();
    EXPECT_EQ(g_pGameState->SelectDefaultRealm(), KGE::kGameStateError);
    EXPECT_NE(std::string(KSL::Debug::FindThreadMessageBuffer()).find("Default realm not found"), std::string::npos);
}

// Listing another world's realms reads that world's list beside the running one: the running realm
// stays the selected record of the global list, and a save after it names that realm.
TEST_F(AppTest, ListingAnotherWorldsRealmsKeepsTheRunningRealmSelected)
{
    ChangeWorld(MakeWorld(), "Meadow");
    const KGE::RealmRecord* selected = g_pGameState->GetSelectedRealm();
    ASSERT_NE(selected, nullptr);
    const std::string world = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::filesystem::path missions = std::filesystem::path("Missions") / world;
    testsupport::RealmSpec other;
    other.name = "Harbour";
    testsupport::WriteWorld(missions, other);
    // The running world's file changes on disk: the running list must not be read again from it.
    std::ofstream(folder / "world" / "realms.xml")
        << "<realms><realm name=\"A\" dir=\"meadow\"/><realm name=\"B\" dir=\"meadow\"/>"
           "<realm name=\"Meadow\" dir=\"meadow\"/></realms>";
    EXPECT_EQ(Eval(("table.concat(ListRealms('" + world + "'), ',')").c_str()), "Harbour");
    EXPECT_EQ(Eval("#ListRealms('NoSuchWorld')"), "0");
    EXPECT_EQ(Eval("table.concat(ListRealms(5), ',')"), "Meadow");
    std::filesystem::remove_all(missions);
    ASSERT_EQ(KGE::RealmsBrowser::Get().size(), 1u);
    EXPECT_EQ(g_pGameState->GetSelectedRealm(), &KGE::RealmsBrowser::Get()[0]);
    EXPECT_EQ(g_pGameState->GetSelectedRealm(), selected);
    ASSERT_EQ(g_pGameState->SaveGame((base + "listed.sav").c_str()), nullptr);
    ASSERT_EQ(KGE::OpenAndMountSaveFile((base + "listed.sav").c_str(), false), nullptr);
    KGE::SaveGameInfo header;
    ASSERT_EQ(KGE::ReadSaveInfo(header), nullptr);
    KGE::UnmountSaveFile();
    EXPECT_EQ(header.realm, KSL::StrID("Meadow"));
}

// Where the caller cannot wait for the render thread (the render thread inside a frame while the
// workers run, or the boot before the game state exists), the change waits for the "Lua" thread.
TEST_F(AppTest, AWorldChangeThatCannotWaitRunsAtTheNextFramesScriptWork)
{
    const std::string world = MakeWorld();
    const std::string ask = "EngineChangeWorld('" + world + "', 'Meadow')";
    for (const bool booting : {false, true}) {
        KGE::GameState booted;
        KGE::GameState* running = g_pGameState;
        if (booting)
            g_pGameState = &booted;
        else
            KGE::Game::g_pGameFrame->threadsRunning = true;
        Run(ask.c_str());
        EXPECT_EQ(Eval("tostring(IsChangingWorld())"), "true") << booting;
        EXPECT_EQ(g_pGameSession->GetRealm(), nullptr) << booting;
        KGE::Game::g_pGameFrame->threadsRunning = false;
        g_pGameState = running;
        {
            KSL::ScopedLock lock(KGE::g_GameLock);
            KGE::Game::RunPendingWorldChange();
        }
        EXPECT_EQ(Eval("tostring(IsChangingWorld())"), "false") << booting;
        ASSERT_NE(g_pGameSession->GetRealm(), nullptr) << booting;
        EXPECT_EQ(g_pGameSession->GetRealm()->GetName(), world + "meadow/");
        ChangeWorld("", "");
    }
    // Single-threaded with a game state, the render thread carries its own part out at once.
    Run(ask.c_str());
    EXPECT_EQ(Eval("tostring(IsChangingWorld())"), "false");
    EXPECT_NE(g_pGameSession->GetRealm(), nullptr);
}

// A change still waiting when the game ends is dropped with the realm read for it.
TEST_F(AppTest, AWaitingWorldChangeIsDroppedAtTheEnd)
{
    const std::string ask = "EngineChangeWorld('" + MakeWorld() + "', 'Meadow')";
    KGE::Game::g_pGameFrame->threadsRunning = true;
    EXPECT_EQ(Eval(ask.c_str()), "true");
    KGE::Game::g_pGameFrame->threadsRunning = false;
    EXPECT_EQ(Eval("tostring(IsChangingWorld())"), "true");
    KGE::Game::DropPendingWorldChange();
    EXPECT_EQ(Eval("tostring(IsChangingWorld())"), "false");
    {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::RunPendingWorldChange();
    }
    EXPECT_EQ(g_pGameSession->GetRealm(), nullptr);
}

TEST_F(AppTest, NewRealmIsCreatedOnceWithItsNamesAsValues)
{
    const std::string world = MakeWorld();
    ChangeWorld(world, "Meadow");
    Run("calls = 0 game = { SaveRealm = function(name, a, b) calls = calls + 1 saved = name .. '|' .. a .. '|' .. "
        "tostring(b) end, SetRealmFolder = function(name) folderName = name end }");
    KGE::Game::NewRealmRequest request;
    request.folder = world;
    request.realm = "New\"); quit(); --";
    request.textA = "a'b";
    request.textB = "c\\d";
    request.x = request.y = 64;
    KGE::Game::RequestNewRealm(request);
    EXPECT_EQ(Eval("tostring(IsSettingNewTerrain())"), "true");
    KGE::Game::HandleRenderRequests();
    KGE::Game::HandleRenderRequests();
    EXPECT_EQ(Eval("calls"), "1");
    EXPECT_EQ(Eval("saved"), "New\"); quit(); --|a'b|nil");
    EXPECT_EQ(Eval("folderName"), request.textB);
    EXPECT_EQ(Eval("tostring(IsSettingNewTerrain())"), "false");
    EXPECT_FALSE(KGE::g_bQuit);
}

// The new realm replaces the old one's ground: its size, its flat heights at the base
// height (renderer units of 100) and its one type; a size no terrain can have keeps the old ground.
TEST_F(AppTest, NewRealmHasItsOwnSizeHeightsAndTypes)
{
    const std::string world = MakeWorld();
    ChangeWorld(world, "Meadow");
    Run("game = { SaveRealm = function() end, SetRealmFolder = function() end }");
    KGE::IRealm* realm = g_pGameSession->GetRealm();
    ASSERT_NE(realm, nullptr);
    KGE::Terrain& terrain = *realm->GetTerrain();

    KGE::Game::NewRealmRequest request;
    request.realm = "Flat";
    request.x = 64;
    request.y = 32;
    request.baseHeight = 3;
    request.fill = 2;
    KGE::Game::RequestNewRealm(request);
    KGE::Game::HandleRenderRequests();
    EXPECT_EQ(terrain.PointsAcross(), 33);
    EXPECT_EQ(terrain.PointsDown(), 17);
    EXPECT_EQ(realm->GetMap()->GetSize().x, 6400);
    EXPECT_EQ(realm->GetMap()->GetSize().y, 3200);
    const auto same = [](auto* grid, size_t count, auto value) {
        return std::all_of(grid, grid + count, [&](auto v) { return v == value; });
    };
    EXPECT_TRUE(same(terrain.Heights(), terrain.HeightCount(), uint16_t(300)));
    EXPECT_TRUE(same(terrain.VisibleHeights(), terrain.HeightCount(), uint16_t(300)));
    EXPECT_TRUE(same(terrain.Water(), terrain.WaterCount(), uint16_t(0)));
    EXPECT_TRUE(same(terrain.Types(), terrain.TypeCount(), uint8_t(2)));
    EXPECT_TRUE(same(terrain.VisibleTypes(), terrain.TypeCount(), uint8_t(2)));
    EXPECT_EQ(realm->GetTerrainHeight(KSL::Point(3000, 1000)), 300);
    EXPECT_EQ(Eval("tostring(IsSettingNewTerrain())"), "false");

    request.x = 100000;
    KGE::Game::RequestNewRealm(request);
    KGE::Game::HandleRenderRequests();
    EXPECT_EQ(terrain.PointsAcross(), 33);
    EXPECT_EQ(Eval("tostring(IsSettingNewTerrain())"), "false");
}

TEST_F(AppTest, ANewRealmRequestedDuringACreationIsCarriedOutNext)
{
    const std::string world = MakeWorld();
    ChangeWorld(world, "Meadow");
    static KGE::Game::NewRealmRequest second;
    second.folder = world;
    second.realm = "Second";
    second.x = second.y = 64;
    lua_register(KGE::g_pLuaState, "RequestSecond", [](lua_State*) -> int {
        KGE::Game::RequestNewRealm(second);
        return 0;
    });
    Run("names = '' game = { SaveRealm = function(name) names = names .. name .. ' ' "
        "if name == 'First' then RequestSecond() end end, SetRealmFolder = function() end }");
    KGE::Game::NewRealmRequest first = second;
    first.realm = "First";
    KGE::Game::RequestNewRealm(first);
    for (int i = 0; i < 4; ++i)
        KGE::Game::HandleRenderRequests();
    EXPECT_EQ(Eval("names"), "First Second ");
    EXPECT_EQ(Eval("tostring(IsSettingNewTerrain())"), "false");
}

TEST(NewRealmTerrain, PointsRoundUpToSixteenCellsPlusOne)
{
    // Sizes in renderer units: 32 is 3200 world units, 16 cells of 200.
    EXPECT_EQ(KGE::Game::NewRealmTerrainPoints(32), 17);
    EXPECT_EQ(KGE::Game::NewRealmTerrainPoints(34), 33);
    EXPECT_EQ(KGE::Game::NewRealmTerrainPoints(2), 17);
    EXPECT_EQ(KGE::Game::NewRealmTerrainPoints(64), 33);
}

TEST_F(AppTest, SaveReplacesTheOldFileOnlyWhenComplete)
{
    const std::string world = MakeWorld();
    ChangeWorld(world, "Meadow");
    const std::string save = base + "save0000.sav";
    std::ofstream(folder / "save0000.sav") << "the old save";
    // Without a game frame the camera cannot be saved: the save fails and the old file stays.
    KGE::Game::GameFrame* frame = KGE::Game::g_pGameFrame;
    KGE::Game::g_pGameFrame = nullptr;
    EXPECT_NE(g_pGameState->SaveGame(save.c_str()), nullptr);
    KGE::Game::g_pGameFrame = frame;
    EXPECT_EQ(testsupport::ReadFile(folder / "save0000.sav"), "the old save");
    EXPECT_FALSE(std::filesystem::exists(folder / "save0000.sav.tmp"));

    ASSERT_EQ(g_pGameState->SaveGame(save.c_str()), nullptr);
    EXPECT_GT(std::filesystem::file_size(folder / "save0000.sav"), 1024u);

    // Loading it brings the realm back, running and unpaused.
    ChangeWorld("", "");
    ASSERT_EQ(g_pGameState->LoadGame(save.c_str()), nullptr);
    EXPECT_EQ(g_pGameState->GetState(), GameState::kRunning);
    ASSERT_NE(g_pGameSession->GetRealm(), nullptr);
    EXPECT_EQ(g_pGameSession->GetRealm()->GetName(), world + "meadow/");
    EXPECT_EQ(g_pGameSession->Time().gamePaused, 0);
}

// A save written piece by piece as the game writes one, with the header and camera record given.
void WriteCraftedSave(const std::string& save, const KGE::SaveGameInfo& header, const std::string& camera)
{
    ASSERT_EQ(KGE::OpenAndMountSaveFile(save.c_str(), true), nullptr);
    ASSERT_EQ(g_pGameSession->SaveGame(KGE::kSaveSession), nullptr);
    if (camera.empty())
        ASSERT_EQ(KGE::SaveCamera(KGE::kSaveCamera), nullptr);
    else
        ASSERT_EQ(KSL::FS::WriteTextFile(KGE::kSaveCamera, camera), nullptr);
    ASSERT_EQ(KGE::WriteSaveInfo(header), nullptr);
    ASSERT_EQ(KGE::UnmountSaveFile(), nullptr);
}

// A save of a realm its world does not have, or with a damaged camera record, is refused before
// anything of the running game changes.
TEST_F(AppTest, ASaveOfAMissingRealmOrWithADamagedCameraLeavesTheRunningGame)
{
    ChangeWorld(MakeWorld(), "Meadow");
    Run("GameData.score = 42");
    KGE::SaveGameInfo header;
    g_pGameState->FillSaveHeader(header);
    const std::string damagedCamera = base + "camera.sav", missingRealm = base + "realm.sav", good = base + "good.sav";
    WriteCraftedSave(damagedCamera, header, "damaged");
    WriteCraftedSave(good, header, "");
    header.realm = KSL::StrID("Nowhere");
    WriteCraftedSave(missingRealm, header, "");
    Run("GameData.score = 7");
    const auto state = g_pGameState->GetState();
    const KGE::IRealm* realm = g_pGameSession->GetRealm();
    for (const std::string& save : {damagedCamera, missingRealm}) {
        SCOPED_TRACE(save);
        EXPECT_NE(g_pGameState->LoadGame(save.c_str()), nullptr);
        EXPECT_EQ(Eval("GameData.score"), "7");
        EXPECT_EQ(g_pGameState->GetState(), state);
        EXPECT_EQ(g_pGameSession->GetRealm(), realm);
    }
    ASSERT_EQ(g_pGameState->LoadGame(good.c_str()), nullptr);
    EXPECT_EQ(Eval("GameData.score"), "42");
}

// A realm list that does not read (here one broken after its first record) leaves the game's list
// and the realm selected in it: a later save still names the running realm.
TEST_F(AppTest, ARealmListThatDoesNotReadLeavesTheSelectedRealm)
{
    ChangeWorld(MakeWorld(), "Meadow");
    const KGE::RealmRecord* selected = g_pGameState->GetSelectedRealm();
    ASSERT_NE(selected, nullptr);
    std::filesystem::create_directories(folder / "broken" / "a");
    std::ofstream(folder / "broken" / "realms.xml")
        << "<list><realm name=\"A\" dir=\"a\" desc=\"x\"/><unclosed></list>";
    EXPECT_EQ(g_pGameState->LoadRealms((base + "broken/").c_str()), KGE::kGameStateError);
    EXPECT_EQ(g_pGameState->GetSelectedRealm(), selected);
    const auto& list = KGE::RealmsBrowser::Get();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const KGE::RealmRecord& r) { return &r == selected; }));
    KGE::SaveGameInfo header;
    g_pGameState->FillSaveHeader(header);
    EXPECT_EQ(header.realm, KSL::StrID("Meadow"));
    EXPECT_EQ(header.world, base + "world/");
}

// The running application's own data travels with every save and comes back with it.
TEST_F(AppTest, SavesCarryTheApplicationsOwnData)
{
    struct NumberApp : KGE::CGameApp {
        int32_t number = 0;
        const char* PersistAppData(KSL::IPersistStream* stream) override { return stream->PersistInt(&number); }
    } app;
    KGE::CGameApp* const running = std::exchange(KGE::g_pApp, &app);
    KGE::InstallApplicationData();
    ChangeWorld(MakeWorld(), "Meadow");
    const std::string save = base + "save0000.sav";
    app.number = 4711;
    ASSERT_EQ(g_pGameState->SaveGame(save.c_str()), nullptr);
    app.number = 0;
    ChangeWorld("", "");
    ASSERT_EQ(g_pGameState->LoadGame(save.c_str()), nullptr);
    EXPECT_EQ(app.number, 4711);
    KGE::g_pApp = running;
}

// The program's save version is the one of the save it writes or last read.
TEST_F(AppTest, TheSaveVersionFollowsTheSaveWrittenOrRead)
{
    ChangeWorld(MakeWorld(), "Meadow");
    KGE::g_SaveVersion = 0;
    const std::string save = base + "save0000.sav";
    ASSERT_EQ(g_pGameState->SaveGame(save.c_str()), nullptr);
    EXPECT_EQ(KGE::g_SaveVersion, KGE::kSaveGameVersion);
    KGE::g_SaveVersion = 0;
    ChangeWorld("", "");
    ASSERT_EQ(g_pGameState->LoadGame(save.c_str()), nullptr);
    EXPECT_EQ(KGE::g_SaveVersion, KGE::kSaveGameVersion);
}

// Each file operation of a save fails in turn. A save that reports an error leaves the previous
// file as it was; one that does not (the failed operation did not matter) leaves a whole save.
TEST_F(AppTest, ASaveThatMeetsADiskErrorKeepsTheOldSave)
{
    ChangeWorld(MakeWorld(), "Meadow");
    const std::string save = base + "save0000.sav";
    ASSERT_EQ(g_pGameState->SaveGame(save.c_str()), nullptr);
    std::string previous = testsupport::ReadFile(folder / "save0000.sav");
    KSL::RCPtr<KSL::IFileSystem> native;
    ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
    auto mount = [](KSL::RCPtr<KSL::IFileSystem> fs) {
        KSL::RCPtr<KSL::IDispatchFS> table;
        KSL::CreateDispatchFS(table);
        table->Mount(fs, "");
        table->Mount(fs, "write");
        KSL::FS::SetRoot(table);
    };
    int failedSaves = 0;
    for (uint64_t failing = 0;; ++failing) {
        ASSERT_LT(failing, 10000u);
        Run(("GameData.score = " + std::to_string(failing)).c_str());
        KSL::RCPtr<testsupport::FaultyFS> faulty = new testsupport::FaultyFS(native, failing);
        mount(faulty);
        const char* error = g_pGameState->SaveGame(save.c_str());
        mount(native);
        if (error) {
            ++failedSaves;
            EXPECT_EQ(testsupport::ReadFile(folder / "save0000.sav"), previous)
                << "operation " << failing << " (" << faulty->Refused() << ")";
            continue;
        }
        previous = testsupport::ReadFile(folder / "save0000.sav");
        Run("GameData.score = -1");
        ChangeWorld("", "");
        ASSERT_EQ(g_pGameState->LoadGame(save.c_str()), nullptr)
            << "operation " << failing << " (" << faulty->Refused() << ") failed unnoticed";
        EXPECT_EQ(Eval("GameData.score"), std::to_string(failing)) << "operation " << failing;
        if (!faulty->Failed())
            break;
    }
    EXPECT_GT(failedSaves, 10);
}

TEST_F(AppTest, ScriptStateTravelsWithTheSave)
{
    ChangeWorld(MakeWorld(), "Meadow");
    Run("GameData.score = 42 GameData.walk = coroutine.create(function() "
        "  for _, v in ipairs({'a', 'b', 'c'}) do coroutine.yield(v) end end) "
        "coroutine.resume(GameData.walk)");
    const std::string save = base + "save0000.sav";
    ASSERT_EQ(g_pGameState->SaveGame(save.c_str()), nullptr);
    Run("GameData = {score = 0}");
    ChangeWorld("", "");
    ASSERT_EQ(g_pGameState->LoadGame(save.c_str()), nullptr);
    EXPECT_EQ(Eval("GameData.score"), "42");
    EXPECT_EQ(Eval("select(2, coroutine.resume(GameData.walk))"), "b");

    // Data the scripts cannot save fails the save and keeps the file that was there.
    Run("GameData.blob = newproxy()");
    EXPECT_NE(g_pGameState->SaveGame(save.c_str()), nullptr);
    Run("GameData.blob = nil");
    ASSERT_EQ(g_pGameState->LoadGame(save.c_str()), nullptr);
    EXPECT_EQ(Eval("GameData.score"), "42");
}

// A load holds the running game's scripts, the save's references and the loaded scripts at once:
// the script heap must take a large state twice over (60 MB did not fit the heap sized for 32-bit
// script objects).
TEST_F(AppTest, ALargeScriptStateSavesAndLoadsWhileTheGameRuns)
{
    // Writing and reading 60 MB of script state takes the scripts seconds under the thread sanitizer
    // on a busy machine, past the watchdog's usual limit: the limit is raised for it, as a game maker
    // would for such work, and put back after.
    struct RaisedWatchdogLimit {
        KGE::LuaInt* limit = dynamic_cast<KGE::LuaInt*>(KGE::LuaVar::Find("config.LuaWatchdogSeconds"));
        int32_t usual = limit ? limit->GetValue() : 0;
        RaisedWatchdogLimit()
        {
            if (limit)
                limit->SetValue(600);
        }
        ~RaisedWatchdogLimit()
        {
            if (limit)
                limit->SetValue(usual);
        }
    } raised;
    ASSERT_NE(raised.limit, nullptr);
    ChangeWorld(MakeWorld(), "Meadow");
    Run(R"(
        GameData.units = {}
        local i = 0
        while collectgarbage("count") < 60 * 1024 do
            i = i + 1
            local unit = {id = i, name = "unit " .. i, owner = i % 8, hp = 100, x = i * 7, y = i * 13, orders = {}}
            for f = 1, 14 do unit["stat" .. f] = i + f end
            GameData.units[i] = unit
        end
        GameData.count = i
    )");
    const std::string save = base + "save0000.sav";
    ASSERT_EQ(g_pGameState->SaveGame(save.c_str()), nullptr) << KSL::Debug::FindThreadMessageBuffer();
    Run("GameData.units[1].hp = 0 GameData.units[GameData.count].name = 'changed'");
    ASSERT_EQ(g_pGameState->LoadGame(save.c_str()), nullptr) << KSL::Debug::FindThreadMessageBuffer();
    EXPECT_EQ(Eval("#GameData.units == GameData.count"), "true");
    EXPECT_EQ(Eval("GameData.units[1].hp"), "100");
    EXPECT_EQ(Eval("GameData.units[GameData.count].name == 'unit ' .. GameData.count"), "true");
    EXPECT_EQ(Eval("GameData.units[500].stat14"), "514");
}

TEST_F(AppTest, PendingSaveAndLoadFromScripts)
{
    const std::string world = MakeWorld();
    ChangeWorld(world, "Meadow");
    // A load of a missing file changes nothing and tells the scripts the file was not found.
    Run(("LoadGame('" + base + "missing.sav')").c_str());
    EXPECT_EQ(Eval("tostring(IsGameLoading())"), "true");
    {
        KSL::ScopedLock lock(KGE::g_GameLock);
        KGE::Game::RunPendingLoad();
    }
    EXPECT_EQ(Eval("tostring(IsGameLoading())"), "false");
    EXPECT_EQ(Eval("LastSaveError()"), "5");
    EXPECT_EQ(g_pGameState->GetState(), GameState::kRunning);

    // Saves go below the save folder only.
    ASSERT_TRUE(KGE::MountFolderAs(folder.c_str(), "AppData"));
    for (const char* refused :
         {"SaveGame('write/', 'x.sav')", "SaveGame('Data/x.sav', '')", "SaveGame('MyDocuments/', 'x.sav')",
          "SaveGame('AppData/../write/', 'x.sav')", "SaveGame('/tmp/', 'x.sav')"})
        EXPECT_EQ(Eval((std::string("select(2, ") + refused + ")").c_str()), "Access Denied") << refused;
    EXPECT_EQ(Eval("tostring(IsGameSaving())"), "false");
    EXPECT_EQ(Eval("SaveGame('')"), "AppData/save0000.sav");
    EXPECT_EQ(Eval("SaveGame('AppData//', 'named.sav')"), "AppData/named.sav");
    EXPECT_EQ(Eval("tostring(IsGameSaving())"), "true");
    KGE::Game::RunPendingSave();
    EXPECT_EQ(Eval("LastSaveError()"), "0");
    EXPECT_TRUE(std::filesystem::exists(folder / "named.sav"));
    EXPECT_FALSE(std::filesystem::exists(folder / "save0000.sav"));
    KGE::UnmountTransFS();
}

} // namespace

namespace {

// A realm has a map and a terrain for the renderer, so running it asks the render thread to install
// them. Changes the world on a thread of its own while another thread runs the render loop's passes:
// requests first, and a frame whose interface takes the game lock as script-drawn interface items
// do. False when the two waited for each other.
bool ChangeWorldBesideARenderThread(const std::string& world)
{
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::atomic<uint32_t> renderThread{0};
    std::thread render([&] {
        renderThread = plat::CurrentThreadId();
        while (!stop) {
            if (KGE::Game::HandleRenderRequests()) {
                plat::SleepMs(1);
                continue;
            }
            KSL::ScopedLock lock(KGE::g_GameLock);
            ++drawn;
        }
    });
    while (!renderThread)
        plat::SleepMs(1);
    KGE::Game::SetRenderThread(renderThread);
    while (drawn == 0)
        plat::SleepMs(1);

    auto change = std::async(std::launch::async, [&] { ChangeWorld(world, "Meadow"); });
    const bool finished = change.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!finished)
        KGE::g_bQuit = true; // ends the waits, so that the threads can be joined
    change.wait();
    stop = true;
    render.join();
    KGE::g_bQuit = false;
    KGE::Game::SetRenderThread(plat::CurrentThreadId());
    return finished;
}

TEST_F(AppTest, FirstRealmInstallDoesNotStarveTheRenderThread)
{
    const std::string world = MakeWorld();
    const bool finished = ChangeWorldBesideARenderThread(world);
    ASSERT_TRUE(finished) << "the world change and the render thread waited for each other";
    EXPECT_TRUE(KGE::Game::IsWorldChangeAcknowledged());
    EXPECT_EQ(g_pGameState->GetState(), GameState::kRunning);
    ChangeWorld("", "");
}

// A second change replaces the realm the renderer shows: the render thread takes each request before
// it waits for the frame lock that the requester holds.
TEST_F(AppTest, ASecondWorldChangeIsEnteredBesideTheRenderThread)
{
    const std::string world = MakeWorld();
    ASSERT_TRUE(ChangeWorldBesideARenderThread(world))
        << "the world change and the render thread waited for each other";
    EXPECT_EQ(g_pGameState->GetState(), GameState::kRunning);
    ASSERT_TRUE(ChangeWorldBesideARenderThread(world)) << "a second world change waited";
    EXPECT_EQ(g_pGameState->GetState(), GameState::kRunning);
}

} // namespace
