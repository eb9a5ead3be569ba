#pragma once
// Textures that scripts make at run time, named ":synth_%d" with a running number: ordinary texture
// manager entries whose device textures the render thread creates and releases when it works off
// the queue, where image blends into them and saves of textures to files run as well. Any thread
// may queue.
#include "KR/dev/textures/krTextureTypes.h"
#include "platform/gfx/gfxTypes.h"

#include <string>
#include <vector>

namespace KR {

TextureId CreateSynthTexture(int32_t width, int32_t height, plat::GfxFormat format, bool mipmapped);
void DestroySynthTexture(TextureId id);
// Paints the blend images, first to last, into the target at the next queue run; a bad target or
// image handle is logged there.
void QueueBlendImages(TextureId target, int quality, const std::vector<int32_t>& images);
// Writes the texture as a DDS file at the next queue run, as the work queued before left it; nothing
// when it has no device texture then, and a failed write is logged there.
void QueueTextureSave(TextureId id, const std::string& path);
// Render thread, during each drawn frame before the render queues are drawn.
void ProcessSynthTextureQueue();

} // namespace KR
