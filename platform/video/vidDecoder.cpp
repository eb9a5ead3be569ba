/*
 * Picks the back end for an input and keeps the playback time that both share. The time of each
 * frame is derived from m_start, so loops, jumps and pauses work by moving m_start. Wait,
 * ShouldSkip and DoFrame read that time, and DoFrame leaves the picture itself to the back end's
 * Decode.
 */
#include "platform/video/vidDecoder.h"

#include "platform/video/vidFFmpegDecoder.h"
#include "platform/video/vidRawDecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace plat {

namespace {

uint64_t SteadyMs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::atomic<VideoClock> s_clock{&SteadyMs};
std::atomic<VideoSoundOutput*> s_soundOutput{nullptr};

uint64_t Now()
{
    return s_clock.load()();
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

} // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Open(std::unique_ptr<VideoInput> input, std::string* error,
                                                 const std::vector<int32_t>& soundTracks)
{
    char magic[4] = {};
    if (input && input->Read(0, magic, 4) == 4 && std::memcmp(magic, kRawVideoMagic, 4) == 0)
        return RawVideoDecoder::Open(std::move(input), error);
    if (!input) {
        if (error)
            *error = "no input";
        return nullptr;
    }
    return FFmpegVideoDecoder::Open(std::move(input), error, soundTracks);
}

void VideoDecoder::SetClock(VideoClock clock)
{
    s_clock = clock ? clock : &SteadyMs;
}

void VideoDecoder::SetSoundOutput(VideoSoundOutput* output)
{
    s_soundOutput = output;
}

VideoSoundOutput* VideoDecoder::GetSoundOutput()
{
    return s_soundOutput;
}

void VideoDecoder::SetVolume(int32_t volume)
{
    for (auto& sink : m_sound)
        sink->SetVolume(volume);
}

// Multiplies before dividing, so rounding does not add up over frames: at 30000/1001, frame 31 is
// due 30 * 1000 * 1001 / 30000 = 1001 ms after the start.
uint64_t VideoDecoder::Due(uint32_t frame) const
{
    const uint64_t rate = std::max<uint32_t>(m_summary.frameRate, 1);
    // Modular arithmetic: a start "before zero" of a test clock still gives the right times.
    return m_start + uint64_t(frame - 1) * 1000 * m_summary.frameRateDivisor / rate;
}

bool VideoDecoder::Wait()
{
    const uint64_t now = Now();
    if (!m_started) {
        m_started = true;
        m_start = now;
    }
    // A paused video waits without end, whatever the clock says.
    return m_pausedAt != 0 || now < Due(m_current);
}

bool VideoDecoder::ShouldSkip()
{
    // Late means past the due time of the following frame: at 25 frames per second, frame 1 is
    // skipped once more than 40 ms have gone by.
    return m_started && m_pausedAt == 0 && Now() > Due(m_current + 1);
}

bool VideoDecoder::DoFrame(const VideoPlane planes[kPlaneCount])
{
    if (!m_started) {
        m_started = true;
        m_start = Now();
    }
    return Decode(m_current, planes);
}

void VideoDecoder::NextFrame()
{
    if (m_current >= m_summary.frames) {
        // The new round starts where a frame after the last would be due, so the loop keeps the
        // beat: 50 frames at 25 per second move the start by 2000 ms.
        m_start = Due(m_summary.frames + 1);
        m_current = 1;
    } else {
        ++m_current;
    }
}

void VideoDecoder::Goto(uint32_t frame)
{
    m_current = std::clamp<uint32_t>(frame, 1, std::max<uint32_t>(m_summary.frames, 1));
    const uint64_t now = Now();
    m_started = true;
    // With a start of 0, Due gives the frame's bare offset; taking that from now makes the frame
    // due at once.
    m_start = 0;
    m_start = now - Due(m_current);
    // The start already fits the present time, so a later resume may add only the pause from here
    // on.
    if (m_pausedAt)
        m_pausedAt = now;
}

void VideoDecoder::Pause(bool paused)
{
    const uint64_t now = Now();
    if (paused && !m_pausedAt) {
        // 0 stands for playing, so a pause at clock time 0 is stored as 1.
        m_pausedAt = now ? now : 1;
    } else if (!paused && m_pausedAt) {
        m_start += now - m_pausedAt;
        m_pausedAt = 0;
    } else {
        return;
    }
    for (auto& sink : m_sound)
        sink->SetPaused(paused);
}

std::vector<uint8_t> MakeRawVideoHeader(const VideoSummary& summary, uint32_t keyFrameInterval)
{
    std::vector<uint8_t> header(kRawVideoMagic, kRawVideoMagic + 4);
    // Seven values of four bytes after the four of the magic make up kRawVideoHeaderBytes, 32.
    for (uint32_t value : {summary.width, summary.height, summary.frames, summary.frameRate, summary.frameRateDivisor,
                           uint32_t(summary.hasAlpha ? 1 : 0), keyFrameInterval})
        PutU32(header, value);
    return header;
}

} // namespace plat
