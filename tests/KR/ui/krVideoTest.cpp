// Videos in the interface and the full-screen player, on a clock of the test's own: loop points,
// the end of a full-screen video and its report to the scripts, and decoded frames on screen.
#include "InterfaceFixture.h"

#include "KGE/lua/luaState.h"
#include "KR/ui/krBinkPlayer.h"
#include "KR/ui/krBinkWrapper.h"
#include "KR/ui/krUILShaderData.h"
#include "platform/video/vidDecoder.h"
#include "support/LogCapture.h"
#include "tools/clipmake-src/clipMake.h"

#include <cstdlib>

namespace {

using namespace KR::UIL;

// Milliseconds: adding 100 moves a video of 10 frames a second on by one frame. The tests of this
// file share it and it moves only when one of them adds to it, so the speed of the machine can't
// skip or repeat a frame.
uint64_t s_now = 0;
uint64_t TestClock()
{
    return s_now;
}

// A raw video of 4 x 2 frames whose Y bytes hold the frame's number.
void WriteRawVideo(const std::string& path, uint32_t frames)
{
    plat::VideoSummary summary;
    summary.width = 4, summary.height = 2, summary.frames = frames, summary.frameRate = 10;
    std::vector<uint8_t> file = plat::MakeRawVideoHeader(summary, 1);
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        // A 4 x 2 picture takes 8 Y bytes and then 4 bytes for its two colour planes of 2 x 1
        // each. 128 is the neutral colour value, so the frames are plain greys. The number is cut
        // to one byte, so frames stay distinct up to 255.
        file.insert(file.end(), 8, uint8_t(frame));
        file.insert(file.end(), 4, 128);
    }
    uitest::WriteFile(path, file);
}

void WriteClip(const std::string& path, int frames)
{
    clipmake::ClipLayout layout;
    layout.width = 32, layout.height = 32, layout.frames = frames;
    const std::string full = std::string(uitest::kRoot) + path;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test goes on from the next line.
    ASSERT_TRUE(clipmake::WriteClip(full, layout, &error)) << error;
}

class Videos : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        // Gives each test the same starting time, whatever the one before added to the clock.
        s_now = 1000;
        plat::VideoDecoder::SetClock(&TestClock);
    }
    void TearDown() override
    {
        // Takes the test's clock out again, so that a later test doesn't run on a time that stands
        // still.
        plat::VideoDecoder::SetClock(nullptr);
        InterfaceTest::TearDown();
    }
};

