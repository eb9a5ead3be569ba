// Accumulated screenshots: the choice between the card and memory, and the memory path, where
// shots larger than the screen are summed from samples at sub-pixel offsets.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krImageWrite.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krScreenshotGpuAccumulationInterface.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"
#include "KSL/fs/fsPath.h"
#include "platform/image/imgPixels.h"

#include <cstring>
#include <new>

namespace KR {

namespace {

// Pixels of a locked surface as A8R8G8B8, converting other formats.
bool ReadPixels(plat::GfxSurface* surface, std::vector<uint32_t>& out)
{
    const plat::GfxSurfaceDesc& desc = surface->GetDesc();
    plat::GfxLockedRect locked;
    if (plat::GfxFailed(surface->LockRect(&locked, nullptr, plat::GfxLock::ReadOnly)))
        return false;
    out.resize(size_t(desc.width) * desc.height);
    bool ok = true;
    // These two layouts differ only in the meaning of the top byte, so rows are copied as they
    // are. That byte carries nothing useful for X8R8G8B8, and the accumulation reads only the
    // lower three.
    if (desc.format == plat::GfxFormat::A8R8G8B8 || desc.format == plat::GfxFormat::X8R8G8B8) {
        for (uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(&out[size_t(y) * desc.width],
                        static_cast<const uint8_t*>(locked.bits) + size_t(y) * locked.pitch, size_t(desc.width) * 4);
    } else {
        // Other formats go through floating-point RGBA and are encoded again. If decoding fails,
        // argb still has its full size, so the copy below stays in bounds and the result is
        // reported as false.
        std::vector<float> rgba;
        ok = plat::DecodeSurface(desc.format, static_cast<const uint8_t*>(locked.bits), uint32_t(locked.pitch),
                                 desc.width, desc.height, &rgba);
        std::vector<uint8_t> argb(out.size() * 4);
        ok = ok && plat::EncodeSurface(plat::GfxFormat::A8R8G8B8, rgba.data(), desc.width, desc.height, argb.data(),
                                       desc.width * 4);
        std::memcpy(out.data(), argb.data(), argb.size());
    }
    surface->UnlockRect();
    return ok;
}

// Script-supplied names stay below the roots the file system writes to.
bool IsWritableShotName(const char* fileName)
{
    // The null test comes first so that CheckRelativePath gets a real string; it returns null when
    // the name is acceptable.
    if (fileName && !KSL::CheckRelativePath(fileName))
        return true;
    KSL_ERROR(KSL::g_catKR, "accumulated screenshot refused: '%s'", fileName ? fileName : "");
    return false;
}

} // namespace

void RenderDevice::BeginAAMotionBlurMovie()
{
    // Other threads only leave a request. The render thread has to call this method too, and its
    // exchange consumes the flag, so several requests made before that start one capture.
    if (!IsRenderThread()) {
        m_beginCapture = true;
        return;
    }
    if (!m_beginCapture.exchange(false))
        return;
    KSL::ScopedLock lock(g_DeviceResetLock);
    if (cv::kr_UseGPUScreenshotAccumulation) {
        if (m_pGpuShot)
            m_pGpuShot->Create(*this);
        return;
    }
    RenderTarget* backBuffer = GetRenderTarget(0);
    // A read-back surface that already exists is kept. It saves AccumulateScreenshotSample from
    // allocating one per sample; without it, CopyBackBuffer makes a temporary surface.
    if (m_pCaptureReadBack || !backBuffer)
        return;
    plat::GfxResult r =
        s_pDevice->CreateOffscreenPlainSurface(uint32_t(backBuffer->width), uint32_t(backBuffer->height),
                                               backBuffer->colourFormat, plat::GfxPool::SystemMem, &m_pCaptureReadBack);
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "%s(%d): %s\n", "krScreenshotAccumulation", __LINE__,
                 "CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SYSTEMMEM, &surface, NULL)");
}

void RenderDevice::EndAAMotionBlurMovie()
{
    if (!IsRenderThread()) {
        m_endCapture = true;
        return;
    }
    // The same handover as at the start: without a pending request, a call on the render thread
    // releases nothing.
    if (m_endCapture.exchange(false))
        ReleaseScreenshotState();
}

// The state of both modes goes, so a mode switched during a capture leaves nothing behind.
void RenderDevice::ReleaseScreenshotState()
{
    KSL::ScopedLock lock(g_DeviceResetLock);
    if (m_pCaptureReadBack) {
        m_pCaptureReadBack->Release();
        m_pCaptureReadBack = nullptr;
    }
    // Swapping with an empty vector frees the memory, which clear() would keep. An empty buffer
    // also marks that no shot is in progress.
    std::vector<uint16_t>().swap(m_accumulation);
    if (m_pGpuShot)
        m_pGpuShot->Release();
}

void RenderDevice::SetGpuScreenshotAccumulation(std::unique_ptr<IGpuScreenshotAccumulation> accumulation)
{
    KSL::ScopedLock lock(g_DeviceResetLock);
    // The previous accumulation object is destroyed by this assignment, under the lock, so it
    // cannot vanish while another method that holds the lock is using it.
    m_pGpuShot = std::move(accumulation);
}

void RenderDevice::BeginUpsampledScreenshot(int factor)
{
    KSL::ScopedLock lock(g_DeviceResetLock);
    // Any unfinished shot is dropped first, so each early exit below leaves the memory path
    // inactive.
    std::vector<uint16_t>().swap(m_accumulation);
    m_accumulationFactor = factor > 0 ? factor : 1;
    if (cv::kr_UseGPUScreenshotAccumulation) {
        // A positive sample count is what IsUpsampledScreenshotActive looks for on this path.
        if (m_pGpuShot)
            m_pGpuShot->samples = 1;
        return;
    }
    // Without a back buffer the sizes stay 0, the buffer gets no values and the shot counts as
    // inactive.
    int width = 0, height = 0;
    GetRenderTargetSize(0, width, height);
    m_accumulationWidth = width;
    m_accumulationHeight = height;
    // The factor comes from scripts: the shot it makes must be one a TGA file can hold.
    if (int64_t(width) * m_accumulationFactor > kTGAMaxEdge || int64_t(height) * m_accumulationFactor > kTGAMaxEdge) {
        KSL_ERROR(KSL::g_catKR, "Upsampled screenshot error: factor %d too large for a %dx%d screen\n",
                  m_accumulationFactor, width, height);
        return;
    }
    // Each screen pixel gets factor x factor cells of three 16-bit sums: factor 4 at 1920x1080
    // makes 99,532,800 values.
    const size_t values = size_t(m_accumulationFactor) * m_accumulationFactor * size_t(width) * size_t(height) * 3;
    try {
        m_accumulation.assign(values, 0);
    } catch (const std::bad_alloc&) {
        KSL_PRINTF(KSL::g_catKR, "Upsampled screenshot error: Failed to allocate %d mb memory buffer!\n",
                   int(values / 1048576));
    }
}

bool RenderDevice::IsUpsampledScreenshotActive()
{
    KSL::ScopedLock lock(g_DeviceResetLock);
    if (cv::kr_UseGPUScreenshotAccumulation)
        return m_pGpuShot && m_pGpuShot->samples > 0;
    return !m_accumulation.empty();
}

void RenderDevice::AccumulateScreenshotSample(int subX, int subY)
{
    KSL::ScopedLock lock(g_DeviceResetLock);
    if (cv::kr_UseGPUScreenshotAccumulation) {
        if (m_pGpuShot)
            m_pGpuShot->Accumulate(*this);
        return;
    }
    if (m_accumulation.empty())
        return;
    // Zero sizes ask for the back buffer's own size, and the movie's read-back surface is reused
    // when there is one.
    plat::GfxRef<plat::GfxSurface> image(CopyBackBuffer(0, 0, m_pCaptureReadBack));
    std::vector<uint32_t> pixels;
    if (!image || !ReadPixels(image.get(), pixels))
        return;
    const int factor = m_accumulationFactor, w = m_accumulationWidth, h = m_accumulationHeight;
    const plat::GfxSurfaceDesc& desc = image->GetDesc();
    // A back buffer resized since the shot began, or an offset outside 0 to factor - 1, would put
    // sums in the wrong cells or past the buffer, so the sample is dropped.
    if (int(desc.width) != w || int(desc.height) != h || subX < 0 || subY < 0 || subX >= factor || subY >= factor)
        return;
    const size_t rowValues = size_t(w) * factor * 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[size_t(y) * w + x];
            // Samples interleave in the enlarged image. With factor 2 and width 1920, pixel (10,
            // 5) at offset (1, 0) belongs to column 21 of row 10; a row has 11520 values, so its
            // sums start at 115263.
            uint16_t* sum = &m_accumulation[size_t(y * factor + subY) * rowValues + size_t(x * factor + subX) * 3];
            // The sums are kept in blue, green, red order, the order TGA stores. Each has room for
            // 257 samples of 255, which add up to 65535.
            sum[0] = uint16_t(sum[0] + (p & 0xFF));
            sum[1] = uint16_t(sum[1] + ((p >> 8) & 0xFF));
            sum[2] = uint16_t(sum[2] + ((p >> 16) & 0xFF));
        }
    }
}

