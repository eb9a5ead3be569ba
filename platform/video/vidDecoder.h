#pragma once
// A video player in the shape the game's video code drives: frames numbered from 1, a clock that
// says when the next frame is due and whether decoding has fallen behind, loops back to frame 1,
// jumps through key frames, and decoding into planes the caller supplies: Y and A at the video's
// size, Cr and Cb at half size. Files are read through the caller's input, so packs work. Two back
// ends: FFmpeg for real files, and a small raw format ("KVID") of uncompressed planes for tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Where a video's bytes come from.
class VideoInput {
public:
    virtual ~VideoInput() = default;
    virtual int64_t Size() = 0;
    // Bytes read at the offset (fewer at the end), or -1 on failure.
    virtual int32_t Read(int64_t offset, void* buffer, int32_t length) = 0;
};

struct VideoSummary {
    uint32_t width = 0, height = 0;
    uint32_t frames = 0;
    uint32_t frameRate = 25, frameRateDivisor = 1; // frames per second = rate / divisor
    bool hasAlpha = false;
};

// A plane the caller owns: its memory and the bytes per row.
struct VideoPlane {
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
};
enum VideoPlaneIndex : int { kPlaneY = 0, kPlaneCr = 1, kPlaneCb = 2, kPlaneA = 3, kPlaneCount = 4 };

struct VideoRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The monotonic clock videos keep time by, in milliseconds.
using VideoClock = uint64_t (*)();

// Where one sound track of a video goes: interleaved 16-bit samples, one or two channels, in the
// order they are to be heard.
class VideoSoundSink {
public:
    virtual ~VideoSoundSink() = default;
    virtual void Queue(const int16_t* samples, uint32_t frames) = 0;
    // 32768 is the track's own level.
    virtual void SetVolume(int32_t volume) = 0;
    virtual void SetPaused(bool paused) = 0;
    // Drops what is queued and not yet heard: the video jumped.
    virtual void Flush() = 0;
};

// Makes the sinks of the videos opened with sound tracks; the program sets one for all videos.
class VideoSoundOutput {
public:
    virtual ~VideoSoundOutput() = default;
    // Null when the sound cannot be played (the video then plays silent).
    virtual std::unique_ptr<VideoSoundSink> OpenSink(uint32_t channels, uint32_t rate) = 0;
};

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;

    // Null, with the reason in `error`, when the input is no video either back end reads. Sound
    // tracks are numbered from 0 in the order of the file's sound streams; a track the file does not
    // have, or any track while no sound output is set, stays silent.
    static std::unique_ptr<VideoDecoder> Open(std::unique_ptr<VideoInput> input, std::string* error,
                                              const std::vector<int32_t>& soundTracks = {});
    // Tests drive the clock themselves; null restores the steady clock.
    static void SetClock(VideoClock clock);
    // The output of every video opened from now on; null for none. The output outlives those videos.
    static void SetSoundOutput(VideoSoundOutput* output);
    static VideoSoundOutput* GetSoundOutput();

    const VideoSummary& Summary() const { return m_summary; }
    uint32_t CurrentFrame() const { return m_current; }

    // True while it is not yet time to show the current frame.
    bool Wait();
    // True while decoding is so late that the current frame should be skipped.
    bool ShouldSkip();
    // Decodes the current frame into the planes (the alpha plane only when the video has one).
    bool DoFrame(const VideoPlane planes[kPlaneCount]);
    // The next frame; after the last, frame 1 again.
    void NextFrame();
    // Jumps to a frame (clamped to 1..frames); the next DoFrame decodes it.
    void Goto(uint32_t frame);
    // The key frame at or before a frame.
    virtual uint32_t GetKeyFrame(uint32_t frame) = 0;
    // The areas the last DoFrame changed.
    const std::vector<VideoRect>& Rects() const { return m_rects; }
    void Pause(bool paused);
    bool IsPaused() const { return m_pausedAt != 0; }
    // The level of every sound track, 32768 being the track's own.
    void SetVolume(int32_t volume);
    size_t SoundTrackCount() const { return m_sound.size(); }

protected:
    VideoDecoder() = default;
    // Decodes frame `frame` into the planes; the back end seeks as it needs.
    virtual bool Decode(uint32_t frame, const VideoPlane planes[kPlaneCount]) = 0;

    VideoSummary m_summary;
    std::vector<VideoRect> m_rects;
    // One sink per sound track that plays; the back end fills them as it decodes.
    std::vector<std::unique_ptr<VideoSoundSink>> m_sound;

private:
    uint64_t Due(uint32_t frame) const;

    uint32_t m_current = 1;
    uint64_t m_start = 0;    // when frame 1 is due
    uint64_t m_pausedAt = 0; // 0 while playing
    bool m_started = false;
};

// The raw test format: "KVID", then little-endian u32 width, height, frames, rate, divisor, flags
// (bit 0: alpha plane) and key-frame interval, then per frame the Y, Cr, Cb and (with alpha) A
// planes, rows packed, Cr and Cb at (width + 1) / 2 by (height + 1) / 2.
constexpr char kRawVideoMagic[4] = {'K', 'V', 'I', 'D'};
constexpr uint32_t kRawVideoHeaderBytes = 32;
std::vector<uint8_t> MakeRawVideoHeader(const VideoSummary& summary, uint32_t keyFrameInterval);

} // namespace plat
