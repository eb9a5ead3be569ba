/*
 * Drives the static CSoundSystem interface from a configuration text down to a recording back end
 * and checks what arrives there. Configure supplies the types, Start creates the system on the
 * back end, and the tests then play, fade, stop or reload and compare the returned codes and
 * channel numbers with the recorded channel state. Types own consecutive channel ranges, so most
 * expected channel numbers follow from the order of the types in the configuration. Fades advance
 * only when Update is given a new time. Some tests leave out Configure or Start, or let the back
 * end fail, to pin down the answers in those states.
 */
#include "KSL/snd/crNullSoundLib.h"
#include "support/SoundFixture.h"

using KSL::CSoundSystem;
namespace Sound = KSL::Sound;

namespace {

// A gets channels 0 to 3 and B channels 4 and 5. The volumes lie outside 0 to 100 on purpose and
// end up as 100 and 0. Only B may take over a busy channel and plays positionally.
const char* kTwoTypes = "{ id = 'A', channels = 4, volume = 150, enable = 1 },"
                        "{ id = 'B', channels = 2, volume = -5, enable = 1, replace = 1, positional = 1 }";

TEST_F(SoundTest, TypesTakeConsecutiveChannelRangesAndClampedVolumes)
{
    Configure(kTwoTypes);
    plat::RecordingSoundLib& lib = Start();
    // ASSERT stops the test here if a type is missing, before at() would throw.
    ASSERT_EQ(KSL::g_pSoundSystem->GetTypes().size(), 2u);
    const KSL::SoundType& a = KSL::g_pSoundSystem->GetTypes().at(Id("A"));
    const KSL::SoundType& b = KSL::g_pSoundSystem->GetTypes().at(Id("B"));
    EXPECT_EQ(a.first, 0);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(b.first, 4);
    EXPECT_EQ(b.count, 2);
    EXPECT_EQ(CSoundSystem::GetTypeDefaultVolume(Id("A")), 100);
    EXPECT_EQ(CSoundSystem::GetTypeDefaultVolume(Id("B")), 0);
    EXPECT_EQ(CSoundSystem::GetTypeVolume(Id("nope")), 0);
    // Neither type mentions these three, so this checks the defaults: stereo and pausable on,
    // reverb off.
    EXPECT_TRUE(a.stereo && a.pausable && !a.reverb);
    EXPECT_EQ(CSoundSystem::GetMaxChannels(), 16);
    EXPECT_EQ(CSoundSystem::GetSoundTypes().size(), 2u);
    // The back end was started with the channel count, routed, and given the 3D and compressor settings.
    EXPECT_EQ(lib.GetChannelCount(), 16);
    EXPECT_TRUE(lib.setUp);
    EXPECT_FLOAT_EQ(lib.rolloffScale, 2.0f);
    EXPECT_EQ(lib.compressor, (std::array<float, 4>{-10, 5, 60, 3}));
}

TEST_F(SoundTest, DuplicateTypesAreSkippedAloneAndRangesStayBelowTheChannelCount)
{
    // With 10 channels, A takes 0 to 3 and its duplicate is dropped without using up a range. C
    // asks for 8 from channel 4 on but gets the remaining 6, and D is kept as a type with no
    // channels.
    Configure("{ id = 'A', channels = 4, enable = 1 }, { id = 'A', channels = 2 },"
              "{ id = 'C', channels = 8, enable = 1 }, { id = 'D', channels = 1 }",
              10);
    Write("Sounds/click.xml", "<sound type='C'><sample file='c.wav' frequency='1'/></sound>");
    Start();
    const auto& types = KSL::g_pSoundSystem->GetTypes();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types.at(Id("A")).count, 4);
    EXPECT_EQ(types.at(Id("C")).first, 4);
    EXPECT_EQ(types.at(Id("C")).count, 6);
    EXPECT_EQ(types.at(Id("D")).count, 0);
    // Descriptions are still loaded after a duplicate type was met.
    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("click")));
}

