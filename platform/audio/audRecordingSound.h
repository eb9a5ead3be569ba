#pragma once
#include "platform/audio/audSoundLib.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plat {

// A back end that plays nothing and writes down what it was asked: one line per call that changes
// something, and the state a real device would have (what plays where, volumes, positions). Sounds
// keep playing until the owner ends them, as a device would when a sound runs out.
class RecordingSoundLib : public KSL::ISoundLib {
public:
    struct Channel {
        bool playing = false;
        bool paused = false;
        std::string file;
        int startMs = 0;
        uint32_t flags = 0;
        int loopStartMs = KSL::Sound::kNone;
        int loopEndMs = KSL::Sound::kNone;
        int minDistance = 0;
        int volume = 100;
        std::array<float, 3> position{};
    };

    // Lines of the calls so far ("Play 2 a.wav", "Stop 2", "Volume 2 50"...), oldest first.
    std::vector<std::string> calls;
    std::vector<Channel> channels;
    std::map<std::string, int> lengths; // ms per file; others are 1000 ms long
    std::set<std::string> missing;      // files that fail to load
    bool initResult = true;
    bool setUp = false;
    std::array<float, 3> listenerPosition{}, listenerTarget{};
    std::array<float, 15> reverb{};
    std::array<float, 4> compressor{};
    float rolloffScale = 0.0f;
    int masterVolume = 100;
    int flushes = 0;

    // The sound on the channel runs out.
    void End(int channel);

    int Play(int channel, const char* file, int startMs, uint32_t flags, int loopStartMs, int loopEndMs,
             int startThresholdMs, int minDistance, const float* position) override;
    bool IsPlaying(int channel) override;
    void Stop(int channel) override;
    void SetPaused(int channel, bool paused) override;
    void FlushCache() override;
    int GetChannelCount() override { return static_cast<int>(channels.size()); }
    int GetVolume(int channel) override;
    void SetVolume(int channel, int percent) override;
    int SetLoop(int channel, int loopStartMs, int loopEndMs) override;
    int GetSoundLength(const char* file) override;
    void SetChannelPosition(int channel, const float* position) override;
    void SetListener(const float* position, const float* target) override;
    void SetReverb(const float* parameters15) override;
    void SetCompressor(const float* parameters4) override;
    bool Init(int channelCount, void* driverData) override;
    void SetupChannels() override;
    bool Update() override { return true; }
    void SetMasterVolume(int percent) override { masterVolume = percent; }
    int GetMasterVolume() override { return masterVolume; }
    void SetRolloffScale(float scale) override { rolloffScale = scale; }

private:
    Channel* Find(int channel);
};

} // namespace plat
