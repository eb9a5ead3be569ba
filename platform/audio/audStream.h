#pragma once
// Sound that arrives while it plays (a video's sound track): 16-bit samples queued in buffers on a
// source of the sound system's OpenAL context, heard at the listener's place whatever it is.
#include <atomic>
#include <cstdint>
#include <memory>

namespace plat {

class AudioStream {
public:
    // Null while no sound device is open (the sound system is off or failed), or for a format
    // OpenAL cannot play (channels other than 1 or 2).
    static std::unique_ptr<AudioStream> Open(uint32_t channels, uint32_t rate);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Interleaved samples; play starts (or starts again after running dry) unless paused. Samples
    // that would queue more than a few seconds ahead are dropped rather than held without bound.
    void Queue(const int16_t* samples, uint32_t frames);
    // 1 is the samples' own level.
    void SetGain(float gain);
    void SetPaused(bool paused);
    // Drops everything queued.
    void Flush();

private:
    AudioStream(uint32_t source, uint32_t channels, uint32_t rate);
    // Buffers the source has finished with go back for reuse.
    void Reclaim();

    uint32_t m_source;
    uint32_t m_channels;
    uint32_t m_rate;
    uint64_t m_queuedFrames = 0;
    std::atomic<bool> m_paused = false; // set by whoever pauses the video, read where samples arrive
    std::unique_ptr<struct AudioStreamBuffers> m_buffers;
};

} // namespace plat