// Every channel costs the back end a voice when it starts: a damaged count is cut, not allocated.
TEST_F(SoundTest, AChannelCountBeyondTheLimitIsCut)
{
    testsupport::LogCapture log("snd/ChannelLimitLog");
    // Both the total and the type's own count are excessive, so the type's range has to shrink to
    // the reduced total as well.
    Configure("{ id = 'A', channels = 2000000000, enable = 1 }", 2000000000);
    plat::RecordingSoundLib& lib = Start();
    EXPECT_EQ(CSoundSystem::GetMaxChannels(), CSoundSystem::kMaxChannels);
    EXPECT_EQ(lib.GetChannelCount(), CSoundSystem::kMaxChannels);
    EXPECT_EQ(KSL::g_pSoundSystem->GetTypes().at(Id("A")).count, CSoundSystem::kMaxChannels);
    EXPECT_NE(log.Text().find("sound.config.max_channels 2000000000 is too many, 1024 are used"), std::string::npos);
}

TEST_F(SoundTest, MissingConfigurationLeavesSoundDisabled)
{
    plat::RecordingSoundLib& lib = Start();
    // The start value 7 proves that a refused call overwrites the channel with -1, so a caller
    // cannot go on using an old number.
    int channel = 7;
    EXPECT_EQ(CSoundSystem::PlayInType(nullptr, "a.wav", Id("A"), 0, false, channel, -1, -1, -1, 1000, nullptr),
              Sound::kDisabled);
    EXPECT_EQ(channel, -1);
    // Without a configuration the back end is not started with channels at all.
    EXPECT_EQ(lib.GetChannelCount(), 0);
    EXPECT_TRUE(CSoundSystem::GetSoundTypes().empty());
}

TEST_F(SoundTest, PlayingPicksFreeChannelsOfTheType)
{
    Configure(kTwoTypes + std::string(", { id = 'Off', channels = 1 }"));
    plat::RecordingSoundLib& lib = Start();
    int channel = -1;
    // Every call writes its result into the shared channel variable, so channel has to be checked
    // before the next play.
    auto play = [&](const char* type, const char* file) {
        return CSoundSystem::PlayInType(nullptr, file, Id(type), 0, false, channel, -1, -1, -1, 1000, nullptr);
    };
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(play("A", "a.wav"), Sound::kPlayed);
        EXPECT_EQ(channel, i);
    }
    EXPECT_EQ(lib.channels[0].flags, Sound::kStereo);
    EXPECT_EQ(lib.channels[0].volume, 100);
    // A has no replace setting, so a fifth sound is refused while its four channels are busy.
    EXPECT_EQ(play("A", "a.wav"), Sound::kNoFreeChannel);
    EXPECT_EQ(channel, -1);
    // Ending channel 2 in the middle of the range shows that the search takes the free channel
    // wherever it lies.
    lib.End(2);
    EXPECT_EQ(play("A", "b.wav"), Sound::kPlayed);
    EXPECT_EQ(channel, 2);

    // A replacing type takes its first channel over when all are busy.
    EXPECT_EQ(play("B", "b1.wav"), Sound::kPlayed);
    EXPECT_EQ(play("B", "b2.wav"), Sound::kPlayed);
    // Clearing the record leaves just the calls of the takeover: a single Play on channel 4, with
    // no separate stop before it.
    lib.calls.clear();
    EXPECT_EQ(play("B", "b3.wav"), Sound::kPlayed);
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"Play 4 b3.wav"}));
    EXPECT_EQ(lib.channels[4].flags, Sound::kPositional | Sound::kStereo);
    EXPECT_EQ(lib.channels[4].volume, 0);

    EXPECT_EQ(play("nope", "a.wav"), Sound::kFailed);
    // A type that is known but lacks enable answers kDisabled, unlike the unknown type above,
    // which answers kFailed.
    EXPECT_EQ(play("Off", "a.wav"), Sound::kDisabled);
    lib.missing.insert("gone.wav");
    // A channel of A is freed first; otherwise the call would end in kNoFreeChannel and never show
    // the failure of the missing file.
    lib.End(0);
    EXPECT_EQ(play("A", "gone.wav"), Sound::kFailed);
    EXPECT_EQ(channel, -1);
}

