// Videos on a clock of the test's own: when frames are due and skipped, loops, jumps and key frames
// of the raw format, refused files, and a real clip decoded by FFmpeg.
#include "platform/video/vidDecoder.h"
#include "tools/clipmake-src/clipMake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class MemoryInput final : public plat::VideoInput {
public:
    explicit MemoryInput(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    int64_t Size() override { return int64_t(m_bytes.size()); }
    int32_t Read(int64_t offset, void* buffer, int32_t length) override
    {
        if (offset < 0 || offset > Size())
            return -1;
        const int32_t count = int32_t(std::min<int64_t>(length, Size() - offset));
        std::memcpy(buffer, m_bytes.data() + offset, size_t(count));
        return count;
    }

private:
    std::vector<uint8_t> m_bytes;
};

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
        video = plat::VideoDecoder::Open(std::make_unique<MemoryInput>(::RawVideo(12, 5)), nullptr);
        ASSERT_TRUE(video);
    }
    void TearDown() override { plat::VideoDecoder::SetClock(nullptr); }
    // The Y value DoFrame writes: the frame decoded.
    int Decode()
    {
        uint8_t y[8] = {}, cr[2] = {}, cb[2] = {};
        const plat::VideoPlane planes[plat::kPlaneCount] = {{y, 4}, {cr, 2}, {cb, 2}, {}};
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
    s_now = 1100;
    EXPECT_FALSE(video->Wait());
    EXPECT_FALSE(video->ShouldSkip());
    s_now = 1250;
    EXPECT_TRUE(video->ShouldSkip()) << "frame 3 is already due too";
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
    EXPECT_EQ(video->Summary().frameRate * 1u, 25u * video->Summary().frameRateDivisor);
    std::vector<uint8_t> y(32 * 16), cr(16 * 8), cb(16 * 8);
    const plat::VideoPlane planes[plat::kPlaneCount] = {{y.data(), 32}, {cr.data(), 16}, {cb.data(), 16}, {}};
    // A pixel away from the bar: the frame's colour; in the bar: white.
    const auto luma = [&](int x) { return int(y[size_t(8 * 32 + x)]); };
    for (uint32_t frame : {1u, 2u, 7u, 3u}) {
        video->Goto(frame);
        ASSERT_TRUE(video->DoFrame(planes)) << frame;
        const int bar = clipmake::BarColumn(layout, int(frame) - 1);
        EXPECT_GT(luma(bar + 1), 230) << "frame " << frame << ": white bar";
        EXPECT_LT(luma((bar + 16) % 32), 200) << "frame " << frame;
    }
    EXPECT_LE(video->GetKeyFrame(7), 7u);
    EXPECT_GE(video->GetKeyFrame(7), 1u);
}

} // namespace
