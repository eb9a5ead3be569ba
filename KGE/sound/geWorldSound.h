#pragma once
// The world turned into sound: the listener ahead of the camera, the realm's reverb, the named
// sounds attached to the world (ambient loops whose loudness follows the listener's height above
// the ground) and the pausing of pausable channels while the game is paused. It decides what plays
// on which channel; the sound system plays it.
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KGE {

class SceneParams;

class WorldSound final : public IObjectSoundListener {
public:
    static constexpr int kDefaultFadeMs = 5000;

    // What plays on one channel of the sound system.
    struct ChannelRecord {
        GameObject* owner = nullptr; // null for a channel not tied to an object
        KSL::StrID sound;
        KSL::StrID type;
        int32_t startTime = 0;
        int32_t loopStart = -1, loopEnd = -1;
        int32_t moment = -1;
        bool pausable = true;
        bool active = false;
        bool looping = false;
    };

    struct AttachedSound {
        KSL::StrID key;
        std::string overrideFile; // played once instead of the sound entity when set
        float referenceHeight = 0.0f;
        float heightRange = 0.0f;
        int32_t restartDelay = 0;
        int32_t fadeTime = kDefaultFadeMs;
        int32_t channel = -1;
        int32_t time = 0; // the tick before which it does not (re)start, or the end of a stop
        bool stopping = false;
        int32_t volume = 100;

        // 1 at the reference height, falling to 0 at the range's distance (1 without a range).
        float Loudness(float listenerHeight) const;
    };

    // As many channel records as the sound system has channels (none without one).
    WorldSound();

    // The session's last tick in ms; 0 while no game session runs. Installed by the game frame.
    using GameClock = uint32_t (*)();
    void SetGameClock(GameClock clock) { m_clock = clock; }
    // The least session time in ms between two updates.
    void SetUpdatePeriod(int32_t milliseconds) { m_updatePeriod = milliseconds; }
    int32_t GetUpdatePeriod() const { return m_updatePeriod; }

    // The camera distance and the audible radius over the listener's height, from sound.config.
    void ReadConfig();

    // Stores the parameters of an entry of that key and restarts it, or appends a new entry.
    void AttachSound(KSL::StrID key, int32_t restartDelay, float referenceHeight, float heightRange);
    // A stopping entry starts again at the next update.
    void RestartAttachedSound(KSL::StrID key);
    // A stopping entry starts again, playing the file once instead.
    void SwitchAttachedSound(KSL::StrID key, const char* file);
    // Marks the entry stopping; with a session its channel stops at once.
    void StopAttachedSound(KSL::StrID key, int32_t fade);
    AttachedSound* Find(KSL::StrID key);

    // Plays the file in the type; true when the sound system reports success.
    bool PlaySample(int& channel, KSL::StrID type, const char* file);
    void StopChannel(int index);
    // Stops the channels of the sound type "Music".
    void StopMusic();
    // Stops what a realm that ends leaves playing: every channel but the music, and music channels
    // whose object dropped its sound; the check list is emptied.
    void StopAllButMusic();

    // Objects tell of a dropped sound, whose channel is stopped at the next update unless the
    // object's sound is due again, and of their going.
    void QueueObjectChannelCheck(GameObject* object) override;
    void ForgetObject(GameObject* object) override;

    // Once per rendered frame on the script thread, with the camera's first and third axes and its
    // position in sound units (1.0 = 100 world units).
    void Update(const float firstAxis[3], const float thirdAxis[3], const float cameraPosition[3]);

    // Marks the listener in the world with an effect as large as the audible radius.
    void ShowListener();

    float GetAudibleRadius() const { return m_audibleRadius; }
    const float* GetListenerPosition() const { return m_listenerPosition; }
    const std::vector<ChannelRecord>& GetChannels() const { return m_channels; }

private:
    // A sound due for an object: the time since it should have started, and the moment's index.
    struct Due {
        int32_t elapsed = 0;
        int32_t moment = -1;
    };
    using DueSounds = std::map<GameObject*, Due>;
    using TypeSet = std::set<const char*>;

    void UpdateObjectSounds(uint32_t now);
    void ClassifyObjectSounds(GameObject* object, DueSounds& stateSounds, DueSounds& momentSounds);
    void RefreshChannels(DueSounds& stateSounds);
    void StartStateSounds(const DueSounds& stateSounds, TypeSet& full);
    void StartMomentSounds(const DueSounds& momentSounds, TypeSet& full);
    void DropObjectSound(GameObject* object);

    uint32_t Now() const { return m_clock ? m_clock() : 0; }
    ChannelRecord& Channel(int index);
    void UpdateAttachedSounds(uint32_t now, float height);
    void StartAttachedSound(AttachedSound& entry, float factor);
    void PauseChannels(bool pause);
    bool CarriesAttachedSound(int channel) const;
    // The listener in integer world units. It follows the camera, which scripts and saves may put
    // anywhere: beyond the 32-bit range the units saturate.
    KSL::Point ListenerInWorldUnits() const;

    uint32_t m_lastUpdate = 0;
    bool m_paused = false;
    float m_listenerPosition[3] = {};
    float m_listenerTarget[3] = {};
    float m_audibleRadius = 50.0f;
    float m_cameraDistance = 0.0f;
    float m_radiusSlope = 1.0f;
    float m_radiusOffset = 50.0f;
    std::vector<ChannelRecord> m_channels;
    std::vector<AttachedSound> m_attached;
    std::vector<int> m_checkList;
    std::map<GameObject*, int32_t> m_moments; // the moment whose sound an object last started
    int32_t m_updatePeriod = 10;
    GameClock m_clock = nullptr;
};

// The 15 reverb parameters (the I3DL2 set) of the scene parameters at a time, converted and clamped.
void SampleReverbCurves(int32_t time, float out[15], const SceneParams& params);

// The application's instance; null while none exists.
extern WorldSound* g_pWorldSound;

} // namespace KGE
