#pragma once
#include "KSL/core/crStrID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KGE {

// The part of the world sound logic that the sound script functions reach: the named sounds
// attached to the camera and the world, kept as a list that the world update plays from. The game
// objects layer owns the instance and drives its updates.
class WorldSound {
public:
    static constexpr int kDefaultFadeMs = 5000;

    struct AttachedSound {
        KSL::StrID name;
        std::string sound; // "" until switched to a sound
        float parameter1 = 0.0f;
        float parameter2 = 0.0f;
        int parameter3 = 0;
        int fadeMs = kDefaultFadeMs;
        int channel = -1;
        uint32_t startTime = 0; // game ms
        uint32_t endTime = 0;   // game ms; 0 while no game session runs
        bool stopping = false;
        int volume = 100;
    };

    // The game clock in ms; 0 while no game session runs. Installed by the game session.
    using GameClock = uint32_t (*)();
    void SetGameClock(GameClock clock) { m_clock = clock; }

    // Stores the parameters of an entry of that name and restarts it, or appends a new entry.
    void AttachSound(KSL::StrID name, int parameter3, float parameter1, float parameter2);
    // A stopping entry starts again at the next world update.
    void RestartAttachedSound(KSL::StrID name);
    // A stopping entry starts again with another sound.
    void SwitchAttachedSound(KSL::StrID name, const char* sound);
    // Marks the entry stopping; with a running game its channel fades out over `fadeMs`.
    void StopAttachedSound(KSL::StrID name, int fadeMs);
    // Plays the file in the type; 1 when it plays (the channel's type and pausable flag are kept),
    // else 0.
    int PlaySample(int& channel, KSL::StrID type, const char* file);
    // Stops the channels of the sound type "Music" (a realm that ends takes its music along).
    void StopMusic();
    // Drawing the listener and the world's own configuration keys belong to the world update.
    void ShowListener() {}
    void ReadConfig() {}

    AttachedSound* Find(KSL::StrID name);

    // The least time in ms between two listener position updates of the world update.
    void SetListenerUpdatePeriod(int milliseconds) { m_listenerUpdatePeriod = milliseconds; }
    int GetListenerUpdatePeriod() const { return m_listenerUpdatePeriod; }

    // Type and pausable flag of the channels PlaySample started.
    struct ChannelInfo {
        KSL::StrID type;
        bool pausable = true;
    };
    const std::vector<ChannelInfo>& GetChannels() const { return m_channels; }

private:
    uint32_t Now() const { return m_clock ? m_clock() : 0; }

    std::vector<AttachedSound> m_attached;
    std::vector<ChannelInfo> m_channels;
    GameClock m_clock = nullptr;
    int m_listenerUpdatePeriod = 0;
};

// The application's instance; null while none exists.
extern WorldSound* g_pWorldSound;

} // namespace KGE
