/*
 * Checks how XML files below the Sounds folder turn into sound descriptions, and how a description
 * is then looked up, played, measured and sampled. The fixture tests set up types, write their
 * files and then call Start, after which the static CSoundSystem calls find a description by the
 * id of its file name without extension. Playback is observed through the recording back end that
 * Start returns. The last test needs no system: it fills CSound objects by hand and checks the
 * random choice between samples and silences.
 */
#include "KSL/math/crRandom.h"
#include "support/SoundFixture.h"

#include <map>

using KSL::CSoundSystem;
namespace Sound = KSL::Sound;

namespace {

// Ui takes channels 0 to 3 and World 4 to 7, since ranges are handed out in the order of the
// configuration. Playback tests rely on this when they expect a World sound on channel 4.
class SoundDescriptionTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        Configure("{ id = 'Ui', channels = 4, enable = 1, volume = 90 }, { id = 'World', channels = 4, enable = 1 }");
    }
};

TEST_F(SoundDescriptionTest, FilesAnywhereInTheTreeBecomeDescriptionsByName)
{
    Write("Sounds/click.xml", "<sound type='Ui' offset='20' delay='5' looping='1' mindistance='300'>"
                              "<sample file='ui/click.wav' frequency='2'/></sound>");
    // The sound element may sit below another root, and its sample may be a sibling instead of a
    // child.
    Write("Sounds/deep/more/a.xml", "<root><sound type='World'/><sample file='a.wav' frequency='1'/></root>");
    // The extension is matched without regard to case, while the .xm file below is passed over. A
    // minimum distance of 0 counts as not given, so this sound reports 1000 further down.
    Write("Sounds/x.XML", "<sound type='World' mindistance='0'/>");
    Write("Sounds/b.xm", "<sound type='World'/>");
    // A ref makes the name a second key to the same object: FindSound returns the very pointer of
    // click, and the type given here does not change it.
    Write("Sounds/alias.xml", "<sound ref='click' type='World'/>");
    Write("Sounds/dangling.xml", "<sound ref='nothing'/>");
    Start();

    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("click")));
    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("a")));
    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("x")));
    EXPECT_FALSE(CSoundSystem::IsSoundValid(Id("b")));
    EXPECT_FALSE(CSoundSystem::IsSoundValid(Id("dangling")));
    // No file defines silence; the system supplies this description itself.
    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("silence")));

    KSL::RCPtr<KSL::CSound> click = CSoundSystem::FindSound(Id("click"));
    ASSERT_TRUE(click);
    EXPECT_EQ(click->type, Id("Ui"));
    EXPECT_EQ(click->offset, 20);
    EXPECT_EQ(click->delay, 5);
    EXPECT_TRUE(click->looping);
    EXPECT_EQ(click->minDistance, 300);
    // The weight is the sum of the frequencies, here the single sample's 2.
    EXPECT_EQ(click->GetTotalWeight(), 2);
    EXPECT_EQ(CSoundSystem::FindSound(Id("alias")), click);
    EXPECT_EQ(CSoundSystem::GetSoundMinDistance(Id("x")), 1000);
    EXPECT_EQ(CSoundSystem::GetSoundMinDistance(Id("a")), 1000);
    EXPECT_EQ(CSoundSystem::GetSoundType(Id("nope")), KSL::g_NullStrID);
    EXPECT_EQ(CSoundSystem::GetSoundOffset(Id("click")), 20);
    EXPECT_TRUE(CSoundSystem::IsSoundLooping(Id("click")));
    EXPECT_FALSE(CSoundSystem::IsSoundLooping(Id("silence")));
}

