/*
 * Decodes a video into one set of plane textures and copies it to a second set that the interface
 * samples. Script calls store values; BindFrame, on the render thread, runs DecodeFrame, which
 * applies them, decodes, copies and steps on, and EnsureTextures has to come before it. A wrapper
 * from CreateBinkWrapper is queued by its last owner and deleted in ProcessVideoCloseQueue.
 * s_videosLock guards the lists of open and queued wrappers, and Close takes it too, so no caller
 * may hold it while closing or deleting.
 */
#include "KR/ui/krBinkWrapper.h"

#include "KGE/lua/utility/luaUtilityLib.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/ui/krUILShaderData.h"
#include "KR/ui/krVideoFile.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>

namespace KR {

namespace {

std::mutex s_videosLock;
std::vector<BinkWrapper*> s_openVideos;
std::vector<BinkWrapper*> s_closeQueue;

// Chroma is half size, rounded up so that an odd edge keeps its sample: 1281 by 721 gives 641 by
// 361.
void PlaneSize(const plat::VideoSummary& summary, int plane, uint32_t& width, uint32_t& height)
{
    const bool half = plane == plat::kPlaneCr || plane == plat::kPlaneCb;
    width = half ? (summary.width + 1) / 2 : summary.width;
    height = half ? (summary.height + 1) / 2 : summary.height;
}

int PlaneCount(const plat::VideoSummary& summary)
{
    return summary.hasAlpha ? plat::kPlaneCount : plat::kPlaneA;
}

} // namespace

BinkWrapper::BinkWrapper() : DeviceLostRestorer(2) {}

BinkWrapper::~BinkWrapper()
{
    Unregister();
    Close();
}

bool BinkWrapper::Open(const char* file)
{
    if (KGE::g_bSafeMode)
        return false;
    Close();
    std::string error;
    m_decoder = OpenVideoFile(file, &error, m_soundTracks);
    if (!m_decoder) {
        KSL_ERROR(KSL::g_catKR, "BinkOpen failed: %s", error.c_str());
        return false;
    }
    const plat::VideoSummary& summary = m_decoder->Summary();
    m_width = int32_t(summary.width);
    m_height = int32_t(summary.height);
    m_frames = int32_t(summary.frames);
    m_frame = 1;
    m_rate = int32_t(summary.frameRate);
    m_divisor = int32_t(summary.frameRateDivisor);
    // Open resets looping and volume, so a script has to set them after it; loop points and a
    // pending pause carry over.
    m_looping = false;
    m_texturesCreated = false;
    m_closeRequested = false;
    m_volume = 32768;
    m_appliedVolume = 32768;
    m_decoded = 0;
    // Set after the sizes and rates, so a script that sees the video open reads the new values.
    m_open = true;
    std::lock_guard<std::mutex> lock(s_videosLock);
    s_openVideos.push_back(this);
    return true;
}

void BinkWrapper::Close()
{
    {
        std::lock_guard<std::mutex> lock(s_videosLock);
        std::erase(s_openVideos, this);
    }
    if (!m_decoder)
        return;
    ReleaseTextures();
    m_decoder.reset();
    m_open = false;
    m_looping = false;
    m_resync = false;
}

void BinkWrapper::GetFrameRate(int32_t& rate, int32_t& divisor) const
{
    rate = m_open ? m_rate.load() : 0;
    divisor = m_open ? m_divisor.load() : 1;
}

void BinkWrapper::SetLoopPoints(int32_t start, int32_t end)
{
    std::lock_guard<std::mutex> lock(m_loopLock);
    m_loopStart = start;
    m_loopEnd = end;
}

void BinkWrapper::GetLoopPoints(int32_t& start, int32_t& end) const
{
    std::lock_guard<std::mutex> lock(m_loopLock);
    start = m_loopStart;
    end = m_loopEnd;
}

void BinkWrapper::SetVolume(int32_t percent)
{
    // 100 percent is 32768: 150 gives 49152, and anything above 200 is held at 65536.
    m_volume = int32_t(int64_t(std::clamp(percent, 0, 200)) * 32768 / 100);
}

void BinkWrapper::ReleaseTextures()
{
    for (int plane = 0; plane < plat::kPlaneCount; ++plane)
        for (plat::GfxTexture** texture : {&m_planes[plane], &m_textures[plane]})
            if (*texture) {
                (*texture)->Release();
                *texture = nullptr;
            }
    m_texturesCreated = false;
}

bool BinkWrapper::CreateTextures()
{
    if (!s_pDevice || !m_decoder)
        return false;
    const plat::VideoSummary& summary = m_decoder->Summary();
    for (int plane = 0; plane < PlaneCount(summary); ++plane) {
        uint32_t width = 0, height = 0;
        PlaneSize(summary, plane, width, height);
        // The decoder writes to the system memory texture and UpdateTexture copies it to the
        // default pool one; the latter does not outlast a device reset, hence OnLostDevice.
        if (plat::GfxFailed(s_pDevice->CreateTexture(width, height, 1, 0, plat::GfxFormat::L8, plat::GfxPool::SystemMem,
                                                     &m_planes[plane])) ||
            plat::GfxFailed(s_pDevice->CreateTexture(width, height, 1, plat::GfxUsage::Dynamic, plat::GfxFormat::L8,
                                                     plat::GfxPool::Default, &m_textures[plane]))) {
            ReleaseTextures();
            return false;
        }
    }
    m_texturesCreated = true;
    return true;
}

void BinkWrapper::EnsureTextures()
{
    if (!m_texturesCreated && m_decoder && !KGE::g_bSafeMode)
        CreateTextures();
}

bool BinkWrapper::AtEnd() const
{
    return !m_looping && m_decoder->CurrentFrame() >= m_decoder->Summary().frames;
}

void BinkWrapper::Advance()
{
    if (!m_looping) {
        m_decoder->NextFrame();
        return;
    }
    int32_t start = 0, end = 0;
    GetLoopPoints(start, end);
    // With loop points 10 and 50, frame 50 is followed by frame 10. A start below 1 goes to frame
    // 1.
    if (int32_t(m_decoder->CurrentFrame()) == end)
        m_decoder->Goto(uint32_t(std::max(start, 1)));
    else
        m_decoder->NextFrame();
}

void BinkWrapper::DecodeFrame()
{
    // Taking the request leaves -1, so it is applied once; of several made between two frames the
    // last counts.
    const int32_t pause = m_pauseRequest.exchange(-1);
    if (pause >= 0)
        m_decoder->Pause(pause != 0);
    // Scripts set the volume on their own thread; the sound tracks take it here, where they play.
    if (m_texturesCreated && m_volume != m_appliedVolume) {
        m_appliedVolume = m_volume;
        m_decoder->SetVolume(m_appliedVolume);
    }
    // The last frame is decoded once: at frame 100 of 100 m_decoded becomes 100, Advance is not
    // called, and later calls end here while the texture keeps the picture.
    if (AtEnd() && m_decoded == m_decoder->CurrentFrame() && !m_resync)
        return;
    // After a device loss the textures have lost their picture, so a frame is decoded at once even
    // when none is due.
    if (m_decoder->Wait() && !m_resync)
        return;
    m_resync = false;
    const plat::VideoSummary& summary = m_decoder->Summary();
    plat::VideoPlane planes[plat::kPlaneCount];
    plat::GfxLockedRect locked[plat::kPlaneCount];
    const int count = PlaneCount(summary);
    // The lock marks nothing dirty; the rectangles the decoder reports are marked below, so that
    // UpdateTexture copies what changed.
    for (int plane = 0; plane < count; ++plane)
        if (plat::GfxOk(m_planes[plane]->LockRect(0, &locked[plane], nullptr, plat::GfxLock::NoDirtyUpdate)))
            planes[plane] = {static_cast<uint8_t*>(locked[plane].bits), locked[plane].pitch};
    bool decoded = m_decoder->DoFrame(planes);
    while (decoded && m_decoder->ShouldSkip() && !AtEnd()) {
        Advance();
        decoded = m_decoder->DoFrame(planes);
    }
    for (int plane = 0; plane < count; ++plane)
        if (planes[plane].bits)
            m_planes[plane]->UnlockRect(0);
    if (decoded) {
        m_decoded = m_decoder->CurrentFrame();
        m_frame = int32_t(m_decoded);
        for (const plat::VideoRect& r : m_decoder->Rects())
            for (int plane = 0; plane < count; ++plane) {
                // The far edge is rounded up to cover odd positions: x 3 with width 4 gives chroma
                // 1 to 4, which spans luma 2 to 7.
                const bool half = plane == plat::kPlaneCr || plane == plat::kPlaneCb;
                const plat::GfxRect rect =
                    half ? plat::GfxRect{r.x / 2, r.y / 2, (r.x + r.width + 1) / 2, (r.y + r.height + 1) / 2}
                         : plat::GfxRect{r.x, r.y, r.x + r.width, r.y + r.height};
                m_planes[plane]->AddDirtyRect(&rect);
            }
        for (int plane = 0; plane < count; ++plane)
            s_pDevice->UpdateTexture(m_planes[plane], m_textures[plane]);
    }
    // Stepping on after showing means the decoder already stands at the next frame; GetFrame
    // answers from m_frame, which keeps the shown one.
    if (!AtEnd())
        Advance();
}

bool BinkWrapper::BindFrame(Shader& shader, UILShaderData& data)
{
    if (!m_decoder || !m_texturesCreated)
        return false;
    DecodeFrame();
    shader.SetTexture(data.texY, m_textures[plat::kPlaneY]);
    shader.SetTexture(data.texCr, m_textures[plat::kPlaneCr]);
    shader.SetTexture(data.texCb, m_textures[plat::kPlaneCb]);
    return true;
}

void BinkWrapper::OnLostDevice()
{
    if (m_texturesCreated) {
        ReleaseTextures();
        m_texturesCreated = true; // made again after the reset
    }
    m_resync = true;
}

bool BinkWrapper::OnResetDevice(int pass)
{
    if (pass != GetRestorePass() || !m_texturesCreated)
        return true;
    // Cleared first, so that a failed creation leaves it off and EnsureTextures can try again.
    m_texturesCreated = false;
    return CreateTextures();
}

std::shared_ptr<BinkWrapper> CreateBinkWrapper()
{
    // The last share can be dropped on the script's thread, while textures are released on the
    // render thread, so the deleter just queues. It takes s_videosLock, so no share may be dropped
    // under that lock.
    return std::shared_ptr<BinkWrapper>(new BinkWrapper(), [](BinkWrapper* wrapper) {
        std::lock_guard<std::mutex> lock(s_videosLock);
        s_closeQueue.push_back(wrapper);
    });
}

void ProcessVideoCloseQueue()
{
    std::vector<BinkWrapper*> queue;
    {
        std::lock_guard<std::mutex> lock(s_videosLock);
        queue.swap(s_closeQueue);
    }
    for (BinkWrapper* wrapper : queue)
        delete wrapper;
}

void CloseAllVideos()
{
    std::vector<BinkWrapper*> open;
    {
        std::lock_guard<std::mutex> lock(s_videosLock);
        // A copy, because Close erases from the list during the loop.
        open = s_openVideos;
    }
    for (BinkWrapper* wrapper : open)
        wrapper->Close();
}

} // namespace KR