TEST_F(SoundTest, StartOffsetsFollowLengthThresholdAndLooping)
{
    // The cases in order: a start past the end is refused without looping but wraps with it (3000
    // - 2000 = 1000); a sample of 800 is shorter than the threshold of 1000, so it starts at 0;
    // one of 2000 keeps its start of 500; a start of 0 is fine; a start equal to the length
    // already counts as past the end.
    struct Case {
        int length, start, threshold;
        bool looping;
        bool playable;
        int resolved;
    } cases[] = {
        {2000, 3000, -1, false, false, 0},   {2000, 3000, -1, true, true, 1000}, {800, 500, 1000, false, true, 0},
        {2000, 500, 1000, false, true, 500}, {2000, 0, -1, false, true, 0},      {2000, 2000, -1, false, false, 0},
    };
    for (const Case& c : cases) {
        int resolved = -7;
        EXPECT_EQ(Sound::ResolveStartOffset(c.length, c.start, c.threshold, c.looping, resolved), c.playable)
            << c.length << " " << c.start;
        // The resolved offset is compared only for playable cases; for refused ones its value is
        // left open.
        if (c.playable) {
            EXPECT_EQ(resolved, c.resolved) << c.length << " " << c.start;
        }
    }
}

TEST_F(SoundTest, FadesMoveVolumesInIntegerStepsAndStopAtTheEnd)
{
    Configure(kTwoTypes);
    plat::RecordingSoundLib& lib = Start();
    int channel = -1;
    ASSERT_EQ(CSoundSystem::PlayInType(nullptr, "a.wav", Id("A"), 0, true, channel, -1, -1, -1, 1000, nullptr), 0);
    CSoundSystem::SetChannelVolume(channel, 80);
    // This sets the time from which the next fade counts, so the fade runs from 10000 to 11000.
    CSoundSystem::Update(10000);
    CSoundSystem::FadeChannel(channel, 0, 1000, true);
    CSoundSystem::Update(10333);
    EXPECT_EQ(lib.GetVolume(channel), 54); // 80 - 80 * 333 / 1000, truncated
    CSoundSystem::Update(10500);
    EXPECT_EQ(lib.GetVolume(channel), 40);
    EXPECT_TRUE(lib.IsPlaying(channel));
    CSoundSystem::Update(11000);
    EXPECT_EQ(lib.GetVolume(channel), 0);
    EXPECT_TRUE(lib.IsPlaying(channel)); // the end is not yet past
    // The stop asked for by the last argument of FadeChannel happens only once the time is greater
    // than the end, one millisecond later here.
    CSoundSystem::Update(11001);
    EXPECT_FALSE(lib.IsPlaying(channel));

    // A fade of no duration sets the volume at once and cancels the running fade.
    int other = -1;
    ASSERT_EQ(CSoundSystem::PlayInType(nullptr, "b.wav", Id("A"), 0, true, other, -1, -1, -1, 1000, nullptr), 0);
    // This fade would end by stopping the channel. If the immediate change to 30 left it running,
    // the later updates would silence the sound.
    CSoundSystem::FadeChannel(other, 0, 1000, true);
    CSoundSystem::FadeChannel(other, 30, 0, false);
    EXPECT_EQ(lib.GetVolume(other), 30);
    // So does a negative one (a script's), and volumes at the ends of the integers fade without overflow.
    CSoundSystem::FadeChannel(other, 0, 1000, true);
    CSoundSystem::FadeChannel(other, 20, -5, false);
    EXPECT_EQ(lib.GetVolume(other), 20);
    // The fade begins at 11001, the time of the last Update, so 11501 is its middle. The span is
    // 4294967295, which needs 64 bits; half of it, truncated, is 2147483647, and added to
    // INT32_MIN that gives -1.
    CSoundSystem::SetChannelVolume(other, INT32_MIN);
    CSoundSystem::FadeChannel(other, INT32_MAX, 1000, false);
    CSoundSystem::Update(11501);
    EXPECT_EQ(lib.GetVolume(other), INT32_MIN + int32_t((int64_t{INT32_MAX} - INT32_MIN) / 2));
    CSoundSystem::FadeChannel(other, 30, 0, false);
    EXPECT_EQ(lib.GetVolume(other), 30);
    // The long fade would have ended at 12001. The volume still being 30 at 13000 shows that it
    // was cancelled.
    CSoundSystem::Update(13000);
    EXPECT_EQ(lib.GetVolume(other), 30);
    EXPECT_TRUE(lib.IsPlaying(other));

    // A fade to the current volume, or on a silent channel, does nothing.
    CSoundSystem::FadeChannel(other, 30, 500, true);
    lib.End(3);
    CSoundSystem::FadeChannel(3, 0, 500, true);
    CSoundSystem::Update(14000);
    EXPECT_TRUE(lib.IsPlaying(other));
}

