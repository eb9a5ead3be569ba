/*
 * Creates the GL textures, renderbuffers and buffers behind the renderer's objects on first use,
 * brings them up to date from their CPU copies, and attaches them to framebuffers for drawing,
 * blitting and reading back. GL names and upload state live in a record hung on each object, which
 * RecordOf makes on demand. Framebuffer work goes through AttachSurface, which first has
 * PrepareSurface create the GL object and send pending CPU changes. m_applied mirrors the
 * context's bindings, so code that binds behind its back must invalidate the matching entries or a
 * later draw would skip a needed bind.
 */
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxFormat.h"
#include "platform/gfx/gfxGLBackend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// GL numbers the six cube faces consecutively from positive X, so face 2 gives
// GL_TEXTURE_CUBE_MAP_POSITIVE_Y. For a plain texture the face is ignored.
GLenum FaceTarget(const GfxTexture& t, uint32_t face)
{
    return t.IsCube() ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GLenum(GL_TEXTURE_2D);
}

// The combined attachment point needs an image that has both depth and stencil; a depth-only
// format attached there would leave the framebuffer incomplete.
GLenum DepthAttachment(GfxFormat f)
{
    return GfxGetFormatInfo(f).stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

void SetSwizzle(GLenum target, const GfxGLFormat& f)
{
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
}

} // namespace

// The record is allocated at the first request and its pointer kept in backendHandle, so later
// calls return the same one. Asking for a record creates no GL object; name stays with the record
// until one of the methods below generates it.
GfxGLRecord* GfxGLBackend::RecordOf(GfxObject& object)
{
    if (!object.backendHandle) {
        auto* r = new GfxGLRecord;
        r->kind = object.Kind();
        object.backendHandle = reinterpret_cast<uintptr_t>(r);
    }
    return reinterpret_cast<GfxGLRecord*>(object.backendHandle);
}

