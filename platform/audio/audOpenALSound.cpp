/*
 * Plays sound files on numbered channels through OpenAL, decoding them piece by piece instead of
 * whole. Init opens the device and gives each channel a source and a ring of buffers;
 * SetupChannels then ties the channels to the reverb and the compressor. Play opens a file, queues
 * its first buffers and starts the source. From then on Update has to be called regularly, since
 * it refills the played buffers, restarts sources that ran dry and frees channels that have
 * finished. A channel counts as busy while its voice holds a file. The voices and caches are
 * shared by all methods without a lock, so calls must not overlap.
 */
#include "platform/audio/audOpenALSound.h"

#include "platform/audio/audSoundFile.h"
#include "platform/sys/sysClock.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

namespace Sound = KSL::Sound;

// Together the buffers hold 4 * 4096 frames, about 370 ms at 44100 Hz: a longer gap between two
// updates lets the source run dry.
constexpr int kBuffersPerChannel = 4;
// A frame is one sample for each output channel, so a stereo buffer holds 8192 samples.
constexpr int kFramesPerBuffer = 4096;
// The clamped distance model stops lowering the gain beyond this distance.
constexpr float kMaxDistance = 10000.0f;
// An update that takes longer than this many milliseconds answers false.
constexpr uint32_t kSlowUpdateMs = 500;

// Default reverb and compressor of the effects, set before the configuration's own.
constexpr float kDefaultReverb[15] = {0, 0, 0, 10, 1, 0.5f, -10000, 0.02f, 0, 0.04f, 100, 100, 5000, 0, 250};
// SetCompressor looks at the first value only, and 0 is not below 0, so the default leaves the
// compressor off.
constexpr float kDefaultCompressor[4] = {0, 50, 50, 0};

// Millibels to a linear gain.
float Gain(float millibels)
{
    // 2000 millibels are 20 dB, a factor of ten in amplitude: 0 gives 1.0, -2000 gives 0.1 and
    // -10000 gives 0.00001.
    return std::pow(10.0f, millibels / 2000.0f);
}

// One channel's state. The source and buffers last from Init to the destructor, while the file and
// the loop belong to the current sound. It has no destructor that deletes the OpenAL names, so
// moving a voice into the vector leaves them valid.
struct Voice {
    ALuint source = 0;
    ALuint buffers[kBuffersPerChannel] = {};
    std::unique_ptr<SoundFile> file;
    // 1 or 2, chosen by Play; it sets both the layout asked of the decoder and the format of the
    // buffers, which must agree.
    int outChannels = 1;
    bool looping = false;
    // Loop bounds are frames of the file, not milliseconds.
    int64_t loopStart = 0;
    int64_t loopEnd = -1; // -1: the end of the file
    bool drained = false; // the decoder gave everything it will give
    // Kept apart from the source's state so that Update does not restart a source the caller has
    // paused.
    bool paused = false;
    // Copied from the host's routes by SetupChannels and turned into sends by Route; they outlive
    // the single sound.
    bool reverb = false, music = false, compressor = false;
    int volume = 100; // percent, as set: the source's float gain cannot give every value back
};

// Every channel number goes through Find, so a wrong one is ignored or answered with a failure,
// false or 0. Until Init has succeeded there are no voices and all numbers are wrong, but
// GetSoundLength still works, as it needs no device.
class OpenALSound : public KSL::ISoundLib {
public:
    explicit OpenALSound(SoundHost host) : m_host(std::move(host)) {}
    ~OpenALSound() override;

