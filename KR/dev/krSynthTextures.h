#pragma once
// Textures that scripts make at run time, named ":synth_%d" with a running number. Any thread may
// ask; the render thread creates and releases them when it works off the queue.
#include "KR/dev/krTextureTypes.h"
#include "platform/gfx/gfxTypes.h"

namespace KR {

TextureId CreateSynthTexture(int32_t width, int32_t height, plat::GfxFormat format, bool mipmapped);
void DestroySynthTexture(TextureId id);
// Render thread, once per frame before the render queues are drawn.
void ProcessSynthTextureQueue();

} // namespace KR
