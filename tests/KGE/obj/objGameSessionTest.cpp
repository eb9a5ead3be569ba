// The session's clocks as the scripts move them, and its save file with the realm and its objects.
#include "WorldFixture.h"

#include "KGE/lua/persist/luaPluto.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KGE/obj/realm/objDiplomacy.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/settings/crConfigVar.h"
#include "support/LogCapture.h"

#include <cstdlib>

namespace {

using KGE::GameObject;
using KGE::GameSession;
using KSL::Point;
using objtest::WorldTest;

// Adds to the world fixture what saving needs: the Pluto persistence library, the savegame
// permanents and the game's own savegame and time scripts. Tests of the clocks alone build a
// GameSession of their own; those that save and load use the global one through Session().
class SessionTest : public WorldTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first, as the calls below work on its Lua state L.
        WorldTest::SetUp();
        KGE::LuaOpenPluto(L);
        KGE::LuaRegisterSavegamePermanents(L);
        for (const char* script : {"savegame.lua", "time.lua"}) {
            // ENGINE_FIXTURES must be set: getenv returns null for an unset variable, and a
            // std::string cannot be built from null. The sample scripts are found relative to that
            // folder.
            const std::string path =
                std::string(std::getenv("ENGINE_FIXTURES")) + "/../../sample/Data/KGE/Global/" + script;
            // A script that fails to load leaves its message on top of the Lua stack. The fatal
            // assertion also keeps the test body from running without the script's functions.
            ASSERT_EQ(luaL_dofile(L, path.c_str()), 0) << lua_tostring(L, -1);
        }
    }

    GameSession& Session() { return *KGE::g_pGameSession; }
};

TEST_F(SessionTest, StepsMoveTheClocksAsFarAsTheScriptsTakeThem)
{
    struct Case {
        int32_t speed;
        uint32_t step;
        bool paused;
        int32_t game, remainder, real;
    };
    // The game clock gets step * speed / 1000 and carries the rest in thousandths: 5 at speed 1200
    // is 6000, so 6 and 0 left; 1 at 1200 is 1 and 200 left. Real time ignores the speed.
    const Case cases[] = {
        {1000, 55, false, 55, 0, 55},       {1200, 5, false, 6, 0, 5}, {1200, 1, false, 1, 200, 1},
        {1000, 40, true, 0, 0, 40},         // paused: the game clock stands, real time goes on
        {1000, 5000, false, 1000, 0, 1000}, // one step takes at most const.MaxGameTimeDelta
    };
    for (const Case& c : cases) {
        GameSession session;
        session.SetSpeed(c.speed);
        session.Time().gamePaused = c.paused;
        session.SetLastTick(10000);
        session.Advance(10000 + c.step);
        EXPECT_EQ(session.GetGameTime(), c.game) << c.step;
        EXPECT_EQ(session.Time().gameRemainder, c.remainder) << c.step;
        EXPECT_EQ(session.GetRealTime(), c.real) << c.step;
        EXPECT_EQ(session.GetLocalTime(), c.real) << c.step;
        EXPECT_EQ(session.GetAnimTime(), c.real) << c.step;
        // The last tick moves only by the time taken. Of the step of 5000 just 1000 is used, so
        // the tick ends at 11000 and the other 4000 still lies ahead for later steps.
        EXPECT_EQ(session.GetLastTick(), 10000u + static_cast<uint32_t>(c.real)) << c.step;
    }
    // Scripts that take no time freeze every clock, and the step offered grows.
    Run("function AdvanceRealTime(time, set) offered = time end");
    // Since nothing is taken, the last tick stays at 0 and the second call offers 70 - 0 = 70, not
    // the 40 since the first call.
    GameSession frozen;
    frozen.SetLastTick(0);
    frozen.Advance(30);
    frozen.Advance(70);
    EXPECT_EQ(frozen.GetGameTime(), 0);
    EXPECT_EQ(frozen.GetLastTick(), 0u);
    lua_getglobal(L, "offered");
    EXPECT_EQ(lua_tointeger(L, -1), 70);
    lua_pop(L, 1);
}

// A longest step that is not a positive time would stop the clocks or run them backwards for good;
// one past an hour is no step a frame takes. Such a value is refused and the step in force stays.
TEST_F(SessionTest, TheLongestStepRefusesWhatNoFrameTakes)
{
    auto& longest = dynamic_cast<KGE::LuaInt&>(*KGE::LuaVar::Find("const.MaxGameTimeDelta"));
    // 3600001 is one millisecond past the hour. After each refusal a step of 5000 must still be
    // cut to 1000, which shows that the old limit is in use and not merely reported.
    for (int32_t value : {INT32_MIN, -1, 0, 3600001, INT32_MAX}) {
        EXPECT_FALSE(longest.SetValue(value)) << value;
        GameSession session;
        session.SetLastTick(10000);
        session.Advance(15000);
        EXPECT_EQ(session.GetRealTime(), 1000) << value;
        EXPECT_EQ(session.GetLastTick(), 11000u) << value;
    }
    EXPECT_EQ(longest.GetValue(), 1000);
}

