#pragma once
#include "platform/audio/audSoundHost.h"

namespace KSL {

// What the sound back ends of the platform layer take from the engine: sound files from the
// engine's file system (a name that does not exist plays the same name with the extension "ogg",
// else "wav"), each channel routed by the sound type that owns it (a type named "Music", in any
// case, as music), and the sound log.
plat::SoundHost SoundBackEndHost();

} // namespace KSL
