#pragma once
// Textures that scripts make at run time, named ":synth_%d" with a running number: ordinary texture
// manager entries whose device textures the render thread creates and releases when it works off
// the queue. Any thread may queue. Image blends into them are not queued yet.
#include "KR/dev/krTextureTypes.h"
#include "platform/gfx/gfxTypes.h"

namespace KR {

TextureId CreateSynthTexture(int32_t width, int32_t height, plat::GfxFormat format, bool mipmapped);
void DestroySynthTexture(TextureId id);
// Render thread, during each drawn frame before the render queues are drawn.
void ProcessSynthTextureQueue();

} // namespace KR