TEST_F(SessionTest, SpeedChangesStayWithinTheirBounds)
{
    GameSession session;
    std::vector<int32_t> speeds;
    for (int i = 0; i < 4; ++i) {
        session.SpeedUp();
        speeds.push_back(session.Time().speed);
    }
    // Each step up multiplies by 1.2 and drops the fraction: 1728 * 1.2 = 2073.6 gives 2073.
    EXPECT_EQ(speeds, (std::vector<int32_t>{1200, 1440, 1728, 2073}));
    session.SetSpeed(120);
    session.SlowDown();
    EXPECT_EQ(session.Time().speed, 100);
    session.SetSpeed(1200);
    // From 1200, a speed other than the normal 1000, this toggle returns to 1000 instead of
    // doubling. The fast toggle below goes from 900 straight to 10000.
    session.ToggleDoubleSpeed();
    EXPECT_EQ(session.Time().speed, 1000);
    session.SetSpeed(900);
    session.ToggleFastSpeed();
    EXPECT_EQ(session.Time().speed, 10000);
    session.SetAnimRate(0);
    EXPECT_EQ(session.Time().animRate, 1);
}

TEST_F(SessionTest, StartingARealmResetsTheClocksButNotTheLocalAndAnimationPauses)
{
    // The real clock of a new realm starts from what the script's RealTime returns, so a
    // recognisable value is planted here.
    Run("function RealTime() return 4321 end");
    GameSession session;
    session.Time().gameTime = 500;
    session.Time().localPaused = 1;
    session.Time().gamePaused = 1;
    session.SetSpeed(3000);
    const char* error = nullptr;
    session.StartRealm(KGE::CreateRealm(base + "realm/", error));
    EXPECT_EQ(session.GetGameTime(), 0);
    EXPECT_EQ(session.GetRealTime(), 4321);
    EXPECT_EQ(session.Time().speed, 1000);
    EXPECT_EQ(session.Time().gamePaused, 0);
    EXPECT_EQ(session.Time().localPaused, 1);
    // This realm was started in the local session, apart from the fixture's, so it is released
    // before that session goes out of scope.
    session.ReleaseRealm();
}

