/*
 * Averages several rendered frames into one screenshot on the graphics card. Create makes the
 * textures, the read-back surface and the effect, all sized from render target 0. Accumulate
 * copies the back buffer into m_frame and draws that into the half-float m_accumulation; WriteShot
 * then scales the sum into m_frame, reads it back to system memory and saves a TGA. Both draw
 * through Draw, where TargetScope puts the device's targets and states back. Request and
 * TakeRequest are a one-slot mailbox under their own lock, separate from the drawing.
 */
#include "KR/dev/screenshots/krScreenshotGpuAccumulation.h"

#include "KR/dev/device/krImageWrite.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/fs/fsPath.h"

#include <cstring>
#include <vector>

namespace KR {

namespace {

// A macro rather than a function, so that __LINE__ gives the line of the failing call's report.
#define KR_SHOT_FAILED(result, call) \
    LogError(int32_t(result), "%s(%d): %s\n", "krScreenshotGpuAccumulation", __LINE__, call)

// Keeps render target 0, the depth surface and the device states for a scope, so the effect's
// passes leave nothing behind for the frame that follows.
class TargetScope {
public:
    TargetScope()
    {
        s_pDevice->GetRenderTarget(0, m_target.put());
        s_pDevice->GetDepthStencilSurface(m_depth.put());
        s_pDevice->CreateStateBlock(plat::GfxStateBlockType::All, m_states.put());
    }
    ~TargetScope()
    {
        if (m_states)
            m_states->Apply();
        s_pDevice->SetRenderTarget(0, m_target.get());
        s_pDevice->SetDepthStencilSurface(m_depth.get());
    }

private:
    // Held as references, so the surfaces stay alive while the effect draws elsewhere. They are
    // kept apart from m_states because a state block does not record render targets.
    plat::GfxRef<plat::GfxSurface> m_target, m_depth;
    plat::GfxRef<plat::GfxStateBlock> m_states;
};

} // namespace

void ScreenshotProcessingShaderData::BindParameters(Shader& shader)
{
    plat::FxEffect* effect = shader.GetEffect();
    tex = effect->GetParameterByName(nullptr, "Tex");
    factor = effect->GetParameterByName(nullptr, "Factor");
}

// Does nothing when the objects exist already, so it can be called at each begin. The size is
// taken once, from render target 0, and is kept until Release.
bool GpuScreenshotAccumulation::Create(RenderDevice& device)
{
    if (Exists())
        return true;
    int width = 0, height = 0;
    if (!device.GetRenderTargetSize(0, width, height) || width <= 0 || height <= 0)
        return false;
    if (!g_pShaderCache) {
        KSL_ERROR(KSL::g_catKR, "GPU screenshot accumulation needs the shader cache\n");
        return false;
    }
    m_width = width, m_height = height;
    const uint32_t w = uint32_t(width), h = uint32_t(height);
    // Half floats let the sum pass 1.0: sixteen white samples add up to 16.0, where an 8-bit
    // target would stop at 1.0 and spoil the average.
    plat::GfxResult r = device.CreateTexture(w, h, 1, plat::GfxUsage::RenderTarget, plat::GfxFormat::A16B16G16R16F,
                                             plat::GfxPool::Default, m_accumulation.put());
    if (plat::GfxFailed(r)) {
        KR_SHOT_FAILED(r, "CreateTexture(width, height, 1, RenderTarget, A16B16G16R16F, Default, &accumulation)");
        Release();
        return false;
    }
    r = device.CreateTexture(w, h, 1, plat::GfxUsage::RenderTarget, plat::GfxFormat::A8R8G8B8, plat::GfxPool::Default,
                             m_frame.put());
    if (plat::GfxFailed(r)) {
        KR_SHOT_FAILED(r, "CreateTexture(width, height, 1, RenderTarget, A8R8G8B8, Default, &frame)");
        Release();
        return false;
    }
    r = device.CreateOffscreenSurface(w, h, plat::GfxFormat::A8R8G8B8, m_readBack.put());
    if (plat::GfxFailed(r)) {
        KR_SHOT_FAILED(r, "CreateOffscreenPlainSurface(width, height, A8R8G8B8, SystemMem, &readBack)");
        // Exists() tests m_frame alone, and that texture is already made here. Without this
        // Release the next Create would answer true with no read-back surface.
        Release();
        return false;
    }
    g_pShaderCache->GetDefaultShader(m_shader, kEffect);
    if (!m_shader) {
        KSL_ERROR(KSL::g_catKR, "GPU screenshot accumulation: no effect '%s'\n", kEffect);
        Release();
        return false;
    }
    // The shader owns the binder and deletes it; m_binder is only a way to reach the handles.
    // SetShaderData fills them at once when the shader has its effect.
    m_binder = new ScreenshotProcessingShaderData();
    m_shader->SetShaderData(m_binder);
    return true;
}

// Forgets the binder without deleting it, as it belongs to the shader. A waiting request is left
// in place.
void GpuScreenshotAccumulation::Release()
{
    m_accumulation.reset();
    m_frame.reset();
    m_readBack.reset();
    m_shader.Reset();
    m_binder = nullptr;
    samples = 0;
}

// A second request made before the first is taken replaces it. The name must not be null, since it
// is assigned to a std::string.
void GpuScreenshotAccumulation::Request(const char* fileName, int sampleCount)
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_requestName = fileName;
    m_requestSamples = sampleCount;
    m_requested = true;
}