// Sends a rectangle of the level's CPU copy, or the whole level when area is null. The caller must
// have bound the texture that target refers to, and callers hold the surface's mutex so the bits
// do not change during the copy.
void GfxGLBackend::UploadLevel(GfxSurface& level, GLenum target, const GfxRect* area)
{
    const GfxSurfaceDesc& d = level.GetDesc();
    GfxGLFormat f;
    // A level with no CPU copy is skipped quietly, which lets UploadTextureLevels run over every
    // level of a texture whose contents exist only on the GPU.
    if (!level.CpuBits() || !GfxGLFormatOf(d.format, &f))
        return;
    GfxRect r = area ? *area : GfxRect{0, 0, int32_t(d.width), int32_t(d.height)};
    const GLint mip = GLint(level.Level());
    if (f.compressed) {
        // Whole blocks only; a rectangle cut short by the level's edge is allowed there.
        r.left &= ~3, r.top &= ~3;
        // Edges grow outwards to multiples of four and are then cut at the level's size. In a
        // level 10 wide, a rectangle from 5 to 10 becomes 4 to 10: the right edge rounds to 12 and
        // is clamped back to 10.
        r.right = std::min<int32_t>((r.right + 3) & ~3, int32_t(d.width));
        r.bottom = std::min<int32_t>((r.bottom + 3) & ~3, int32_t(d.height));
        uint32_t blockBytes = GfxGetFormatInfo(d.format).blockBytes;
        // Partial blocks count as whole ones: a width of 6 is (6 + 3) / 4 = 2 blocks, or 16 bytes
        // a row with 8-byte blocks.
        size_t rowBytes = size_t((r.Width() + 3) / 4) * blockBytes, rows = size_t((r.Height() + 3) / 4);
        const uint8_t* first = level.CpuBits() + size_t(r.top / 4) * level.Pitch() + size_t(r.left / 4) * blockBytes;
        std::vector<uint8_t> packed;
        // The compressed upload is given one tightly packed run of blocks, so rows are gathered
        // into a temporary buffer unless the rectangle's rows already fill the pitch.
        if (rowBytes != level.Pitch()) {
            packed.resize(rowBytes * rows);
            for (size_t y = 0; y < rows; ++y)
                std::memcpy(packed.data() + y * rowBytes, first + y * level.Pitch(), rowBytes);
            first = packed.data();
        }
        glCompressedTexSubImage2D(target, mip, r.left, r.top, r.Width(), r.Height(), f.internalFormat,
                                  GLsizei(rowBytes * rows), first);
        return;
    }
    uint32_t bpp = GfxGetFormatInfo(d.format).bitsPerPixel / 8;
    // GL counts the row length in pixels, not bytes: a pitch of 1024 at 32 bits per pixel gives
    // 256. This lets a sub-rectangle be read straight out of the full level.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(level.Pitch() / bpp));
    glTexSubImage2D(target, mip, r.left, r.top, r.Width(), r.Height(), f.format, f.type,
                    level.CpuBits() + size_t(r.top) * level.Pitch() + size_t(r.left) * bpp);
    // The row length is context state and would skew the next upload if left set; 0 means rows are
    // as wide as the upload itself.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// With all set, each unlocked level is sent whole; otherwise only the dirty rectangles go. Leaves
// the texture bound on the active unit, so callers reset the cached texture bindings.
void GfxGLBackend::UploadTextureLevels(GfxTexture& texture, GfxGLRecord& rec, bool all)
{
    glBindTexture(rec.target, rec.name);
    for (uint32_t face = 0; face < texture.FaceCount(); ++face)
        for (uint32_t level = 0; level < texture.GetLevelCount(); ++level) {
            GfxSurface* s = texture.Level(face, level);
            std::lock_guard<std::mutex> lock(s->Mutex());
            if (s->IsLocked())
                continue; // the change stays marked for a later draw
            GfxRect area;
            // Taken even when all is set, because the full upload covers the marked area and it
            // need not be sent again.
            bool dirty = s->TakeDirty(&area);
            if (all || dirty)
                UploadLevel(*s, FaceTarget(texture, face), all ? nullptr : &area);
        }
}

// Returns the GL texture ready for use, creating it or uploading changes as needed, or 0 when the
// format has no GL equivalent. That failure is remembered in the record, so later calls return at
// once.
GLuint GfxGLBackend::TextureName(GfxTexture& texture)
{
    GfxGLRecord& rec = *RecordOf(texture);
    if (rec.failed)
        return 0;
    if (!rec.name) {
        GfxGLFormat f;
        if (!GfxGLFormatOf(texture.Format(), &f)) {
            rec.failed = true;
            return 0;
        }
        rec.target = texture.IsCube() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        glGenTextures(1, &rec.name);
        glBindTexture(rec.target, rec.name);
        // Storage for every face and level is defined with null data first; the contents follow
        // through UploadTextureLevels, which can then use sub-image uploads for first and later
        // transfers alike.
        for (uint32_t face = 0; face < texture.FaceCount(); ++face)
            for (uint32_t level = 0; level < texture.GetLevelCount(); ++level) {
                GfxSurface* s = texture.Level(face, level);
                GLsizei w = GLsizei(s->GetDesc().width), h = GLsizei(s->GetDesc().height);
                if (f.compressed)
                    glCompressedTexImage2D(FaceTarget(texture, face), GLint(level), f.internalFormat, w, h, 0,
                                           GLsizei(GfxSurfaceBytes(texture.Format(), uint32_t(w), uint32_t(h))),
                                           nullptr);
                else
                    glTexImage2D(FaceTarget(texture, face), GLint(level), GLint(f.internalFormat), w, h, 0, f.format,
                                 f.type, nullptr);
            }
        // GL's default maximum level is 1000, so a chain that stops early would count as
        // incomplete under mipmapped filtering. Three levels set this to 2.
        glTexParameteri(rec.target, GL_TEXTURE_MAX_LEVEL, GLint(texture.GetLevelCount() - 1));
        if (!f.depth)
            SetSwizzle(rec.target, f);
        // The raw-depth format reads its depth in every channel (the other depth formats compare,
        // which the sampler sets up).
        if (texture.Format() == GfxFormat::INTZ) {
            const GLint depthEverywhere[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
            glTexParameteriv(rec.target, GL_TEXTURE_SWIZZLE_RGBA, depthEverywhere);
        }
        // Cleared before the upload, so a change flagged while levels are being copied is still
        // seen by the next call.
        texture.contentsChanged = false;
        UploadTextureLevels(texture, rec, true);
        // The binds above went to whichever unit was active, so no cached binding can be relied
        // on. The value ~0u stands for unknown and makes the next comparison with a real name
        // fail.
        for (GLuint& t : m_applied.textures)
            t = ~0u;
    } else if (texture.contentsChanged.exchange(false)) {
        UploadTextureLevels(texture, rec, false);
        for (GLuint& t : m_applied.textures)
            t = ~0u;
    }
    return rec.name;
}

// Returns the GL buffer after sending pending CPU writes. While the buffer is locked nothing is
// sent and the dirty range is not taken, so the data goes up on a later call.
GLuint GfxGLBackend::BufferName(GfxBuffer& buffer)
{
    GfxGLRecord& rec = *RecordOf(buffer);
    if (!rec.name)
        glGenBuffers(1, &rec.name);
    std::lock_guard<std::mutex> lock(buffer.Mutex());
    if (buffer.IsLocked())
        return rec.name;
    // Bound to the copy target so that no vertex-array or element binding is disturbed.
    const GfxBufferDesc& d = buffer.GetDesc();
    GLenum usage = (d.usage & GfxUsage::Dynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    // This path also allocates the storage, so it has to run before any partial update. The dirty
    // range is taken and dropped because the whole buffer has just been sent.
    if (rec.needsFullUpload) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, rec.name);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(d.size), buffer.CpuBytes(), usage);
        buffer.TakeDirty();
        rec.needsFullUpload = false;
        return rec.name;
    }
    GfxBuffer::DirtyRange r = buffer.TakeDirty();
    if (r.begin == r.end)
        return rec.name;
    glBindBuffer(GL_COPY_WRITE_BUFFER, rec.name);
    // Respecifying the storage with null lets the driver hand out fresh memory instead of waiting
    // for draws that still read the old one. Only the dirty range is then filled: 256 to 1024
    // sends 768 bytes.
    if (r.discard)
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(d.size), nullptr, usage);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(r.begin), GLsizeiptr(r.end - r.begin), buffer.CpuBytes() + r.begin);
    return rec.name;
}

