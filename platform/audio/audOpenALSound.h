#pragma once
#include "platform/audio/audSoundHost.h"
#include "platform/audio/audSoundLib.h"

#include <memory>

namespace plat {

// The sound back end over the system's OpenAL device: one source per channel, each streamed from a
// sound file the host opens; reverb through an EAX reverb effect slot, the compressor through the
// EFX compressor, each channel routed as the host says. Null when there is no OpenAL library state
// to create (never when only the device is missing: Init reports that, and the sound system then
// plays silently).
std::unique_ptr<KSL::ISoundLib> CreateOpenALSound(SoundHost host);

} // namespace plat