// Hands a request out once; with none waiting, both outputs keep their values. The swap passes the
// name over without copying it.
bool GpuScreenshotAccumulation::TakeRequest(std::string& fileName, int& sampleCount)
{
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (!m_requested)
        return false;
    m_requested = false;
    fileName.swap(m_requestName);
    sampleCount = m_requestSamples;
    return true;
}

bool GpuScreenshotAccumulation::Draw(RenderDevice& device, plat::GfxTexture* target, plat::GfxTexture* input, int pass,
                                     float factor)
{
    TargetScope scope;
    s_pDevice->SetRenderTarget(0, target->Level(0, 0));
    s_pDevice->SetDepthStencilSurface(nullptr);
    // Only the resolve starts from a cleared target; clearing for the adding pass would wipe the
    // sum so far.
    if (pass == kResolvePass)
        s_pDevice->Clear(0, nullptr, plat::GfxClear::Target, 0, 1.0f, 0);
    if (plat::GfxFailed(m_shader->BeginShader()))
        return false;
    if (m_shader->GetPassCount() > pass)
        m_shader->BeginPass(pass);
    m_shader->SetTexture(m_binder->tex, input);
    if (pass == kResolvePass)
        m_shader->SetFloat(m_binder->factor, factor);
    // The texture and factor are set after BeginPass, so they reach the device only through
    // CommitChanges. If it fails, the quad is not drawn.
    const bool ok = plat::GfxOk(m_shader->CommitChanges()) && plat::GfxOk(device.DrawScreenQuad());
    m_shader->EndPass();
    m_shader->EndShader();
    return ok;
}

void GpuScreenshotAccumulation::Accumulate(RenderDevice& device)
{
    RenderTarget* backBuffer = device.GetRenderTarget(0);
    if (!Exists() || !backBuffer || !backBuffer->colourSurface)
        return;
    device.BeginScene();
    // The null rectangles mean the whole of both surfaces.
    const plat::GfxResult r = s_pDevice->StretchRect(backBuffer->colourSurface, nullptr, m_frame->Level(0, 0), nullptr,
                                                     plat::GfxTextureFilter::None);
    if (plat::GfxFailed(r))
        KR_SHOT_FAILED(r, "StretchRect(backBuffer, NULL, frame, NULL, None)");
    else
        Draw(device, m_accumulation.get(), m_frame.get(), samples > 1 ? kAddPass : kFirstPass, 1.0f);
    device.EndScene();
    ++samples;
}

bool GpuScreenshotAccumulation::WriteShot(RenderDevice& device, const char* fileName, int sampleCount)
{
    if (!Exists())
        return false;
    // A count of 0 or below has no average; the sum is written as it is.
    const float factor = 1.0f / float(sampleCount > 0 ? sampleCount : 1);
    device.BeginScene();
    // m_frame can serve as the output here, because the last sample it held has already been drawn
    // into the sum.
    bool ok = Draw(device, m_frame.get(), m_accumulation.get(), kResolvePass, factor);
    if (ok) {
        // The copy needs equal size and format on both sides, so m_readBack is made like m_frame.
        const plat::GfxResult r = s_pDevice->GetRenderTargetData(m_frame->Level(0, 0), m_readBack.get());
        if (plat::GfxFailed(r)) {
            KR_SHOT_FAILED(r, "GetRenderTargetData(frame, readBack)");
            ok = false;
        }
    }
    device.EndScene();
    plat::GfxLockedRect locked;
    if (!ok || plat::GfxFailed(m_readBack->LockRect(&locked, nullptr, plat::GfxLock::ReadOnly)))
        return false;
    std::vector<uint8_t> pixels(size_t(m_width) * m_height * 3);
    for (int y = 0; y < m_height; ++y) {
        // Rows are pitch bytes apart, which may be more than m_width * 4.
        const uint8_t* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch;
        uint8_t* out = &pixels[size_t(y) * m_width * 3];
        // A8R8G8B8 lies in memory as blue, green, red, alpha, and 24-bit TGA wants blue, green,
        // red, so dropping each fourth byte is enough. Pixel 2 goes from bytes 8-10 to bytes 6-8.
        for (int x = 0; x < m_width; ++x)
            std::memcpy(out + x * 3, row + x * 4, 3);
    }
    m_readBack->UnlockRect();
    if (const char* error = SaveTGA(pixels.data(), fileName, m_width, m_height, 24)) {
        KSL_ERROR(KSL::g_catKR, "accumulated screenshot '%s' not written: %s", fileName, error);
        return false;
    }
    samples = 0;
    return true;
}

} // namespace KR