TEST_F(SessionTest, ASavedGameBringsBackTheRealmItsObjectsAndTheirHandles)
{
    GameObject* tower = Place("Tower", Point(1000, 1000));
    GameObject* guard = Place("Soldier", Point(100, 100));
    GameObject* walker = Place("Soldier", Point(2500, 300, 40));
    GameObject* gone = Place("Soldier", Point(500, 500));
    GameObject::Attach(tower, guard, -1);
    tower->SetAngleDeg(45, 0, 0);
    SetGameTime(2000);
    walker->SetState(StateOf("walk"));
    walker->SetPos(Point(2500, 2500, 40), 2000, 1000);
    walker->SetSoundNow(KSL::StrID("march"), KSL::StrID());
    walker->SetSoundLoopPoints(100, 900);
    GameObject::Destroy(gone);
    // Four frames free the destroyed soldier's slot, so the save is made with a hole among the
    // handles. The handle comparison at the end depends on that free slot coming back too.
    Frames(4);
    // One number is drawn after seeding so that the generator is saved in mid-sequence; restoring
    // the seed alone would repeat the first number and fail below.
    Session().Random().Seed(99);
    Session().Random().Next();
    const KGE::Handle towerHandle = tower->handle, guardHandle = guard->handle, walkerHandle = walker->handle;
    Run("GameData.marker = 'saved'");
    realm->GetDiplomacy()->SetRelation(0, 3, 1);
    realm->GetDiplomacy()->SetRelation(3, 2, 5);

    const std::string save = base + "savegame.rlm";
    ASSERT_EQ(Session().SaveGame(save.c_str()), nullptr);
    const std::string bytes = testsupport::ReadFile(folder / "savegame.rlm");
    // The size is asserted first because the read at offset 8 needs bytes 8 to 11.
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 4), "ZLIB");
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes.data() + 8), 65536u);
    // The handle issued next without loading...
    const KGE::Handle unsaved = Place("Soldier", Point(10, 10))->handle;
    Run("GameData.marker = 'changed'");

    ASSERT_EQ(Session().LoadGame(save.c_str()), nullptr);
    KGE::IRealm* loaded = Session().GetRealm();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetName(), base + "realm/");
    ASSERT_NE(loaded->GetDiplomacy(), nullptr);
    // Index p is bit 24 + p, so the relation 1 from 0 to 3 shows as bit 27. The neutral mask of 3
    // below is bits 24 to 31 without 26, the bit of 2. Bit 24 is still set there: a relation set
    // from 0 to 3 leaves the one from 3 to 0 alone.
    EXPECT_EQ(loaded->GetDiplomacy()->GetEnemyMask(0), 1 << 27);
    EXPECT_EQ(loaded->GetDiplomacy()->GetRelation(3, 2), 5);
    EXPECT_EQ(loaded->GetDiplomacy()->GetNeutralMask(3), int32_t(0xfb000000));
    // The fixture's map pointer belongs to the replaced realm and has to be moved on before more
    // objects are placed.
    map = loaded->GetMap();
    // The old object pointers are of no use after loading, so the objects are found by handle.
    // Resolve clears a stale handle through its argument, hence the copy in h.
    KGE::Handle h = towerHandle;
    GameObject* towerBack = KGE::g_pHandleManager->Resolve(h);
    h = guardHandle;
    GameObject* guardBack = KGE::g_pHandleManager->Resolve(h);
    h = walkerHandle;
    GameObject* walkerBack = KGE::g_pHandleManager->Resolve(h);
    ASSERT_TRUE(towerBack && guardBack && walkerBack);
    EXPECT_EQ(towerBack->pos, Point(1000, 1000));
    EXPECT_EQ(towerBack->angle, 45 * 60);
    EXPECT_EQ(guardBack->GetParent(), towerBack);
    EXPECT_EQ(towerBack->GetAttach(0), guardBack);
    EXPECT_EQ(walkerBack->state, StateOf("walk"));
    EXPECT_EQ(Session().GetGameTime(), 2000);
    // The move was saved while under way: from y 300 to 2500 in 1000 from time 2000, it is halfway
    // at 2500, at 300 + 1100 = 1400.
    EXPECT_EQ(walkerBack->GetVisualPos(2500), Point(2500, 1400, 40));
    const GameObject::PlayingSound sound = walkerBack->GetPlayingSound();
    EXPECT_EQ(sound.sound, KSL::StrID("march"));
    EXPECT_EQ(sound.startTime, 2000);
    int32_t loopStart = 0, loopEnd = 0;
    walkerBack->GetSoundLoopPoints(loopStart, loopEnd);
    EXPECT_EQ(loopStart, 100);
    EXPECT_EQ(loopEnd, 900);
    // The generator goes on where it was saved.
    KSL::RandomGenMercenneTwister expected;
    expected.Seed(99);
    expected.Next();
    EXPECT_EQ(Session().Random().Next(), expected.Next());
    // ...is the handle issued next after loading.
    EXPECT_EQ(Place("Soldier", Point(10, 10))->handle, unsaved);
    lua_getglobal(L, "GameData");
    lua_getfield(L, -1, "marker");
    EXPECT_STREQ(lua_tostring(L, -1), "saved");
    lua_settop(L, 0);
}

TEST_F(SessionTest, ASaveIsSaidToHaveSucceededOnlyOnceItsFileIsWritten)
{
    testsupport::LogCapture log("session-save-log");
    Place("Tower", Point(1000, 1000));
    // The failing save comes first because the log accumulates: after a good save the success
    // message would be there anyway.
    EXPECT_NE(Session().SaveGame((base + "no-such-folder/savegame.rlm").c_str()), nullptr);
    EXPECT_EQ(log.Text().find("Save game succeeded"), std::string::npos);
    ASSERT_EQ(Session().SaveGame((base + "savegame.rlm").c_str()), nullptr);
    EXPECT_NE(log.Text().find("Save game succeeded"), std::string::npos);
}

TEST_F(SessionTest, ABrokenOrForeignSaveLeavesNoRealmAndResetTables)
{
    Place("Tower", Point(1000, 1000));
    const std::string save = base + "savegame.rlm";
    ASSERT_EQ(Session().SaveGame(save.c_str()), nullptr);

    // The file begins with the same four letters as a real save, so the refusal has to come from
    // what follows them. The temporary stream closes at the end of the statement, before the load
    // reads the file.
    std::ofstream(folder / "other.rlm") << "ZLIB? not a save at all";
    // A clock other than 0 makes the reset visible, as the tower's handle does for the count of
    // allocated handles.
    SetGameTime(700);
    EXPECT_EQ(Session().LoadGame((base + "other.rlm").c_str()), KSL::Error::InvalidFormat);
    EXPECT_EQ(Session().GetRealm(), nullptr);
    EXPECT_EQ(Session().GetGameTime(), 0);
    EXPECT_EQ(KGE::g_pHandleManager->GetAllocatedAsync(), 0u);

    // A save naming a class this program no longer has is refused.
    KGE::ClearClassInfos();
    EXPECT_NE(Session().LoadGame(save.c_str()), nullptr);
    EXPECT_EQ(Session().GetRealm(), nullptr);
}

} // namespace
