/*
 * Hands out vertex ranges from one shared device buffer by moving a byte offset upwards. Allocate
 * attaches a caller's VertexBuffer to the next stretch and makes the stack its owner; freeing that
 * wrapper calls back into Free here, and the offset returns to 0 once no range is live. A device
 * loss drops the ranges and the buffer but keeps the size, from which the reset makes an equal,
 * empty buffer.
 */
#include "KR/dev/device/krDynVBStack.h"

#include "KR/dev/device/krRenderDevice.h"
#include "KSL/core/crRenderLog.h"

#include <algorithm>

namespace KR {

DynVBStack::DynVBStack() : DeviceLostRestorer(2)
{
    m_ranges.reserve(1024);
}

DynVBStack::~DynVBStack()
{
    Unregister();
    // Each call comes back into DynVBStack::Free, which shortens m_ranges and so ends the loop; it
    // also clears the range's owner pointer, which would otherwise dangle.
    while (!m_ranges.empty())
        m_ranges.back()->Free();
    m_buffer.Release();
}

IDynVbStack* DynVBStack::CreateBuffer(uint32_t vertexCount)
{
    auto* stack = new DynVBStack();
    if (!stack->MakeBuffer(vertexCount, 16, __LINE__)) {
        delete stack;
        return nullptr;
    }
    return stack;
}

bool DynVBStack::MakeBuffer(uint32_t count, uint32_t stride, int line)
{
    plat::GfxBuffer* buffer = nullptr;
    plat::GfxResult r = g_pBufferDevice ? g_pBufferDevice->CreateVertexBuffer(count * stride, plat::GfxUsage::WriteOnly,
                                                                              plat::GfxPool::Managed, &buffer)
                                        : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reDynVBStack", line, "MANAGED",
                 "WRITEONLY", count * stride / 1024);
        g_bResourceFailure = true;
        return false;
    }
    m_buffer.Attach(buffer, 0, count, stride);
    buffer->Release();
    return true;
}

bool DynVBStack::Allocate(VertexBuffer* range, uint32_t count, uint32_t stride)
{
    // A range used again gives its old space back first, and stays empty when the request then
    // fails.
    range->Free();
    // The 64-bit product keeps a huge request from wrapping to a small one. With 16000 bytes of
    // capacity and the top at 12000, 200 vertices of 32 bytes (6400) are refused.
    if (uint64_t(count) * stride > GetFreeBytes())
        return false;
    range->Attach(m_buffer.GetBuffer(), int(m_top), count, stride);
    range->SetOwner(this);
    ++m_live;
    m_top += count * stride;
    m_ranges.push_back(range);
    return true;
}

void DynVBStack::Free(VertexBuffer* range)
{
    auto found = std::find(m_ranges.begin(), m_ranges.end(), range);
    if (found == m_ranges.end())
        return;
    *found = m_ranges.back();
    m_ranges.pop_back();
    if (--m_live == 0) {
        m_empty = true;
        m_top = 0;
    }
}

void DynVBStack::OnLostDevice()
{
    if (!m_buffer.GetBuffer())
        return;
    // Read before the Free below sets both to 0.
    m_savedCount = m_buffer.GetCount();
    m_savedStride = m_buffer.GetStride();
    while (!m_ranges.empty())
        m_ranges.back()->Free();
    m_buffer.Free();
}

bool DynVBStack::OnResetDevice(int)
{
    m_live = 0;
    m_top = 0;
    m_empty = false;
    if (!MakeBuffer(m_savedCount, m_savedStride, __LINE__))
        return false;
    return true;
}

} // namespace KR
