// Videos on a clock of the test's own: when frames are due and skipped, loops, jumps and key frames
// of the raw format, refused files, and a real clip decoded by FFmpeg.
#include "platform/video/vidDecoder.h"
#include "tools/clipmake-src/clipMake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Feeds the decoder from bytes it owns itself, so a test's array can be opened again and again.
class MemoryInput final : public plat::VideoInput {
public:
    explicit MemoryInput(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int64_t Size() override { return int64_t(m_bytes.size()); }
    int32_t Read(int64_t offset, void* buffer, int32_t length) override
    {
        // Reading at the very end is allowed and gives 0 bytes; an offset past it gives -1.
        if (offset < 0 || offset > Size())
            return -1;
        const int32_t count = int32_t(std::min<int64_t>(length, Size() - offset));
        std::memcpy(buffer, m_bytes.data() + offset, size_t(count));
        return count;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Time in milliseconds, moved by hand; the fixture puts it back to 1000 for each test.
uint64_t s_now = 0;
uint64_t TestClock()
{
    return s_now;
}

// A raw video of `frames` 4 x 2 frames whose Y bytes all hold the frame's number.
std::vector<uint8_t> RawVideo(uint32_t frames, uint32_t keyInterval)
{
    plat::VideoSummary summary;
    summary.width = 4, summary.height = 2, summary.frames = frames, summary.frameRate = 10;
    std::vector<uint8_t> file = plat::MakeRawVideoHeader(summary, keyInterval);
    for (uint32_t frame = 1; frame <= frames; ++frame) {
        // A 4 x 2 picture has 8 Y bytes and two 2 x 1 colour planes of 2 bytes each, so a frame
        // takes 12 bytes; 128 is neutral colour.
        file.insert(file.end(), 8, uint8_t(frame));
        file.insert(file.end(), 4, 128);
    }
    return file;
}

class RawVideo : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_now = 1000;
        plat::VideoDecoder::SetClock(&TestClock);
        // The colons pick the function that makes the bytes; inside the fixture the bare name
        // means the class. Twelve frames with a key interval of 5.
        video = plat::VideoDecoder::Open(std::make_unique<MemoryInput>(::RawVideo(12, 5)), nullptr);
        ASSERT_TRUE(video);
    }
    // The clock belongs to the class, not to one video, so it is handed back here before other
    // tests open theirs.
    void TearDown() override { plat::VideoDecoder::SetClock(nullptr); }
    // The Y value DoFrame writes: the frame decoded.
    int Decode()
    {
        uint8_t y[8] = {}, cr[2] = {}, cb[2] = {};
        const plat::VideoPlane planes[plat::kPlaneCount] = {{y, 4}, {cr, 2}, {cb, 2}, {}};
        // The last Y byte is returned, so a picture copied only in part shows up; -1 means DoFrame
        // failed.
        return video->DoFrame(planes) ? y[7] : -1;
    }

    std::unique_ptr<plat::VideoDecoder> video;
};

TEST_F(RawVideo, FramesFallDueAtTheirRateAndLateOnesAreSkipped)
{
    EXPECT_EQ(video->Summary().frames, 12u);
    EXPECT_FALSE(video->Wait()) << "frame 1 is due when playing starts";
    EXPECT_EQ(Decode(), 1);
    video->NextFrame();
    EXPECT_TRUE(video->Wait());
    // At ten frames a second, frame 1 was due at 1000, so frame 2 is due at 1100 and frame 3 at
    // 1200.
    s_now = 1100;
    EXPECT_FALSE(video->Wait());
    EXPECT_FALSE(video->ShouldSkip());
    s_now = 1250;
    EXPECT_TRUE(video->ShouldSkip()) << "frame 3 is already due too";
    // A paused video has no frame due however far the clock runs; frame 2 is still waiting when it
    // goes on.
    video->Pause(true);
    s_now = 5000;
    EXPECT_TRUE(video->Wait()) << "paused";
    EXPECT_FALSE(video->ShouldSkip());
    video->Pause(false);
    EXPECT_FALSE(video->Wait());
}

TEST_F(RawVideo, AfterTheLastFrameComesTheFirstAndJumpsFindKeyFrames)
{
    video->Goto(12);
    EXPECT_EQ(Decode(), 12);
    video->NextFrame();
    EXPECT_EQ(video->CurrentFrame(), 1u);
    EXPECT_EQ(Decode(), 1);
    video->Goto(40);
    EXPECT_EQ(video->CurrentFrame(), 12u);
    // With an interval of 5 the key frames are 1, 6 and 11, so 9 goes back to 6 and 5 to 1.
    EXPECT_EQ(video->GetKeyFrame(9), 6u);
    EXPECT_EQ(video->GetKeyFrame(5), 1u);
    EXPECT_EQ(video->Rects().size(), 1u);
}

TEST(RawVideoFiles, ShortOrEmptyFilesAreRefused)
{
    std::string error;
    std::vector<uint8_t> file = RawVideo(3, 1);
    file.resize(file.size() - 1);
    EXPECT_FALSE(plat::VideoDecoder::Open(std::make_unique<MemoryInput>(file), &error));
    EXPECT_NE(error.find("shorter"), std::string::npos);
    plat::VideoSummary none;
    EXPECT_FALSE(plat::VideoDecoder::Open(std::make_unique<MemoryInput>(plat::MakeRawVideoHeader(none, 1)), &error));
    EXPECT_FALSE(plat::VideoDecoder::Open(std::make_unique<MemoryInput>(std::vector<uint8_t>(40, 7)), &error));
}

TEST(FFmpegVideo, AClipDecodesFrameByFrameAndAfterJumps)
{
    const std::string path = "scratch/video/clip.avi";
    std::filesystem::create_directories("scratch/video");
    clipmake::ClipLayout layout;
    layout.width = 32, layout.height = 16, layout.frames = 12, layout.framesPerSecond = 25;
    std::string error;
    ASSERT_TRUE(clipmake::WriteClip(path, layout, &error)) << error;
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto video = plat::VideoDecoder::Open(std::make_unique<MemoryInput>(bytes), &error);
    ASSERT_TRUE(video) << error;
    EXPECT_EQ(video->Summary().width, 32u);
    EXPECT_EQ(video->Summary().frames, 12u);
    // The rate is a fraction, compared by cross-multiplying: 25 / 1 and 25000 / 1000 both pass.
    EXPECT_EQ(video->Summary().frameRate * 1u, 25u * video->Summary().frameRateDivisor);
    std::vector<uint8_t> y(32 * 16), cr(16 * 8), cb(16 * 8);
    const plat::VideoPlane planes[plat::kPlaneCount] = {{y.data(), 32}, {cr.data(), 16}, {cb.data(), 16}, {}};
    // A pixel away from the bar: the frame's colour; in the bar: white.
    const auto luma = [&](int x) { return int(y[size_t(8 * 32 + x)]); };
    for (uint32_t frame : {1u, 2u, 7u, 3u}) {
        video->Goto(frame);
        ASSERT_TRUE(video->DoFrame(planes)) << frame;
        // The decoder counts frames from 1 and the clip maker from 0.
        const int bar = clipmake::BarColumn(layout, int(frame) - 1);
        EXPECT_GT(luma(bar + 1), 230) << "frame " << frame << ": white bar";
        // Half a picture away from the bar, wrapped round: a bar at column 20 is checked at 4.
        EXPECT_LT(luma((bar + 16) % 32), 200) << "frame " << frame;
    }
    // Where the encoder puts key frames is not fixed here, so just the range 1 to 7 is checked.
    EXPECT_LE(video->GetKeyFrame(7), 7u);
    EXPECT_GE(video->GetKeyFrame(7), 1u);
}


// What each sound track of a video hands on, kept for the checks.
struct RecordedTrack {
    uint32_t channels = 0, rate = 0;
    std::vector<int16_t> samples;
    int32_t volume = 32768;
    bool paused = false;
    int flushes = 0;
};

// Keeps a shared record per sink, so the test can still read a track whatever becomes of the sink
// the decoder owns.
class RecordingOutput final : public plat::VideoSoundOutput {
public:
    std::vector<std::shared_ptr<RecordedTrack>> tracks;