TEST_F(SoundTest, StoppingFadesLeavesOtherChannelsPlaying)
{
    Configure(kTwoTypes);
    plat::RecordingSoundLib& lib = Start();
    int fading = -1, steady = -1;
    CSoundSystem::PlayInType(nullptr, "a.wav", Id("A"), 0, true, fading, -1, -1, -1, 1000, nullptr);
    CSoundSystem::PlayInType(nullptr, "b.wav", Id("A"), 0, true, steady, -1, -1, -1, 1000, nullptr);
    // The fade is not meant to stop its channel at the end, yet StopFadingChannels stops it: a
    // running fade is enough.
    CSoundSystem::FadeChannel(fading, 0, 5000, false);
    CSoundSystem::StopFadingChannels();
    EXPECT_FALSE(lib.IsPlaying(fading));
    EXPECT_TRUE(lib.IsPlaying(steady));
}

TEST_F(SoundTest, ChannelIndicesOutsideTheBackEndAreRefused)
{
    // Six channels make 0 to 5 valid, so 6 is the first index past the end. Setters ignore a bad
    // index, getters answer 0 or false, and no call is passed on to the back end.
    Configure(kTwoTypes, 6);
    plat::RecordingSoundLib& lib = Start();
    CSoundSystem::SetChannelVolume(6, 50);
    CSoundSystem::FadeChannel(-1, 50, 100, true);
    CSoundSystem::StopChannel(100);
    EXPECT_EQ(CSoundSystem::GetChannelVolume(-1), 0);
    EXPECT_FALSE(CSoundSystem::IsChannelPlaying(6));
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(SoundTest, TypeVolumesAndStopsReachEveryChannelOfTheType)
{
    Configure(kTwoTypes);
    plat::RecordingSoundLib& lib = Start();
    int channel = -1;
    CSoundSystem::PlayInType(nullptr, "b.wav", Id("B"), 0, false, channel, -1, -1, -1, 1000, nullptr);
    CSoundSystem::SetTypeVolume(Id("B"), 70);
    EXPECT_EQ(lib.channels[4].volume, 70);
    // Channel 5 has nothing playing but takes the new volume too. Channel 3, the last one of A,
    // shows that the change stops at the border of the range.
    EXPECT_EQ(lib.channels[5].volume, 70);
    EXPECT_EQ(lib.channels[3].volume, 100);
    EXPECT_EQ(CSoundSystem::GetTypeVolume(Id("B")), 70);
    // The current volume and the configured default are kept apart, so the default stays at the
    // clamped 0.
    EXPECT_EQ(CSoundSystem::GetTypeDefaultVolume(Id("B")), 0);
    CSoundSystem::StopType(Id("B"));
    EXPECT_FALSE(lib.IsPlaying(4));
}

TEST_F(SoundTest, ListenerAndPositionsReachTheBackEnd)
{
    Configure(kTwoTypes);
    plat::RecordingSoundLib& lib = Start();
    const float where[3] = {100, 200, 30};
    int channel = -1;
    // The distance of 500 and the position are handed to the back end with the sound, on a channel
    // of the positional type B.
    CSoundSystem::PlayInType(nullptr, "b.wav", Id("B"), 0, false, channel, -1, -1, -1, 500, where);
    EXPECT_EQ(lib.channels[channel].position, (std::array<float, 3>{100, 200, 30}));
    EXPECT_EQ(lib.channels[channel].minDistance, 500);
    const float eye[3] = {1, 2, 3}, target[3] = {4, 5, 6};
    CSoundSystem::SetListener(eye, target);
    EXPECT_EQ(lib.listenerTarget, (std::array<float, 3>{4, 5, 6}));
    float reverb[15] = {};
    reverb[4] = 1.5f;
    CSoundSystem::SetReverb(reverb);
    EXPECT_FLOAT_EQ(lib.reverb[4], 1.5f);
}

TEST_F(SoundTest, AFailedBackEndFallsBackToTheSilentOne)
{
    Configure(kTwoTypes);
    // False makes the recording back end fail to start, so the system goes on with NullSoundLib.
    Start(false);
    int channel = -1;
    EXPECT_EQ(CSoundSystem::PlayInType(nullptr, "a.wav", Id("A"), 0, false, channel, -1, -1, -1, 1000, nullptr), 0);
    EXPECT_EQ(CSoundSystem::GetSampleLength("a.wav"), KSL::NullSoundLib::kSoundLength);
    // The silent back end accepts a play but holds no channel as playing, so code waiting for the
    // sound to end goes on at once. Volumes are still remembered for each channel, as the 42 below
    // shows.
    EXPECT_FALSE(CSoundSystem::IsChannelPlaying(channel));
    CSoundSystem::SetChannelVolume(1, 42);
    EXPECT_EQ(CSoundSystem::GetChannelVolume(1), 42);
    EXPECT_TRUE(CSoundSystem::Update(5));
}

TEST_F(SoundTest, WithoutASystemEverythingAnswersNeutrally)
{
    // Start is not called here, so there is no system behind the static calls. Some answers differ
    // from those for an unknown name in a running system: the type is g_EmptyStrID instead of
    // g_NullStrID, and the minimum distance is 1 instead of 1000.
    int channel = 3;
    EXPECT_EQ(CSoundSystem::PlaySound(Id("x"), 0, channel, -1, -1, -1, nullptr), Sound::kFailed);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(CSoundSystem::GetChannelVolume(0), 0);
    EXPECT_TRUE(CSoundSystem::IsTypePausable(Id("A")));
    EXPECT_EQ(CSoundSystem::GetSoundType(Id("x")), KSL::g_EmptyStrID);
    EXPECT_EQ(CSoundSystem::GetSoundMinDistance(Id("x")), 1);
    EXPECT_EQ(CSoundSystem::GetSampleLength("a.wav"), 0);
    EXPECT_TRUE(CSoundSystem::GetSoundTypes().empty());
    // These two have no result to check; the test passes if they return without a system.
    CSoundSystem::StopFadingChannels();
    CSoundSystem::Reload();
}

TEST_F(SoundTest, ReloadStopsChannelsAndReadsTheConfigurationAgain)
{
    Configure(kTwoTypes);
    plat::RecordingSoundLib& lib = Start();
    int channel = -1;
    CSoundSystem::PlayInType(nullptr, "a.wav", Id("A"), 0, true, channel, -1, -1, -1, 1000, nullptr);
    // The new text asks for 64 channels, but a reload replaces only the types; the count of 16 was
    // fixed when the back end started.
    Configure("{ id = 'Music', channels = 2, enable = 1 }", 64);
    CSoundSystem::Reload();
    EXPECT_FALSE(lib.IsPlaying(channel));
    EXPECT_EQ(lib.flushes, 1);
    EXPECT_EQ(CSoundSystem::GetSoundTypes(), std::vector<KSL::StrID>{Id("Music")});
    EXPECT_EQ(CSoundSystem::GetMaxChannels(), 16); // the back end keeps its channels
}

} // namespace
