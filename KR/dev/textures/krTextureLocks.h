#pragma once
// The texture locks. Order: the interface layer's lock, then g_TextureLock, then g_TexturePathLock
// or g_DtmLock. g_TextureReleaseLock is never held together with g_TextureLock.
#include "KSL/core/crSync.h"

namespace KR {

// The texture table, the atlases, the manager's queues and the dynamic manager's per-texture data.
extern KSL::CriticalSection g_TextureLock;
// Path resolution and DDS read requests, whose scratch texts are shared.
extern KSL::CriticalSection g_TexturePathLock;
// The dynamic manager's set of objects shown at full resolution.
extern KSL::CriticalSection g_DtmLock;
// The queue of releases asked for by threads other than the render thread.
extern KSL::CriticalSection g_TextureReleaseLock;

} // namespace KR
