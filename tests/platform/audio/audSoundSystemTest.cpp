/*
 * Plays one looping sound through the whole chain, from a Lua configuration and an XML description
 * on disk to an OpenAL device, and checks that a fade ends it. The file system root, the Lua state
 * and the sound system are process-wide, so the test sets them up in that order and takes them
 * down in reverse.
 */
#include "KGE/lua/luaState.h"
#include "KGE/sound/luaSoundConfig.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/fs/fsTransFS.h"
#include "KSL/snd/crSoundSystem.h"
#include "audTestSupport.h"
#include "platform/audio/audOpenALSound.h"
#include "platform/sys/sysThread.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using KSL::CSoundSystem;

// The sound system over the device: descriptions play by type on routed channels, move in 3D and
// fade out.
TEST(SoundSystemOverOpenAL, DescriptionsPlayMoveAndFade)
{
    const auto folder = testsupport::FreshFolder("audio/system");
    std::filesystem::create_directories(folder / "Sounds");
    std::filesystem::create_directories(folder / "Data");
    ASSERT_TRUE(audiotest::WriteTone(folder / "Sounds" / "wind.wav", 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(folder / "Data" / "sound.lua")
        << "sound = { config = { enable = 1, max_channels = 6, rolloff_factor = 1, threshold = -20, path = 'Sounds' },"
           " types = { { id = 'World', channels = 2, enable = 1, positional = 1, reverb = 1, compressor = 1 },"
           "           { id = 'Music', channels = 1, enable = 1, reverb = 1 } } }";
    std::ofstream(folder / "Sounds" / "wind.xml")
        << "<sound type='World' looping='1' mindistance='500'><sample file='Sounds/wind.wav' frequency='1'/></sound>";

    KSL::RCPtr<KSL::IFileSystem> native;
    ASSERT_EQ(KSL::CreateNativeFS(native), nullptr);
    KSL::RCPtr<KSL::ITransFS> root;
    // The prefix is relative to the working directory and must name the folder filled above, or
    // the configuration and the sound are not found.
    KSL::CreateTransFS(root, "scratch/audio/system/", native);
    KSL::FS::SetRoot(KSL::RCPtr<KSL::IFileSystem>(root));
    KGE::g_pLuaState = KGE::LuaCreateState();
    KGE::LuaRegisterSoundConfig();
    CSoundSystem::SetConfigPath("Data/sound.lua");
    CSoundSystem::Init(plat::CreateOpenALSound().release(), nullptr);

    EXPECT_EQ(CSoundSystem::GetSoundLength(KSL::StrID("wind")), 2000);
    int channel = -1;
    const float where[3] = {300, 400, 0};
    // The offset of 2500 lies past the 2000 ms sample; the description's looping flag is why this
    // still counts as played. World is the first type listed, hence channel 0.
    ASSERT_EQ(CSoundSystem::PlaySound(KSL::StrID("wind"), 2500, channel, -1, -1, -1, where), KSL::Sound::kPlayed);
    EXPECT_EQ(channel, 0);
    // The eye is about 510 units from the sound, just beyond its mindistance of 500.
    const float eye[3] = {0, 0, 100}, target[3] = {300, 400, 0};
    CSoundSystem::SetListener(eye, target);
    CSoundSystem::FadeChannel(channel, 0, 100, true);
    bool stopped = false;
    // The clock is simulated: each pass adds 30 but sleeps only 5 ms, giving at most 67 updates. A
    // looping sound does not run out, so a stop comes from the fade.
    for (uint32_t now = 0; now < 2000 && !stopped; now += 30) {
        CSoundSystem::Update(now);
        stopped = !CSoundSystem::IsChannelPlaying(channel);
        plat::SleepMs(5);
    }
    EXPECT_TRUE(stopped);

    CSoundSystem::Shutdown();
    KGE::LuaCloseState();
    KSL::FS::Shutdown();
}

} // namespace
