/*
 * Runs the one sound system behind static calls, which take the sound lock, check that the system
 * exists and hand the work to its back end. The configuration divides the channels into
 * consecutive ranges, one for each sound type, and a play looks for a channel only in the range of
 * its type. Init must come first to build the system and start a back end; Reload reads the
 * configuration again and keeps that back end. Fades are stored per channel and advance only in
 * Update, so it has to be called regularly with a running millisecond clock.
 */
#include "KSL/snd/crSoundSystem.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crGameLock.h"
#include "KSL/core/crText.h"
#include "KSL/snd/crNullSoundLib.h"

#include <algorithm>
#include <cstdio>

namespace KSL {

// Guards the system pointer, what is reached through it, and the configuration path and source.
// One thread must be able to take it repeatedly: PlaySound holds it while FindSound and PlayInType
// lock it again.
CriticalSection g_SoundLock;
CSoundSystem* g_pSoundSystem = nullptr;

namespace {

// A reserved id: playing it succeeds without a channel, a system or a description.
const StrID s_silence("silence");
const StrID s_music("Music");

// A static inside a function is built on first use, so the path can be set or read even while
// other static objects are still being constructed.
std::string& ConfigPath()
{
    static std::string path = CSoundSystem::kDefaultConfigPath;
    return path;
}

// Not owned and never deleted here, so a registered source must outlive every later LoadConfig, or
// be replaced with null first.
ISoundConfig* s_configSource = nullptr;

// Stands in while no source is registered: every value keeps its default.
class DefaultSoundConfig : public ISoundConfig {
public:
    void Load(const char*) override {}
    int32_t GetInt(const char*, int32_t fallback) override { return fallback; }
    float GetFloat(const char*, float fallback) override { return fallback; }
    std::string GetString(const char*, const char* fallback) override { return fallback; }
    int32_t GetLength(const char*) override { return 0; }
};

int ClampPercent(int value)
{
    return std::clamp(value, 0, 100);
}

// The key of one field of the type at the 1-based `index` of the type list.
std::string TypeKey(int index, const char* field)
{
    char key[64];
    std::snprintf(key, sizeof key, "sound.types[%d].%s", index, field);
    return key;
}

} // namespace

// No back end exists yet, so LoadConfig takes the configured channel count up to kMaxChannels, and
// Init then starts the back end with it.
CSoundSystem::CSoundSystem()
{
    LoadConfig();
}

CSoundSystem::~CSoundSystem() = default;

void CSoundSystem::SetConfigPath(const char* path)
{
    ScopedLock lock(g_SoundLock);
    ConfigPath() = path ? path : kDefaultConfigPath;
}

void CSoundSystem::SetConfigSource(ISoundConfig* source)
{
    ScopedLock lock(g_SoundLock);
    s_configSource = source;
}

// The configuration is script work: the game lock comes first, as on the script thread, whose sound
// calls take the sound lock while they hold the game lock.
void CSoundSystem::LoadConfig()
{
    ScopedLock game(KGE::g_GameLock);
    ScopedLock lock(g_SoundLock);
    DefaultSoundConfig defaults;
    ISoundConfig& config = s_configSource ? *s_configSource : defaults;
    config.Load(ConfigPath().c_str());
    m_enable = config.GetInt("sound.config.enable", 0) != 0;
    int maxChannels = std::max(0, static_cast<int>(config.GetInt("sound.config.max_channels", 0)));
    if (maxChannels > kMaxChannels) {
        KSL_ERROR(g_catSnd, "sound.config.max_channels %d is too many, %d are used\n", maxChannels, kMaxChannels);
        maxChannels = kMaxChannels;
    }
    // The back end keeps the channel count it started with.
    m_maxChannels = m_lib ? std::min(maxChannels, m_maxChannels) : maxChannels;
    m_rolloffFactor = config.GetFloat("sound.config.rolloff_factor", 0.0f);
    m_compressor[0] = config.GetFloat("sound.config.threshold", 0.0f);
    m_compressor[1] = config.GetFloat("sound.config.attack", 0.0f);
    m_compressor[2] = config.GetFloat("sound.config.release", 0.0f);
    m_compressor[3] = config.GetFloat("sound.config.gainMakeup", 0.0f);
    // Must follow the channel count, which limits the ranges given to the types.
    ReadTypes(config);

    const std::string folder = config.GetString("sound.config.path", "");
    // A failure here is only logged: the types are already in place, so files can still be played
    // by name without any description.
    if (const char* error = LoadSoundEntities(folder.c_str()))
        KSL_ERROR(g_catDebug, "Unable to load sound entities\n %s", error);
}

void CSoundSystem::ReadTypes(ISoundConfig& config)
{
    m_channelsUsed = 0;
    m_types.clear();
    const int count = config.GetLength("sound.types");
    for (int i = 1; i <= count; ++i) {
        // The first entry without an id ends the list; entries behind it are not read.
        const std::string id = config.GetString(TypeKey(i, "id").c_str(), "");
        if (id.empty())
            break;
        auto flag = [&](const char* field, int fallback) {
            return config.GetInt(TypeKey(i, field).c_str(), fallback) != 0;
        };
        SoundType type;
        type.id = StrID(id.c_str());
        type.count = std::max(0, static_cast<int>(config.GetInt(TypeKey(i, "channels").c_str(), 0)));
        type.defaultVolume = ClampPercent(config.GetInt(TypeKey(i, "volume").c_str(), 100));
        type.volume = type.defaultVolume;
        // A type has to be enabled explicitly, while stereo and pausable are on unless the
        // configuration turns them off.
        type.enable = flag("enable", 0);
        type.replace = flag("replace", 0);
        type.positional = flag("positional", 0);
        type.stereo = flag("stereo", 1);
        type.reverb = flag("reverb", 0);
        type.compressor = flag("compressor", 0);
        type.pausable = flag("pausable", 1);
        // A repeated id is skipped alone, so that one slip in the table keeps the rest playing.
        if (m_types.count(type.id)) {
            KSL_ERROR(g_catSnd, "Duplicate sound type %s skipped\n", type.id.c_str());
            continue;
        }
        // Ranges are handed out in list order. With 16 channels and types wanting 4, 10 and 6,
        // they start at 0, 4 and 14, and the third type is cut to 2 channels. A type after that
        // gets none, and its plays find no free channel.
        type.first = m_channelsUsed;
        // Every channel must lie below the channel count the back end was started with.
        const int available = std::max(0, m_maxChannels - type.first);
        if (type.count > available) {
            KSL_ERROR(g_catSnd, "Sound type %s wants %d channels, %d left of %d\n", type.id.c_str(), type.count,
                      available, m_maxChannels);
            type.count = available;
        }
        m_channelsUsed += type.count;
        m_types.emplace(type.id, type);
    }
}

void CSoundSystem::Init(ISoundLib* backEnd, void* driverData)
{
    ScopedLock game(KGE::g_GameLock);
    ScopedLock lock(g_SoundLock);
    // The old system goes first, together with its back end. The pointer is null while the new one
    // is constructed, so a sound call made by the configuration script on this thread finds no
    // system instead of a deleted one.
    delete g_pSoundSystem;
    g_pSoundSystem = nullptr;
    // Set before the back end starts, because the channel routes are read from the types through
    // this pointer.
    g_pSoundSystem = new CSoundSystem;
    CSoundSystem& system = *g_pSoundSystem;

    // Owned from here on: a back end that fails to start is deleted when the silent one takes its
    // place.
    std::unique_ptr<ISoundLib> lib(backEnd);
    if (!lib || !lib->Init(system.m_maxChannels, driverData)) {
        KSL_PRINTF(g_catSnd, "Sound back end unavailable, sound continues silently\n");
        lib = std::make_unique<NullSoundLib>();
        // The silent back end needs the channel count too, or it would remember no volumes.
        lib->Init(system.m_maxChannels, driverData);
    }
    system.m_lib = std::move(lib);
    system.m_lib->SetupChannels();
    system.m_lib->SetRolloffScale(system.m_rolloffFactor);
    system.m_lib->SetCompressor(system.m_compressor);
}

void CSoundSystem::Reload()
{
    ScopedLock game(KGE::g_GameLock);
    ScopedLock lock(g_SoundLock);
    CSoundSystem* system = g_pSoundSystem;
    if (!system)
        return;
    // Comes before LoadConfig, which may lower the channel count and move the ranges: a sound left
    // playing could end up in another type's range or beyond the channels that are still used.
    system->StopEveryChannel();
    system->LoadConfig();
    system->m_lib->SetRolloffScale(system->m_rolloffFactor);
    system->m_lib->SetCompressor(system->m_compressor);
    system->m_lib->FlushCache();
}

void CSoundSystem::Shutdown()
{
    ScopedLock lock(g_SoundLock);
    delete g_pSoundSystem;
    g_pSoundSystem = nullptr;
}

// Takes the lowest idle channel of the type. When all are busy, a replacing type gives up its
// first channel, whichever sound is the oldest there: with channels 4 to 6 playing, the answer is
// 4. Other types, and those without channels, answer -1.
int CSoundSystem::FindFreeChannel(const SoundType& type)
{
    for (int channel = type.first; channel < type.first + type.count; ++channel)
        if (!m_lib->IsPlaying(channel))
            return channel;
    return type.replace && type.count > 0 ? type.first : -1;
}

// Plays a given file, or lets the sound pick one when the file is null. The channel is -1 on
// return unless a sample was really started, so a caller must look at it as well as at the result.
int CSoundSystem::PlayInType(CSound* sound, const char* file, StrID typeId, int startMs, bool looping, int& channel,
                             int loopStartMs, int loopEndMs, int startThresholdMs, int minDistance,
                             const float* position)
{
    channel = -1;
    ScopedLock lock(g_SoundLock);
    CSoundSystem* system = g_pSoundSystem;
    if (!system || !system->m_enable)
        return Sound::kDisabled;
    auto found = system->m_types.find(typeId);
    if (found == system->m_types.end())
        return Sound::kFailed;
    const SoundType& type = found->second;
    if (!type.enable)
        return Sound::kDisabled;

    // The channel is sought before the sample is picked, so a play refused for lack of one leaves
    // the sound's last pick unchanged.
    const int target = system->FindFreeChannel(type);
    if (target < 0)
        return Sound::kNoFreeChannel;
    if (!file && sound)
        file = sound->PickSample();
    // A silence counts as played, but it occupies no channel and stops nothing.
    if (!file)
        return Sound::kPlayed;

    const uint32_t flags = (type.positional ? Sound::kPositional : 0) | (type.stereo ? Sound::kStereo : 0) |
                           (looping ? Sound::kLooping : 0);
    const int result = system->m_lib->Play(target, file, startMs, flags, loopStartMs, loopEndMs, startThresholdMs,
                                           minDistance, position);
    // The channel may still have the volume of an earlier sound or fade, so every play resets it
    // to the type's.
    system->m_lib->SetVolume(target, type.volume);
    if (result == Sound::kPlayed)
        channel = target;
    return result;
}

int CSoundSystem::PlaySound(StrID id, int startMs, int& channel, int loopStartMs, int loopEndMs, int startThresholdMs,
                            const float* position)
{
    channel = -1;
    if (id == s_silence)
        return Sound::kPlayed;
    // Held across lookup and play, so that the description and its type come from the same load of
    // the configuration.
    ScopedLock lock(g_SoundLock);
    RCPtr<CSound> sound = FindSound(id);
    if (!sound)
        return Sound::kFailed;
    return PlayInType(sound.Get(), nullptr, sound->type, startMs, sound->looping, channel, loopStartMs, loopEndMs,
                      startThresholdMs, sound->minDistance, position);
}

// On a channel with a running fade this lasts only until the next Update, which writes the fade's
// volume again.
void CSoundSystem::SetChannelVolume(int channel, int percent)
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem && g_pSoundSystem->IsValidChannel(channel))
        g_pSoundSystem->m_lib->SetVolume(channel, percent);
}

