#pragma once
// Video sound through the sound device the game opened: each sound track of a video becomes a
// stream of its own. Without a sound device, videos play silent.
#include "platform/video/vidDecoder.h"

namespace KR::VideoSound {

// Sets the output every video opened from then on uses; the interface renderer's start.
void Init();
// Videos opened after this are silent; the interface renderer's shutdown, after every video closed.
void Shutdown();

} // namespace KR::VideoSound
