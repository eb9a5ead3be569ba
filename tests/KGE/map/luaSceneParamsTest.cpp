// The scene parameters through the scripts: timed values and colours over game time, sun positions,
// indexed parameters with their range texts, cubemap switch times, reverb tables; and the saved record.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/realms/geSceneParams.h"
#include "KGE/map/realms/luaSceneParams.h"
#include "support/PersistBytes.h"

namespace {

class SceneParamsTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::RegisterSceneParamsLua(L);
    }
};

TEST_F(SceneParamsTest, ValuesMoveOverGameTime)
{
    SetGameTime(0);
    ExpectCalls({{"GetFarZ(), GetFogStart(), GetFogEnd(), GetShadowDarkness()", "500, 50, 200, 50"}});
    Run("SetFarZ(5000, 1000)");
    SetGameTime(500);
    ExpectCalls({{"GetFarZ()", "2750"}});
    // A new transition half way starts from the value reached.
    Run("SetFarZ(0, 500)");
    SetGameTime(750);
    ExpectCalls({{"GetFarZ()", "1375"}});
    SetGameTime(5000);
    ExpectCalls({{"GetFarZ()", "0"}});
    Run("SetFogRange(10, 20, 0) SetSunPos(30, 45, 0)");
    ExpectCalls({
        {"GetFogStart(), GetFogEnd()", "10, 20"},
        {"GetSunWidth(), GetSunHeight()", "30, 45"},
    });
}

// Values and times at the ends of the 32-bit range move as they should, and a sun position whose
// stored thousandfold cannot be held is refused rather than wrapped.
TEST_F(SceneParamsTest, ExtremeValuesAndDurationsNeitherWrapNorStall)
{
    SetGameTime(1000);
    Run("SetFarZ(-2147483647 - 1, 0) SetFarZ(2147483647, 100000)");
    SetGameTime(51000);
    ExpectCalls({{"GetFarZ()", "-1"}});
    SetGameTime(101000);
    ExpectCalls({{"GetFarZ()", "2147483647"}});
    // A transition whose end passes the last representable time ends there.
    Run("SetFarZ(0, 0) SetFarZ(1000, 2147483647)");
    SetGameTime(200000000);
    ExpectCalls({{"GetFarZ() > 0 and GetFarZ() < 1000", "true"}});
    Run("SetSunPos(30, 45, 0) SetSunPos(2147484, 1, 0)");
    ExpectCalls({{"GetSunWidth(), GetSunHeight()", "30, 45"}});
    Run("SetSunPos(-2147483, 2147483, 0)");
    ExpectCalls({{"GetSunWidth(), GetSunHeight()", "-2147483, 2147483"}});
}

// The colour setters take 0xRRGGBB and keep the colour's alpha whatever the top byte holds; the
// desaturation takes all four channels.
TEST_F(SceneParamsTest, ColoursKeepTheirAlphaAndDesaturationTakesIt)
{
    ExpectCalls({{"GetFogColor() == -1, GetEnv1Color()", "true, 0"}});
    Run("SetFogColor(0x123456, 0)");
    ExpectCalls({{"GetFogColor()", "-15584170"}}); // 0xFF123456
    Run("SetFogColor(0x80FF0000, 0) SetEnv1Color(0x7F00FF00, 0)");
    ExpectCalls({{"GetFogColor(), GetEnv1Color()", "-65536, 65280"}}); // 0xFFFF0000, 0x0000FF00
    Run("SetDiffuseDesat(0x01020304, 0)");
    ExpectCalls({{"GetDiffuseDesat()", "16909060"}});
}

TEST_F(SceneParamsTest, IndexedParametersCubemapsAndReverb)
{
    SetGameTime(400);
    Run("SetPostProcBloomParam(11, 7) SetPostProcessingParam(3, 9, 0)");
    ExpectCalls({
        {"GetPostProcBloomParam(11), GetPostProcessingParam(3)", "7, 9"},
        {"SetPostProcBloomParam(12, 7)", ""},
        {"GetPostProcSSAOParam(4)", ""},
    });
    realm->GetSceneParams()->cubemapSwitchTime = -1;
    Run("SetCubemap('dawn')");
    EXPECT_EQ(realm->GetSceneParams()->cubemapSwitchTime, 0);
    Run("SetCubemap('dusk', 1000)");
    EXPECT_EQ(realm->GetSceneParams()->cubemapSwitchTime, 900);
    ExpectCalls({{"GetCubemap()", "dusk"}});

    Run("SetReverbParameters({Room = -500, DecayTime = 300, Unknown = 1}, 0) r = GetReverbParameters()");
    ExpectCalls({
        {"r.Room, r.DecayTime, r.LFReference, r.Unknown", "-500, 300, 250, nil"},
        {"SetReverbParameters(5, 0)", ""},
    });
    // The table is read as a map of names to numbers: its own entries only, no metamethod runs, and
    // an entry of another kind sets nothing.
    Run("SetReverbParameters(setmetatable({}, {__index = function(t, k) SetFarZ(7, 0) return 40 end}), 0)"
        " SetReverbParameters({Room = 'loud', DecayTime = 1}, 0) SetReverbParameters({Room = 1, [1] = 2}, 0)"
        " r = GetReverbParameters()");
    ExpectCalls({{"r.Room, r.DecayTime, GetFarZ() ~= 7", "-500, 300, true"}});
}

TEST_F(SceneParamsTest, WithoutARealmGettersGiveTheirDefaults)
{
    KGE::g_pGameSession->ReleaseRealm();
    ExpectCalls({
        {"GetSunWidth(), GetSunHeight(), GetFarZ(), GetCubemap()", "60, 60, 0, "},
        {"GetReverbParameters()", ""},
    });
    Run("SetFarZ(5, 0) SetSkybox('sky')");
}

TEST_F(SceneParamsTest, TheSavedRecordComesBackWithoutAPendingCubemap)
{
    KGE::SceneParams params;
    KGE::TimedParam::Set(100, params.bloom[5], 42, 300);
    KGE::TimedColor::Set(params.sunColor, 0x80102030, 0, 0);
    params.cubemap = "dawn";
    params.cubemapSwitchTime = 900;
    params.reverb[14] = {1, 2, 3, 4};
    const std::string bytes =
        testsupport::PersistedBytes([&](KSL::IPersistStream* s) { EXPECT_EQ(params.Persist(s), nullptr); });
    KGE::SceneParams read{KGE::SceneParams::ForReading{}};
    ASSERT_EQ(read.Persist(testsupport::PersistReader(bytes).Get()), nullptr);
    EXPECT_EQ(read.bloom[5].value1, 42);
    EXPECT_EQ(read.bloom[5].input1, 400);
    EXPECT_EQ(KSL::LerpRange::EvalColor(0, read.sunColor, false), 0x80102030u);
    EXPECT_EQ(read.cubemap, "dawn");
    EXPECT_EQ(read.cubemapSwitchTime, -1);
    EXPECT_EQ(read.reverb[14].input1, 4);
    EXPECT_TRUE(read.changed);
    EXPECT_TRUE(read.skyboxFlag);
    // 10 + 4 + 12 + 4 + 4 ranges, 8 colours, 3 ranges, two texts, 15 + 4 ranges.
    EXPECT_GE(bytes.size(), size_t(4 * 4 * (34 + 32 + 3 + 19)));
}

} // namespace
