#pragma once
#include "platform/audio/audSoundHost.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace plat {

// A sound file decoded as its bytes are read: 16-bit frames, mixed down to mono or stereo as the
// player asks.
class SoundFile {
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // False when there are no bytes or they are no sound file the decoder knows; OpenError says why.
    bool Open(std::unique_ptr<SoundFileBytes> bytes);
    const std::string& OpenError() const { return m_openError; }
    int GetSampleRate() const { return m_sampleRate; }
    int GetChannels() const { return m_channels; }
    int64_t GetFrames() const { return m_frames; }
    int GetLengthMs() const;

    bool Seek(int64_t frame);
    // The frame the next Read starts at.
    int64_t Tell() const { return m_position; }
    // Reads up to `frames` frames as `outChannels` interleaved channels (1 or 2); 0 at the end.
    int64_t Read(int16_t* out, int64_t frames, int outChannels);

    // Reading callbacks of the decoder.
    struct Stream {
        std::unique_ptr<SoundFileBytes> bytes;
        uint32_t size = 0;
        uint32_t position = 0;
    };

private:
    Stream m_stream;
    SNDFILE* m_file = nullptr;
    std::string m_openError;
    int m_sampleRate = 0;
    int m_channels = 0;
    int64_t m_frames = 0;
    int64_t m_position = 0;
    std::vector<int16_t> m_scratch;
};

} // namespace plat
