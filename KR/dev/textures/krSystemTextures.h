#pragma once
// The textures other renderer parts draw with, looked up once at engine start (-1 until then and
// after shutdown).
#include "KR/dev/textures/krTextureManager.h"

#include <atomic>

namespace KR {

struct SystemTextures {
    std::atomic<TextureId> green{kNoTexture}, red{kNoTexture}, black{kNoTexture}, disabledDiffuse{kNoTexture};
    // The water's bump map, loaded at late initialisation.
    std::atomic<TextureId> waterBump{kNoTexture};
};
extern SystemTextures g_SystemTextures;

} // namespace KR
