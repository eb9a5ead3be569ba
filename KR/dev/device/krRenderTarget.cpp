/*
 * Holds one render target's colour and depth resources and rebuilds them around a device reset.
 * Size, formats and kinds stay in the object while the device objects come and go: the loss
 * handler releases them and the reset handler makes them again from that description. Construction
 * and destruction run through the same two handlers. A target can also wrap the back buffer, whose
 * surface is fetched from the device instead of created. Binding marks earlier resolves as out of
 * date.
 */
#include "KR/dev/device/krRenderTarget.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KSL/core/crRenderLog.h"

namespace KR {

namespace {

// Nulls the caller's pointer after the release, so releasing twice is harmless; the destructor
// relies on this after a device loss.
template <class T>
void ReleaseRef(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

} // namespace

const char* GetTargetFormatName(plat::GfxFormat format)
{
    switch (format) {
    case plat::GfxFormat::A8R8G8B8: return "A8R8G8B8";
    case plat::GfxFormat::X8R8G8B8: return "X8R8G8B8";
    case plat::GfxFormat::R5G6B5: return "R5G6B5";
    case plat::GfxFormat::R32F: return "R32F";
    case plat::GfxFormat::D16: return "D16";
    case plat::GfxFormat::D24S8: return "D24S8";
    default: return "unknown";
    }
}

// Zero takes the back-buffer size, a positive variable is a size in pixels, and a negative one is
// a percentage of the back buffer brought to a multiple of 8.
int SceneTargetSize(int variable, int backBufferSize)
{
    if (variable == 0)
        return backBufferSize;
    if (variable > 0)
        return variable;
    // For 1080 and -50: -54000 + 50 is -53950, the division truncates to -539, 7 + 539 is 546, and
    // the mask leaves 544.
    return (7 - (backBufferSize * variable + 50) / 100) & ~7;
}

RenderTarget::RenderTarget() : DeviceLostRestorer(1) {}

RenderTarget::RenderTarget(const RenderTargetDesc& desc)
    : DeviceLostRestorer(1),
      width(desc.width),
      height(desc.height),
      kind(desc.kind),
      depthKind(desc.depthKind),
      creatorWord(desc.creatorWord),
      colourFormat(desc.colourFormat),
      depthFormat(desc.depthFormat),
      antialiasingMode(desc.antialiasingMode),
      creatorIndex(desc.creatorIndex),
      name(desc.name)
{
    // The handler sets the flag to true itself; assigning its result turns it back to false when
    // creation fails.
    created = OnResetDevice(1);
}

RenderTarget::~RenderTarget()
{
    Unregister();
    OnLostDevice();
}

void RenderTarget::WrapBackBuffer()
{
    // GetBackBuffer writes straight into colourSurface, so the old reference must be gone first.
    // If the fetch fails, the target stays empty with created false.
    OnLostDevice();
    if (!s_pDevice || plat::GfxFailed(s_pDevice->GetBackBuffer(&colourSurface)))
        return;
    const plat::GfxSurfaceDesc& d = colourSurface->GetDesc();
    width = int(d.width);
    height = int(d.height);
    colourFormat = d.format;
    kind = TargetKind::Surface;
    depthKind = DepthKind::None;
    antialiasingMode = 0;
    wrapsBackBuffer = true;
    created = true;
}

void RenderTarget::ReleaseDepth()
{
    ReleaseRef(depthSurface);
    ReleaseRef(depthTexture);
}

void RenderTarget::OnLostDevice()
{
    ReleaseRef(colourSurface);
    ReleaseRef(colourTexture);
    ReleaseDepth();
    created = false;
}

// With no depth kind nothing is made and the result is success. A failure can leave the depth
// texture held until the next release.
bool RenderTarget::CreateDepth(plat::GfxMultiSample type, uint32_t quality)
{
    plat::GfxResult r = plat::GfxResult::Ok;
    if (depthKind == DepthKind::Surface) {
        r = s_pDevice->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), depthFormat, type, quality, true,
                                                 &depthSurface);
    } else if (depthKind == DepthKind::Texture) {
        r = s_pDevice->CreateTexture(uint32_t(width), uint32_t(height), 1, plat::GfxUsage::DepthStencil, depthFormat,
                                     plat::GfxPool::Default, &depthTexture);
        if (plat::GfxOk(r)) {
            // Without antialiasing the depth surface is the texture's own level. Otherwise a
            // separate multisampled D24S8 surface is drawn to, whatever depthFormat says.
            if (antialiasingMode == 0)
                r = depthTexture->GetSurfaceLevel(0, &depthSurface);
            else
                r = s_pDevice->CreateDepthStencilSurface(uint32_t(width), uint32_t(height), plat::GfxFormat::D24S8,
                                                         type, quality, false, &depthSurface);
        }
    }
    if (plat::GfxFailed(r)) {
        LogCreationFailure(r);
        return false;
    }
    return true;
}