bool RenderDevice::EndUpsampledScreenshot(const char* fileName, int samples, int divisor)
{
    if (cv::kr_UseGPUScreenshotAccumulation)
        return false;
    // More than one sample shrinks the shot to screen size by averaging; otherwise the enlarged
    // image is written, scaled only by the divisor.
    return WriteAccumulatedShot(fileName, samples > 1, samples, divisor);
}

bool RenderDevice::EndAAMotionBlurScreenshot(const char* fileName, int samples)
{
    if (!cv::kr_UseGPUScreenshotAccumulation)
        return fileName && WriteAccumulatedShot(fileName, true, samples, 1);
    if (!m_pGpuShot)
        return false;
    // Any thread may leave a request, but only the render thread goes on to write it. Elsewhere
    // the call returns false although the request was stored, and a later render-thread call with
    // a null name can carry it out.
    if (fileName)
        m_pGpuShot->Request(fileName, samples);
    std::string name;
    int count = 0;
    if (!IsRenderThread() || !m_pGpuShot->TakeRequest(name, count))
        return false;
    KSL::ScopedLock lock(g_DeviceResetLock);
    // A refused name keeps the shot, so a later request can still write it.
    return m_pGpuShot->Exists() && IsWritableShotName(name.c_str()) &&
           m_pGpuShot->WriteShot(*this, name.c_str(), count);
}

