#pragma once
#include "KSL/core/crStrID.h"
#include "KSL/core/crSync.h"
#include "KSL/snd/crSound.h"
#include "KSL/snd/crSoundConfig.h"
#include "platform/audio/audSoundLib.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KSL {

// Orders string ids by their interned pointer, as every map of the sound system does.
struct StrIDPointerLess {
    bool operator()(const StrID& a, const StrID& b) const { return std::less<const char*>()(a.c_str(), b.c_str()); }
};

// A named range of back-end channels with its own volume and flags.
struct SoundType {
    StrID id;
    int first = 0;
    int count = 0;
    int defaultVolume = 100;
    int volume = 100;
    bool enable = false;
    bool replace = false;
    bool positional = false;
    bool stereo = true;
    bool reverb = false;
    bool compressor = false;
    bool pausable = true;
};

// A channel's volume moving from one value to another; `duration` is never 0.
struct SoundFade {
    int from = 0;
    int to = 0;
    uint32_t start = 0;
    int duration = 1;
    bool stopAtEnd = false;
};

// Guards the sound system, its maps and every back-end call. Taken before the script state's lock
// and before the file-system lock, never after them.
extern CriticalSection g_SoundLock;

class CSoundSystem;
// The one sound system; null before it is started and after shutdown.
extern CSoundSystem* g_pSoundSystem;

// The engine's sound service: sound types over channel ranges of one back end, the sound
// descriptions, and channel fades advanced by Update. The static operations act on g_pSoundSystem
// under the sound lock and answer neutral values while no system exists.
class CSoundSystem {
public:
    using TypeMap = std::map<StrID, SoundType, StrIDPointerLess>;
    using SoundMap = std::map<StrID, RCPtr<CSound>, StrIDPointerLess>;

    static constexpr const char* kDefaultConfigPath = "Data/sound.lua";
    // The most channels a configuration gets: every channel costs the back end a voice at start.
    static constexpr int kMaxChannels = 1024;

    virtual ~CSoundSystem();

    // Replaces any running system by one configured from the configuration file, over the back
    // end (owned from now on). A back end that fails to start is deleted and the silent one used.
    static void Init(ISoundLib* backEnd, void* driverData);
    // Reads the configuration, types and descriptions again; channel count and routing stay.
    static void Reload();
    static void Shutdown();

    // Results: 0 played (or nothing to play), 1 no free channel, 2 start past the end, 3 sound or
    // type disabled, 4 missing type or back-end failure. `channel` is -1 unless 0 is returned and
    // something plays.
    static int PlayInType(CSound* sound, const char* file, StrID type, int startMs, bool looping, int& channel,
                          int loopStartMs, int loopEndMs, int startThresholdMs, int minDistance, const float* position);
    // Plays a description in its own type; "silence" plays nothing, a missing description gives 4.
    static int PlaySound(StrID id, int startMs, int& channel, int loopStartMs, int loopEndMs, int startThresholdMs,
                         const float* position);

    static void SetChannelVolume(int channel, int percent);
    static int GetChannelVolume(int channel);
    static void SetChannelPaused(int channel, bool paused);
    static void SetChannelPosition(int channel, const float* position);
    // The sound on the channel ends after its current pass.
    static void ClearChannelLoop(int channel);
    static void StopChannel(int channel);
    static bool IsChannelPlaying(int channel);
    static void FadeChannel(int channel, int toVolume, int durationMs, bool stopAtEnd);
    static void SetListener(const float* position, const float* target);
    static void SetReverb(const float* parameters15);
    static int GetSampleLength(const char* file);

    static int GetTypeDefaultVolume(StrID type);
    static int GetTypeVolume(StrID type);
    static void SetTypeVolume(StrID type, int percent);
    static void StopType(StrID type);
    // Whether the channel is one of those the type owns.
    static bool IsChannelOfType(int channel, StrID type);
    static bool IsTypePausable(StrID type);
    // Whether a sound of the type takes the oldest channel when none is free.
    static bool IsTypeReplacing(StrID type);
    static std::vector<StrID> GetSoundTypes();
    static int GetMaxChannels();

    static RCPtr<CSound> FindSound(StrID id);
    static bool IsSoundValid(StrID id);
    static bool IsSoundLooping(StrID id);
    static StrID GetSoundType(StrID id);
    static int GetSoundOffset(StrID id);
    static int GetSoundMinDistance(StrID id);
    static int GetSoundLength(StrID id);

    // The back end's update result; advances the fades to `nowMs` and ends the finished ones.
    static bool Update(uint32_t nowMs);
    // Stops every channel that has a fade and drops all fades.
    static void StopFadingChannels();
    // Stops every channel and drops all fades (the "Sound" thread's end).
    static void StopAll();

    // Where the configuration is read from; tests point it elsewhere.
    static void SetConfigPath(const char* path);
    // What reads the configuration file (not owned; registered at start, null for none).
    static void SetConfigSource(ISoundConfig* source);

    // For back ends routing their channels (under the sound lock).
    const TypeMap& GetTypes() const { return m_types; }
    // Loads every "*.xml" description below the folder; one that cannot be read is logged and
    // skipped. Null, or the error of opening the folder.
    const char* LoadSoundEntities(const char* folder);

private:
    CSoundSystem();
    void LoadConfig();
    void ReadTypes(ISoundConfig& config);
    bool IsValidChannel(int channel) const { return m_lib && channel >= 0 && channel < m_maxChannels; }
    int FindFreeChannel(const SoundType& type);
    // Under the sound lock.
    void StopEveryChannel();

    std::unique_ptr<ISoundLib> m_lib;
    uint32_t m_now = 0;
    bool m_enable = false;
    int m_maxChannels = 0;
    float m_rolloffFactor = 0.0f;
    float m_compressor[4] = {}; // threshold, attack, release, gain makeup
    int m_channelsUsed = 0;
    SoundMap m_sounds;
    TypeMap m_types;
    std::map<int, SoundFade> m_fades;
};

} // namespace KSL