// Expects the resource pointers to be null already, because the create calls overwrite them
// without releasing.
bool RenderTarget::OnResetDevice(int)
{
    if (!s_pDevice)
        return false;
    created = true;
    if (cv::kr_EvictManagedAtCreate)
        s_pDevice->EvictManagedResources();
    // The mask keeps the index inside the four-entry table.
    const AntialiasingMode& mode = g_AntialiasingModes[antialiasingMode & 3];
    bool ok = CreateDepth(mode.type, mode.quality);
    // The reset only restores depth here; the colour surface comes back through WrapBackBuffer.
    if (wrapsBackBuffer)
        return true;
    contentValid = false;
    if (!ok)
        return false;
    plat::GfxResult r;
    if (kind == TargetKind::Surface)
        r = s_pDevice->CreateRenderTarget(uint32_t(width), uint32_t(height), colourFormat, mode.type, mode.quality,
                                          false, &colourSurface);
    else
        r = s_pDevice->CreateTexture(uint32_t(width), uint32_t(height), 1, plat::GfxUsage::RenderTarget, colourFormat,
                                     plat::GfxPool::Default, &colourTexture);
    if (plat::GfxFailed(r)) {
        LogCreationFailure(r);
        return false;
    }
    return true;
}

void RenderTarget::LogCreationFailure(plat::GfxResult result) const
{
    // Stays empty for a target without depth, so the message then ends after the colour line.
    char depthLine[96] = "";
    if (depthKind != DepthKind::None)
        std::snprintf(depthLine, sizeof depthLine, "    %d x %d x %s\n", width, height,
                      GetTargetFormatName(depthFormat));
    LogError(int32_t(result), "failed to allocate render target '%s':\n\t%d x %d x %s\n%s", name.c_str(), width, height,
             GetTargetFormatName(colourFormat), depthLine);
}

void RenderTarget::Bind()
{
    resolved = false;
    depthResolved = false;
    s_pDevice->SetDepthStencilSurface(depthKind != DepthKind::None ? depthSurface : nullptr);
    if (kind == TargetKind::Texture && colourTexture) {
        // This level is used without a Release, unlike depthSurface, which the target holds and
        // releases.
        plat::GfxSurface* level = colourTexture->Level(0, 0);
        s_pDevice->SetRenderTarget(0, level);
    } else {
        s_pDevice->SetRenderTarget(0, colourSurface);
    }
}

void RenderTarget::Resolve()
{
    resolved = true;
    // The copy needs both a colour surface to read and a texture to write; in other cases only the
    // mark changes.
    if (kind == TargetKind::Texture && antialiasingMode != 0 && colourSurface && colourTexture)
        s_pDevice->StretchRect(colourSurface, nullptr, colourTexture->Level(0, 0), nullptr,
                               plat::GfxTextureFilter::None);
}

void RenderTarget::ResolveDepth()
{
    // Copying a multisampled depth buffer into a texture needs a vendor path that this platform's
    // adapter identity never selects, so only the mark is kept.
    depthResolved = true;
}

} // namespace KR
