#pragma once
// Sound files written for the tests, a host that serves them, and the file the wave writer mixes
// into.
#include "platform/audio/audSoundHost.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace audiotest {

inline std::filesystem::path MixFile()
{
    return std::filesystem::current_path() / "scratch" / "audio" / "mix.wav";
}

// The mix file's format: stereo 32-bit float frames at this rate.
constexpr int kMixRate = 44100;
constexpr uintmax_t kMixBytesPerSecond = kMixRate * 2 * sizeof(float);

// The bytes mixed into the file so far (its header included).
inline uintmax_t MixedBytes()
{
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(MixFile(), error);
    return error ? 0 : size;
}

// A sine tone of `ms` milliseconds at 22050 Hz.
inline bool WriteTone(const std::filesystem::path& path, int ms, int format, int channels = 1)
{
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const int frames = 22050 * ms / 1000;
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] =
                0.5f * std::sin(i * 2.0f * 3.14159265f * 440.0f / 22050.0f);
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
    return true;
}

// The loudest sample of a sound file, 0..1.
inline float Peak(const std::filesystem::path& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return -1.0f;
    std::vector<float> samples(4096 * static_cast<size_t>(info.channels));
    float peak = 0.0f;
    sf_count_t got;
    while ((got = sf_readf_float(file, samples.data(), 4096)) > 0)
        for (sf_count_t i = 0; i < got * info.channels; ++i)
            peak = std::max(peak, std::fabs(samples[static_cast<size_t>(i)]));
    sf_close(file);
    return peak;
}

class MemoryBytes : public plat::SoundFileBytes {
public:
    explicit MemoryBytes(std::vector<char> bytes) : m_bytes(std::move(bytes)) {}
    uint32_t GetSize() override { return static_cast<uint32_t>(m_bytes.size()); }
    bool Read(uint32_t offset, void* buffer, uint32_t length) override
    {
        if (offset > m_bytes.size() || length > m_bytes.size() - offset)
            return false;
        std::memcpy(buffer, m_bytes.data() + offset, length);
        return true;
    }

private:
    std::vector<char> m_bytes;
};

// A host that opens sound names as files of `folder`, routes the channels as given and keeps its
// log lines.
struct FolderHost {
    std::filesystem::path folder;
    std::vector<plat::SoundChannelRoute> routes;
    std::vector<std::string> log;

    plat::SoundHost Host()
    {
        return {[this](const char* name) -> std::unique_ptr<plat::SoundFileBytes> {
                    std::ifstream file(folder / name, std::ios::binary);
                    if (!file)
                        return nullptr;
                    return std::make_unique<MemoryBytes>(
                        std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
                },
                [this] { return routes; }, [this](const char* text) { log.push_back(text); },
                [this](const char* text) { log.push_back(std::string("error: ") + text); }};
    }
};

} // namespace audiotest