int CSoundSystem::GetChannelVolume(int channel)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem || !g_pSoundSystem->IsValidChannel(channel))
        return 0;
    return g_pSoundSystem->m_lib->GetVolume(channel);
}

void CSoundSystem::SetChannelPaused(int channel, bool paused)
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem && g_pSoundSystem->IsValidChannel(channel))
        g_pSoundSystem->m_lib->SetPaused(channel, paused);
}

void CSoundSystem::SetChannelPosition(int channel, const float* position)
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem && g_pSoundSystem->IsValidChannel(channel))
        g_pSoundSystem->m_lib->SetChannelPosition(channel, position);
}

void CSoundSystem::ClearChannelLoop(int channel)
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem && g_pSoundSystem->IsValidChannel(channel))
        g_pSoundSystem->m_lib->SetLoop(channel, -1, -1);
}

void CSoundSystem::StopChannel(int channel)
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem && g_pSoundSystem->IsValidChannel(channel))
        g_pSoundSystem->m_lib->Stop(channel);
}

bool CSoundSystem::IsChannelPlaying(int channel)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem || !g_pSoundSystem->IsValidChannel(channel))
        return false;
    return g_pSoundSystem->m_lib->IsPlaying(channel);
}

// Replaces any fade already on the channel. The volume itself does not move here; Update does that
// from the stored entry.
void CSoundSystem::FadeChannel(int channel, int toVolume, int durationMs, bool stopAtEnd)
{
    ScopedLock lock(g_SoundLock);
    CSoundSystem* system = g_pSoundSystem;
    if (!system || !system->IsValidChannel(channel))
        return;
    // A script's negative duration is no fade either: the fade arithmetic needs a positive one.
    if (durationMs <= 0) {
        system->m_fades.erase(channel);
        system->m_lib->SetVolume(channel, toVolume);
        return;
    }
    // Starting from the volume the channel has now lets a new fade take over from a running one
    // without a jump.
    const int current = system->m_lib->GetVolume(channel);
    // A running fade passing through the target volume must still be replaced, or it would carry
    // the volume further.
    if (current == toVolume && !system->m_fades.count(channel))
        return;
    if (!system->m_lib->IsPlaying(channel))
        return;
    // The start is the time given to the last Update, so it is on the same clock that the fade is
    // later measured with.
    system->m_fades[channel] = SoundFade{current, toVolume, system->m_now, durationMs, stopAtEnd};
}