    std::unique_ptr<plat::VideoSoundSink> OpenSink(uint32_t channels, uint32_t rate) override
    {
        struct Sink final : plat::VideoSoundSink {
            std::shared_ptr<RecordedTrack> track;
            void Queue(const int16_t* samples, uint32_t frames) override
            {
                // Samples are interleaved, so 100 stereo frames are 200 samples.
                track->samples.insert(track->samples.end(), samples, samples + frames * track->channels);
            }
            void SetVolume(int32_t volume) override { track->volume = volume; }
            void SetPaused(bool paused) override { track->paused = paused; }
            void Flush() override
            {
                ++track->flushes;
                // The record then holds what was queued since the last flush, and that is what the
                // jump test measures.
                track->samples.clear();
            }
        };
        auto sink = std::make_unique<Sink>();
        sink->track = tracks.emplace_back(std::make_shared<RecordedTrack>(RecordedTrack{channels, rate}));
        return sink;
    }
};

// Rising zero crossings per second of a mono track: its tone's frequency.
double ToneHz(const RecordedTrack& track)
{
    int rising = 0;
    for (size_t i = 1; i < track.samples.size(); ++i)
        rising += track.samples[i - 1] < 0 && track.samples[i] >= 0;
    // Crossings divided by seconds: 220 in 24000 samples at 48000 a second is 440 Hz. An empty
    // track gives 0 / 0, which is not a number and fails EXPECT_NEAR.
    return rising * double(track.rate) / double(track.samples.size());
}

class FFmpegVideoSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories("scratch/video");
        // 25 frames at 25 a second make one second, with two tones on tracks 0 and 1.
        layout.width = 32, layout.height = 16, layout.frames = 25, layout.framesPerSecond = 25, layout.soundTracks = 2;
        std::string error;
        ASSERT_TRUE(clipmake::WriteClip(path, layout, &error)) << error;
        std::ifstream file(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        // Has to come before Open, which asks the output for a sink for each chosen track that
        // exists.
        plat::VideoDecoder::SetSoundOutput(&output);
    }
    // The decoder class keeps a pointer to a member of this fixture, so it is cleared before the
    // fixture goes.
    void TearDown() override { plat::VideoDecoder::SetSoundOutput(nullptr); }

