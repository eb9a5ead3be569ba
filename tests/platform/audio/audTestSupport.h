#pragma once
// Sound files written for the tests, and the file the wave writer mixes into.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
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
            samples[static_cast<size_t>(i) * channels + c] = 0.5f * std::sin(i * 2.0f * 3.14159265f * 440.0f / 22050.0f);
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

} // namespace audiotest