void CSoundSystem::SetListener(const float* position, const float* target)
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem)
        g_pSoundSystem->m_lib->SetListener(position, target);
}

void CSoundSystem::SetReverb(const float* parameters15)
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem)
        g_pSoundSystem->m_lib->SetReverb(parameters15);
}

int CSoundSystem::GetSampleLength(const char* file)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem || !file)
        return 0;
    return g_pSoundSystem->m_lib->GetSoundLength(file);
}

// The configured volume, which SetTypeVolume leaves alone, so a changed volume can be set back to
// it.
int CSoundSystem::GetTypeDefaultVolume(StrID typeId)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return 0;
    auto found = g_pSoundSystem->m_types.find(typeId);
    return found == g_pSoundSystem->m_types.end() ? 0 : found->second.defaultVolume;
}

int CSoundSystem::GetTypeVolume(StrID typeId)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return 0;
    auto found = g_pSoundSystem->m_types.find(typeId);
    return found == g_pSoundSystem->m_types.end() ? 0 : found->second.volume;
}

// The value is kept for later plays and applied at once to the type's whole range, over volumes
// set on single channels. A running fade writes its own volume again at the next Update.
void CSoundSystem::SetTypeVolume(StrID typeId, int percent)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return;
    auto found = g_pSoundSystem->m_types.find(typeId);
    if (found == g_pSoundSystem->m_types.end())
        return;
    SoundType& type = found->second;
    type.volume = percent;
    for (int channel = type.first; channel < type.first + type.count; ++channel)
        g_pSoundSystem->m_lib->SetVolume(channel, percent);
}

