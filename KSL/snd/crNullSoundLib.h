#pragma once
#include "platform/audio/audSoundLib.h"

#include <vector>

namespace KSL {

// The silent back end: accepts every call, remembers volumes and reports that nothing plays. The
// sound system falls back to it whenever a real back end cannot start.
class NullSoundLib : public ISoundLib {
public:
    static constexpr int kSoundLength = 1000;

    int Play(int, const char*, int, uint32_t, int, int, int, int, const float*) override { return Sound::kPlayed; }
    bool IsPlaying(int) override { return false; }
    void Stop(int) override {}
    void SetPaused(int, bool) override {}
    void FlushCache() override {}
    int GetChannelCount() override { return static_cast<int>(m_volumes.size()); }
    int GetVolume(int channel) override;
    void SetVolume(int channel, int percent) override;
    int SetLoop(int, int, int) override { return 0; }
    int GetSoundLength(const char*) override { return kSoundLength; }
    void SetChannelPosition(int, const float*) override {}
    void SetListener(const float*, const float*) override {}
    void SetReverb(const float*) override {}
    void SetCompressor(const float*) override {}
    bool Init(int channelCount, void* driverData) override;
    void SetupChannels() override {}
    bool Update() override { return true; }
    void SetMasterVolume(int percent) override { m_masterVolume = percent; }
    int GetMasterVolume() override { return m_masterVolume; }
    void SetRolloffScale(float) override {}

private:
    std::vector<int> m_volumes;
    int m_masterVolume = 0;
};

} // namespace KSL