TEST_F(SoundDescriptionTest, BadSamplesAndBrokenFilesLoseOnlyTheirOwnPart)
{
    // The total of 3 comes from one.wav with 1 and the second silence with 2. The sample without a
    // file and the entries with frequency 0 add nothing, and the unclosed tag at the end does not
    // undo what was read before it.
    Write("Sounds/partial.xml", "<sound type='Ui'><sample file='one.wav' frequency='1'/>"
                                "<sample frequency='3'/><sample file='zero.wav' frequency='0'/>"
                                "<silence frequency='0'/><silence frequency='2'/><broken");
    Write("Sounds/later.xml", "<sound type='Ui'><sample file='later.wav' frequency='1'/></sound>");
    // A name the engine's file system refuses to open costs only its own description.
    Write("Sounds/a/unopenable?.xml", "<sound type='Ui'/>");
    Write("Sounds/z/last.xml", "<sound type='Ui'/>");
    // The capture has to exist before Start so that the messages logged while loading are caught.
    testsupport::LogCapture log("snd-log");
    Start();
    KSL::RCPtr<KSL::CSound> partial = CSoundSystem::FindSound(Id("partial"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->GetSamples(), std::vector<std::string>{"one.wav"});
    EXPECT_EQ(partial->GetTotalWeight(), 3);
    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("later")));
    EXPECT_TRUE(CSoundSystem::IsSoundValid(Id("last")));
    EXPECT_FALSE(CSoundSystem::IsSoundValid(Id("unopenable?")));
    EXPECT_NE(log.Text().find("Unable to open sound entity"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Error parsing sound entity xml file: partial.xml"), std::string::npos) << log.Text();
}

TEST_F(SoundDescriptionTest, PlayingADescriptionUsesItsTypeAndAttributes)
{
    Write("Sounds/wind.xml", "<sound type='World' looping='1' mindistance='250'>"
                             "<sample file='wind.ogg' frequency='1'/></sound>");
    Write("Sounds/empty.xml", "<sound type='Ui'/>");
    plat::RecordingSoundLib& lib = Start();
    int channel = -1;
    const float where[3] = {1, 2, 3};
    EXPECT_EQ(CSoundSystem::PlaySound(Id("wind"), 0, channel, 100, 900, -1, where), Sound::kPlayed);
    // The first free channel of World is 4. ASSERT is used because the lines below index the back
    // end's channels with it.
    ASSERT_EQ(channel, 4);
    EXPECT_EQ(lib.channels[4].file, "wind.ogg");
    // A position was passed, yet the flags lack kPositional, because World is not configured as
    // positional.
    EXPECT_EQ(lib.channels[4].flags, Sound::kStereo | Sound::kLooping);
    EXPECT_EQ(lib.channels[4].minDistance, 250);
    EXPECT_EQ(lib.channels[4].loopStartMs, 100);
    EXPECT_EQ(lib.channels[4].loopEndMs, 900);

    // Playing silence, or a description without samples, counts as played but occupies no channel,
    // so the caller gets -1. Only the unknown name is a failure.
    EXPECT_EQ(CSoundSystem::PlaySound(Id("silence"), 0, channel, -1, -1, -1, nullptr), Sound::kPlayed);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(CSoundSystem::PlaySound(Id("empty"), 0, channel, -1, -1, -1, nullptr), Sound::kPlayed);
    EXPECT_EQ(channel, -1);
    EXPECT_EQ(CSoundSystem::PlaySound(Id("unknown"), 0, channel, -1, -1, -1, nullptr), Sound::kFailed);
}

TEST_F(SoundDescriptionTest, TheLongestSampleIsAskedOnce)
{
    Write("Sounds/steps.xml", "<sound type='World'><sample file='s1.wav' frequency='1'/>"
                              "<sample file='s2.wav' frequency='1'/></sound>");
    plat::RecordingSoundLib& lib = Start();
    lib.lengths = {{"s1.wav", 700}, {"s2.wav", 1300}};
    // The length of a description is that of its longest sample, max(700, 1300) = 1300. It is kept
    // after the first question: raising s1.wav to 5000 in the back end no longer changes the
    // answer.
    EXPECT_EQ(CSoundSystem::GetSoundLength(Id("steps")), 1300);
    lib.lengths["s1.wav"] = 5000;
    EXPECT_EQ(CSoundSystem::GetSoundLength(Id("steps")), 1300);
    EXPECT_EQ(CSoundSystem::GetSoundLength(Id("unknown")), 0);
}

TEST(SoundPicking, WeightsSilencesAndNoRepeatsAmongThreeOrMore)
{
    // A fixed seed makes the sequence of picks, and with it the counts below, repeatable.
    KSL::SeedCRandom(12345);
    KSL::CSound three;
    three.AddSample("A", 1);
    three.AddSample("B", 1);
    three.AddSample("C", 1);
    std::string last;
    std::map<std::string, int> seen;
    for (int i = 0; i < 300; ++i) {
        const char* pick = three.PickSample();
        ASSERT_NE(pick, nullptr);
        // With three samples the same one is not picked twice in a row. The first pass holds too,
        // because last starts empty and matches no sample name.
        EXPECT_NE(last, pick);
        last = pick;
        ++seen[pick];
    }
    EXPECT_EQ(seen.size(), 3u);

    KSL::CSound two;
    two.AddSample("A", 1);
    two.AddSample("B", 1);
    // Silence has weight 2 of 4, so about 500 of the 1000 picks should be null; the bounds of 400
    // and 600 leave room for chance.
    two.AddSilence(2);
    int silent = 0, repeats = 0;
    std::string previous;
    for (int i = 0; i < 1000; ++i) {
        const char* pick = two.PickSample();
        if (!pick) {
            ++silent;
            continue;
        }
        // A silence does not reset previous, so the same sample before and after a pause also
        // counts as a repeat.
        repeats += previous == pick;
        previous = pick;
    }
    EXPECT_GT(silent, 400);
    EXPECT_LT(silent, 600);
    EXPECT_GT(repeats, 0); // with two samples the same one may come again

    KSL::CSound none;
    EXPECT_EQ(none.PickSample(), nullptr);

    // Weights from damaged or extreme files neither wrap the total nor skew the pick.
    KSL::CSound extreme;
    // A negative weight counts as 0, so this sample adds nothing to the total and is not picked.
    extreme.AddSample("negative.wav", -1000);
    for (int i = 0; i < 3; ++i)
        extreme.AddSample("heavy.wav", 2000000000);
    // Three times 2000000000 is 6000000000, more than 32 bits can hold, so the sum has to be kept
    // in a wider type.
    EXPECT_EQ(extreme.GetTotalWeight(), 6000000000);
    for (int i = 0; i < 100; ++i)
        EXPECT_STREQ(extreme.PickSample(), "heavy.wav");
}

} // namespace