void CSoundSystem::StopType(StrID typeId)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return;
    auto found = g_pSoundSystem->m_types.find(typeId);
    if (found == g_pSoundSystem->m_types.end())
        return;
    const SoundType& type = found->second;
    for (int channel = type.first; channel < type.first + type.count; ++channel)
        g_pSoundSystem->m_lib->Stop(channel);
}

bool CSoundSystem::IsChannelOfType(int channel, StrID typeId)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return false;
    auto found = g_pSoundSystem->m_types.find(typeId);
    if (found == g_pSoundSystem->m_types.end())
        return false;
    const SoundType& type = found->second;
    // The end is exclusive: a type with first 4 and count 3 owns channels 4, 5 and 6, and one with
    // count 0 owns none.
    return channel >= type.first && channel < type.first + type.count;
}

bool CSoundSystem::IsTypePausable(StrID typeId)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return true;
    auto found = g_pSoundSystem->m_types.find(typeId);
    // An unknown type counts as pausable, the same answer as for a type whose configuration does
    // not say.
    return found == g_pSoundSystem->m_types.end() || found->second.pausable;
}

bool CSoundSystem::IsTypeReplacing(StrID typeId)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return false;
    auto found = g_pSoundSystem->m_types.find(typeId);
    return found != g_pSoundSystem->m_types.end() && found->second.replace;
}

// The ids are copied, so the caller can go through them without the lock, even across a reload.
std::vector<StrID> CSoundSystem::GetSoundTypes()
{
    ScopedLock lock(g_SoundLock);
    std::vector<StrID> ids;
    if (g_pSoundSystem)
        for (const auto& entry : g_pSoundSystem->m_types)
            ids.push_back(entry.first);
    return ids;
}

int CSoundSystem::GetMaxChannels()
{
    ScopedLock lock(g_SoundLock);
    return g_pSoundSystem ? g_pSoundSystem->m_maxChannels : 0;
}

