/*
 * Gives device buffers a reference-counted wrapper with a byte offset and an optional owner that
 * handed the range out. Attach takes a reference, Lock and Activate turn the range into positions
 * for the device, and Release drops the reference. The two wrappers differ in when the owner is
 * told: a vertex range does it in Free and its destructor, an index range already in Release.
 * Locking without a buffer or binding without a device counts as InvalidCall and is logged like a
 * device failure.
 */
#include "KR/dev/device/krGeometryBuffers.h"

#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"

namespace KR {

BufferCounters g_BufferCounters;
plat::GfxDevice* g_pBufferDevice = nullptr;

namespace {

void RaisePeak(std::atomic<uint32_t>& peak, uint32_t value)
{
    // A failed exchange loads the current peak into seen and the test runs again. Raising 3 to 5
    // while another thread stores 7 leaves seen at 7, and the loop ends without lowering the peak.
    uint32_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {}
}

void Count(plat::GfxBuffer* buffer, bool vertex)
{
    const uint32_t bytes = buffer->GetDesc().size;
    BufferCounters& c = g_BufferCounters;
    if (vertex) {
        // The peak gets the value this thread's own increment produced; a second read could
        // already miss it if another thread has released a buffer.
        RaisePeak(c.vertexBuffersPeak, ++c.vertexBuffers);
        RaisePeak(c.vertexBytesPeak, c.vertexBytes += bytes);
    } else {
        RaisePeak(c.indexBuffersPeak, ++c.indexBuffers);
        RaisePeak(c.indexBytesPeak, c.indexBytes += bytes);
    }
}

void Uncount(plat::GfxBuffer* buffer, bool vertex)
{
    const uint32_t bytes = buffer->GetDesc().size;
    BufferCounters& c = g_BufferCounters;
    if (vertex) {
        --c.vertexBuffers;
        c.vertexBytes -= bytes;
    } else {
        --c.indexBuffers;
        c.indexBytes -= bytes;
    }
}

// Takes a wrapper's reference; the buffer is counted while wrappers hold it beside its creator.
void TakeReference(plat::GfxBuffer* buffer, bool vertex)
{
    if (buffer->AddRef() == 2)
        Count(buffer, vertex);
}

// Drops a wrapper's reference; the last one uncounts the buffer.
void DropReference(plat::GfxBuffer* buffer, bool vertex)
{
    if (buffer->RefCount() == 1)
        Uncount(buffer, vertex);
    buffer->Release();
}

uint32_t LockFlags(bool dynamic, BufferLock mode)
{
    // The mode matters for dynamic buffers alone; others are locked without flags.
    if (!dynamic)
        return 0;
    return mode == BufferLock::NoOverwrite ? plat::GfxLock::NoOverwrite : plat::GfxLock::Discard;
}

} // namespace

VertexBuffer::VertexBuffer(const char* tag) : m_tag(tag) {}

VertexBuffer::VertexBuffer(const VertexBuffer& other) : m_tag(other.m_tag)
{
    CopyFrom(other);
}

VertexBuffer& VertexBuffer::operator=(const VertexBuffer& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

VertexBuffer::~VertexBuffer()
{
    Release();
    // Release above leaves the owner untold, so it is done here. The owner must still exist, or
    // have freed its ranges before it went, as DynVBStack does.
    if (m_owner)
        m_owner->Free(this);
}

// Shares the device buffer and the range but not the owner. The copy's reference keeps the buffer
// alive, not the range: the manager may hand the same bytes out again once the original is freed.
void VertexBuffer::CopyFrom(const VertexBuffer& source)
{
    Attach(source.m_buffer, source.m_offset, source.m_count, source.m_stride);
}

void VertexBuffer::DropBuffer()
{
    if (m_buffer)
        DropReference(m_buffer, true);
    m_buffer = nullptr;
}

void VertexBuffer::Attach(plat::GfxBuffer* buffer, int offset, uint32_t count, uint32_t stride)
{
    if (buffer)
        TakeReference(buffer, true); // before dropping: the same buffer may come back
    DropBuffer();
    if (!buffer) {
        m_offset = -1;
        m_count = m_stride = 0;
        m_dynamic = false;
        return;
    }
    m_buffer = buffer;
    m_offset = offset;
    m_count = count;
    m_stride = stride;
    m_dynamic = (buffer->GetDesc().usage & plat::GfxUsage::Dynamic) != 0;
}

// Keeps m_owner, so the manager still regards the range as live until Free or the destructor.
void VertexBuffer::Release()
{
    if (m_count == 0 && !m_buffer)
        return;
    DropBuffer();
    m_offset = -1;
    m_count = 0;
    m_stride = 0;
}

void VertexBuffer::Free()
{
    Release();
    if (IVBManager* owner = m_owner) {
        // Cleared before the call, so that a manager which frees the range again from its own Free
        // does not recurse without end.
        m_owner = nullptr;
        owner->Free(this);
    }
}

void* VertexBuffer::Lock(uint32_t firstVertex, uint32_t, BufferLock mode)
{
    void* data = nullptr;
    // The lock is asked for at offset 0 and the range's position is added to the result. With
    // offset 640 and a stride of 32, vertex 5 lies at 640 + 160 = 800 bytes.
    plat::GfxResult r =
        m_buffer ? m_buffer->Lock(0, 0, &data, LockFlags(m_dynamic, mode)) : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "VertexBuffer lock failed");
        return nullptr;
    }
    return static_cast<uint8_t*>(data) + m_offset + firstVertex * m_stride;
}

