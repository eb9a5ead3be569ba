#pragma once
// Textures that scripts make at run time, named ":synth_%d" with a running number: ordinary texture
// manager entries whose device textures the render thread creates and releases when it works off
// the queue, where image blends into them run as well. Any thread may queue.
#include "KR/dev/textures/krTextureTypes.h"
#include "platform/gfx/gfxTypes.h"

#include <vector>

namespace KR {

TextureId CreateSynthTexture(int32_t width, int32_t height, plat::GfxFormat format, bool mipmapped);
void DestroySynthTexture(TextureId id);
// Paints the blend images, first to last, into the target at the next queue run; a bad target or
// image handle is logged there.
void QueueBlendImages(TextureId target, int quality, const std::vector<int32_t>& images);
// Render thread, during each drawn frame before the render queues are drawn.
void ProcessSynthTextureQueue();

} // namespace KR
