// Plain screenshots of the back buffer and images of render targets.
#include "KR/dev/device/krImageWrite.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/fs/fsPath.h"
#include "platform/image/imgFile.h"

#include <cstring>

namespace KR {

namespace {

// The format a screenshot name asks for by its last four characters; Unknown for any other.
plat::ImageFileFormat ScreenshotFormat(const char* fileName)
{
    // A name needs something before its extension: ".png" has four characters and is refused,
    // "a.png" passes.
    if (!fileName || std::strlen(fileName) <= 4)
        return plat::ImageFileFormat::Unknown;
    plat::ImageFileFormat format = plat::ImageFileFormatFromName(fileName);
    // DDS is a known format but not one that screenshots offer, so it is treated like an unknown
    // ending.
    return format == plat::ImageFileFormat::Dds ? plat::ImageFileFormat::Unknown : format;
}

// A script-chosen name must stay below the root of the engine's file system.
bool CheckScreenshotName(const char* fileName, plat::ImageFileFormat& format)
{
    format = ScreenshotFormat(fileName);
    if (format == plat::ImageFileFormat::Unknown) {
        KSL_ERROR(KSL::g_catKR, "Please specify one of *.png, *.tga or *.jpg for screenshot file name\n");
        return false;
    }
    // CheckRelativePath returns null for an acceptable name and the error text otherwise.
    if (const char* error = KSL::CheckRelativePath(fileName)) {
        KSL_ERROR(KSL::g_catKR, "screenshot '%s': %s", fileName, error);
        return false;
    }
    return true;
}

// A screenshot shows what was presented, which has no transparency whatever the alpha channel of
// the back buffer holds; images of render targets keep their alpha.
bool WriteSurface(plat::GfxSurface* surface, plat::ImageFileFormat format, const char* fileName, bool opaque)
{
    const plat::GfxSurfaceDesc& desc = surface->GetDesc();
    // Both formats use 32 bits per pixel in the same layout, so the rows are copied unchanged and
    // only the label tells the encoder to ignore alpha.
    const plat::GfxFormat stored =
        opaque && desc.format == plat::GfxFormat::A8R8G8B8 ? plat::GfxFormat::X8R8G8B8 : desc.format;
    plat::Image image(stored, desc.width, desc.height);
    plat::GfxLockedRect locked;
    if (plat::GfxFailed(surface->LockRect(&locked, nullptr, plat::GfxLock::ReadOnly)))
        return false;
    // Rows are copied one at a time because the locked pitch may include padding that the image
    // does not have.
    const uint32_t rowBytes = image.Pitch(0);
    for (uint32_t y = 0; y < plat::GfxRowCount(desc.format, desc.height); ++y)
        std::memcpy(image.Bits(0, 0) + size_t(y) * rowBytes,
                    static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch, rowBytes);
    surface->UnlockRect();
    std::vector<uint8_t> bytes;
    // Encoding goes to memory first, so a failed encode leaves an existing file of that name
    // untouched.
    if (!plat::SaveImageToMemory(image, format, &bytes)) {
        LogError(int32_t(plat::GfxResult::Fail), "%s(%d): %s\n", "krScreenshot", __LINE__,
                 "SaveImageToMemory(image, format, &bytes)");
        return false;
    }
    if (const char* error = ReplaceFile(fileName, bytes)) {
        KSL_ERROR(KSL::g_catKR, "screenshot '%s' not written: %s", fileName, error);
        return false;
    }
    return true;
}

} // namespace

// Returns a system-memory surface with one reference for the caller to release, or null. A width
// or height of zero or less means the back buffer's own. A readBack surface must match the
// resulting size and format, since GetRenderTargetData neither scales nor converts.
plat::GfxSurface* RenderDevice::CopyBackBuffer(int width, int height, plat::GfxSurface* readBack)
{
    RenderTarget* backBuffer = GetRenderTarget(0);
    if (!backBuffer || !backBuffer->colourSurface) {
        LogError(int32_t(plat::GfxResult::InvalidCall), "%s(%d): %s\n", "krScreenshot", __LINE__,
                 "pDefaultRT->GetDesc(&desc)");
        return nullptr;
    }
    const plat::GfxSurfaceDesc desc = backBuffer->colourSurface->GetDesc();
    const uint32_t w = width > 0 ? uint32_t(width) : desc.width, h = height > 0 ? uint32_t(height) : desc.height;
    plat::GfxRef<plat::GfxSurface> source(backBuffer->colourSurface);
    // The reference holder takes over a reference without adding one, so this one keeps the
    // wrapper's own count intact when source lets go.
    source->AddRef();
    // GetRenderTargetData cannot read a multisampled surface, so even an unscaled shot of one
    // passes through a plain target first.
    if (desc.multiSample != plat::GfxMultiSample::None || width > 0 || height > 0) {
        plat::GfxRef<plat::GfxSurface> scaled;
        plat::GfxResult r =
            s_pDevice->CreateRenderTarget(w, h, desc.format, plat::GfxMultiSample::None, 0, false, scaled.put());
        if (plat::GfxFailed(r)) {
            LogError(
                int32_t(r), "%s(%d): %s\n", "krScreenshot", __LINE__,
                "s_pDevice->CreateRenderTarget(width, height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, NULL)");
            return nullptr;
        }
        // The centred part of the back buffer that has the requested aspect ratio.
        const uint32_t sw = desc.width, sh = desc.height;
        plat::GfxRect rect{0, 0, int32_t(sw) - 1, int32_t(sh) - 1};
        // Cross-multiplying in 64 bits compares the aspect ratios without rounding or overflow. A
        // 1920x540 shot of a 1920x1080 screen takes this branch: m is 540, so rows 270 to 810 are
        // used. A 1000x1000 shot takes the other: m is 1080, so columns 420 to 1500 are used.
        if (uint64_t(w) * sh >= uint64_t(h) * sw) {
            const uint32_t m = uint32_t(uint64_t(h) * sw / w);
            rect.top = int32_t((sh - m) / 2);
            rect.bottom = int32_t((sh + m) / 2);
        } else {
            const uint32_t m = uint32_t(uint64_t(w) * sh / h);
            rect.left = int32_t((sw - m) / 2);
            rect.right = int32_t((sw + m) / 2);
        }
        r = s_pDevice->StretchRect(source.get(), &rect, scaled.get(), nullptr, plat::GfxTextureFilter::Linear);
        if (plat::GfxFailed(r)) {
            LogError(int32_t(r), "%s(%d): %s\n", "krScreenshot", __LINE__,
                     "s_pDevice->StretchRect(pDefaultRT, &srcrc, rt, NULL, D3DTEXF_LINEAR)");
            return nullptr;
        }
        source = scaled;
    }
    plat::GfxSurface* copy = readBack;
    if (copy) {
        // The extra reference lets the caller release the result the same way whether the surface
        // was passed in or made here.
        copy->AddRef();
    } else {
        plat::GfxResult r = s_pDevice->CreateOffscreenPlainSurface(w, h, desc.format, plat::GfxPool::SystemMem, &copy);
        if (plat::GfxFailed(r)) {
            LogError(int32_t(r), "%s(%d): %s\n", "krScreenshot", __LINE__,
                     "KR_CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &os, NULL)");
            return nullptr;
        }
    }
    plat::GfxResult r = s_pDevice->GetRenderTargetData(source.get(), copy);
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): %s\n", "krScreenshot", __LINE__, "s_pDevice->GetRenderTargetData(rt, os)");
        // This drops the reference taken above: a surface made here is destroyed, while a passed
        // one stays alive through its owner's reference.
        copy->Release();
        return nullptr;
    }
    return copy;
}

