/*
 * Implements the CPU side of images and buffers: where the bytes live, who may map them and which
 * part changed since it was last taken. A write goes through a lock, which returns a pointer into
 * the store, and leaves a dirty area or range that TakeDirty hands over once no lock is open. A
 * texture owns one surface per face and level and forwards locks to them, while those surfaces
 * forward reference counting to the texture. MarkDirty and TakeDirty do not take the object's
 * mutex themselves.
 */
#include "platform/gfx/gfxResources.h"

#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxFormat.h"

#include <algorithm>
#include <cstring>

namespace plat {

void GfxCpuStore::Allocate(size_t n)
{
    // Zero bytes still allocate one, because a non-null pointer is how GfxSurface tells that a CPU
    // copy exists. The size field keeps the requested n.
    bytes.reset(new uint8_t[n ? n : 1]);
    std::memset(bytes.get(), 0, n ? n : 1);
    size = n;
}

// ---- surfaces ----

GfxSurface::GfxSurface(GfxDevice* device, const GfxSurfaceDesc& desc, bool lockable, GfxTexture* container,
                       uint32_t level, uint32_t face)
    : GfxObject(device, GfxResourceKind::Surface, desc.pool),
      m_desc(desc),
      m_lockable(lockable),
      m_container(container),
      m_level(level),
      m_face(face),
      m_pitch(GfxRowPitch(desc.format, desc.width)),
      m_dirtyArea{0, 0, int32_t(desc.width), int32_t(desc.height)}
{}

GfxSurface::~GfxSurface() = default;

// A texture level has no lifetime of its own: the count used is the texture's, so holding one
// level keeps the texture and its other levels alive. The level itself is destroyed by the
// texture's unique_ptr.
uint32_t GfxSurface::AddRef()
{
    return m_container ? m_container->AddRef() : GfxObject::AddRef();
}

uint32_t GfxSurface::Release()
{
    return m_container ? m_container->Release() : GfxObject::Release();
}

void GfxSurface::EnsureCpuCopy()
{
    // This mutex is not recursive, so callers must not hold it; LockRect calls this before taking
    // its own lock. A repeated call keeps the existing bytes.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_cpu.bytes)
        m_cpu.Allocate(GfxSurfaceBytes(m_desc.format, m_desc.width, m_desc.height));
}

// Maps a rectangle of the CPU copy for one caller at a time. Arguments are checked and the image
// is fetched before the lock is claimed, so a failure on the way leaves the lock count untouched.
GfxResult GfxSurface::LockRect(GfxLockedRect* out, const GfxRect* rect, uint32_t flags)
{
    if (!out || !m_lockable)
        return GfxResult::InvalidCall;
    GfxRect r{0, 0, int32_t(m_desc.width), int32_t(m_desc.height)};
    if (rect) {
        r = *rect;
        // Empty or out-of-range rectangles are refused here, whereas MarkDirty clamps them.
        if (r.left < 0 || r.top < 0 || r.right > int32_t(m_desc.width) || r.bottom > int32_t(m_desc.height) ||
            r.left >= r.right || r.top >= r.bottom)
            return GfxResult::InvalidCall;
        // Compressed images are addressed by whole 4x4 blocks.
        if (GfxIsBlockFormat(m_desc.format) && ((r.left | r.top) & 3))
            return GfxResult::InvalidCall;
    }
    bool gpuOnly = !m_cpu.bytes;
    if (gpuOnly) {
        EnsureCpuCopy();
        // A lockable target's image lives on the GPU: fetch it first (device thread only).
        if (m_desc.usage & GfxUsage::RenderTarget) {
            if (!GetDevice()->IsDeviceThread())
                return GfxResult::InvalidCall;
            GfxResult res = GetDevice()->Backend().ReadBack(*this, *this);
            if (GfxFailed(res))
                return res;
        }
    } else if ((m_desc.usage & GfxUsage::RenderTarget) && m_desc.pool == GfxPool::Default &&
               !GetDevice()->Backend().KeepsGpuResourcesInCpu()) {
        // The GPU may have drawn since the CPU copy was filled, so such a target is read back on
        // every lock, and only on the device thread.
        if (!GetDevice()->IsDeviceThread())
            return GfxResult::InvalidCall;
        GfxResult res = GetDevice()->Backend().ReadBack(*this, *this);
        if (GfxFailed(res))
            return res;
    }
    // Only a count of 0 can become 1, so a second lock before UnlockRect fails, even a read-only
    // one.
    int expected = 0;
    if (!m_lockCount.compare_exchange_strong(expected, 1))
        return GfxResult::InvalidCall;
    std::lock_guard<std::mutex> lock(m_mutex);
    GfxFormatInfo info = GfxGetFormatInfo(m_desc.format);
    // For block formats the pitch covers a row of blocks: with 8-byte blocks, left 8 and top 4
    // give one pitch plus 16 bytes. At 32 bits per pixel, left 10 and top 2 give two pitches plus
    // 40 bytes.
    size_t offset = info.blockBytes ? size_t(r.top / 4) * m_pitch + size_t(r.left / 4) * info.blockBytes
                                    : size_t(r.top) * m_pitch + size_t(r.left) * info.bitsPerPixel / 8;
    out->pitch = int32_t(m_pitch);
    out->bits = m_cpu.bytes.get() + offset;
    if (!(flags & GfxLock::ReadOnly)) {
        // The area is only remembered here, since the caller writes after this returns; UnlockRect
        // turns it into a dirty area. Read-only locks skip this and so cause no upload.
        m_pendingWrite = true;
        m_lockedArea = r;
    }
    return GfxResult::Ok;
}

GfxResult GfxSurface::UnlockRect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lockCount.load() == 0)
        return GfxResult::InvalidCall;
    if (m_pendingWrite) {
        MarkDirty(&m_lockedArea);
        m_pendingWrite = false;
        if (m_container)
            m_container->contentsChanged = true;
    }
    m_lockCount.store(0);
    return GfxResult::Ok;
}