    int Play(int channel, const char* file, int startMs, uint32_t flags, int loopStartMs, int loopEndMs,
             int startThresholdMs, int minDistance, const float* position) override;
    bool IsPlaying(int channel) override;
    void Stop(int channel) override;
    void SetPaused(int channel, bool paused) override;
    void FlushCache() override;
    int GetChannelCount() override { return static_cast<int>(m_voices.size()); }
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
    bool Update() override;
    void SetMasterVolume(int percent) override;
    int GetMasterVolume() override;
    void SetRolloffScale(float scale) override;

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Write(const std::function<void(const char* text)>& sink, const char* format, va_list args)
        __attribute__((format(printf, 2, 0)));
    Voice* Find(int channel);
    // Opens a sound by its name; null (and the name remembered as failed) when it cannot be read.
    std::unique_ptr<SoundFile> Load(const char* name);
    // The cached length, or the length of a file opened for it (handed back in `opened`).
    bool LookUpLength(const char* name, int& lengthMs, std::unique_ptr<SoundFile>& opened);
    // Decodes into the buffers the source has finished with (all of them before the start).
    void Refill(Voice& voice, bool initial);
    int64_t Decode(Voice& voice, std::vector<int16_t>& pcm);
    void Route(Voice& voice);

    // Each of the host's callbacks may be empty and is tested before it is called.
    SoundHost m_host;
    ALCdevice* m_device = nullptr;
    // Non-null only after a successful Init; the destructor, the listener and the master volume
    // test it.
    ALCcontext* m_context = nullptr;
    // True only when the device has the effects extension and all effect objects could be made; it
    // guards the calls that use them.
    bool m_efx = false;
    ALuint m_reverbEffect = 0, m_reverbSlot = 0, m_compressorEffect = 0, m_compressorSlot = 0, m_dryFilter = 0;
    // Indexed by channel number. Its size does not change after Init, so pointers from Find stay
    // valid.
    std::vector<Voice> m_voices;
    int m_masterVolume = 100; // percent, as set
    // Names that could not be loaded. They are refused without another try or log line until
    // FlushCache.
    std::set<std::string> m_failed;
    // Lengths in milliseconds by name, so that asking again does not open the file.
    std::unordered_map<std::string, int> m_lengths;
    float m_rolloff = 1.0f;
    // Scratch space for one decoded buffer, shared by the voices: alBufferData copies the samples,
    // so it can be overwritten straight away.
    std::vector<int16_t> m_pcm;
};

OpenALSound::~OpenALSound()
{
    if (!m_context)
        return;
    // Stop takes the buffers off their sources; OpenAL refuses to delete a buffer that is still
    // attached.
    for (int channel = 0; channel < GetChannelCount(); ++channel)
        Stop(channel);
    for (Voice& voice : m_voices) {
        alDeleteSources(1, &voice.source);
        alDeleteBuffers(kBuffersPerChannel, voice.buffers);
    }
    // The slots go after the sources that send to them and before the effects, since a slot still
    // in use cannot be deleted.
    if (m_efx) {
        alDeleteAuxiliaryEffectSlots(1, &m_reverbSlot);
        alDeleteAuxiliaryEffectSlots(1, &m_compressorSlot);
        alDeleteEffects(1, &m_reverbEffect);
        alDeleteEffects(1, &m_compressorEffect);
        alDeleteFilters(1, &m_dryFilter);
    }
    // A context must not be current when it is destroyed, and the device can be closed only once
    // its contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(m_context);
    alcCloseDevice(m_device);
}

