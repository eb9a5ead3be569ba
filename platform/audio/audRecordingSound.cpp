/*
 * Keeps the sound interface's state in plain memory, so that a caller can read afterwards what was
 * asked of it. Init sizes the channel list, which starts empty, and until then Play fails. Methods
 * that take a channel go through Find, which turns a number outside the list into a null pointer
 * and so into a failure, a default answer or no effect. Nothing here runs on a clock: a channel
 * stays playing until End, Stop or a fresh Init.
 */
#include "platform/audio/audRecordingSound.h"

#include <algorithm>

namespace plat {

RecordingSoundLib::Channel* RecordingSoundLib::Find(int channel)
{
    if (channel < 0 || channel >= static_cast<int>(channels.size()))
        return nullptr;
    return &channels[channel];
}

void RecordingSoundLib::End(int channel)
{
    if (Channel* c = Find(channel))
        c->playing = false;
}

int RecordingSoundLib::Play(int channel, const char* file, int startMs, uint32_t flags, int loopStartMs, int loopEndMs,
                            int startThresholdMs, int minDistance, const float* position)
{
    Channel* c = Find(channel);
    // Missing files are turned away before the length is asked, since GetSoundLength answers 4 for
    // them and that would pass for 4 ms.
    if (!c || !file || missing.count(file))
        return KSL::Sound::kFailed;
    int start = 0;
    // With the default length of 1000 ms and no threshold, a start at 2500 becomes 500 when
    // looping; otherwise it gives kPastEnd and leaves the channel and the call list untouched.
    if (!KSL::Sound::ResolveStartOffset(GetSoundLength(file), startMs, startThresholdMs,
                                        (flags & KSL::Sound::kLooping) != 0, start))
        return KSL::Sound::kPastEnd;
    // The whole channel is replaced, so the pause and position of the sound before are cleared;
    // only the volume carries over.
    calls.push_back("Play " + std::to_string(channel) + " " + file);
    *c = Channel{true, false, file, start, flags, loopStartMs, loopEndMs, minDistance, c->volume, {}};
    if (position)
        SetChannelPosition(channel, position);
    return KSL::Sound::kPlayed;
}

bool RecordingSoundLib::IsPlaying(int channel)
{
    const Channel* c = Find(channel);
    return c && c->playing;
}

void RecordingSoundLib::Stop(int channel)
{
    // Stopping an idle channel adds no line to the calls.
    if (Channel* c = Find(channel); c && c->playing) {
        calls.push_back("Stop " + std::to_string(channel));
        c->playing = false;
    }
}

void RecordingSoundLib::SetPaused(int channel, bool paused)
{
    if (Channel* c = Find(channel))
        c->paused = paused;
}

void RecordingSoundLib::FlushCache()
{
    ++flushes;
}

int RecordingSoundLib::GetVolume(int channel)
{
    const Channel* c = Find(channel);
    return c ? c->volume : 0;
}

void RecordingSoundLib::SetVolume(int channel, int percent)
{
    if (Channel* c = Find(channel))
        c->volume = percent;
}

int RecordingSoundLib::SetLoop(int channel, int loopStartMs, int loopEndMs)
{
    if (Channel* c = Find(channel)) {
        c->loopStartMs = loopStartMs;
        c->loopEndMs = loopEndMs;
    }
    return 0;
}

int RecordingSoundLib::GetSoundLength(const char* file)
{
    if (missing.count(file))
        return KSL::Sound::kFailed;
    auto found = lengths.find(file);
    return found == lengths.end() ? 1000 : found->second;
}

void RecordingSoundLib::SetChannelPosition(int channel, const float* position)
{
    if (Channel* c = Find(channel))
        std::copy(position, position + 3, c->position.begin());
}

void RecordingSoundLib::SetListener(const float* position, const float* target)
{
    std::copy(position, position + 3, listenerPosition.begin());
    std::copy(target, target + 3, listenerTarget.begin());
}

void RecordingSoundLib::SetReverb(const float* parameters15)
{
    std::copy(parameters15, parameters15 + 15, reverb.begin());
}

void RecordingSoundLib::SetCompressor(const float* parameters4)
{
    std::copy(parameters4, parameters4 + 4, compressor.begin());
}

bool RecordingSoundLib::Init(int channelCount, void*)
{
    if (!initResult)
        return false;
    channels.assign(std::max(0, channelCount), Channel{});
    return true;
}

void RecordingSoundLib::SetupChannels()
{
    setUp = true;
}

} // namespace plat
