// The render device's slot table of render targets.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"

namespace KR {

// Hands out render targets by slot number: callers keep an index, and the methods look the pointer
// up again, so a released slot is seen as null instead of as a stale object. The table owns its
// entries. SetupBackBufferTarget has to fill slot 0 before other targets are created, and
// rebinding falls back to that slot. UpdateMainRenderTarget builds on the rest: from the scene
// variables it decides whether the scene goes straight into the back buffer, which then gets a
// depth buffer, or into a separate target in a slot of its own.
std::vector<RenderTarget*> g_RenderTargets;
int g_CurrentRenderTarget = 0;

RenderTarget* RenderDevice::GetRenderTarget(int index) const
{
    // An index out of range and an emptied slot both give null, so the -1 of a failed
    // CreateRenderTarget can be passed on and is ignored.
    return index >= 0 && index < int(g_RenderTargets.size()) ? g_RenderTargets[size_t(index)] : nullptr;
}

int RenderDevice::CreateRenderTarget(const RenderTargetDesc& desc)
{
    auto* target = new RenderTarget(desc);
    // A constructor has no return value, so it reports through created; a half-made target is
    // deleted before it can take a slot.
    if (!target->created) {
        delete target;
        g_bResourceFailure = true;
        return -1;
    }
    // The lowest empty slot is reused: with slots 0 and 2 in use, the new target becomes 1 and 2
    // keeps its number. On an empty table the target would land in slot 0, where
    // SetupBackBufferTarget would later delete it.
    for (size_t i = 0; i < g_RenderTargets.size(); ++i) {
        if (!g_RenderTargets[i]) {
            g_RenderTargets[i] = target;
            return int(i);
        }
    }
    g_RenderTargets.push_back(target);
    return int(g_RenderTargets.size()) - 1;
}

void RenderDevice::ReleaseRenderTarget(int index)
{
    RenderTarget* target = GetRenderTarget(index);
    if (index == 0 || !target)
        return;
    // The back buffer is bound first, so the device is not left drawing into a target that is
    // about to be deleted.
    if (index == g_CurrentRenderTarget)
        SetRenderTarget(0, true);
    delete target;
    // The entry is nulled, not erased: erasing would shift the higher slots and break the indices
    // callers hold.
    g_RenderTargets[size_t(index)] = nullptr;
}

void RenderDevice::DestroyRenderTargets()
{
    // Slot 0 goes too and nothing is bound in its place, so lookups give null until
    // SetupBackBufferTarget runs again.
    for (RenderTarget*& target : g_RenderTargets) {
        delete target;
        target = nullptr;
    }
    g_RenderTargets.clear();
    g_CurrentRenderTarget = 0;
}

void RenderDevice::SetRenderTarget(int index, bool force)
{
    RenderTarget* target = GetRenderTarget(index);
    // force rebinds a slot that is already current. An invalid index leaves the previous target
    // bound and the current slot unchanged.
    if (!target || (index == g_CurrentRenderTarget && !force))
        return;
    target->Bind();
    g_CurrentRenderTarget = index;
}

void RenderDevice::CopyRenderTarget(int index)
{
    RenderTarget* target = GetRenderTarget(index);
    RenderTarget* current = GetRenderTarget(g_CurrentRenderTarget);
    if (!target || !current || index == g_CurrentRenderTarget)
        return;
    // The copy runs from the bound target into the one at index. Null rectangles stand for whole
    // surfaces, so targets of different sizes are scaled with linear filtering.
    plat::GfxSurface* source = current->kind == TargetKind::Texture && current->colourTexture
                                   ? current->colourTexture->Level(0, 0)
                                   : current->colourSurface;
    plat::GfxSurface* destination = target->kind == TargetKind::Texture && target->colourTexture
                                        ? target->colourTexture->Level(0, 0)
                                        : target->colourSurface;
    if (!source || !destination)
        return;
    s_pDevice->StretchRect(source, nullptr, destination, nullptr, plat::GfxTextureFilter::Linear);
    target->resolved = true;
}

uint32_t RenderDevice::ReadPixel(int x, int y)
{
    RenderTarget* backBuffer = GetRenderTarget(0);
    if (!backBuffer || !backBuffer->colourSurface)
        return 0;
    // A pixel off the back buffer has no colour; the rectangle of one at the top of the range would
    // end past it.
    int width = 0, height = 0;
    if (!GetRenderTargetSize(0, width, height) || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    // The pixel is copied into a 1x1 lockable target, because a back buffer cannot in general be
    // locked directly.
    plat::GfxRef<plat::GfxSurface> pixel;
    if (plat::GfxFailed(s_pDevice->CreateRenderTarget(1, 1, backBuffer->colourFormat, plat::GfxMultiSample::None, 0,
                                                      true, pixel.put())))
        return 0;
    // Right and bottom are exclusive: pixel (5, 3) gives the rectangle 5, 3, 6, 4.
    const plat::GfxRect source{x, y, x + 1, y + 1};
    if (plat::GfxFailed(s_pDevice->StretchRect(backBuffer->colourSurface, &source, pixel.get(), nullptr,
                                               plat::GfxTextureFilter::None)))
        return 0;
    plat::GfxLockedRect locked;
    if (plat::GfxFailed(pixel->LockRect(&locked, nullptr, plat::GfxLock::ReadOnly)))
        return 0;
    // The raw 32 bits come back in the back buffer's own format. A failure also returns 0, so
    // callers cannot tell it from a pixel whose bits are all zero.
    const uint32_t value = *static_cast<const uint32_t*>(locked.bits);
    pixel->UnlockRect();
    return value;
}

plat::GfxTexture* RenderDevice::GetRenderTargetTexture(int index) const
{
    RenderTarget* target = GetRenderTarget(index);
    return target && target->kind == TargetKind::Texture ? target->colourTexture : nullptr;
}

plat::GfxTexture* RenderDevice::GetRenderTargetDepthTexture(int index) const
{
    RenderTarget* target = GetRenderTarget(index);
    return target && target->depthKind == DepthKind::Texture ? target->depthTexture : nullptr;
}

bool RenderDevice::GetRenderTargetSize(int index, int& width, int& height) const
{
    RenderTarget* target = GetRenderTarget(index);
    // On failure the outputs stay untouched, so callers set them beforehand, as ReadPixel does.
    if (!target)
        return false;
    width = target->width;
    height = target->height;
    return true;
}

plat::GfxFormat RenderDevice::GetRenderTargetFormat(int index) const
{
    RenderTarget* target = GetRenderTarget(index);
    return target ? target->colourFormat : plat::GfxFormat::Unknown;
}

void RenderDevice::MarkRenderTargetContentValid(int index)
{
    if (RenderTarget* target = GetRenderTarget(index))
        target->contentValid = true;
}

bool RenderDevice::IsRenderTargetContentValid(int index) const
{
    RenderTarget* target = GetRenderTarget(index);
    return target && target->created && target->contentValid;
}

void RenderDevice::SetRenderTargetName(int index, KSL::StrID name)
{
    if (RenderTarget* target = GetRenderTarget(index))
        target->name = name;
}

void RenderDevice::SetupBackBufferTarget()
{
    auto* target = new RenderTarget();
    target->WrapBackBuffer();
    target->name = KSL::StrID("back_buffer");
    if (g_RenderTargets.empty()) {
        g_RenderTargets.push_back(target);
    } else {
        // The old wrapper is replaced in place, which keeps the back buffer at index 0 and the
        // other slots where they are.
        delete g_RenderTargets[0];
        g_RenderTargets[0] = target;
    }
    // Binding is skipped when slot 0 is current and the device already draws into this very
    // surface.
    if (g_CurrentRenderTarget != 0 || s_pDevice->Targets().colour[0] != target->colourSurface) {
        target->Bind();
        g_CurrentRenderTarget = 0;
    }
}

// mainSlot is both input and output: the slot of the separate scene target, or 0 while the scene
// is drawn into the back buffer. A repeated call with unchanged settings keeps the buffers it
// finds.
void RenderDevice::UpdateMainRenderTarget(int& mainSlot)
{
    RenderTarget* backBuffer = GetRenderTarget(0);
    if (!backBuffer)
        return;
    const int sceneWidth = cv::kr_SceneWidth, sceneHeight = cv::kr_SceneHeight, mode = cv::kr_Antialiasing;
    const int width = SceneTargetSize(sceneWidth, backBuffer->width);
    const int height = SceneTargetSize(sceneHeight, backBuffer->height);
    // The raw variables are tested, not the computed sizes: a scene width of 1920 on a 1920-wide
    // back buffer still gets its own target. A size and mode that were refused before count as
    // direct until one of the three values changes.
    const bool direct =
        (sceneWidth == 0 && sceneHeight == 0 && mode == 0) || m_refusedScene == std::array{width, height, mode};

    if (direct) {
        if (mainSlot != 0)
            ReleaseRenderTarget(mainSlot);
        mainSlot = 0;
        if (!backBuffer->depthSurface) {
            plat::GfxResult r;
            // D24S8 becomes a plain depth surface, other formats a texture that shaders can
            // sample. Both branches fill depthSurface, which the test above uses to see that a
            // depth buffer exists.
            if (g_DepthFormat == plat::GfxFormat::D24S8) {
                r = s_pDevice->CreateDepthStencilSurface(uint32_t(backBuffer->width), uint32_t(backBuffer->height),
                                                         plat::GfxFormat::D24S8, plat::GfxMultiSample::None, 0, true,
                                                         &backBuffer->depthSurface);
                backBuffer->depthKind = DepthKind::Surface;
            } else {
                r = s_pDevice->CreateTexture(uint32_t(backBuffer->width), uint32_t(backBuffer->height), 1,
                                             plat::GfxUsage::DepthStencil, g_DepthFormat, plat::GfxPool::Default,
                                             &backBuffer->depthTexture);
                if (plat::GfxOk(r))
                    r = backBuffer->depthTexture->GetSurfaceLevel(0, &backBuffer->depthSurface);
                backBuffer->depthKind = DepthKind::Texture;
            }
            if (plat::GfxFailed(r)) {
                LogError(int32_t(r), "failed to allocate the back buffer's depth buffer");
                g_bResourceFailure = true;
            }
            backBuffer->depthFormat = g_DepthFormat;
            // The device picks up the new depth buffer through a bind; if another slot is current,
            // that waits until slot 0 is bound.
            if (g_CurrentRenderTarget == 0)
                backBuffer->Bind();
        }
        m_alphaToCoverageMethod = 0;
        return;
    }

    if (mainSlot == 0) {
        // The separate target brings its own depth buffer, so the back buffer's is freed, and the
        // rebind drops it from the device.
        backBuffer->ReleaseDepth();
        backBuffer->depthKind = DepthKind::None;
        if (g_CurrentRenderTarget == 0)
            backBuffer->Bind();
    } else {
        RenderTarget* scene = GetRenderTarget(mainSlot);
        if (scene && scene->width == width && scene->height == height && scene->antialiasingMode == mode)
            return;
        // The old scene target goes before the new one is made, so the two do not need memory at
        // once. mainSlot is reset in case the creation below fails.
        ReleaseRenderTarget(mainSlot);
        mainSlot = 0;
    }
    RenderTargetDesc desc;
    desc.width = width;
    desc.height = height;
    // A surface, unlike a texture, can be multisampled; GetRenderTargetTexture therefore returns
    // null for this slot.
    desc.kind = TargetKind::Surface;
    desc.depthKind = g_DepthFormat == plat::GfxFormat::D24S8 ? DepthKind::Surface : DepthKind::Texture;
    desc.colourFormat = backBuffer->colourFormat;
    desc.depthFormat = g_DepthFormat;
    desc.antialiasingMode = mode;
    desc.name = KSL::StrID("main_render_target");
    const int slot = CreateRenderTarget(desc);
    if (slot < 0) {
        KSL_ERROR(KSL::g_catKR, "the %dx%d scene target cannot be made: the scene is drawn into the back buffer\n",
                  width, height);
        // Remembering the refusal makes the nested call take the direct path, which ends the
        // recursion and gives the back buffer a depth buffer again.
        m_refusedScene = {width, height, mode};
        UpdateMainRenderTarget(mainSlot);
        return;
    }
    mainSlot = slot;
    // Alpha to coverage needs a vendor format this platform's adapter never offers.
    m_alphaToCoverageMethod = 0;
}

} // namespace KR