// Frames 1 to 20 fill entries 0 to 19. The loop holds 11 frames, 10 to 20 with both ends included,
// and fills entries 20 to 30, so entry 31 is frame 10 again. The file has 30 frames, so a video
// that ignored its loop end would show 21 at entry 20.
TEST_F(Videos, ALoopingVideoRepeatsBetweenItsLoopPointsOnceItReachesTheEnd)
{
    WriteRawVideo("video/count.kvid", 30);
    auto video = KR::CreateBinkWrapper();
    ASSERT_TRUE(video->Open("video/count.kvid"));
    EXPECT_EQ(video->GetVolume(), 100);
    video->SetLooping(true);
    video->SetLoopPoints(10, 20);
    video->EnsureTextures();
    std::vector<int32_t> shown;
    for (int step = 0; step < 36; ++step) {
        ASSERT_TRUE(video->BindFrame(*State().shader, *ShaderData()));
        shown.push_back(video->GetFrame());
        // The clock moves after the frame is noted, which makes the first entry frame 1.
        s_now += 100;
    }
    EXPECT_EQ(std::vector<int32_t>(shown.begin(), shown.begin() + 3), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(shown[19], 20);
    EXPECT_EQ(shown[20], 10) << "back to the loop start";
    EXPECT_EQ(shown[30], 20);
    EXPECT_EQ(shown[31], 10);
}

TEST_F(Videos, AFullScreenVideoEndsOnceAndTellsTheScripts)
{
    testsupport::LogCapture log("video-end");
    // The player's report goes to this global state, so the state and its counting OnBinkStopped
    // have to be there before a video ends.
    KGE::g_pLuaState = KGE::LuaCreateState();
    ASSERT_EQ(luaL_dostring(KGE::g_pLuaState,
                            "stopped = 0 terminal = { OnBinkStopped = function() stopped = stopped + 1 end }"),
              0);
    WriteRawVideo("video/intro.kvid", 3);
    WriteRawVideo("video/other.kvid", 2);
    KR::BinkPlayer::RequestPlay("video/intro.kvid", false, 100);
    EXPECT_TRUE(KR::BinkPlayer::IsPlaying()) << "from the request on";
    KR::BinkPlayer::Update();
    s_now += 100;
    // Comes 100 ms into a video of 300 ms, so the first video is replaced while it is still
    // running.
    KR::BinkPlayer::RequestPlay("video/other.kvid", false, 100);
    // Ten updates cover a whole second, while the second video lasts 200 ms. The updates after its
    // end would reveal a report made twice.
    for (int step = 0; step < 10; ++step, s_now += 100)
        KR::BinkPlayer::Update();
    EXPECT_FALSE(KR::BinkPlayer::IsPlaying());
    lua_getglobal(KGE::g_pLuaState, "stopped");
    EXPECT_EQ(lua_tointeger(KGE::g_pLuaState, -1), 1) << "the replaced video reports nothing";
    const std::string text = log.Text();
    EXPECT_NE(text.find("BinkPlayer::Play(video/other.kvid)"), std::string::npos);
    const size_t finished = text.find("Playing finished");
    EXPECT_NE(finished, std::string::npos);
    EXPECT_EQ(text.find("Playing finished", finished + 1), std::string::npos);
    KGE::LuaCloseState();
}

// Records the volume each sound track is set to and how many samples it was given.
class VolumeOutput final : public plat::VideoSoundOutput {
public:
    // 32768 stands for full volume: a video set to 50 is expected to give 16384.
    struct Track {
        int32_t volume = 32768;
        size_t frames = 0;
    };
    // Shared with the sinks, so a test can read a track while the video owns its sink. The order
    // is that in which the sinks were opened.
    std::vector<std::shared_ptr<Track>> tracks;

    std::unique_ptr<plat::VideoSoundSink> OpenSink(uint32_t, uint32_t) override
    {
        struct Sink final : plat::VideoSoundSink {
            std::shared_ptr<Track> track;
            void Queue(const int16_t*, uint32_t frames) override { track->frames += frames; }
            void SetVolume(int32_t volume) override { track->volume = volume; }
            void SetPaused(bool) override {}
            void Flush() override {}
        };
        auto sink = std::make_unique<Sink>();
        sink->track = tracks.emplace_back(std::make_shared<Track>());
        return sink;
    }
};

TEST_F(Videos, SoundTracksPlayFromTheInterfacesStartAtTheVolumeScriptsSet)
{
    ASSERT_NE(plat::VideoDecoder::GetSoundOutput(), nullptr) << "the interface's start sets the video sound";
    clipmake::ClipLayout layout;
    layout.width = 32, layout.height = 32, layout.frames = 10, layout.soundTracks = 2;
    std::filesystem::create_directories(std::string(uitest::kRoot) + "video");
    std::string error;
    ASSERT_TRUE(clipmake::WriteClip(std::string(uitest::kRoot) + "video/tones.avi", layout, &error)) << error;
    // Kept to be put back at the end, because `output` is a local and must not stay installed
    // after the test.
    plat::VideoSoundOutput* interfaceOutput = plat::VideoDecoder::GetSoundOutput();
    VolumeOutput output;
    plat::VideoDecoder::SetSoundOutput(&output);
    auto first = KR::CreateBinkWrapper();
    ASSERT_TRUE(first->Open("video/tones.avi"));
    auto second = KR::CreateBinkWrapper();
    // Chosen before Open, because opening the file is what opens the sinks counted below.
    second->SetSoundTracks({1});
    ASSERT_TRUE(second->Open("video/tones.avi"));
    ASSERT_EQ(output.tracks.size(), 2u) << "the first track when none is chosen, and the chosen one";
    second->SetVolume(50);
    second->EnsureTextures();
    for (int step = 0; step < 5; ++step, s_now += 40)
        ASSERT_TRUE(second->BindFrame(*State().shader, *ShaderData()));
    // 32768 * 50 / 100 = 16384. The first video's track keeps 32768, so a volume belongs to one
    // video and not to the output.
    EXPECT_EQ(output.tracks[1]->volume, 16384);
    EXPECT_GT(output.tracks[1]->frames, 0u);
    EXPECT_EQ(output.tracks[0]->volume, 32768);
    // Both videos are closed while the output that made their sinks is still installed.
    first.reset();
    second.reset();
    plat::VideoDecoder::SetSoundOutput(interfaceOutput);
}

class VideosGL : public InterfaceGLTest {
protected:
    // Compares the three low bytes one by one and leaves out the alpha byte. A difference of 8
    // passes, which leaves room for the rounding of video coding: 0x10 against 0x18 is near, 0x10
    // against 0x19 is not.
    static ::testing::AssertionResult Near(uint32_t actual, uint32_t expected)
    {
        for (int shift : {0, 8, 16})
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 8)
                return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(VideosGL, TheInterfaceDrawsEachDecodedFrameInItsColours)
{
    s_now = 1000;
    plat::VideoDecoder::SetClock(&TestClock);
    WriteClip("video/clip.avi", 4);
    auto video = KR::CreateBinkWrapper();
    ASSERT_TRUE(video->Open("video/clip.avi"));
    // The 64 x 64 area shows the 32 x 32 clip at twice its size: screen column 60 is clip column
    // 20, column 22 is clip column 1 inside the white bar, and column 19 lies just outside and
    // must stay black.
    DrawVideo({{20, 20}, {84, 84}}, video, 0xFFFFFFFFu, 0);
    Frame();
    plat::Image image = Screenshot();
    EXPECT_TRUE(Near(Pixel(image, 60, 50), 0xFF000000u | clipmake::FrameColour(0))) << "frame 1 away from its bar";
    EXPECT_TRUE(Near(Pixel(image, 22, 50), 0xFFFFFFFFu)) << "its white bar at the left";
    EXPECT_EQ(Pixel(image, 19, 50), 0xFF000000u);
    // One frame further. DrawVideo is not called again, so the new picture has to come from the
    // drawing already recorded.
    s_now += 40;
    Frame();
    image = Screenshot();
    EXPECT_TRUE(Near(Pixel(image, 60, 50), 0xFF000000u | clipmake::FrameColour(1)))
        << "frame 2, drawn from the same list";
    plat::VideoDecoder::SetClock(nullptr);
}

TEST_F(VideosGL, TheFullScreenPlayerCoversTheScreen)
{
    WriteClip("video/intro.avi", 4);
    KR::BinkPlayer::RequestPlay("video/intro.avi", true, 100);
    Frame();
    const plat::Image image = Screenshot();
    // One sample lies next to the right edge and one next to the top, so a picture that left a
    // border on either side would fail.
    EXPECT_TRUE(Near(Pixel(image, kWidth - 2, kHeight / 2), 0xFF000000u | clipmake::FrameColour(0)));
    EXPECT_TRUE(Near(Pixel(image, kWidth / 2, 2), 0xFF000000u | clipmake::FrameColour(0)));
    // The stop is only a request; the frame after it lets the player act on it before the test
    // ends.
    KR::BinkPlayer::RequestStop();
    Frame();
}

} // namespace
