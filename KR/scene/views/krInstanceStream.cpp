/*
 * Fills a vertex buffer with instance numbers, binds it as stream 1 at the current instance
 * offset, and does the accounting for a staging block shared by the streams. The numbers are
 * written on construction and again on a device reset, the buffer having been released when the
 * device was lost. Staged bytes go through GetWritePtr and Advance, then Upload, which copies them
 * and starts the next round at 0.
 */
#include "KR/scene/views/krInstanceStream.h"

#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/scene/engine/krEngine.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crRenderLog.h"

#include <cstdlib>
#include <cstring>

namespace KR {

namespace {
uint8_t* s_staging = nullptr;
uint32_t s_stagingPeak = 0;
constexpr int kRestorePass = 2;
constexpr int kDefaultPool = 0;
} // namespace

InstStreamData::InstStreamData() : DeviceLostRestorer(kRestorePass)
{
    OnResetDevice(kRestorePass);
}

InstStreamData::~InstStreamData()
{
    Unregister();
}

void InstStreamData::OnLostDevice()
{
    m_buffer.Release();
}

bool InstStreamData::OnResetDevice(int)
{
    if (!g_pEngine)
        return true;
    // At least one vertex, so the size is not zero or negative when the cap is.
    const uint32_t count = uint32_t(std::max(g_MaxInstances.load(), 1));
    if (!g_pEngine->CreateVertexBuffer(m_buffer, count * 4, 1, 0, "reSceneDescr", 138, kDefaultPool))
        return true;
    m_buffer.SetTag("reSceneDescr");
    if (auto* bytes = static_cast<uint8_t*>(m_buffer.Lock(0, count * 4, BufferLock::NoOverwrite))) {
        for (uint32_t i = 0; i < count; ++i) {
            // Each vertex takes four bytes, of which the first two get the index and the other two
            // are left unwritten.
            const uint16_t index = uint16_t(i);
            std::memcpy(bytes + 4 * i, &index, sizeof index);
        }
        m_buffer.Unlock();
    }
    return true;
}

void InstStreamData::Upload()
{
    // With nothing staged the buffer must stay as it is: the Discard lock below would throw away
    // the index values written at reset.
    if (m_writePosition == 0 || !s_staging)
        return;
    m_uploadedSize = m_writePosition;
    m_instanceOffset = 0;
    if (void* bytes = m_buffer.Lock(0, m_writePosition, BufferLock::Discard)) {
        std::memcpy(bytes, s_staging, m_writePosition);
        m_buffer.Unlock();
    }
    Reset();
}

void InstStreamData::Bind(uint32_t stride)
{
    const uint32_t bufferStride = m_pBuffer->GetStride();
    plat::GfxResult r = g_pEngine && g_pEngine->GetDevice()
                            ? g_pEngine->GetDevice()->SetStreamSource(1, m_pBuffer->GetBuffer(),
                                                                      m_instanceOffset * bufferStride +
                                                                          uint32_t(std::max(m_pBuffer->GetOffset(), 0)),
                                                                      stride ? stride : bufferStride)
                            : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "VertexBuffer activation failed");
}

uint8_t* InstStreamData::GetWritePtr()
{
    return s_staging ? s_staging + m_writePosition : nullptr;
}

void InstStreamData::Advance(uint32_t bytes)
{
    m_writePosition += bytes;
    // The peak survives Reset and is shared by the streams; it is reported when the staging block
    // is freed.
    if (m_writePosition > s_stagingPeak)
        s_stagingPeak = m_writePosition;
}

void InstStreamData::Reset()
{
    m_bFull = false;
    m_writePosition = 0;
}

void CreateInstancingDeclaration()
{
    RenderTrace::Step("CreateInstancingDeclaration");
}

void ReleaseInstancingDeclaration()
{
    RenderTrace::Step("ReleaseInstancingDeclaration");
}

void AllocateInstanceStaging()
{
    if (!s_staging)
        s_staging = static_cast<uint8_t*>(std::malloc(kInstanceStagingBytes));
}

void ReleaseInstanceStaging()
{
    RenderTrace::Step("ReleaseInstanceStaging");
    // Freeing null does nothing, so a call without a staging block still just prints the peak.
    std::free(s_staging);
    s_staging = nullptr;
    KSL_PRINTF(KSL::g_catDebug, "Maximum used instance data buffer bytes: %d (of %d)", int(s_stagingPeak),
               int(kInstanceStagingBytes));
}

bool HasInstanceStaging()
{
    return s_staging != nullptr;
}

} // namespace KR
