/*
 * Joins a growing-offset allocator to the device-reset list. Callers hold it as an IDynVbStack,
 * and each range it fills points back to it through the IVBManager base, which is how a freed
 * range reaches it.
 */
#pragma once
// Transient vertex ranges of one buffer for the particle renderer: the space is reused once every
// range has been given back.
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "KR/dev/device/krGeometryBuffers.h"

#include <vector>

namespace KR {

class IDynVbStack : public IVBManager {
public:
    virtual VertexBuffer* GetVertexBuffer() = 0;
    virtual int GetAllocationCount() const = 0;
};

class DynVBStack final : public DeviceLostRestorer, public IDynVbStack {
public:
    // Null when the device buffer cannot be made; otherwise the caller owns the object.
    static IDynVbStack* CreateBuffer(uint32_t vertexCount);
    ~DynVBStack() override;

    void Free(VertexBuffer* range) override;
    bool Allocate(VertexBuffer* range, uint32_t count, uint32_t stride) override;
    VertexBuffer* GetVertexBuffer() override { return &m_buffer; }
    int GetAllocationCount() const override { return m_live; }

    void OnLostDevice() override;
    bool OnResetDevice(int pass) override;
    uint32_t GetCapacityBytes() const { return m_buffer.GetCount() * m_buffer.GetStride(); }
    // Counts just the space above the top offset; a range given back below it adds nothing until
    // all are back.
    uint32_t GetFreeBytes() const { return GetCapacityBytes() - m_top; }
    bool IsEmpty() const { return m_empty; }

private:
    DynVBStack();
    bool MakeBuffer(uint32_t count, uint32_t stride, int line);

    VertexBuffer m_buffer{"DynVBStack"};
    int m_live = 0;
    uint32_t m_top = 0;
    bool m_empty = true;
    uint32_t m_savedCount = 0, m_savedStride = 16;
    // Live ranges, not owned. Free moves the last one into the gap, so the order is not that of
    // allocation.
    std::vector<VertexBuffer*> m_ranges;
};

} // namespace KR