bool RenderDevice::SaveScreenshot(int width, int height, const char* fileName)
{
    plat::ImageFileFormat format;
    // The name is checked before any device work, so a bad one costs no copy.
    if (!CheckScreenshotName(fileName, format))
        return false;
    plat::GfxRef<plat::GfxSurface> image(CopyBackBuffer(width, height, nullptr));
    // A failed copy gives a null image, and the test keeps WriteSurface from using it.
    return image && WriteSurface(image.get(), format, fileName, true);
}

bool RenderDevice::SaveRenderTarget(int slot, const char* fileName)
{
    RenderTarget* target = GetRenderTarget(slot);
    plat::ImageFileFormat format = ScreenshotFormat(fileName);
    // The order matters: a null name yields the Unknown format, which stops the test before
    // CheckRelativePath sees it. Surface targets are refused here, and no message is logged for
    // these cases.
    if (!target || target->kind != TargetKind::Texture || !target->colourTexture ||
        format == plat::ImageFileFormat::Unknown || KSL::CheckRelativePath(fileName))
        return false;
    plat::GfxRef<plat::GfxSurface> copy;
    // The copy has the target's exact size and format, as GetRenderTargetData requires; the &&
    // chain skips the read when the surface could not be made.
    if (plat::GfxFailed(s_pDevice->CreateOffscreenPlainSurface(uint32_t(target->width), uint32_t(target->height),
                                                               target->colourFormat, plat::GfxPool::SystemMem,
                                                               copy.put())) ||
        plat::GfxFailed(s_pDevice->GetRenderTargetData(target->colourTexture->Level(0, 0), copy.get())))
        return false;
    return WriteSurface(copy.get(), format, fileName, false);
}

} // namespace KR