bool GfxSurface::TakeDirty(GfxRect* area)
{
    // An open lock leaves the flag set, so the area can be taken after the unlock instead of while
    // the caller may still be writing.
    if (!m_dirty || m_lockCount.load() != 0)
        return false;
    m_dirty = false;
    if (area)
        *area = m_dirtyArea;
    return true;
}

// Grows one bounding box instead of keeping a list: 0,0,4,4 and then 8,8,16,16 give 0,0,16,16.
// Areas are clamped to the image first, and one that ends up empty is ignored. UnlockRect and
// AddDirtyRect call this with the mutex held, so locking it here would deadlock.
void GfxSurface::MarkDirty(const GfxRect* area)
{
    GfxRect whole{0, 0, int32_t(m_desc.width), int32_t(m_desc.height)};
    GfxRect r = area ? GfxRect{std::max(area->left, 0), std::max(area->top, 0), std::min(area->right, whole.right),
                               std::min(area->bottom, whole.bottom)}
                     : whole;
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    // With nothing pending, m_dirtyArea still holds an old box, which must be replaced and not
    // merged.
    if (!m_dirty) {
        m_dirtyArea = r;
        m_dirty = true;
        return;
    }
    m_dirtyArea = GfxRect{std::min(m_dirtyArea.left, r.left), std::min(m_dirtyArea.top, r.top),
                          std::max(m_dirtyArea.right, r.right), std::max(m_dirtyArea.bottom, r.bottom)};
}

// ---- textures ----

GfxTexture::GfxTexture(GfxDevice* device, GfxResourceKind kind, uint32_t width, uint32_t height, uint32_t levels,
                       uint32_t usage, GfxFormat format, GfxPool pool, bool cpuCopy)
    : GfxObject(device, kind, pool), m_format(format), m_width(width), m_height(height), m_levels(levels)
{
    // In the Default pool only Dynamic textures can be locked; in other pools all can.
    bool lockable = pool != GfxPool::Default || (usage & GfxUsage::Dynamic);
    // Faces form the outer loop, and the index in Level depends on that order.
    for (uint32_t face = 0; face < FaceCount(); ++face)
        for (uint32_t level = 0; level < levels; ++level) {
            GfxSurfaceDesc d;
            d.format = format;
            d.usage = usage;
            d.pool = pool;
            d.width = GfxMipSize(width, level);
            d.height = GfxMipSize(height, level);
            auto s = std::make_unique<GfxSurface>(device, d, lockable, this, level, face);
            if (cpuCopy)
                s->EnsureCpuCopy();
            m_surfaces.push_back(std::move(s));
        }
}

GfxTexture::~GfxTexture() = default;

GfxSurface* GfxTexture::Level(uint32_t face, uint32_t level) const
{
    if (face >= FaceCount() || level >= m_levels)
        return nullptr;
    // The levels of one face lie together: with 3 levels, face 2 level 1 is entry 2 * 3 + 1 = 7.
    return m_surfaces[face * m_levels + level].get();
}

GfxResult GfxTexture::GetLevelDesc(uint32_t level, GfxSurfaceDesc* out) const
{
    GfxSurface* s = Level(0, level);
    if (!s || !out)
        return GfxResult::InvalidCall;
    *out = s->GetDesc();
    return GfxResult::Ok;
}

GfxResult GfxTexture::GetSurfaceLevel(uint32_t level, GfxSurface** out)
{
    // Calls without a face go through the cube path with PositiveX, so plain and cube textures
    // share one implementation.
    return GetCubeMapSurface(GfxCubeFace::PositiveX, level, out);
}

GfxResult GfxTexture::GetCubeMapSurface(GfxCubeFace face, uint32_t level, GfxSurface** out)
{
    GfxSurface* s = Level(uint32_t(face), level);
    if (!s || !out)
        return GfxResult::InvalidCall;
    // The reference lands on the texture, through GfxSurface::AddRef, and the caller gives it back
    // by releasing the surface.
    s->AddRef();
    *out = s;
    return GfxResult::Ok;
}