    std::unique_ptr<plat::VideoDecoder> Open(const std::vector<int32_t>& tracks)
    {
        std::string error;
        auto video = plat::VideoDecoder::Open(std::make_unique<MemoryInput>(bytes), &error, tracks);
        EXPECT_TRUE(video) << error;
        return video;
    }

    void PlayAll(plat::VideoDecoder& video)
    {
        std::vector<uint8_t> y(32 * 16), cr(16 * 8), cb(16 * 8);
        const plat::VideoPlane planes[plat::kPlaneCount] = {{y.data(), 32}, {cr.data(), 16}, {cb.data(), 16}, {}};
        for (uint32_t frame = 1; frame <= layout.frames; ++frame) {
            video.Goto(frame);
            // Sound reaches the sinks as a side effect of decoding pictures. A failed ASSERT
            // leaves this helper only; the calling test goes on.
            ASSERT_TRUE(video.DoFrame(planes)) << frame;
        }
    }

    const std::string path = "scratch/video/tones.avi";
    clipmake::ClipLayout layout;
    std::vector<uint8_t> bytes;
    RecordingOutput output;
};

TEST_F(FFmpegVideoSound, TheChosenTracksPlayAsTheyAreDecoded)
{
    auto video = Open({1, 7});
    ASSERT_TRUE(video);
    ASSERT_EQ(video->SoundTrackCount(), 1u) << "track 7 does not exist";
    ASSERT_EQ(output.tracks.size(), 1u);
    const RecordedTrack& track = *output.tracks[0];
    EXPECT_EQ(track.channels, 1u);
    EXPECT_EQ(track.rate, uint32_t(clipmake::kToneRate));
    PlayAll(*video);
    // Nearly the whole second of sound: what follows the last picture may still be unread.
    EXPECT_GT(track.samples.size(), size_t(clipmake::kToneRate) * 8 / 10);
    EXPECT_NEAR(ToneHz(track), clipmake::ToneHz(1), 5.0);
    video->SetVolume(16384);
    video->Pause(true);
    EXPECT_EQ(track.volume, 16384);
    EXPECT_TRUE(track.paused);
    video->Pause(false);
    EXPECT_FALSE(track.paused);
}

TEST_F(FFmpegVideoSound, AJumpBackDropsWhatWasQueued)
{
    auto video = Open({0});
    ASSERT_TRUE(video);
    PlayAll(*video);
    const RecordedTrack& track = *output.tracks.at(0);
    EXPECT_NEAR(ToneHz(track), clipmake::ToneHz(0), 5.0);
    // Copied, as track refers to the live record, which the jump changes.
    const int flushes = track.flushes;
    std::vector<uint8_t> y(32 * 16), cr(16 * 8), cb(16 * 8);
    const plat::VideoPlane planes[plat::kPlaneCount] = {{y.data(), 32}, {cr.data(), 16}, {cb.data(), 16}, {}};
    video->Goto(2);
    ASSERT_TRUE(video->DoFrame(planes));
    EXPECT_GT(track.flushes, flushes);
    // Frame 2 lies in the first tenth of a second, so little sound is queued again; without the
    // flush nearly a whole second would remain.
    EXPECT_LT(track.samples.size(), size_t(clipmake::kToneRate) / 2);
}

TEST_F(FFmpegVideoSound, WithoutTracksOrOutputVideosAreSilent)
{
    EXPECT_EQ(Open({})->SoundTrackCount(), 0u);
    // With no output set, a video still opens, and the tracks asked for are dropped.
    plat::VideoDecoder::SetSoundOutput(nullptr);
    EXPECT_EQ(Open({0, 1})->SoundTrackCount(), 0u);
    EXPECT_TRUE(output.tracks.empty());
}

} // namespace