void VertexBuffer::Unlock()
{
    plat::GfxResult r = m_buffer ? m_buffer->Unlock() : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "VertexBuffer unlock failed");
}

void VertexBuffer::Activate(uint32_t stream, uint32_t firstVertex, bool useOffset, uint32_t stride)
{
    // Without useOffset the stream starts at byte 0 and firstVertex is ignored, so the draw has to
    // supply the position itself. A stride of 0 means the range's own.
    plat::GfxResult r =
        g_pBufferDevice ? g_pBufferDevice->SetStreamSource(stream, m_buffer,
                                                           useOffset ? uint32_t(m_offset) + firstVertex * m_stride : 0,
                                                           stride ? stride : m_stride)
                        : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "VertexBuffer activation failed");
}

IndexBuffer::~IndexBuffer()
{
    Release();
}

void IndexBuffer::Attach(plat::GfxBuffer* buffer, int offset, uint32_t count)
{
    if (buffer)
        TakeReference(buffer, false);
    if (m_buffer)
        DropReference(m_buffer, false);
    m_buffer = buffer;
    m_offset = buffer ? offset : -1;
    m_count = buffer ? count : 0;
    m_dynamic = buffer && (buffer->GetDesc().usage & plat::GfxUsage::Dynamic) != 0;
}

void IndexBuffer::Release()
{
    // The owner is told while the buffer, offset and count are still set, and after m_owner is
    // cleared, so a nested Release does not call it twice.
    if (IIBManager* owner = m_owner) {
        m_owner = nullptr;
        owner->Free(this);
    }
    if (m_buffer)
        DropReference(m_buffer, false);
    m_buffer = nullptr;
    m_count = 0;
    m_offset = -1;
}

uint16_t* IndexBuffer::Lock(BufferLock mode, uint32_t firstIndex, uint32_t count)
{
    void* data = nullptr;
    // Indices are 16 bits wide, hence the factors of 2: at offset 200, six indices from index 30
    // lock 12 bytes at 260.
    plat::GfxResult r =
        m_buffer ? m_buffer->Lock(uint32_t(m_offset) + firstIndex * 2, count * 2, &data, LockFlags(m_dynamic, mode))
                 : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "IndexBuffer lock failed");
        return nullptr;
    }
    return static_cast<uint16_t*>(data);
}

void IndexBuffer::Unlock()
{
    plat::GfxResult r = m_buffer ? m_buffer->Unlock() : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "IndexBuffer unlock failed");
}

void IndexBuffer::Activate()
{
    // Binds the whole buffer; m_offset is not applied, so a draw from a range adds m_offset / 2 to
    // its start index.
    plat::GfxResult r = g_pBufferDevice ? g_pBufferDevice->SetIndices(m_buffer) : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r))
        LogError(int32_t(r), "IndexBuffer activation failed");
}

} // namespace KR
