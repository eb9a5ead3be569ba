#include "KR/dev/krSystemTextures.h"

namespace KR {

SystemTextures g_SystemTextures;

} // namespace KR
