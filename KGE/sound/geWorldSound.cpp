/*
 * Drives sound from the camera: Update places the listener, samples the realm's reverb, then
 * advances the attached sounds and, unless the game is paused, the object sounds. Attaching,
 * restarting or switching a sound only changes its entry; UpdateAttachedSounds later starts it,
 * adjusts its volume to the listener's height and repeats it after its delay. The channel table
 * remembers each channel's type and whether a pause may hold it. Calls that play, stop or adjust a
 * channel hold g_SoundLock, in short blocks that end before a helper takes it again.
 */
#include "KGE/sound/geWorldSound.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaState.h"
#include "KGE/sound/luaSoundConfig.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/objects/objParticleObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/core/crGameLock.h"
#include "KSL/snd/crSoundSystem.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>

namespace KGE {

WorldSound* g_pWorldSound = nullptr;

namespace {

using KSL::CSoundSystem;

const KSL::StrID& MusicType()
{
    static const KSL::StrID music("Music");
    return music;
}

} // namespace

float WorldSound::AttachedSound::Loudness(float listenerHeight) const
{
    // Loudness falls off linearly with the height difference: reference 10, range 20 and listener
    // height 15 give 1 - 5 / 20 = 0.75, and a difference of 20 or more gives 0. A range of 0 or
    // less means full loudness at every height and avoids the division.
    if (heightRange <= 0.0f)
        return 1.0f;
    return 1.0f - std::min(std::fabs(listenerHeight - referenceHeight), heightRange) / heightRange;
}

WorldSound::WorldSound()
{
    const int count = KSL::g_pSoundSystem ? CSoundSystem::GetMaxChannels() : 0;
    m_channels.resize(static_cast<size_t>(std::max(count, 0)));
    m_checkList.reserve(m_channels.size());
}

WorldSound::ChannelRecord& WorldSound::Channel(int index)
{
    // A sound system started after this object was made has channels the table did not know of.
    if (static_cast<size_t>(index) >= m_channels.size())
        m_channels.resize(static_cast<size_t>(index) + 1);
    // A later growth of the table may move the records, so do not hold this reference across
    // another Channel call. Callers turn away negative indices first.
    return m_channels[static_cast<size_t>(index)];
}

void WorldSound::ReadConfig()
{
    // A configuration that is not there has been named where it was read: its fields are 0 here.
    bool configured = false;
    if (lua_State* L = g_pLuaState) {
        KSL::ScopedLock lock(g_GameLock);
        configured = SoundConfigDefined(L);
    }
    const auto field = [&](const char* name) {
        return configured ? LuaEvalFloat(0.0f, "return sound.config.%s", name) : 0.0f;
    };
    m_cameraDistance = field("camera_distance");
    const float height1 = field("height1");
    const float radius1 = field("radius1");
    const float height2 = field("height2");
    const float radius2 = field("radius2");
    // The radius is a line through the two configured points: heights 10 and 30 with radii 30 and
    // 60 give slope 1.5 and offset 15, so height 10 yields 30 again. Equal heights, as when no
    // configuration exists and every field is 0, would divide by zero and get a fixed radius
    // instead.
    if (height1 != height2) {
        m_radiusSlope = (radius2 - radius1) / (height2 - height1);
        m_radiusOffset = (radius1 * height2 - height1 * radius2) / (height2 - height1);
        m_audibleRadius = radius1;
    } else {
        m_radiusSlope = 0.0f;
        m_radiusOffset = 50.0f;
        m_audibleRadius = 50.0f;
    }
}

WorldSound::AttachedSound* WorldSound::Find(KSL::StrID key)
{
    for (AttachedSound& entry : m_attached)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

void WorldSound::AttachSound(KSL::StrID key, int32_t restartDelay, float referenceHeight, float heightRange)
{
    // Attaching a known key again updates its entry in place and revives it only if it was
    // stopping, so a playing sound is not interrupted.
    if (AttachedSound* entry = Find(key)) {
        entry->referenceHeight = referenceHeight;
        entry->heightRange = heightRange;
        entry->restartDelay = restartDelay;
        RestartAttachedSound(key);
        return;
    }
    AttachedSound entry;
    entry.key = key;
    entry.referenceHeight = referenceHeight;
    entry.heightRange = heightRange;
    entry.restartDelay = restartDelay;
    m_attached.push_back(entry);
}

void WorldSound::RestartAttachedSound(KSL::StrID key)
{
    AttachedSound* entry = Find(key);
    if (!entry || !entry->stopping)
        return;
    entry->stopping = false;
    // Stopping may have set a time in the future; without this reset the update would hold the
    // sound back until then.
    entry->time = static_cast<int32_t>(Now());
    entry->channel = -1;
}

void WorldSound::SwitchAttachedSound(KSL::StrID key, const char* file)
{
    AttachedSound* entry = Find(key);
    if (!entry || !entry->stopping)
        return;
    RestartAttachedSound(key);
    // The file serves one start: StartAttachedSound clears it, and later repeats play the key's
    // own sound.
    entry->overrideFile = file ? file : "";
}

void WorldSound::StopAttachedSound(KSL::StrID key, int32_t fade)
{
    AttachedSound* entry = Find(key);
    if (!entry || entry->stopping)
        return;
    entry->stopping = true;
    entry->fadeTime = fade;
    const uint32_t now = Now();
    entry->time = now ? static_cast<int32_t>(now) + fade : 0;
    if (entry->time != 0 && entry->channel != -1) {
        StopChannel(entry->channel);
        entry->channel = -1;
    }
}

bool WorldSound::PlaySample(int& channel, KSL::StrID type, const char* file)
{
    channel = -1;
    int result = 4;
    {
        KSL::ScopedLock lock(KSL::g_SoundLock);
        if (!KSL::g_pSoundSystem)
            return false;
        result = CSoundSystem::PlayInType(nullptr, file, type, 0, false, channel, KSL::Sound::kNone, KSL::Sound::kNone,
                                          KSL::Sound::kNone, 1000, nullptr);
    }
    // A success that reports no channel still returns true but leaves no record.
    if (result == 0 && channel >= 0) {
        ChannelRecord& record = Channel(channel);
        record.type = type;
        record.pausable = CSoundSystem::IsTypePausable(type);
    }
    return result == 0;
}

void WorldSound::StopChannel(int index)
{
    if (index < 0)
        return;
    {
        KSL::ScopedLock lock(KSL::g_SoundLock);
        if (KSL::g_pSoundSystem)
            CSoundSystem::StopChannel(index);
    }
    ChannelRecord& record = Channel(index);
    // The record is reset even without a sound system, so the next sound on this channel does not
    // inherit the old one's pause setting.
    record.active = false;
    record.pausable = true;
}

void WorldSound::StopMusic()
{
    KSL::ScopedLock lock(KSL::g_SoundLock);
    if (KSL::g_pSoundSystem)
        CSoundSystem::StopType(MusicType());
}

void WorldSound::StopAllButMusic()
{
    for (size_t index = 0; index < m_channels.size(); ++index) {
        const int channel = static_cast<int>(index);
        // A channel on the check list is stopped even when it carries music. A live attached sound
        // keeps its channel number here; once the next update finds that channel not playing, it
        // schedules the repeat.
        const bool checked = std::find(m_checkList.begin(), m_checkList.end(), channel) != m_checkList.end();
        if (!checked && CSoundSystem::IsChannelOfType(channel, MusicType()))
            continue;
        StopChannel(channel);
    }
    m_checkList.clear();
}

bool WorldSound::CarriesAttachedSound(int channel) const
{
    return std::any_of(m_attached.begin(), m_attached.end(),
                       [channel](const AttachedSound& entry) { return entry.channel == channel; });
}

void WorldSound::PauseChannels(bool pause)
{
    for (size_t index = 0; index < m_channels.size(); ++index) {
        const int channel = static_cast<int>(index);
        // Attached sounds are left alone because Update advances them before it looks at the
        // pause, so they play on through it.
        if (CarriesAttachedSound(channel))
            continue;
        auto checked = std::find(m_checkList.begin(), m_checkList.end(), channel);
        if (checked != m_checkList.end()) {
            // Channels on the check list are stopped rather than held, so a later resume does not
            // bring them back.
            m_checkList.erase(checked);
            StopChannel(channel);
        } else if (m_channels[index].pausable) {
            KSL::ScopedLock lock(KSL::g_SoundLock);
            if (KSL::g_pSoundSystem)
                CSoundSystem::SetChannelPaused(channel, pause);
        }
    }
}

void WorldSound::StartAttachedSound(AttachedSound& entry, float factor)
{
    KSL::StrID type;
    int channel = -1;
    {
        KSL::ScopedLock lock(KSL::g_SoundLock);
        if (!KSL::g_pSoundSystem)
            return;
        if (!entry.overrideFile.empty()) {
            // The override replaces only the file: the type, and with it volume and pausing, still
            // comes from the key.
            type = CSoundSystem::GetSoundType(entry.key);
            CSoundSystem::PlayInType(nullptr, entry.overrideFile.c_str(), type, 0, false, channel, KSL::Sound::kNone,
                                     KSL::Sound::kNone, KSL::Sound::kNone, 1000, nullptr);
            entry.overrideFile.clear();
        } else {
            type = CSoundSystem::GetSoundType(entry.key);
            CSoundSystem::PlaySound(entry.key, 0, channel, KSL::Sound::kNone, KSL::Sound::kNone, KSL::Sound::kNone,
                                    nullptr);
        }
        // The entry still has channel -1, so the next update tries again.
        if (channel < 0)
            return;
        // Volume 80, type volume 50 and factor 0.75 give 80 * 50 * 0.75 * 0.01 = 30.
        CSoundSystem::SetChannelVolume(
            channel, static_cast<int>(float(entry.volume) * float(CSoundSystem::GetTypeVolume(type)) * factor * 0.01f));
    }
    entry.channel = channel;
    ChannelRecord& record = Channel(channel);
    record.type = type;
    record.pausable = CSoundSystem::IsTypePausable(type);
}

void WorldSound::UpdateAttachedSounds(uint32_t now, float height)
{
    const int32_t tick = static_cast<int32_t>(now);
    for (AttachedSound& entry : m_attached) {
        // The state is read in one locked block and used after it, since StopChannel and
        // StartAttachedSound take the lock themselves. Without a sound system these defaults
        // stand, and a sound with a channel counts as ended.
        int typeVolume = 0;
        bool playing = false;
        int channelVolume = 0;
        {
            KSL::ScopedLock lock(KSL::g_SoundLock);
            if (KSL::g_pSoundSystem) {
                typeVolume = CSoundSystem::GetTypeVolume(CSoundSystem::GetSoundType(entry.key));
                if (entry.channel >= 0) {
                    playing = CSoundSystem::IsChannelPlaying(entry.channel);
                    channelVolume = CSoundSystem::GetChannelVolume(entry.channel);
                }
            }
        }
        if (entry.stopping) {
            if (entry.channel < 0)
                continue;
            if (playing && channelVolume > 0) {
                const float left = float(std::clamp(entry.time - tick, 0, std::max(entry.fadeTime, 0)));
                const float share = entry.fadeTime > 0 ? left / float(entry.fadeTime) : 0.0f;
                KSL::ScopedLock lock(KSL::g_SoundLock);
                CSoundSystem::SetChannelVolume(entry.channel,
                                               static_cast<int>(share * float(entry.volume * typeVolume) * 0.01f));
                continue;
            }
            StopChannel(entry.channel);
            entry.channel = -1;
            continue;
        }
        if (tick < entry.time)
            continue;
        const float factor = entry.Loudness(height);
        const int volume = static_cast<int>(float(entry.volume * typeVolume) * factor * 0.01f);
        if (entry.channel < 0) {
            StartAttachedSound(entry, factor);
        } else if (playing) {
            KSL::ScopedLock lock(KSL::g_SoundLock);
            CSoundSystem::SetChannelVolume(entry.channel, volume);
        } else {
            entry.channel = -1;
            // With a delay of 3000 the repeat starts at the first update at least 3000 ticks from
            // now. A delay of 0 restarts within this pass instead of waiting for another update.
            entry.time = tick + entry.restartDelay;
            if (entry.restartDelay == 0) {
                StartAttachedSound(entry, factor);
                if (entry.channel >= 0) {
                    KSL::ScopedLock lock(KSL::g_SoundLock);
                    CSoundSystem::SetChannelPaused(entry.channel, false);
                }
            }
        }
    }
}

void WorldSound::Update(const float firstAxis[3], const float thirdAxis[3], const float cameraPosition[3])
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    if (!realm)
        return;
    const uint32_t now = Now();
    // A zero m_lastUpdate lets the first call through. The 64-bit difference turns negative,
    // instead of wrapping to a huge value, when now lies before the last update.
    if (m_lastUpdate != 0 && int64_t(now) - int64_t(m_lastUpdate) < m_updatePeriod)
        return;
    // A NaN would spread into the listener position. m_lastUpdate is left alone, so the next call
    // tries again at once.
    if (std::isnan(cameraPosition[0]))
        return;
    // The listener stands beside the camera along the horizontal normal of its first axis.
    float side[2] = {firstAxis[1], -firstAxis[0]};
    // A first axis of (3, 4) gives the side (4, -3), scaled by its length 5 to (0.8, -0.6). A
    // vertical first axis has length 0 and leaves the listener at the camera.
    const float length = std::sqrt(side[0] * side[0] + side[1] * side[1]);
    if (length > 0) {
        side[0] /= length;
        side[1] /= length;
    }
    m_listenerPosition[0] = cameraPosition[0] + side[0] * m_cameraDistance;
    m_listenerPosition[1] = cameraPosition[1] + side[1] * m_cameraDistance;
    m_listenerPosition[2] = cameraPosition[2];
    for (int i = 0; i < 3; ++i)
        m_listenerTarget[i] = m_listenerPosition[i] + thirdAxis[i];
    float reverb[15];
    if (SceneParams* params = realm->GetSceneParams())
        SampleReverbCurves(g_pGameSession->GetGameTime(), reverb, *params);
    {
        KSL::ScopedLock lock(KSL::g_SoundLock);
        if (KSL::g_pSoundSystem) {
            CSoundSystem::SetListener(m_listenerPosition, m_listenerTarget);
            // The array is filled only when the realm has scene parameters, so the same test
            // guards its use.
            if (realm->GetSceneParams())
                CSoundSystem::SetReverb(reverb);
        }
    }
    const KSL::Point listener = ListenerInWorldUnits();
    const KSL::Point below(listener.x, listener.y);
    // Terrain heights come in hundredths of the listener's unit: a listener at 12 over terrain at
    // 700 is 5 above ground.
    const float height = m_listenerPosition[2] - static_cast<float>(realm->GetTerrainHeight(below)) * 0.01f;
    m_audibleRadius = m_radiusSlope * height + m_radiusOffset;
    UpdateAttachedSounds(now, height);
    const bool paused = g_pGameSession->Time().gamePaused != 0;
    if (paused) {
        // Channels are paused only when the state changes, not again on each update of a lasting
        // pause.
        if (!m_paused)
            PauseChannels(true);
        m_paused = true;
        m_lastUpdate = now;
        return;
    }
    if (m_paused) {
        PauseChannels(false);
        m_paused = false;
    }
    UpdateObjectSounds(now);
    m_lastUpdate = now;
}

KSL::Point WorldSound::ListenerInWorldUnits() const
{
    // The added 0.1 lifts a product that lands just under a whole number, such as 114.99999, past
    // it before the conversion to an integer.
    const auto units = [](float metres) { return KSL::SaturateToInt32(metres * 100.0f + 0.1f); };
    return {units(m_listenerPosition[0]), units(m_listenerPosition[1]), units(m_listenerPosition[2])};
}

void WorldSound::ShowListener()
{
    GameObject* marker = CreateParticleObject(nullptr, KSL::StrID("particles/prestige"));
    if (!marker)
        return;
    marker->SetPos(ListenerInWorldUnits(), marker->GetTime(), 0);
    // The radius goes in without the factor of 100 that the position gets.
    marker->SetScale(KSL::SaturateToInt32(m_audibleRadius));
}

} // namespace KGE
