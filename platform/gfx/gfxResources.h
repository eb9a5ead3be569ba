#pragma once
#include "platform/gfx/gfxObject.h"
#include "platform/gfx/gfxResult.h"

#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class GfxTexture;

// Memory a resource keeps on the CPU, at a fixed address for its whole life so that loaders on
// other threads can write into a locked level while the device thread goes on.
struct GfxCpuStore {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    void Allocate(size_t n);
};

// A 2D image: a texture level, a cube face level, a render target, a depth-stencil surface or an
// offscreen plain surface. Levels belong to their texture and share its reference count.
class GfxSurface final : public GfxObject {
public:
    GfxSurface(GfxDevice* device, const GfxSurfaceDesc& desc, bool lockable, GfxTexture* container, uint32_t level,
               uint32_t face);
    ~GfxSurface() override;

    uint32_t AddRef() override;
    uint32_t Release() override;

    const GfxSurfaceDesc& GetDesc() const { return m_desc; }
    GfxResult LockRect(GfxLockedRect* out, const GfxRect* rect, uint32_t flags);
    GfxResult UnlockRect();

    GfxTexture* Container() const { return m_container; }
    uint32_t Level() const { return m_level; }
    uint32_t Face() const { return m_face; }
    uint32_t Pitch() const { return m_pitch; }
    bool IsLockable() const { return m_lockable; }
    bool IsLocked() const { return m_lockCount.load() != 0; }

    // CPU memory of the image, or null when the back end keeps it only on the GPU.
    uint8_t* CpuBits() { return m_cpu.bytes.get(); }
    bool HasCpuCopy() const { return m_cpu.bytes != nullptr; }
    void EnsureCpuCopy();

    // The back end's upload step: true (and cleared) when the CPU copy changed since the last
    // call and nobody holds a lock on it; *area gets what changed. Call with Mutex() held. For a
    // system-memory image the same mark tells what the next update copies.
    bool TakeDirty(GfxRect* area = nullptr);
    // Adds an area (the whole image when null) to what changed. Call with Mutex() held.
    void MarkDirty(const GfxRect* area = nullptr);
    std::mutex& Mutex() { return m_mutex; }

private:
    GfxSurfaceDesc m_desc;
    bool m_lockable;
    GfxTexture* m_container;
    uint32_t m_level, m_face;
    uint32_t m_pitch;
    GfxCpuStore m_cpu;
    std::mutex m_mutex;
    std::atomic<int> m_lockCount{0};
    bool m_dirty = true; // a new image counts as changed everywhere
    GfxRect m_dirtyArea;
    bool m_pendingWrite = false;
    GfxRect m_lockedArea;
};

// A 2D or cube texture with its chain of levels.
class GfxTexture final : public GfxObject {
public:
    GfxTexture(GfxDevice* device, GfxResourceKind kind, uint32_t width, uint32_t height, uint32_t levels,
               uint32_t usage, GfxFormat format, GfxPool pool, bool cpuCopy);
    ~GfxTexture() override;

    bool IsCube() const { return Kind() == GfxResourceKind::CubeTexture; }
    uint32_t GetLevelCount() const { return m_levels; }
    uint32_t FaceCount() const { return IsCube() ? 6 : 1; }
    GfxFormat Format() const { return m_format; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }

    GfxResult GetLevelDesc(uint32_t level, GfxSurfaceDesc* out) const;
    // Hands out a reference to a level (face 0 for 2D textures).
    GfxResult GetSurfaceLevel(uint32_t level, GfxSurface** out);
    GfxResult GetCubeMapSurface(GfxCubeFace face, uint32_t level, GfxSurface** out);
    GfxResult LockRect(uint32_t level, GfxLockedRect* out, const GfxRect* rect, uint32_t flags);
    GfxResult UnlockRect(uint32_t level);
    GfxResult LockCubeRect(GfxCubeFace face, uint32_t level, GfxLockedRect* out, const GfxRect* rect, uint32_t flags);
    GfxResult UnlockCubeRect(GfxCubeFace face, uint32_t level);
    // Marks an area of level 0 (the whole texture when null), and the matching areas of the other
    // levels, as changed.
    void AddDirtyRect(const GfxRect* rect);

    // Level `level` of face `face`, without a reference.
    GfxSurface* Level(uint32_t face, uint32_t level) const;

    // Set when a level's CPU copy changed; the back end clears it once it has uploaded.
    std::atomic<bool> contentsChanged{false};

private:
    GfxFormat m_format;
    uint32_t m_width, m_height, m_levels;
    std::vector<std::unique_ptr<GfxSurface>> m_surfaces; // face-major
};

// A vertex or index buffer. Its bytes live on the CPU unless the back end keeps them on the GPU
// only; the back end uploads the range that changed.
class GfxBuffer final : public GfxObject {
public:
    GfxBuffer(GfxDevice* device, GfxResourceKind kind, uint32_t size, uint32_t usage, GfxFormat format, GfxPool pool);
    ~GfxBuffer() override;

    const GfxBufferDesc& GetDesc() const { return m_desc; }
    // size 0 locks from offset to the end.
    GfxResult Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    GfxResult Unlock();
    bool IsLocked() const { return m_lockCount.load() != 0; }

    const uint8_t* CpuBytes() const { return m_cpu.bytes.get(); }
    std::mutex& Mutex() { return m_mutex; }
    struct DirtyRange {
        uint32_t begin = 0, end = 0; // empty when equal
        bool discard = false;        // the whole previous content may be dropped
    };
    // The back end's upload step (Mutex() held): the changed range since the last call, or an
    // empty range while a lock is open.
    DirtyRange TakeDirty();

private:
    GfxBufferDesc m_desc;
    GfxCpuStore m_cpu;
    std::mutex m_mutex;
    std::atomic<int> m_lockCount{0};
    DirtyRange m_dirty;
};

using GfxVertexBuffer = GfxBuffer;
using GfxIndexBuffer = GfxBuffer;

class GfxVertexDecl final : public GfxObject {
public:
    GfxVertexDecl(GfxDevice* device, std::vector<GfxVertexElement> elements);
    ~GfxVertexDecl() override;
    // The elements, ending with the end marker.
    const std::vector<GfxVertexElement>& Elements() const { return m_elements; }
    uint32_t ElementCount() const { return uint32_t(m_elements.size()) - 1; }

private:
    std::vector<GfxVertexElement> m_elements;
};

} // namespace plat