void GfxGLBackend::PrepareSurface(GfxSurface& s)
{
    // A surface that belongs to a texture has no GL object of its own; the call is made for its
    // effect of creating and updating the whole texture.
    if (s.Container()) {
        TextureName(*s.Container());
        return;
    }
    if (m_device->IsBackBuffer(&s))
        return;
    GfxGLRecord& rec = *RecordOf(s);
    const GfxSurfaceDesc& d = s.GetDesc();
    if (rec.failed || d.format == GfxFormat::NullTarget)
        return;
    if (!rec.name && !rec.renderbuffer) {
        GfxGLFormat f;
        if (!GfxGLFormatOf(d.format, &f)) {
            rec.failed = true;
            return;
        }
        bool multisampled = d.multiSample != GfxMultiSample::None;
        // Multisampled and depth surfaces become renderbuffers; the rest become single-level
        // textures, which the CPU copy can be uploaded into. A record therefore holds either a
        // name or a renderbuffer, and AttachSurface picks by that.
        if (multisampled || f.depth) {
            glGenRenderbuffers(1, &rec.renderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, rec.renderbuffer);
            if (multisampled)
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(d.multiSample), f.internalFormat,
                                                 GLsizei(d.width), GLsizei(d.height));
            else
                glRenderbufferStorage(GL_RENDERBUFFER, f.internalFormat, GLsizei(d.width), GLsizei(d.height));
        } else {
            rec.target = GL_TEXTURE_2D;
            glGenTextures(1, &rec.name);
            glBindTexture(GL_TEXTURE_2D, rec.name);
            if (f.compressed)
                glCompressedTexImage2D(GL_TEXTURE_2D, 0, f.internalFormat, GLsizei(d.width), GLsizei(d.height), 0,
                                       GLsizei(GfxSurfaceBytes(d.format, d.width, d.height)), nullptr);
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internalFormat), GLsizei(d.width), GLsizei(d.height), 0,
                             f.format, f.type, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            for (GLuint& t : m_applied.textures)
                t = ~0u;
            rec.needsFullUpload = s.HasCpuCopy();
        }
    }
    // Plain surfaces filled on the CPU go up when they changed.
    if (rec.name && s.HasCpuCopy() && !(d.usage & GfxUsage::RenderTarget)) {
        std::lock_guard<std::mutex> lock(s.Mutex());
        GfxRect area;
        bool dirty = s.TakeDirty(&area);
        if ((dirty || rec.needsFullUpload) && !s.IsLocked()) {
            glBindTexture(GL_TEXTURE_2D, rec.name);
            UploadLevel(s, GL_TEXTURE_2D, rec.needsFullUpload ? nullptr : &area);
            rec.needsFullUpload = false;
            for (GLuint& t : m_applied.textures)
                t = ~0u;
        }
    }
}

