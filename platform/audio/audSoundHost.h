#pragma once
// What a sound back end takes from its owner, who fills it in when the back end is created: the
// bytes of the sound files, the effects each channel goes through, and where its messages go.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

// The bytes of one open sound file.
class SoundFileBytes {
public:
    virtual ~SoundFileBytes() = default;
    virtual uint32_t GetSize() = 0;
    // False when the bytes cannot be read.
    virtual bool Read(uint32_t offset, void* buffer, uint32_t length) = 0;
};

// The effects one channel goes through; music goes through neither.
struct SoundChannelRoute {
    bool reverb = false;
    bool compressor = false;
    bool music = false;
};

struct SoundHost {
    // The file a sound name plays, or null when there is none.
    std::function<std::unique_ptr<SoundFileBytes>(const char* name)> open;
    // The route of each channel from 0 up, asked when the channels are set up; channels past the
    // end go through no effect.
    std::function<std::vector<SoundChannelRoute>()> routes;
    // One line of the sound log.
    std::function<void(const char* text)> log;
    // One line of the sound log that says why a sound cannot be played; `log` when not given.
    std::function<void(const char* text)> error;
};

} // namespace plat