// On failure the context and device are null again, so the destructor has nothing to release.
bool OpenALSound::Init(int channelCount, void*)
{
    m_device = alcOpenDevice(nullptr);
    if (!m_device)
        return false;
    m_efx = alcIsExtensionPresent(m_device, "ALC_EXT_EFX") == ALC_TRUE;
    // The number of sends is fixed when the context is created; two are asked for because Route
    // uses send 0 and send 1.
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 2, ALC_MONO_SOURCES, std::max(channelCount, 1), 0};
    m_context = alcCreateContext(m_device, attributes);
    if (!m_context || !alcMakeContextCurrent(m_context)) {
        if (m_context)
            alcDestroyContext(m_context);
        m_context = nullptr;
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    // Gain is reference / (reference + rolloff * (distance - reference)): with reference 1 and
    // rolloff 1, a sound at distance 3 plays at a third of its gain.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Clears any older error, so that the first check in the loop below speaks for its own call.
    alGetError();
    // A device with fewer sources than asked keeps what it has; the channels above are refused.
    m_voices.reserve(std::max(channelCount, 0));
    for (int i = 0; i < channelCount; ++i) {
        Voice voice;
        alGenSources(1, &voice.source);
        if (alGetError() != AL_NO_ERROR)
            break;
        alGenBuffers(kBuffersPerChannel, voice.buffers);
        // A source without its buffers is of no use, so it is given back and the voices made so
        // far are kept.
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &voice.source);
            break;
        }
        m_voices.push_back(std::move(voice));
    }
    if (static_cast<int>(m_voices.size()) < channelCount)
        Log("Sound device gives %d of %d channels\n", GetChannelCount(), channelCount);
    if (m_efx) {
        alGenEffects(1, &m_reverbEffect);
        alEffecti(m_reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alGenAuxiliaryEffectSlots(1, &m_reverbSlot);
        alGenEffects(1, &m_compressorEffect);
        alEffecti(m_compressorEffect, AL_EFFECT_TYPE, AL_EFFECT_COMPRESSOR);
        alGenAuxiliaryEffectSlots(1, &m_compressorSlot);
        alGenFilters(1, &m_dryFilter);
        alFilteri(m_dryFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        // OpenAL holds the first error until it is read, so one check covers all the calls above.
        // With m_efx false, Route, SetReverb and SetCompressor do nothing and sounds play without
        // effects.
        if (alGetError() != AL_NO_ERROR) {
            Log("Sound effects unavailable\n");
            m_efx = false;
        }
    }
    return true;
}

void OpenALSound::SetupChannels()
{
    // Needs the voices Init made. Routes for channels the device did not give are skipped, and
    // channels without a route keep their flags.
    if (m_host.routes) {
        const std::vector<SoundChannelRoute> routes = m_host.routes();
        for (size_t channel = 0; channel < routes.size(); ++channel) {
            if (Voice* voice = Find(static_cast<int>(channel))) {
                voice->reverb = routes[channel].reverb;
                voice->music = routes[channel].music;
                voice->compressor = routes[channel].compressor;
            }
        }
    }
    SetReverb(kDefaultReverb);
    SetCompressor(kDefaultCompressor);
    for (Voice& voice : m_voices)
        Route(voice);
}

// Sets all three connections each time, including the empty ones, so a channel that no longer uses
// an effect is really cut off from it.
void OpenALSound::Route(Voice& voice)
{
    if (!m_efx)
        return;
    // Music stays out of both effects; reverb goes through send 0, the compressor through send 1.
    const bool reverb = voice.reverb && !voice.music;
    const bool compressor = voice.compressor && !voice.music;
    alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, reverb ? m_reverbSlot : AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, compressor ? m_compressorSlot : AL_EFFECTSLOT_NULL, 1,
               AL_FILTER_NULL);
    // Only reverb channels have their direct path scaled by the dry level; compressor channels
    // keep theirs in full.
    alSourcei(voice.source, AL_DIRECT_FILTER, reverb ? m_dryFilter : AL_FILTER_NULL);
}

void OpenALSound::Write(const std::function<void(const char* text)>& sink, const char* format, va_list args)
{
    if (!sink)
        return;
    // Longer messages are cut to 511 characters.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    sink(text);
}

void OpenALSound::Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write(m_host.log, format, args);
    va_end(args);
}

void OpenALSound::LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A host without an error sink gets errors in its ordinary log.
    Write(m_host.error ? m_host.error : m_host.log, format, args);
    va_end(args);
}

Voice* OpenALSound::Find(int channel)
{
    if (channel < 0 || channel >= GetChannelCount())
        return nullptr;
    return &m_voices[channel];
}

