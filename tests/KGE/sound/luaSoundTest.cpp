/*
 * Runs short Lua scripts against the sound bindings and checks the results, what the recording
 * sound library received and the state of the fixture's own WorldSound. Scripts go through Eval,
 * which flattens their results into one comparable text. Tests that need a working sound system
 * call StartWithTypes first; the first test leaves it out to see how the bindings answer without
 * one.
 */
#include "KGE/lua/luaHeaders.h"
#include "KGE/sound/geWorldSound.h"
#include "KGE/sound/luaSound.h"
#include "support/SoundFixture.h"

namespace {

class SoundScriptTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        L = KGE::g_pLuaState;
        KGE::LuaRegisterSoundFunctions(L);
        KGE::LuaRegisterSoundLibrary(L);
        // Scripts reach attached sounds through this global, so a test can look into m_world
        // directly to see what a script changed.
        KGE::g_pWorldSound = &m_world;
    }
    void TearDown() override
    {
        // m_world dies with the fixture, so the global must not keep pointing at it.
        KGE::g_pWorldSound = nullptr;
        SoundTest::TearDown();
    }

    // Runs the script text and gives its results joined by ',' ("nil" for nil).
    std::string Eval(const char* text)
    {
        // Whatever lies above this level after the call is a result of the script, which is how a
        // varying number of results is counted.
        const int top = lua_gettop(L);
        std::string results;
        // A compile or run-time error comes back as text starting "error: ", so a failed
        // comparison shows the Lua message.
        if (luaL_loadstring(L, text) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
            return std::string("error: ") + lua_tostring(L, -1);
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            // Lua's own tostring works on a copy of the value: lua_tostring alone gives null for
            // booleans and nil, and would turn a number on the stack into a string in place. The
            // push and pop balance, so lua_gettop stays the same for the loop condition.
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            results += (results.empty() ? "" : ",") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return results;
    }

    void StartWithTypes()
    {
        Configure("{ id = 'Ui', channels = 2, enable = 1, volume = 80 },"
                  "{ id = 'Music', channels = 1, enable = 1, pausable = 0 }");
        Write("Sounds/click.xml", "<sound type='Ui' looping='1'><sample file='click.wav' frequency='1'/></sound>");
        m_lib = &Start();
    }

    lua_State* L = nullptr;
    KGE::WorldSound m_world;
    plat::RecordingSoundLib* m_lib = nullptr;
};

TEST_F(SoundScriptTest, WithoutASoundSystemFunctionsAnswerNeutrally)
{
    EXPECT_EQ(Eval("return PlaySound('click')"), "-1");
    EXPECT_EQ(Eval("return PlaySample('a.wav', 'Ui')"), "-1");
    EXPECT_EQ(Eval("return IsSoundValid('click'), IsSoundLooping('click'), GetSampleLength('a.wav')"), "false,false,0");
    // The # operator fails on nil, so GetSoundTypes has to hand out an empty table even without a
    // sound system.
    EXPECT_EQ(Eval("return GetMaxChannels(), #GetSoundTypes(), GetTypeVolume('Ui')"), "0,0,0");
    EXPECT_EQ(Eval("TestSound('a.wav') ReloadSounds() FadeChannelVolume(0, 0, 100, true)"), "");
    EXPECT_EQ(Eval("return const.SoundMaxVolume, const.MAX_SOUND_MOMENTS"), "100,12");
}

