// Namespace KSL, not plat: ISoundLib and its flags and results are the engine's own published
// names for what the sound system drives. The interface is declared here, beside the back ends
// that implement it, so that they need nothing from the system library above them.
#pragma once
#include <cstdint>

namespace KSL {

namespace Sound {

// Flags of ISoundLib::Play.
constexpr uint32_t kPositional = 1;
constexpr uint32_t kStereo = 2;
constexpr uint32_t kLooping = 4;

// Results of playing: the back end's Play answers 0, 2 or 4; the sound system adds 1 and 3.
constexpr int kPlayed = 0;
constexpr int kNoFreeChannel = 1;
constexpr int kPastEnd = 2;
constexpr int kDisabled = 3;
constexpr int kFailed = 4;

// Loop points and thresholds given as -1 are "none".
constexpr int kNone = -1;

// Where a sound of `lengthMs` starts when asked to start at `startMs`: a start below a threshold (not
// -1) on a short sound starts at 0, a looping sound wraps around its length. False when the start
// lies past the end of a sound that does not loop.
inline bool ResolveStartOffset(int lengthMs, int startMs, int thresholdMs, bool looping, int& resolvedMs)
{
    resolvedMs = startMs > 0 ? startMs : 0;
    if (startMs <= 0)
        return true;
    if (thresholdMs != kNone && lengthMs < thresholdMs && startMs < thresholdMs)
        resolvedMs = 0;
    else if (looping && lengthMs > 0)
        resolvedMs = startMs % lengthMs;
    else if (startMs >= lengthMs)
        return false;
    return true;
}

} // namespace Sound

// What the sound system drives: one sound file at a time on each numbered channel, a listener and
// two global effects. Volumes are integer percentages, times milliseconds, positions engine
// coordinates (x, y on the ground, z up). Every call comes under the sound lock.
class ISoundLib {
public:
    virtual ~ISoundLib() = default;

    // 0 playing, 2 start offset past the end of a sound that does not loop, 4 failure.
    virtual int Play(int channel, const char* file, int startMs, uint32_t flags, int loopStartMs, int loopEndMs,
                     int startThresholdMs, int minDistance, const float* position) = 0;
    // A channel whose sound ended is freed here and reported false.
    virtual bool IsPlaying(int channel) = 0;
    virtual void Stop(int channel) = 0;
    virtual void SetPaused(int channel, bool paused) = 0;
    // Forgets cached lengths and the names that failed to load.
    virtual void FlushCache() = 0;
    virtual int GetChannelCount() = 0;
    virtual int GetVolume(int channel) = 0;
    virtual void SetVolume(int channel, int percent) = 0;
    // Both points -1 switch looping off. Always 0.
    virtual int SetLoop(int channel, int loopStartMs, int loopEndMs) = 0;
    // Length of a sound file in ms; 4 when it cannot be loaded.
    virtual int GetSoundLength(const char* file) = 0;
    virtual void SetChannelPosition(int channel, const float* position) = 0;
    virtual void SetListener(const float* position, const float* target) = 0;
    // Dry level, room, room HF, room rolloff factor, decay time, decay HF ratio, reflections level,
    // reflections delay, reverb level, reverb delay, diffusion, density, HF reference, room LF,
    // LF reference: levels in millibels, times in seconds, diffusion and density in percent.
    virtual void SetReverb(const float* parameters15) = 0;
    // Threshold (dB), attack (ms), release (ms), gain makeup (dB).
    virtual void SetCompressor(const float* parameters4) = 0;
    virtual bool Init(int channelCount, void* driverData) = 0;
    // Routes each channel by the sound types of the sound system; once, after Init.
    virtual void SetupChannels() = 0;
    // Frees finished channels; false when the update took more than 500 ms.
    virtual bool Update() = 0;
    virtual void SetMasterVolume(int percent) = 0;
    virtual int GetMasterVolume() = 0;
    virtual void SetRolloffScale(float scale) = 0;
};

} // namespace KSL