std::unique_ptr<SoundFile> OpenALSound::Load(const char* name)
{
    if (m_failed.count(name))
        return nullptr;
    // A missing file and one that is no audio are mended differently: the line says which.
    const auto failed = [&](const char* reason, const std::string& detail = {}) -> std::unique_ptr<SoundFile> {
        LogError("Unable to load sound %s: %s%s\n", name, reason, detail.c_str());
        m_failed.insert(name);
        return nullptr;
    };
    // A name of four characters has no room for more than an extension: ".wav" is refused, "a.wav"
    // goes on.
    if (std::strlen(name) <= 4)
        return failed("the name is too short to name a sound file");
    std::unique_ptr<SoundFileBytes> bytes = m_host.open ? m_host.open(name) : nullptr;
    if (!bytes)
        return failed("no file of that name in the game's folders or packs");
    auto file = std::make_unique<SoundFile>();
    if (!file->Open(std::move(bytes)))
        return failed("the file is not audio that can be played: ", file->OpenError());
    return file;
}

// On a cache hit `opened` stays null, so a caller that wants to play the file has to load it
// itself.
bool OpenALSound::LookUpLength(const char* name, int& lengthMs, std::unique_ptr<SoundFile>& opened)
{
    auto cached = m_lengths.find(name);
    if (cached != m_lengths.end()) {
        lengthMs = cached->second;
        return true;
    }
    opened = Load(name);
    if (!opened)
        return false;
    lengthMs = opened->GetLengthMs();
    m_lengths[name] = lengthMs;
    return true;
}

int OpenALSound::Play(int channel, const char* name, int startMs, uint32_t flags, int loopStartMs, int loopEndMs,
                      int startThresholdMs, int minDistance, const float* position)
{
    Voice* voice = Find(channel);
    if (!voice || !name)
        return Sound::kFailed;
    const bool looping = (flags & Sound::kLooping) != 0;
    int lengthMs = 0;
    std::unique_ptr<SoundFile> file;
    if (!LookUpLength(name, lengthMs, file))
        return Sound::kFailed;
    int start = 0;
    if (!Sound::ResolveStartOffset(lengthMs, startMs, startThresholdMs, looping, start))
        return Sound::kPastEnd;
    // The length came from the cache, so the file is opened only now, after the start offset was
    // accepted.
    if (!file && !(file = Load(name)))
        return Sound::kFailed;

    // A refusal before this point leaves the channel's old sound playing; a failure after it
    // leaves the channel silent.
    Stop(channel);
    const int rate = file->GetSampleRate();
    const bool positional = (flags & Sound::kPositional) != 0;
    // OpenAL places only mono sounds in space, so a positional stereo file is read as one channel.
    voice->outChannels = positional || file->GetChannels() == 1 ? 1 : 2;
    voice->looping = looping;
    voice->loopStart = 0;
    voice->loopEnd = -1;
    // Without two bounds in the right order, a looping sound repeats the whole file.
    if (looping && loopStartMs != Sound::kNone && loopEndMs != Sound::kNone && loopEndMs > loopStartMs) {
        // 500 ms at 44100 Hz become frame 22050. The product needs 64 bits: 60000 ms * 44100 is
        // already past a 32-bit int.
        voice->loopStart = static_cast<int64_t>(loopStartMs) * rate / 1000;
        voice->loopEnd = static_cast<int64_t>(loopEndMs) * rate / 1000;
    }
    // Sought before the voice takes the file, so a failed seek leaves the channel idle.
    if (start > 0 && !file->Seek(static_cast<int64_t>(start) * rate / 1000))
        return Sound::kFailed;
    voice->file = std::move(file);
    voice->drained = false;
    voice->paused = false;

    // A minDistance of 100 becomes 1.0 in OpenAL's units; nearer than that the sound gets no
    // louder.
    alSourcef(voice->source, AL_REFERENCE_DISTANCE, std::max(minDistance * 0.01f, 0.0f));
    alSourcef(voice->source, AL_MAX_DISTANCE, kMaxDistance);
    alSourcef(voice->source, AL_ROLLOFF_FACTOR, m_rolloff);
    // A sound without a place is fixed relative to the listener, at the origin set below, so it
    // does not change as the listener moves.
    alSourcei(voice->source, AL_SOURCE_RELATIVE, positional ? AL_FALSE : AL_TRUE);
    alSource3f(voice->source, AL_POSITION, 0, 0, 0);
    Route(*voice);
    // Buffers must be queued before the start, as a source with an empty queue stops at once.
    Refill(*voice, true);
    if (position)
        SetChannelPosition(channel, position);
    alSourcePlay(voice->source);
    if (alGetError() != AL_NO_ERROR) {
        Stop(channel);
        return Sound::kFailed;
    }
    return Sound::kPlayed;
}