TEST_F(SoundScriptTest, PlayingAndChannelsByScript)
{
    StartWithTypes();
    EXPECT_EQ(Eval("return PlaySound('click')"), "0");
    EXPECT_EQ(m_lib->channels[0].file, "click.wav");
    // Playing 'silence' gives -1 just as an unknown name does, yet the next check finds it valid,
    // so -1 alone does not mean a bad name.
    EXPECT_EQ(Eval("return PlaySound('silence'), PlaySound('unknown')"), "-1,-1");
    EXPECT_EQ(Eval("return IsSoundValid('click'), IsSoundLooping('click'), IsSoundValid('silence')"), "true,true,true");
    EXPECT_EQ(Eval("return GetChannelVolume(0), GetChannelVolume(-1), IsChannelPlaying(0), IsChannelPlaying(-1)"),
              "80,0,true,false");
    EXPECT_EQ(Eval("SetChannelVolume(0, 30) return GetChannelVolume(0)"), "30");
    // The fade starts from the volume 30 set above and aims at 0 over 1000, so the update by 500
    // leaves half of it, 15. The calls on channel -1 must pass without a Lua error.
    EXPECT_EQ(Eval("FadeChannelVolume(0, 0, 1000, true) SetChannelVolume(-1, 5) StopChannel(-1)"), "");
    KSL::CSoundSystem::Update(500);
    EXPECT_EQ(Eval("return GetChannelVolume(0)"), "15");
    EXPECT_EQ(Eval("StopChannel(0) return IsChannelPlaying(0)"), "false");

    EXPECT_EQ(Eval("TestSound('theme.ogg')"), "");
    EXPECT_EQ(m_lib->channels[2].file, "theme.ogg");
    EXPECT_EQ(Eval("return PlaySample('b.wav', 'Ui')"), "0");
    ASSERT_GT(m_world.GetChannels().size(), 0u);
    EXPECT_EQ(m_world.GetChannels()[0].type, KSL::StrID("Ui"));
    EXPECT_EQ(Eval("return PlaySample('b.wav', 'Nope')"), "-1");

    // Setting a type's volume leaves its configured default of 80 alone.
    EXPECT_EQ(Eval("SetTypeVolume('Ui', 55) return GetTypeVolume('Ui'), GetTypeDefaultVolume('Ui')"), "55,80");
    EXPECT_EQ(Eval("StopType('Ui') return IsChannelPlaying(0)"), "false");
    EXPECT_EQ(Eval("local t = GetSoundTypes() return #t, GetMaxChannels()"), "2,16");
    EXPECT_EQ(Eval("return GetSampleLength('click.wav')"), "1000");
}

TEST_F(SoundScriptTest, ArgumentErrorsAreReportedAndTheScriptGoesOn)
{
    testsupport::LogCapture log("snd-script-errors");
    StartWithTypes();
    // A wrong argument count gives PlaySound and StopAttachedSound an empty result, while the two
    // channel queries answer false. None of them raises a Lua error, which Eval would show as
    // "error: ".
    EXPECT_EQ(Eval("return PlaySound()"), "");
    EXPECT_EQ(Eval("return GetChannelVolume('x'), IsChannelPlaying()"), "false,false");
    EXPECT_EQ(Eval("return StopAttachedSound('a', 1, 2)"), "");
    EXPECT_NE(log.Text().find("Invalid number of arguments - 1 expected, got 0"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Invalid number of arguments - 2 expected, got 3"), std::string::npos);
}

TEST_F(SoundScriptTest, AttachedSoundsFollowTheirList)
{
    StartWithTypes();
    EXPECT_EQ(Eval("AttachSound('wind', 10, 20, 3) return IsSoundAttached('wind'), IsSoundAttached('rain')"),
              "true,false");
    // The pointer is read again after later scripts, so stopping, playing and changing the volume
    // must keep this entry in place and not remove or recreate it.
    const KGE::WorldSound::AttachedSound* wind = m_world.Find(KSL::StrID("wind"));
    ASSERT_NE(wind, nullptr);
    EXPECT_FLOAT_EQ(wind->referenceHeight, 10.0f);
    EXPECT_EQ(wind->restartDelay, 3);
    EXPECT_EQ(Eval("return IsAttachedSoundPlaying('wind')"), "true");
    EXPECT_EQ(Eval("StopAttachedSound('wind') return IsAttachedSoundPlaying('wind')"), "false");
    // The script gave no fade time, so this is the default; the explicit 0 further down must be
    // kept and not replaced by it.
    EXPECT_EQ(wind->fadeTime, 5000);
    EXPECT_EQ(Eval("PlayAttachedSound('wind', 'storm') return IsAttachedSoundPlaying('wind')"), "true");
    EXPECT_EQ(wind->overrideFile, "storm");
    EXPECT_EQ(Eval("StopAttachedSound('wind', 0) PlayAttachedSound('wind', nil)"), "");
    EXPECT_EQ(wind->fadeTime, 0);
    // Playing again cancels the stop that the same script asked for just before.
    EXPECT_FALSE(wind->stopping);
    // 'rain' was never attached; setting its volume has to pass quietly and leave 'wind' at 40.
    EXPECT_EQ(Eval("SetAttachedSoundVolume('wind', 40) SetAttachedSoundVolume('rain', 10)"), "");
    EXPECT_EQ(wind->volume, 40);
}

TEST_F(SoundScriptTest, ReloadReadsTheConfigurationAgain)
{
    StartWithTypes();
    // Replaces both earlier types with one, so a count of 1 after the reload shows that the old
    // types were dropped and not merged.
    Configure("{ id = 'Voice', channels = 2, enable = 1 }");
    EXPECT_EQ(Eval("ReloadSounds() local t = GetSoundTypes() return #t, t[1]"), "1,Voice");
    EXPECT_EQ(m_lib->flushes, 1);
}

} // namespace
