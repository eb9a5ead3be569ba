#pragma once
// Instanced drawing's second stream: one small vertex per instance whose only content is the
// instance's index (per-instance values go to shader constants indexed by it). Each frame slot has
// one, shared by the queues of its views; the buffer lives in the default pool and is made again
// after a device reset. Beside it sits the bookkeeping of a staging buffer for instance data that
// all streams share; nothing stages into it (its capacity stays 0), so an upload finds it empty.
#include "KR/dev/device/krDeviceLostRestorer.h"
#include "KR/dev/device/krGeometryBuffers.h"

#include <cstddef>
#include <cstdint>

namespace KR {

constexpr uint32_t kInstanceStagingBytes = 786432;

class InstStreamData final : public DeviceLostRestorer {
public:
    // Makes the buffer at once.
    InstStreamData();
    ~InstStreamData() override;

    void OnLostDevice() override;
    // A buffer of kr.MaxInstanceCap vertices of 4 bytes, vertex i starting with the 16-bit value i.
    bool OnResetDevice(int pass) override;

    // Sends what was staged this frame (render thread, after the slot's queues are prepared).
    void Upload();
    // Stream 1 from the current instance offset; stride 0 takes the buffer's.
    void Bind(uint32_t stride);
    uint8_t* GetWritePtr();
    bool IsFull() const { return m_bFull; }
    void SetFull(bool full) { m_bFull = full; }
    bool Fits(uint32_t bytes) const { return m_capacity >= m_writePosition + bytes; }
    bool FitsUploaded(uint32_t instances) const { return m_uploadedSize >= m_instanceOffset + instances; }
    void Advance(uint32_t bytes);
    void AdvanceOffset(uint32_t instances) { m_instanceOffset += instances; }
    void Reset();
    void ResetOffset() { m_instanceOffset = 0; }

    VertexBuffer* GetBuffer() { return m_pBuffer; }

private:
    bool m_bFull = false;
    uint32_t m_writePosition = 0;
    uint32_t m_capacity = 0;
    uint32_t m_instanceOffset = 0;
    uint32_t m_uploadedSize = 0;
    VertexBuffer m_buffer{"reSceneDescr"};
    VertexBuffer* m_pBuffer = &m_buffer;
};

// The engine's PostInit: the vertex declaration shared by instanced draws and the staging buffer.
void CreateInstancingDeclaration();
void ReleaseInstancingDeclaration();
void AllocateInstanceStaging();
// Frees the staging buffer and reports its peak use on the "Debug" category.
void ReleaseInstanceStaging();
bool HasInstanceStaging();

} // namespace KR
