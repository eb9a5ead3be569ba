#include "audTestSupport.h"
#include "platform/audio/audOpenALSound.h"
#include "platform/audio/audSoundLib.h"
#include "platform/audio/audStream.h"
#include "platform/sys/sysThread.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace Sound = KSL::Sound;

class OpenALSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_files.folder = testsupport::FreshFolder("audio/files");
        const auto& folder = m_files.folder;
        ASSERT_TRUE(audiotest::WriteTone(folder / "tone.wav", 150, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        ASSERT_TRUE(audiotest::WriteTone(folder / "long.wav", 2000, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2));
        ASSERT_TRUE(audiotest::WriteTone(folder / "x.ogg", 300, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
        // Channel 5 goes through both effects.
        m_files.routes.resize(6);
        m_files.routes[5] = {true, true, false};
        m_lib = plat::CreateOpenALSound(m_files.Host());
        ASSERT_TRUE(m_lib->Init(8, nullptr)) << "no OpenAL device";
        m_lib->SetupChannels();
    }
    void TearDown() override { m_lib.reset(); }

    int Play(int channel, const char* file, int startMs = 0, uint32_t flags = 0, int threshold = -1)
    {
        return m_lib->Play(channel, file, startMs, flags, -1, -1, threshold, 1000, nullptr);
    }

    // Updates until the channel ends; false when it still plays after two seconds.
    bool WaitForEnd(int channel)
    {
        for (int i = 0; i < 200; ++i) {
            m_lib->Update();
            if (!m_lib->IsPlaying(channel))
                return true;
            plat::SleepMs(10);
        }
        return false;
    }

    audiotest::FolderHost m_files;
    std::unique_ptr<KSL::ISoundLib> m_lib;
};

TEST_F(OpenALSoundTest, LengthsNamesAndStartOffsets)
{
    EXPECT_EQ(m_lib->GetChannelCount(), 8);
    EXPECT_EQ(m_lib->GetSoundLength("long.wav"), 2000);
    EXPECT_EQ(m_lib->GetSoundLength("x.ogg"), 300);
    std::ofstream(m_files.folder / "noise.wav", std::ios::binary) << "RIFF, then words where samples should be";
    EXPECT_EQ(m_lib->GetSoundLength("a.b"), Sound::kFailed);
    EXPECT_EQ(m_lib->GetSoundLength("missing.wav"), Sound::kFailed);
    EXPECT_EQ(Play(0, "missing.wav"), Sound::kFailed);
    EXPECT_EQ(Play(0, "noise.wav"), Sound::kFailed);
    EXPECT_EQ(Play(0, "noise.wav"), Sound::kFailed);
    // A name that failed is not asked for again until the cache is flushed; a missing file and one
    // that is no audio are told apart, as errors.
    ASSERT_EQ(m_files.log.size(), 3u);
    EXPECT_EQ(m_files.log[0], "error: Unable to load sound a.b: the name is too short to name a sound file\n");
    EXPECT_EQ(m_files.log[1],
              "error: Unable to load sound missing.wav: no file of that name in the game's folders or packs\n");
    EXPECT_EQ(m_files.log[2].rfind("error: Unable to load sound noise.wav: the file is not audio that can be played: ", 0), 0u)
        << m_files.log[2];

    EXPECT_EQ(Play(0, "long.wav", 3000), Sound::kPastEnd);
    EXPECT_FALSE(m_lib->IsPlaying(0));
    EXPECT_EQ(Play(0, "long.wav", 3000, Sound::kLooping), Sound::kPlayed);
    EXPECT_TRUE(m_lib->IsPlaying(0));
    EXPECT_EQ(Play(1, "x.ogg", 500, 0, 1000), Sound::kPlayed); // below the threshold: from the start
    EXPECT_EQ(Play(99, "tone.wav"), Sound::kFailed);
    m_lib->Stop(0);
    EXPECT_FALSE(m_lib->IsPlaying(0));
}

TEST_F(OpenALSoundTest, VolumesReadBackAsPercentages)
{
    m_lib->SetVolume(2, 29);
    EXPECT_GE(m_lib->GetVolume(2), 28); // the device's float gain may read back a step lower
    EXPECT_LE(m_lib->GetVolume(2), 29);
    m_lib->SetVolume(2, 100);
    EXPECT_EQ(m_lib->GetVolume(2), 100);
    m_lib->SetMasterVolume(50);
    EXPECT_EQ(m_lib->GetMasterVolume(), 50);
    EXPECT_EQ(m_lib->GetVolume(-1), 0);
}

TEST_F(OpenALSoundTest, FinishedSoundsFreeTheirChannelAndLoopsKeepPlaying)
{
    const float where[3] = {10, 20, 0};
    ASSERT_EQ(m_lib->Play(3, "tone.wav", 0, Sound::kPositional, -1, -1, -1, 500, where), Sound::kPlayed);
    ASSERT_EQ(m_lib->Play(4, "tone.wav", 0, Sound::kLooping, 20, 120, -1, 1000, nullptr), Sound::kPlayed);
    const float eye[3] = {0, 0, 0}, target[3] = {0, 10, 0};
    m_lib->SetListener(eye, target);
    EXPECT_TRUE(WaitForEnd(3));
    EXPECT_TRUE(m_lib->IsPlaying(4));
    m_lib->SetLoop(4, -1, -1);
    EXPECT_TRUE(WaitForEnd(4));
}

TEST_F(OpenALSoundTest, WhatPlaysReachesTheMix)
{
    float reverb[15] = {0, -1000, -100, 0, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000, 0, 250};
    m_lib->SetReverb(reverb);
    const float compressor[4] = {-12, 10, 100, 3};
    m_lib->SetCompressor(compressor);
    m_lib->SetMasterVolume(100);
    m_lib->SetVolume(5, 100);
    // The device mixes on a thread of its own at the pace of the clock, and falls behind under load:
    // the check waits until a quarter of a second has been mixed since the sound started.
    const uintmax_t before = audiotest::MixedBytes();
    ASSERT_EQ(Play(5, "long.wav"), Sound::kPlayed);
    for (int i = 0; i < 1000 && audiotest::MixedBytes() < before + audiotest::kMixBytesPerSecond / 4; ++i) {
        m_lib->Update();
        plat::SleepMs(10);
    }
    m_lib.reset(); // closing the device completes the mix file
    EXPECT_GT(audiotest::Peak(audiotest::MixFile()), 0.1f);
}

} // namespace

TEST_F(OpenALSoundTest, StreamedSamplesReachTheMixAndAFlushDropsThem)
{
    EXPECT_EQ(plat::AudioStream::Open(3, 22050), nullptr);
    auto stream = plat::AudioStream::Open(1, 22050);
    ASSERT_NE(stream, nullptr);
    std::vector<int16_t> tone(2205);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(16000 * std::sin(double(i) * 2 * 3.14159265 * 441 / 22050));
    // Far more than a few seconds ahead: the excess is dropped, not held.
    for (int i = 0; i < 100; ++i)
        stream->Queue(tone.data(), uint32_t(tone.size()));
    stream->Flush();
    stream->SetGain(1.5f);
    const uintmax_t before = audiotest::MixedBytes();
    for (int i = 0; i < 10; ++i)
        stream->Queue(tone.data(), uint32_t(tone.size()));
    for (int i = 0; i < 1000 && audiotest::MixedBytes() < before + audiotest::kMixBytesPerSecond / 4; ++i)
        plat::SleepMs(10);
    stream.reset();
    m_lib.reset();
    EXPECT_GT(audiotest::Peak(audiotest::MixFile()), 0.3f);
}

TEST(AudioStreamWithoutDevice, IsNotOpened)
{
    EXPECT_EQ(plat::AudioStream::Open(2, 44100), nullptr);
}