// Gives the number of frames decoded, which is below kFramesPerBuffer only once the voice is
// drained. Short loops are repeated within one buffer: a loop over frames 0 to 1000 fills 4096
// frames with four whole passes and 96 frames of a fifth.
int64_t OpenALSound::Decode(Voice& voice, std::vector<int16_t>& pcm)
{
    pcm.resize(static_cast<size_t>(kFramesPerBuffer) * voice.outChannels);
    int64_t filled = 0;
    // Guards against an endless loop: if a read right after seeking to the loop start gives
    // nothing, as when that start lies past the end of the file, the voice is drained.
    bool wrapped = false;
    while (filled < kFramesPerBuffer && !voice.drained) {
        int64_t want = kFramesPerBuffer - filled;
        if (voice.loopEnd >= 0) {
            // Zero or negative when the position is at or past the loop's end, for instance after
            // SetLoop moved it back; then nothing is read and the code below wraps.
            want = std::min<int64_t>(want, voice.loopEnd - voice.file->Tell());
        }
        const int64_t got =
            want > 0 ? voice.file->Read(pcm.data() + filled * voice.outChannels, want, voice.outChannels) : 0;
        filled += got;
        if (got > 0) {
            wrapped = false;
            continue;
        }
        // The end of the file or of the loop: wrap, unless a wrap just gave nothing.
        if (!voice.looping || wrapped || !voice.file->Seek(voice.loopStart))
            voice.drained = true;
        wrapped = true;
    }
    pcm.resize(static_cast<size_t>(filled) * voice.outChannels);
    return filled;
}

void OpenALSound::Refill(Voice& voice, bool initial)
{
    std::vector<ALuint> free;
    if (initial) {
        // Play has just called Stop, so no buffer is queued and all can be filled.
        free.assign(voice.buffers, voice.buffers + kBuffersPerChannel);
    } else {
        ALint processed = 0;
        alGetSourcei(voice.source, AL_BUFFERS_PROCESSED, &processed);
        free.resize(processed);
        if (processed > 0)
            alSourceUnqueueBuffers(voice.source, processed, free.data());
    }
    for (ALuint buffer : free) {
        // The last, partly filled buffer is still queued, because Decode can set drained and
        // return frames in the same call.
        if (voice.drained || Decode(voice, m_pcm) == 0)
            break;
        alBufferData(buffer, voice.outChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, m_pcm.data(),
                     static_cast<ALsizei>(m_pcm.size() * sizeof(int16_t)), voice.file->GetSampleRate());
        alSourceQueueBuffers(voice.source, 1, &buffer);
    }
}

bool OpenALSound::IsPlaying(int channel)
{
    Voice* voice = Find(channel);
    if (!voice || !voice->file)
        return false;
    ALint state = AL_STOPPED;
    alGetSourcei(voice->source, AL_SOURCE_STATE, &state);
    // Neither test is enough alone: a stopped source may just be starved, and a drained voice may
    // still be playing its queued buffers.
    if (state == AL_STOPPED && voice->drained) {
        Stop(channel);
        return false;
    }
    return true; // playing, paused, or starved until the next update refills it
}

void OpenALSound::Stop(int channel)
{
    Voice* voice = Find(channel);
    if (!voice || !voice->file)
        return;
    alSourceStop(voice->source);
    // Detaches the whole queue, which OpenAL allows only on a stopped source, and so frees the
    // buffers for the next Play.
    alSourcei(voice->source, AL_BUFFER, 0);
    // This marks the channel as idle. Volume and routes stay for the next sound.
    voice->file.reset();
    voice->paused = false;
}

