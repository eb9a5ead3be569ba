// The diplomacy of the current realm as the scripts change and read it.
#include "WorldFixture.h"

#include "KGE/obj/realm/luaDiplomacy.h"
#include "KGE/obj/realm/objDiplomacy.h"

namespace {

// Run and L come from the world fixture; this class only adds the diplomacy functions and a way to
// read an integer back from a script expression.
class DiplomacyTest : public objtest::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        KGE::LuaRegisterDiplomacy(L);
    }

    // The value travels through the global result, and lua_tointeger turns anything that is not a
    // number into 0, so an expected 0 alone can't tell a zero from nil.
    int32_t Eval(const std::string& expression)
    {
        Run(("result = " + expression).c_str());
        lua_getglobal(L, "result");
        const auto value = static_cast<int32_t>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return value;
    }
};

TEST_F(DiplomacyTest, RelationsKeepTheEnemyAndNeutralMasks)
{
    KGE::IDiplomacy* diplomacy = realm->GetDiplomacy();
    ASSERT_NE(diplomacy, nullptr);
    EXPECT_EQ(Eval("GetEnemies(3)"), 0);
    EXPECT_EQ(diplomacy->GetNeutralMask(3), int32_t(0xff000000));
    EXPECT_EQ(Eval("GetRelation(2, 5)"), 0);
    // Player p owns bit 24 + p, so player 7 has bit 31 and its mask is a negative int32_t.
    EXPECT_EQ(Eval("PlayerMask(7)"), int32_t(0x80000000));

    Run("MakeEnemies(0, 1)");
    EXPECT_EQ(Eval("GetEnemies(0)"), 0x02000000);
    EXPECT_EQ(Eval("GetEnemies(1)"), 0x01000000);
    // Player 1's bit 0x02000000 leaves 0xff000000, which gives 0xfd000000.
    EXPECT_EQ(diplomacy->GetNeutralMask(0), int32_t(0xfd000000));

    // A value other than 0 and 1 puts the pair in neither mask, in one direction only.
    Run("SetRelation(0, 1, 2)");
    EXPECT_EQ(Eval("GetRelation(0, 1)"), 2);
    EXPECT_EQ(Eval("GetEnemies(0)"), 0);
    EXPECT_EQ(diplomacy->GetNeutralMask(0), int32_t(0xfd000000));
    EXPECT_EQ(Eval("GetEnemies(1)"), 0x01000000);

    // Written from 1 to 0, yet it restores both directions: player 1 loses its enemy bit for 0,
    // and 0 gets back the neutral bit that the value 2 had kept out.
    Run("MakeNeutrals(1, 0)");
    EXPECT_EQ(Eval("GetEnemies(1)"), 0);
    EXPECT_EQ(diplomacy->GetNeutralMask(0), int32_t(0xff000000));
}

TEST_F(DiplomacyTest, PlayersOutsideTheEightAndAMissingRealmAreReported)
{
    testsupport::LogCapture log("DiplomacyReports");
    // Each call names one player outside 0..7, on either side of the pair.
    for (const char* call : {"SetRelation(100, 1, 1)", "MakeEnemies(-1, 2)", "SetRelation(0, 8, 1)"})
        Run(call);
    // No refused call may leave an enemy bit behind, not even for the valid player of its pair.
    for (int32_t p = 0; p < 8; ++p)
        EXPECT_EQ(realm->GetDiplomacy()->GetEnemyMask(p), 0) << p;
    EXPECT_EQ(Eval("PlayerMask(8)"), 0);
    EXPECT_EQ(Eval("GetRelation(0, 9)"), 0);
    EXPECT_NE(log.Text().find("a player must be 0..7"), std::string::npos);

    KGE::g_pGameSession->ReleaseRealm();
    EXPECT_EQ(Eval("GetEnemies(0)"), 0);
    EXPECT_NE(log.Text().find("there is no current realm"), std::string::npos);
}

} // namespace
