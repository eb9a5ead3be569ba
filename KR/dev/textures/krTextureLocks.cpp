/*
 * Defines the four locks; their order is given in the header.
 */
#include "KR/dev/textures/krTextureLocks.h"

namespace KR {

KSL::CriticalSection g_TextureLock;
KSL::CriticalSection g_TexturePathLock;
KSL::CriticalSection g_DtmLock;
KSL::CriticalSection g_TextureReleaseLock;

} // namespace KR