void OpenALSound::SetPaused(int channel, bool paused)
{
    Voice* voice = Find(channel);
    // Repeating the same state must do nothing: alSourcePlay on a source that is already playing
    // would start its queue over.
    if (!voice || !voice->file || voice->paused == paused)
        return;
    voice->paused = paused;
    if (paused)
        alSourcePause(voice->source);
    else
        alSourcePlay(voice->source);
}

// Call it when files may have changed, so that failed names are tried again and lengths are read
// anew; sounds that are playing go on.
void OpenALSound::FlushCache()
{
    m_failed.clear();
    m_lengths.clear();
}

int OpenALSound::GetVolume(int channel)
{
    Voice* voice = Find(channel);
    if (!voice)
        return 0;
    return voice->volume;
}

void OpenALSound::SetVolume(int channel, int percent)
{
    if (Voice* voice = Find(channel)) {
        // Negative values count as 0; 50 gives a gain of 0.5. Play does not reset it.
        voice->volume = std::max(percent, 0);
        alSourcef(voice->source, AL_GAIN, float(voice->volume) * 0.01f);
    }
}

// Affects only what is decoded from now on; buffers already queued play as they are.
int OpenALSound::SetLoop(int channel, int loopStartMs, int loopEndMs)
{
    Voice* voice = Find(channel);
    if (!voice || !voice->file)
        return 0;
    const int rate = voice->file->GetSampleRate();
    voice->loopStart = 0;
    voice->loopEnd = -1;
    if (loopStartMs == Sound::kNone && loopEndMs == Sound::kNone) {
        voice->looping = false;
        return 0;
    }
    voice->looping = true;
    // With bounds out of order or a negative start, the whole file loops.
    if (loopEndMs > loopStartMs && loopStartMs >= 0) {
        voice->loopStart = static_cast<int64_t>(loopStartMs) * rate / 1000;
        voice->loopEnd = static_cast<int64_t>(loopEndMs) * rate / 1000;
    }
    return 0;
}

int OpenALSound::GetSoundLength(const char* name)
{
    int lengthMs = 0;
    std::unique_ptr<SoundFile> file;
    // A file opened just for its length is closed again on return.
    return name && LookUpLength(name, lengthMs, file) ? lengthMs : Sound::kFailed;
}

// Needs three floats: (1, 2, 3) is handed on as (1, 3, 2). SetListener must swap the axes the same
// way, or directions would no longer match.
void OpenALSound::SetChannelPosition(int channel, const float* position)
{
    // The engine's z points up, OpenAL's y does.
    if (Voice* voice = Find(channel))
        alSource3f(voice->source, AL_POSITION, position[0], position[2], position[1]);
}

