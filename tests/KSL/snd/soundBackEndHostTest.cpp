/*
 * Checks the host interface through which the sound system serves an audio back end: opening sound
 * files by name and telling which effects each channel uses. The first two tests call the host
 * directly, with files and a configuration prepared through the fixture. The last one starts the
 * sound system over the OpenAL back end and drives a sound from its description through playing
 * and fading until its channel stops.
 */
#include "KSL/snd/crSoundHost.h"
#include "platform/audio/audOpenALSound.h"
#include "platform/audio/audTestSupport.h"
#include "platform/sys/sysThread.h"
#include "support/SoundFixture.h"

using KSL::CSoundSystem;

namespace {

// The bytes the host opens for a sound name, or "none".
std::string Opened(const plat::SoundHost& host, const char* name)
{
    std::unique_ptr<plat::SoundFileBytes> bytes = host.open(name);
    if (!bytes)
        return "none";
    std::string text(bytes->GetSize(), '\0');
    EXPECT_TRUE(bytes->Read(0, text.data(), bytes->GetSize()));
    // The same length from offset 1 would run one byte past the end, and such a read must fail
    // rather than come back short.
    EXPECT_FALSE(bytes->Read(1, text.data(), bytes->GetSize()));
    return text;
}

TEST_F(SoundTest, HostOpensAMissingNameAsItsOggThenItsWav)
{
    Write("a.wav", "a-wav");
    Write("b.ogg", "b-ogg");
    Write("b.wav.ogg", "b-wav-ogg");
    Write("c.wav", "c-wav");
    Write("dogg", "d-ogg");
    const plat::SoundHost host = KSL::SoundBackEndHost();
    EXPECT_EQ(Opened(host, "a.wav"), "a-wav");
    // The extension is replaced, not extended, so b.ogg is opened although b.wav.ogg exists as
    // well.
    EXPECT_EQ(Opened(host, "b.wav"), "b-ogg");
    EXPECT_EQ(Opened(host, "c.mp3"), "c-wav");
    EXPECT_EQ(Opened(host, "d"), "d-ogg"); // without a dot the extension is appended
    EXPECT_EQ(Opened(host, "e.wav"), "none");
}

TEST_F(SoundTest, HostRoutesEachChannelByItsType)
{
    EXPECT_TRUE(KSL::SoundBackEndHost().routes().empty()); // no sound system yet
    Configure("{ id = 'World', channels = 2, reverb = 1, compressor = 1 }, { id = 'Ui', channels = 1 },"
              "{ id = 'MUSIC', channels = 1, reverb = 1 }");
    Start();
    // Channels are numbered in the order of the types: two for World, one for Ui, one for MUSIC.
    // With three letters per channel the expected text splits into rc-, rc-, --- and r-m.
    const std::vector<plat::SoundChannelRoute> routes = KSL::SoundBackEndHost().routes();
    ASSERT_EQ(routes.size(), 4u);
    auto text = [](const plat::SoundChannelRoute& r) {
        return std::string(r.reverb ? "r" : "-") + (r.compressor ? "c" : "-") + (r.music ? "m" : "-");
    };
    EXPECT_EQ(text(routes[0]) + text(routes[1]) + text(routes[2]) + text(routes[3]), "rc-rc----r-m");
}

// The sound system over the device: descriptions play by type on routed channels, move in 3D and
// fade out.
TEST_F(SoundTest, OverOpenALDescriptionsPlayMoveAndFade)
{
    std::filesystem::create_directories(m_folder / "Sounds");
    ASSERT_TRUE(audiotest::WriteTone(m_folder / "Sounds" / "wind.wav", 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    Configure("{ id = 'World', channels = 2, enable = 1, positional = 1, reverb = 1, compressor = 1 },"
              "{ id = 'Music', channels = 1, enable = 1, reverb = 1 }",
              6);
    // The sound loops, so reaching the end of its two seconds cannot stop it; a stopped channel
    // below is the work of the fade.
    Write("Sounds/wind.xml",
          "<sound type='World' looping='1' mindistance='500'><sample file='Sounds/wind.wav' frequency='1'/></sound>");
    // Init is called directly because the fixture's Start sets up a recording library instead of a
    // device.
    CSoundSystem::Init(plat::CreateOpenALSound(KSL::SoundBackEndHost()).release(), nullptr);

    EXPECT_EQ(CSoundSystem::GetSoundLength(Id("wind")), 2000);
    int channel = -1;
    const float where[3] = {300, 400, 0};
    ASSERT_EQ(CSoundSystem::PlaySound(Id("wind"), 2500, channel, -1, -1, -1, where), KSL::Sound::kPlayed);
    EXPECT_EQ(channel, 0);
    // The sound is about 510 from the eye, the root of 300² + 400² + 100², just beyond the
    // description's mindistance of 500.
    const float eye[3] = {0, 0, 100}, target[3] = {300, 400, 0};
    CSoundSystem::SetListener(eye, target);
    CSoundSystem::FadeChannel(channel, 0, 100, true);
    bool stopped = false;
    // The time passed to Update advances 30 per round while the thread sleeps only 5 ms. The fade
    // time of 100 is passed by the fifth round, at 120, and the limit of 2000 ends the loop if the
    // channel never stops.
    for (uint32_t now = 0; now < 2000 && !stopped; now += 30) {
        CSoundSystem::Update(now);
        stopped = !CSoundSystem::IsChannelPlaying(channel);
        plat::SleepMs(5);
    }
    EXPECT_TRUE(stopped);
}

} // namespace