// Attaches to the framebuffer currently bound at the given target, or detaches when s is null.
// Preparing the surface may bind and upload textures on the way.
void GfxGLBackend::AttachSurface(GLenum framebuffer, GLenum attachment, GfxSurface* s)
{
    if (!s) {
        glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, 0, 0);
        return;
    }
    PrepareSurface(*s);
    if (s->Container()) {
        GfxTexture& t = *s->Container();
        glFramebufferTexture2D(framebuffer, attachment, FaceTarget(t, s->Face()), RecordOf(t)->name, GLint(s->Level()));
        return;
    }
    if (m_device->IsBackBuffer(s)) {
        glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, m_backBuffer, 0);
        return;
    }
    GfxGLRecord& rec = *RecordOf(*s);
    // An attachment point holds a single image, so the other kind is cleared first and the wanted
    // one attached last; in the opposite order the clearing call would detach it again.
    if (rec.renderbuffer) {
        glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, rec.renderbuffer);
    } else {
        glFramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, 0);
        glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_2D, rec.name, 0);
    }
}

// Prepares every target on each call, so pending uploads are sent, but touches the framebuffer
// only when the attachments differ from those recorded in m_applied.
void GfxGLBackend::BindTargets(const GfxTargets& targets)
{
    // Identify each attachment by its GL object, level and face.
    auto identity = [&](GfxSurface* s, GLuint* name, int* level, int* face) {
        *name = 0, *level = 0, *face = 0;
        if (!s)
            return;
        PrepareSurface(*s);
        if (s->Container()) {
            *name = RecordOf(*s->Container())->name;
            *level = int(s->Level());
            *face = int(s->Face());
        } else if (m_device->IsBackBuffer(s)) {
            *name = m_backBuffer;
        } else {
            // Textures and renderbuffers are numbered separately, so texture 5 and renderbuffer 5
            // can both exist. The high bit turns the latter into 0x80000005 and keeps the two from
            // comparing equal.
            GfxGLRecord* r = RecordOf(*s);
            *name = r->name ? r->name : r->renderbuffer | 0x80000000u;
            if (s->GetDesc().format == GfxFormat::NullTarget)
                *name = 0;
        }
    };
    bool same = m_applied.targetsValid;
    GLuint names[kGfxMaxRenderTargets];
    int levels[kGfxMaxRenderTargets], faces[kGfxMaxRenderTargets];
    for (int i = 0; i < kGfxMaxRenderTargets; ++i) {
        // Runs even after a mismatch is found, since it fills the names stored below and prepares
        // the surface.
        identity(targets.colour[i], &names[i], &levels[i], &faces[i]);
        same = same && names[i] == m_applied.colour[i] && levels[i] == m_applied.colourLevel[i] &&
               faces[i] == m_applied.colourFace[i];
    }
    GLuint depthName;
    int dl, df;
    identity(targets.depthStencil, &depthName, &dl, &df);
    same = same && depthName == m_applied.depth;
    // Binding a framebuffer, even the bound one, makes the driver re-check it; every other binding
    // of the draw framebuffer clears targetsValid.
    if (same)
        return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
    GLenum buffers[kGfxMaxRenderTargets];
    int count = 0;
    // The draw buffer list is indexed by slot, so gaps must stay in it as GL_NONE. With only slot
    // 1 in use, count is 2 and the list is GL_NONE, GL_COLOR_ATTACHMENT1; with no colour target it
    // is a single GL_NONE.
    for (int i = 0; i < kGfxMaxRenderTargets; ++i) {
        GfxSurface* c = targets.colour[i];
        bool real = c && c->GetDesc().format != GfxFormat::NullTarget;
        AttachSurface(GL_DRAW_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), real ? c : nullptr);
        buffers[i] = real ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GL_NONE;
        if (real)
            count = i + 1;
        m_applied.colour[i] = names[i];
        m_applied.colourLevel[i] = levels[i];
        m_applied.colourFace[i] = faces[i];
    }
    glDrawBuffers(std::max(count, 1), buffers);
    // Clears depth and stencil together, so that changing from a depth-stencil surface to a
    // depth-only one leaves no old stencil image attached.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (targets.depthStencil) {
        GfxFormat df2 = targets.depthStencil->GetDesc().format;
        AttachSurface(GL_DRAW_FRAMEBUFFER, DepthAttachment(df2), targets.depthStencil);
        m_applied.depthBits = (df2 == GfxFormat::D16 || df2 == GfxFormat::D16Lockable) ? 16 : 24;
    }
    m_applied.depth = depthName;
    m_applied.targetsValid = true;
}