bool RenderDevice::WriteAccumulatedShot(const char* fileName, bool average, int samples, int divisor)
{
    KSL::ScopedLock lock(g_DeviceResetLock);
    // The name is checked before the sums are taken, so a refused name leaves the shot available
    // for another attempt.
    if (m_accumulation.empty() || !IsWritableShotName(fileName))
        return false;
    std::vector<uint16_t> sums;
    // Taking the buffer out ends the shot, even if the file cannot be written afterwards.
    sums.swap(m_accumulation);
    const int factor = m_accumulationFactor;
    // These products cannot overflow, because BeginUpsampledScreenshot fills the buffer only when
    // both edges fit a TGA file.
    int width = m_accumulationWidth * factor, height = m_accumulationHeight * factor;
    if (average) {
        // samples counts the samples over all sub-pixel positions together: with factor 2 and one
        // sample at each, cells of 100, 104, 96 and 100 total 400, and 400 / 4 gives 100.
        const uint32_t count = samples > 0 ? uint32_t(samples) : 1;
        std::vector<uint16_t> averaged(size_t(m_accumulationWidth) * m_accumulationHeight * 3);
        for (int y = 0; y < m_accumulationHeight; ++y)
            for (int x = 0; x < m_accumulationWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    uint32_t total = 0;
                    for (int sy = 0; sy < factor; ++sy)
                        for (int sx = 0; sx < factor; ++sx)
                            total += sums[(size_t(y * factor + sy) * width + size_t(x * factor + sx)) * 3 + c];
                    averaged[(size_t(y) * m_accumulationWidth + x) * 3 + c] = uint16_t(total / count);
                }
        sums.swap(averaged);
        width = m_accumulationWidth;
        height = m_accumulationHeight;
    }
    // The divisor brings sums down to a byte: eight white samples in a cell make 2040, and 2040 /
    // 8 is 255. A quotient above 255 would keep only its low eight bits.
    const uint32_t d = divisor > 0 ? uint32_t(divisor) : 1;
    std::vector<uint8_t> bytes(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        bytes[i] = uint8_t(sums[i] / d);
    if (const char* error = SaveTGA(bytes.data(), fileName, width, height, 24)) {
        KSL_ERROR(KSL::g_catKR, "accumulated screenshot '%s' not written: %s", fileName, error);
        return false;
    }
    return true;
}

} // namespace KR