void OpenALSound::SetListener(const float* p, const float* t)
{
    if (!m_context)
        return;
    alListener3f(AL_POSITION, p[0], p[2], p[1]);
    // The height difference is dropped, so the listener never tilts and the fixed up vector stays
    // at right angles. From (0, 0, 0) to (3, 4, 10) gives (3, 0, 4), scaled by its length 5 to
    // (0.6, 0, 0.8).
    float forward[3] = {t[0] - p[0], 0.0f, t[1] - p[1]};
    const float length = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
    if (length > 0.0f) {
        forward[0] /= length;
        forward[2] /= length;
    } else {
        // A target straight above, below or at the listener gives no direction, and dividing by 0
        // would yield NaN; OpenAL's default direction is used instead.
        forward[2] = -1.0f;
    }
    const ALfloat orientation[6] = {forward[0], forward[1], forward[2], 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
}

void OpenALSound::SetReverb(const float* r)
{
    if (!m_efx)
        return;
    auto set = [&](ALenum parameter, float value, float low, float high) {
        // OpenAL rejects a value outside the parameter's range and keeps the old one, so values
        // are clamped first.
        alEffectf(m_reverbEffect, parameter, std::clamp(value, low, high));
    };
    // Dry level scales the direct path of the channels that go through the reverb.
    alFilterf(m_dryFilter, AL_LOWPASS_GAIN, std::clamp(Gain(r[0]), 0.0f, 1.0f));
    alFilterf(m_dryFilter, AL_LOWPASS_GAINHF, 1.0f);
    set(AL_EAXREVERB_GAIN, Gain(r[1]), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN);
    set(AL_EAXREVERB_GAINHF, Gain(r[2]), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF);
    set(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r[3], AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
        AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
    set(AL_EAXREVERB_DECAY_TIME, r[4], AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
    set(AL_EAXREVERB_DECAY_HFRATIO, r[5], AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO);
    set(AL_EAXREVERB_REFLECTIONS_GAIN, Gain(r[6]), AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
        AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
    set(AL_EAXREVERB_REFLECTIONS_DELAY, r[7], AL_EAXREVERB_MIN_REFLECTIONS_DELAY, AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
    set(AL_EAXREVERB_LATE_REVERB_GAIN, Gain(r[8]), AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
        AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
    set(AL_EAXREVERB_LATE_REVERB_DELAY, r[9], AL_EAXREVERB_MIN_LATE_REVERB_DELAY, AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
    set(AL_EAXREVERB_DIFFUSION, r[10] * 0.01f, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION);
    set(AL_EAXREVERB_DENSITY, r[11] * 0.01f, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY);
    set(AL_EAXREVERB_HFREFERENCE, r[12], AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE);
    set(AL_EAXREVERB_GAINLF, Gain(r[13]), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF);
    set(AL_EAXREVERB_LFREFERENCE, r[14], AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE);
    // A slot takes a copy of the effect's settings, so changes are heard only after the effect is
    // attached again.
    alAuxiliaryEffectSloti(m_reverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_reverbEffect));
    // Sources keep the filter state they were given: give the new dry level to the reverb channels.
    for (Voice& voice : m_voices)
        Route(voice);
}

void OpenALSound::SetCompressor(const float* c)
{
    if (!m_efx)
        return;
    // The device's compressor has no settings but on and off: it is on while the threshold lies
    // below full scale, where the configured compressor would act at all.
    alEffecti(m_compressorEffect, AL_COMPRESSOR_ONOFF, c[0] < 0.0f ? AL_TRUE : AL_FALSE);
    // Attached again for the same reason as the reverb: the slot holds a copy.
    alAuxiliaryEffectSloti(m_compressorSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_compressorEffect));
}

bool OpenALSound::Update()
{
    const uint32_t started = TickCount();
    for (int channel = 0; channel < GetChannelCount(); ++channel) {
        Voice& voice = m_voices[channel];
        if (!voice.file)
            continue;
        // Refilled before the state is looked at, so that a source that ran dry has something to
        // play when it is restarted.
        Refill(voice, false);
        ALint state = AL_STOPPED;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED)
            continue;
        if (voice.drained)
            Stop(channel);
        else if (!voice.paused)
            alSourcePlay(voice.source); // it ran dry before this update refilled it
    }
    // The unsigned difference stays right when the tick counter wraps around.
    return TickCount() - started <= kSlowUpdateMs;
}

void OpenALSound::SetMasterVolume(int percent)
{
    if (!m_context)
        return;
    m_masterVolume = std::max(percent, 0);
    alListenerf(AL_GAIN, float(m_masterVolume) * 0.01f);
}

int OpenALSound::GetMasterVolume()
{
    // Without a device the volume reads 0, and SetMasterVolume stores nothing.
    return m_context ? m_masterVolume : 0;
}

void OpenALSound::SetRolloffScale(float scale)
{
    // Applied to every source now and kept, since Play sets the factor again for each sound.
    m_rolloff = scale;
    for (Voice& voice : m_voices)
        alSourcef(voice.source, AL_ROLLOFF_FACTOR, scale);
}

} // namespace

// The object has no device or channels until its Init is called.
std::unique_ptr<KSL::ISoundLib> CreateOpenALSound(SoundHost host)
{
    return std::make_unique<OpenALSound>(std::move(host));
}

} // namespace plat
