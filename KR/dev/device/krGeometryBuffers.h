/*
 * Links each wrapper to the manager that gave it its range through a plain owner pointer. A
 * manager's Allocate attaches the wrapper to part of a device buffer and sets itself as owner, and
 * the wrapper later calls the manager's Free with its own address. The wrappers hold references on
 * the device buffer but do not own the manager, so a manager has to clear the owner of its live
 * ranges before it is destroyed.
 */
#pragma once
// Wrappers of device vertex and index buffers, or of a range inside one handed out by a manager.
#include "platform/gfx/gfxResources.h"

#include <atomic>
#include <cstdint>

namespace KR {

class VertexBuffer;
class IndexBuffer;

class IVBManager {
public:
    // Reached from the range's own Free or destructor. The range may be half destroyed or already
    // detached from its buffer, so the address is what identifies it.
    virtual void Free(VertexBuffer* range) = 0;
    virtual ~IVBManager() = default;
    // False when the range does not fit.
    virtual bool Allocate(VertexBuffer* range, uint32_t count, uint32_t stride) = 0;
};

class IIBManager {
public:
    virtual void Free(IndexBuffer* range) = 0;
    virtual ~IIBManager() = default;
    virtual bool Allocate(IndexBuffer* range, uint32_t count, uint32_t unused) = 0;
};

// Lock modes of the wrappers.
enum class BufferLock : int { NoOverwrite = 0, Discard = 1 };

// Offsets are in bytes and counts in vertices, so neighbouring ranges of one buffer may use
// different strides.
class VertexBuffer {
public:
    explicit VertexBuffer(const char* tag = nullptr);
    VertexBuffer(const VertexBuffer& other);
    VertexBuffer& operator=(const VertexBuffer& other);
    virtual ~VertexBuffer();

    void CopyFrom(const VertexBuffer& source);
    void Attach(plat::GfxBuffer* buffer, int offset, uint32_t count, uint32_t stride);
    // Lets go of the device buffer alone; Free also gives the range back to its owner.
    void Release();
    void Free();
    virtual void* Lock(uint32_t firstVertex, uint32_t vertexCount, BufferLock mode);
    void Unlock();
    void Activate(uint32_t stream, uint32_t firstVertex, bool useOffset, uint32_t stride);
    void SetTag(const char* tag) { m_tag = tag; }
    void SetOwner(IVBManager* owner) { m_owner = owner; }

    IVBManager* GetOwner() const { return m_owner; }
    plat::GfxBuffer* GetBuffer() const { return m_buffer; }
    int GetOffset() const { return m_offset; }
    uint32_t GetCount() const { return m_count; }
    uint32_t GetStride() const { return m_stride; }
    bool IsDynamic() const { return m_dynamic; }
    const char* GetTag() const { return m_tag; }

private:
    void DropBuffer();

    IVBManager* m_owner = nullptr;
    plat::GfxBuffer* m_buffer = nullptr;
    // In bytes; -1 while nothing is attached.
    int m_offset = -1;
    uint32_t m_count = 0;
    uint32_t m_stride = 0;
    bool m_dynamic = false;
    // The pointer is kept, not the text, so the text has to outlive the wrapper.
    const char* m_tag = nullptr;
};

// Not copyable, unlike VertexBuffer, so two wrappers cannot give the same range back.
class IndexBuffer {
public:
    IndexBuffer() = default;
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;
    virtual ~IndexBuffer();

    void Attach(plat::GfxBuffer* buffer, int offset, uint32_t count);
    void Release();
    uint16_t* Lock(BufferLock mode, uint32_t firstIndex, uint32_t count);
    void Unlock();
    void Activate();
    void SetOwner(IIBManager* owner) { m_owner = owner; }

    IIBManager* GetOwner() const { return m_owner; }
    plat::GfxBuffer* GetBuffer() const { return m_buffer; }
    int GetOffset() const { return m_offset; }
    uint32_t GetCount() const { return m_count; }
    bool IsDynamic() const { return m_dynamic; }

private:
    IIBManager* m_owner = nullptr;
    plat::GfxBuffer* m_buffer = nullptr;
    int m_offset = -1;
    uint32_t m_count = 0;
    bool m_dynamic = false;
};

// Live device buffers held by wrappers, their bytes and the peaks of both.
struct BufferCounters {
    // Atomic one by one, not as a group: a reader may see a new buffer count beside an old byte
    // total.
    std::atomic<uint32_t> vertexBuffers{0}, vertexBytes{0}, vertexBuffersPeak{0}, vertexBytesPeak{0};
    std::atomic<uint32_t> indexBuffers{0}, indexBytes{0}, indexBuffersPeak{0}, indexBytesPeak{0};
};
extern BufferCounters g_BufferCounters;

// The device the buffer code locks and binds through (set by the engine at start).
extern plat::GfxDevice* g_pBufferDevice;

} // namespace KR
