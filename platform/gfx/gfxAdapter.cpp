/*
 * Answers capability, format and identity questions from fixed rules and a few arguments, without
 * asking a driver. The functions share no state, so they can be called in any order and give equal
 * answers for equal arguments.
 */
#include "platform/gfx/gfxAdapter.h"

#include "platform/gfx/gfxFormat.h"

#include <cstdio>
#include <cstring>

namespace plat {

GfxCaps GfxStandardCaps(uint32_t maxTextureSize, uint32_t maxAnisotropy)
{
    GfxCaps c;
    c.vertexShaderVersion = GfxShaderVersion(3, 0);
    c.pixelShaderVersion = GfxShaderVersion(3, 0);
    c.maxTextureWidth = c.maxTextureHeight = maxTextureSize;
    c.maxAnisotropy = maxAnisotropy;
    c.maxStreams = kGfxMaxStreams;
    c.maxSimultaneousTextures = 8;
    c.maxPrimitiveCount = 0xFFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    c.maxUserClipPlanes = kGfxMaxClipPlanes;
    c.numSimultaneousRTs = kGfxMaxRenderTargets;
    c.devCaps2 = GfxDevCaps2::StreamOffset;
    return c;
}

bool GfxStandardFormatSupport(uint32_t usage, GfxResourceKind kind, GfxFormat format)
{
    GfxFormatInfo info = GfxGetFormatInfo(format);
    if (!info.known || format == GfxFormat::Index16 || format == GfxFormat::Index32)
        return false;
    // With depth usage a plain surface may take any known depth format, but other kinds are
    // limited to the five listed here.
    if (usage & GfxUsage::DepthStencil)
        return info.depth && (kind == GfxResourceKind::Surface || format == GfxFormat::INTZ ||
                              format == GfxFormat::D16 || format == GfxFormat::D24S8 || format == GfxFormat::D24X8);
    if (info.depth)
        return false;
    if (format == GfxFormat::NullTarget)
        return usage & GfxUsage::RenderTarget;
    // A nonzero blockBytes marks a block-compressed format, which cannot be drawn into.
    if (usage & GfxUsage::RenderTarget)
        return !info.blockBytes && format != GfxFormat::L8 && format != GfxFormat::A8L8 && format != GfxFormat::R8G8B8;
    return true;
}

GfxAdapterIdentity GfxMakeIdentity(const char* description, const char* driver, uint64_t driverVersion)
{
    GfxAdapterIdentity id;
    // snprintf cuts a text that is too long for its array and still ends it with a zero.
    std::snprintf(id.description, sizeof id.description, "%s", description);
    std::snprintf(id.driver, sizeof id.driver, "%s", driver);
    std::snprintf(id.deviceName, sizeof id.deviceName, "%s", "display0");
    id.driverVersion = driverVersion;
    id.vendorId = kGfxNeutralVendorId;
    // FNV-1a over the description: stable across runs on one machine.
    uint64_t h = 1469598103934665603ull;
    // The hash reads the caller's whole text, not the copy that may have been cut, so description
    // must not be null.
    for (const char* p = description; *p; ++p)
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    id.deviceId = uint32_t(h & 0xFFFF);
    // The loop goes on from the description's hash and mixes in the index, so the GUID depends on
    // nothing but that text.
    for (int i = 0; i < 16; ++i) {
        h = (h ^ uint8_t(i)) * 1099511628211ull;
        id.guid[i] = uint8_t(h >> 32);
    }
    return id;
}

} // namespace plat
