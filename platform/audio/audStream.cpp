/*
 * Plays blocks of samples through one OpenAL source by cycling buffers. Queue reclaims what the
 * source has finished, fills a free or new buffer, appends it and starts the source if it is not
 * running. The queued list mirrors the source's own queue in order, and m_queuedFrames is the sum
 * of its frame counts, so the two change together. m_paused keeps Queue from starting a source
 * that is meant to be silent.
 */
#include "platform/audio/audStream.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <vector>

namespace plat {

// Buffers are sized by what arrives; finished ones are reused before new ones are made.
struct AudioStreamBuffers {
    std::vector<ALuint> free;
    std::vector<std::pair<ALuint, uint32_t>> queued; // buffer, frames, oldest first
};

namespace {

constexpr uint32_t kMaxSecondsAhead = 4;

} // namespace

std::unique_ptr<AudioStream> AudioStream::Open(uint32_t channels, uint32_t rate)
{
    if (!alcGetCurrentContext() || (channels != 1 && channels != 2) || rate == 0)
        return nullptr;
    // Clears an error left by earlier calls, so that the check below speaks only for alGenSources.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    // Beside the listener whatever it hears from: the sound is not in the world.
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0);
    alSourcef(source, AL_MAX_GAIN, 2); // videos play up to twice their level
    return std::unique_ptr<AudioStream>(new AudioStream(source, channels, rate));
}

AudioStream::AudioStream(uint32_t source, uint32_t channels, uint32_t rate)
    : m_source(source), m_channels(channels), m_rate(rate), m_buffers(std::make_unique<AudioStreamBuffers>())
{}

AudioStream::~AudioStream()
{
    // OpenAL refuses to delete a buffer still attached to a source, so the source gives up its
    // queue and goes first.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    for (const auto& [buffer, frames] : m_buffers->queued)
        alDeleteBuffers(1, &buffer);
    if (!m_buffers->free.empty())
        alDeleteBuffers(ALsizei(m_buffers->free.size()), m_buffers->free.data());
}

void AudioStream::Reclaim()
{
    ALint done = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &done);
    for (; done > 0 && !m_buffers->queued.empty(); --done) {
        ALuint buffer = 0;
        // OpenAL hands buffers back oldest first, which is why the front entry holds this buffer's
        // frame count.
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        m_queuedFrames -= m_buffers->queued.front().second;
        m_buffers->queued.erase(m_buffers->queued.begin());
        m_buffers->free.push_back(buffer);
    }
}

void AudioStream::Queue(const int16_t* samples, uint32_t frames)
{
    // Has to come before a restart: a stopped source plays its queue from the head, so finished
    // buffers left in it would be heard again.
    Reclaim();
    // At 48000 Hz the limit is 192000 frames; with 190000 queued, a block of 4800 is dropped
    // whole.
    if (frames == 0 || m_queuedFrames + frames > uint64_t(m_rate) * kMaxSecondsAhead)
        return;
    ALuint buffer = 0;
    if (!m_buffers->free.empty()) {
        buffer = m_buffers->free.back();
        m_buffers->free.pop_back();
    } else {
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            return;
    }
    alBufferData(buffer, m_channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples,
                 ALsizei(frames * m_channels * sizeof(int16_t)), ALsizei(m_rate));
    alSourceQueueBuffers(m_source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) {
        m_buffers->free.push_back(buffer);
        return;
    }
    m_buffers->queued.emplace_back(buffer, frames);
    m_queuedFrames += frames;
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (!m_paused && state != AL_PLAYING)
        alSourcePlay(m_source);
}

void AudioStream::SetGain(float gain)
{
    alSourcef(m_source, AL_GAIN, gain < 0 ? 0 : gain);
}

void AudioStream::SetPaused(bool paused)
{
    m_paused = paused;
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // Only a source caught in the matching state is switched. One that never started or has run
    // dry is left for Queue to start.
    if (paused && state == AL_PLAYING)
        alSourcePause(m_source);
    else if (!paused && state == AL_PAUSED)
        alSourcePlay(m_source);
}

void AudioStream::Flush()
{
    // Stopping marks every queued buffer processed, so all of them come back.
    alSourceStop(m_source);
    Reclaim();
    alSourceRewind(m_source);
}

} // namespace plat