// One framebuffer serves both colour and depth reads, so every attachment is cleared first; a
// leftover from the previous source could otherwise make it incomplete. The read buffer is set to
// none for depth, as there is no colour image to read.
void GfxGLBackend::BindReadSurface(GfxSurface& s)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    GfxFormat f = s.GetDesc().format;
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (GfxIsDepthFormat(f)) {
        AttachSurface(GL_READ_FRAMEBUFFER, DepthAttachment(f), &s);
        glReadBuffer(GL_NONE);
    } else {
        AttachSurface(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, &s);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
}

// Copies between surfaces with a framebuffer blit, using separate read and draw framebuffers.
// Attaching prepares both surfaces, so CPU changes waiting on either one reach the GPU before the
// copy.
GfxResult GfxGLBackend::StretchRect(GfxSurface& src, const GfxRect& s, GfxSurface& dst, const GfxRect& d,
                                    GfxTextureFilter filter)
{
    FlushDeletions();
    BindReadSurface(src);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
    GfxFormat f = dst.GetDesc().format;
    bool depth = GfxIsDepthFormat(f);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    AttachSurface(GL_DRAW_FRAMEBUFFER, depth ? DepthAttachment(f) : GL_COLOR_ATTACHMENT0, &dst);
    GLenum buffer = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &buffer);
    // The scissor test would clip the blit to the last draw's rectangle. The cached value is made
    // unknown so that the state is set again when next needed.
    glDisable(GL_SCISSOR_TEST);
    m_applied.rs[GfxRS::ScissorTestEnable] = ~0u;
    GLbitfield mask =
        depth ? (GL_DEPTH_BUFFER_BIT | (GfxGetFormatInfo(f).stencil ? GL_STENCIL_BUFFER_BIT : 0)) : GL_COLOR_BUFFER_BIT;
    // Linear filtering is used only where sizes differ, such as 640x360 to 320x180, and never for
    // depth, because GL rejects a depth or stencil blit with any filter but nearest.
    bool scaled = s.Width() != d.Width() || s.Height() != d.Height();
    GLenum glFilter = (filter == GfxTextureFilter::Linear && scaled && !depth) ? GL_LINEAR : GL_NEAREST;
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, mask, glFilter);
    // The blit framebuffer is now the bound draw framebuffer, so BindTargets must bind its own
    // again even if the targets are unchanged.
    m_applied.targetsValid = false;
    if (dst.Container()) {
        // The GPU copy is now newer than any CPU copy of the level.
        std::lock_guard<std::mutex> lock(dst.Mutex());
        dst.TakeDirty();
    }
    return glGetError() == GL_NO_ERROR ? GfxResult::Ok : GfxResult::InvalidCall;
}

// Reads the whole of src into dst's CPU copy. Size and format come from src, so dst must have room
// for that layout. Rows need no flipping, because the vertex epilogue negates y and puts row 0 at
// the top of the image.
GfxResult GfxGLBackend::ReadBack(GfxSurface& src, GfxSurface& dst)
{
    const GfxSurfaceDesc& d = src.GetDesc();
    GfxGLFormat f;
    if (!GfxGLFormatOf(d.format, &f) || f.compressed || f.depth || d.multiSample != GfxMultiSample::None)
        return GfxResult::NotAvailable;
    FlushDeletions();
    dst.EnsureCpuCopy();
    BindReadSurface(src);
    std::lock_guard<std::mutex> lock(dst.Mutex());
    glReadPixels(0, 0, GLsizei(d.width), GLsizei(d.height), f.format, f.type, dst.CpuBits());
    return glGetError() == GL_NO_ERROR ? GfxResult::Ok : GfxResult::Fail;
}

// Sends the whole surface whether or not it is marked dirty, including render targets, which
// PrepareSurface does not upload.
void GfxGLBackend::Upload(GfxSurface& surface)
{
    // Has to come before the lock: preparing takes the same mutex for surfaces with pending data,
    // and a std::mutex cannot be locked twice by one thread.
    PrepareSurface(surface);
    std::lock_guard<std::mutex> lock(surface.Mutex());
    surface.TakeDirty();
    if (surface.Container()) {
        GfxTexture& t = *surface.Container();
        GfxGLRecord& rec = *RecordOf(t);
        glBindTexture(rec.target, rec.name);
        UploadLevel(surface, FaceTarget(t, surface.Face()), nullptr);
    } else if (GfxGLRecord* rec = RecordOf(surface); rec->name) {
        glBindTexture(GL_TEXTURE_2D, rec->name);
        UploadLevel(surface, GL_TEXTURE_2D, nullptr);
    }
    for (GLuint& t : m_applied.textures)
        t = ~0u;
}

} // namespace plat