GfxResult GfxTexture::LockRect(uint32_t level, GfxLockedRect* out, const GfxRect* rect, uint32_t flags)
{
    return LockCubeRect(GfxCubeFace::PositiveX, level, out, rect, flags);
}

GfxResult GfxTexture::UnlockRect(uint32_t level)
{
    return UnlockCubeRect(GfxCubeFace::PositiveX, level);
}

GfxResult GfxTexture::LockCubeRect(GfxCubeFace face, uint32_t level, GfxLockedRect* out, const GfxRect* rect,
                                   uint32_t flags)
{
    GfxSurface* s = Level(uint32_t(face), level);
    return s ? s->LockRect(out, rect, flags) : GfxResult::InvalidCall;
}

GfxResult GfxTexture::UnlockCubeRect(GfxCubeFace face, uint32_t level)
{
    GfxSurface* s = Level(uint32_t(face), level);
    return s ? s->UnlockRect() : GfxResult::InvalidCall;
}

// Marks the area in every face and level; a null rectangle marks them whole.
void GfxTexture::AddDirtyRect(const GfxRect* rect)
{
    for (auto& s : m_surfaces) {
        std::lock_guard<std::mutex> lock(s->Mutex());
        if (!rect) {
            s->MarkDirty();
            continue;
        }
        // The area shrinks with the level, rounding outwards.
        uint32_t l = s->Level();
        // Adding this before the shift rounds right and bottom up, while left and top round down:
        // at level 2, columns 5 to 10 become 1 to 3, so no touched texel is missed.
        int32_t round = (1 << l) - 1;
        GfxRect scaled{rect->left >> l, rect->top >> l, (rect->right + round) >> l, (rect->bottom + round) >> l};
        s->MarkDirty(&scaled);
    }
    contentsChanged = true;
}

// ---- buffers ----

GfxBuffer::GfxBuffer(GfxDevice* device, GfxResourceKind kind, uint32_t size, uint32_t usage, GfxFormat format,
                     GfxPool pool)
    : GfxObject(device, kind, pool)
{
    m_desc.kind = kind;
    m_desc.format = format;
    m_desc.usage = usage;
    m_desc.pool = pool;
    m_desc.size = size;
    // Unlike surfaces, buffers have CPU bytes from the start, so Lock has nothing to fetch.
    m_cpu.Allocate(size);
}

GfxBuffer::~GfxBuffer() = default;

GfxResult GfxBuffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags)
{
    if (!out)
        return GfxResult::InvalidCall;
    // Size 0 asks for everything from the offset on. An offset past the end gives 0 here and is
    // refused just below.
    if (size == 0)
        size = offset <= m_desc.size ? m_desc.size - offset : 0;
    // Subtracting avoids offset + size, which could wrap in 32 bits and let a huge size pass.
    if (offset > m_desc.size || size > m_desc.size - offset)
        return GfxResult::InvalidCall;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Buffer locks are counted and may overlap, unlike surface locks, and each needs its own
    // Unlock.
    m_lockCount.fetch_add(1);
    *out = m_cpu.bytes.get() + offset;
    if (flags & GfxLock::ReadOnly)
        return GfxResult::Ok;
    // Discard counts only for Dynamic buffers. It replaces the range noted so far; later locks
    // widen the new range, and the flag stays set until TakeDirty.
    bool discard = (flags & GfxLock::Discard) && (m_desc.usage & GfxUsage::Dynamic);
    if (discard) {
        m_dirty.discard = true;
        m_dirty.begin = offset;
        m_dirty.end = offset + size;
    } else if (m_dirty.begin == m_dirty.end) {
        // Equal ends mean an empty range, so it starts afresh; merging would stretch it from the
        // old position.
        m_dirty.begin = offset;
        m_dirty.end = offset + size;
    } else {
        // One range covers all writes: 0 to 64 and then 128 to 192 become 0 to 192, including the
        // untouched bytes between.
        m_dirty.begin = std::min(m_dirty.begin, offset);
        m_dirty.end = std::max(m_dirty.end, offset + size);
    }
    return GfxResult::Ok;
}

GfxResult GfxBuffer::Unlock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_lockCount.load() == 0)
        return GfxResult::InvalidCall;
    m_lockCount.fetch_sub(1);
    return GfxResult::Ok;
}

// Lock notes the range before the caller has written, so it is withheld while a lock is open. In
// that case m_dirty is kept for a later call; otherwise it is handed over and cleared.
GfxBuffer::DirtyRange GfxBuffer::TakeDirty()
{
    if (m_lockCount.load() != 0)
        return {};
    DirtyRange d = m_dirty;
    m_dirty = {};
    return d;
}

// ---- declarations ----

GfxVertexDecl::GfxVertexDecl(GfxDevice* device, std::vector<GfxVertexElement> elements)
    : GfxObject(device, GfxResourceKind::VertexDeclaration, GfxPool::Managed), m_elements(std::move(elements))
{}

GfxVertexDecl::~GfxVertexDecl() = default;

} // namespace plat
