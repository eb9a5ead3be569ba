/*
 * Defines the one shared instance, whose ids start at kNoTexture.
 */
#include "KR/dev/textures/krSystemTextures.h"

namespace KR {

SystemTextures g_SystemTextures;

} // namespace KR