// The counted reference keeps the sound alive after the lock is released, even if a reload empties
// the table meanwhile.
RCPtr<CSound> CSoundSystem::FindSound(StrID id)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return nullptr;
    auto found = g_pSoundSystem->m_sounds.find(id);
    return found == g_pSoundSystem->m_sounds.end() ? nullptr : found->second;
}

bool CSoundSystem::IsSoundValid(StrID id)
{
    if (id == s_silence)
        return true;
    return FindSound(id).Get() != nullptr;
}

bool CSoundSystem::IsSoundLooping(StrID id)
{
    RCPtr<CSound> sound = id == s_silence ? nullptr : FindSound(id);
    return sound && sound->looping;
}

// Two different ids tell the failures apart: g_EmptyStrID when there is no system, g_NullStrID
// when the sound is unknown.
StrID CSoundSystem::GetSoundType(StrID id)
{
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return g_EmptyStrID;
    RCPtr<CSound> sound = FindSound(id);
    return sound ? sound->type : g_NullStrID;
}

int CSoundSystem::GetSoundOffset(StrID id)
{
    RCPtr<CSound> sound = id == s_silence ? nullptr : FindSound(id);
    return sound ? sound->offset : 0;
}

int CSoundSystem::GetSoundMinDistance(StrID id)
{
    RCPtr<CSound> sound = id == s_silence ? nullptr : FindSound(id);
    // Silence and unknown sounds answer 1, not the 1000 a description starts with.
    return sound ? sound->minDistance : 1;
}

int CSoundSystem::GetSoundLength(StrID id)
{
    // Held during GetMaxLength as well, since its first call asks the back end and writes the
    // cached length.
    ScopedLock lock(g_SoundLock);
    RCPtr<CSound> sound = FindSound(id);
    return sound ? sound->GetMaxLength() : 0;
}

// Advances the back end, then the fades. The answer is the back end's own, or true when there is
// no system.
bool CSoundSystem::Update(uint32_t nowMs)
{
    ScopedLock lock(g_SoundLock);
    CSoundSystem* system = g_pSoundSystem;
    if (!system)
        return true;
    const bool result = system->m_lib->Update();
    system->m_now = nowMs;
    for (auto& [channel, fade] : system->m_fades) {
        // The clamp makes a late call land exactly on the target. From 100 to 20 over 400 ms, 100
        // ms give a span of -80 * 100 / 400 = -20, so volume 80; 500 ms count as 400 and give 20.
        // FadeChannel stores only positive durations, so the division below is defined.
        const int elapsed = std::clamp(static_cast<int>(nowMs - fade.start), 0, fade.duration);
        const int64_t span = (int64_t{fade.to} - fade.from) * elapsed / fade.duration;
        system->m_lib->SetVolume(channel, static_cast<int>(fade.from + span));
    }
    for (auto it = system->m_fades.begin(); it != system->m_fades.end();) {
        const SoundFade& fade = it->second;
        // The signed difference stays right when the 32-bit clock wraps. The loop above has
        // already set the final volume, so a fade removed here for its time has reached its
        // target.
        const bool ended = static_cast<int32_t>(nowMs - (fade.start + static_cast<uint32_t>(fade.duration))) > 0;
        // A fade also goes when its sound ends early, so that it does not act on whatever plays
        // there next.
        if (ended || !system->m_lib->IsPlaying(it->first)) {
            if (fade.stopAtEnd)
                system->m_lib->Stop(it->first);
            // Erasing invalidates the iterator, so the walk goes on from the one returned.
            it = system->m_fades.erase(it);
        } else {
            ++it;
        }
    }
    return result;
}

// Takes no lock, so callers must hold it. It covers channels that no type owns too, and drops the
// fades so that Update stops writing their volumes.
void CSoundSystem::StopEveryChannel()
{
    for (int channel = 0; channel < m_maxChannels; ++channel)
        m_lib->Stop(channel);
    m_fades.clear();
}

void CSoundSystem::StopAll()
{
    ScopedLock lock(g_SoundLock);
    if (g_pSoundSystem)
        g_pSoundSystem->StopEveryChannel();
}

// Stops every channel with a fade, also one fading in or not meant to stop at its end. Their
// volumes stay where the fades left them until the next play.
void CSoundSystem::StopFadingChannels()
{
    ScopedLock lock(g_SoundLock);
    CSoundSystem* system = g_pSoundSystem;
    if (!system)
        return;
    for (const auto& entry : system->m_fades)
        system->m_lib->Stop(entry.first);
    system->m_fades.clear();
}

} // namespace KSL
