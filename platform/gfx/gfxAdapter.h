#pragma once
// Adapter facts both back ends report alike, so that the renderer takes the same paths on both.
#include "platform/gfx/gfxTypes.h"

namespace plat {

// A vendor number that no vendor-specific path of the renderer recognises.
constexpr uint32_t kGfxNeutralVendorId = 0x0ABC;

GfxCaps GfxStandardCaps(uint32_t maxTextureSize, uint32_t maxAnisotropy);
// The texture and target formats the layer can give, whatever carries it.
bool GfxStandardFormatSupport(uint32_t usage, GfxResourceKind kind, GfxFormat format);
// An identity whose device number and GUID follow from the renderer's description text.
GfxAdapterIdentity GfxMakeIdentity(const char* description, const char* driver, uint64_t driverVersion);

} // namespace plat
