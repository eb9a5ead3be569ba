/*
 * Runs the graphics device on an OpenGL 3.3 core context made through SDL. Create builds the
 * context and reads its limits, Open makes the shared GL objects, and Reset builds the back
 * buffer, a texture that Present blits to the window. ObjectDestroyed makes no GL calls and only
 * queues a dead object's record under a lock; FlushDeletions frees the queue later, with the
 * context current. Code that changes GL bindings directly must also mark the cached m_applied
 * state stale.
 */
#include "platform/gfx/gfxGLBackend.h"

#include "platform/gfx/gfxAdapter.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxFormat.h"
#include "platform/gfx/gfxSystem.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// Extensions that tell how much memory the GPU has, in KiB.
constexpr GLenum kDedicatedVidMemNvx = 0x9047;
constexpr GLenum kTextureFreeMemoryAti = 0x87FC;

GfxFormat FormatOfSdl(uint32_t sdlFormat)
{
    switch (sdlFormat) {
    case SDL_PIXELFORMAT_RGB565: return GfxFormat::R5G6B5;
    case SDL_PIXELFORMAT_ARGB8888: return GfxFormat::A8R8G8B8;
    default: return GfxFormat::X8R8G8B8;
    }
}

// SDL's sizes are signed; clamping at 0 first keeps -1 from turning into 4294967295.
GfxDisplayMode ModeOf(const SDL_DisplayMode& m)
{
    GfxDisplayMode r;
    r.width = uint32_t(std::max(0, m.w));
    r.height = uint32_t(std::max(0, m.h));
    r.refreshRate = uint32_t(std::max(0, m.refresh_rate));
    r.format = FormatOfSdl(m.format);
    return r;
}

} // namespace

GfxGLBackend::GfxGLBackend(const GfxGLSettings& settings) : m_settings(settings) {}

std::shared_ptr<GfxGLBackend> GfxGLBackend::Create(void* sdlWindow, const GfxGLSettings& settings, std::string* error)
{
    auto fail = [&](const char* what) {
        if (error)
            *error = std::string(what) + ": " + SDL_GetError();
        return nullptr;
    };
    if (!sdlWindow)
        return fail("no window");
    // SDL reads the version and profile when it creates the context, so they must be set before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Another system's device may be drawing on this thread: its context comes back afterwards.
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_GLContext context = SDL_GL_CreateContext(static_cast<SDL_Window*>(sdlWindow));
    if (!context)
        return fail("cannot create an OpenGL 3.3 core context");
    if (SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdlWindow), context) != 0) {
        SDL_GL_DeleteContext(context);
        return fail("cannot make the OpenGL context current");
    }
    std::shared_ptr<GfxGLBackend> b(new GfxGLBackend(settings));
    b->m_window = sdlWindow;
    b->m_context = context;
    // Clip control is core from OpenGL 4.5 and an extension before that; forceClipFallback turns
    // it off even where the driver has it.
    b->m_clipControl =
        !settings.forceClipFallback && (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"));
    b->m_anisotropy = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                      epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");

    GLint maxSize = 4096;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    GLfloat maxAniso = 1.0f;
    if (b->m_anisotropy)
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
    // A driver limit of 32768 is reported as 16384, and without an anisotropy extension the
    // maximum stays 1.
    b->m_caps = GfxStandardCaps(uint32_t(std::min(maxSize, 16384)), uint32_t(std::max(1.0f, maxAniso)));

    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    b->m_identity =
        GfxMakeIdentity(renderer ? renderer : "OpenGL", version ? version : "", uint64_t(epoxy_gl_version()));

    GLint kib = 0;
    if (epoxy_has_gl_extension("GL_NVX_gpu_memory_info"))
        glGetIntegerv(kDedicatedVidMemNvx, &kib);
    else if (epoxy_has_gl_extension("GL_ATI_meminfo")) {
        GLint info[4] = {};
        // This query writes four integers, so it needs an array; the first is the total free
        // memory of the pool.
        glGetIntegerv(kTextureFreeMemoryAti, info);
        kib = info[0];
    }
    uint32_t fallbackMB = settings.common.videoMemoryMB ? settings.common.videoMemoryMB : 1024;
    // KiB shift by 10 and MB by 20 to give bytes, widened first because 8 GiB doesn't fit in 32
    // bits. If no extension gave a size, the setting decides, or 1024 MB when that is 0.
    b->m_videoMemory = kib > 0 ? uint64_t(kib) << 10 : uint64_t(fallbackMB) << 20;

    // Asks how many sample counts there are, then for the list. The answer for RGBA8 serves all
    // formats, as MultiSampleQualityLevels ignores the format it is given.
    GLint counts = 0;
    glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS, 1, &counts);
    if (counts > 0) {
        b->m_sampleCounts.resize(size_t(counts));
        glGetInternalformativ(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, counts, b->m_sampleCounts.data());
    }
    // Drops errors the queries may have raised; Reset judges its success by glGetError and would
    // otherwise report them as its own failure.
    while (glGetError() != GL_NO_ERROR) {}
    if (previousContext)
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    return b;
}

// The GL objects go first, while their context still exists.
GfxGLBackend::~GfxGLBackend()
{
    Close();
    if (m_context)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_context));
}

GfxDisplayMode GfxGLBackend::DesktopMode() const
{
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0)
        return GfxDisplayMode{1024, 768, 60, GfxFormat::X8R8G8B8};
    return ModeOf(m);
}

// A format must pass the standard rules and also map to a GL format. NullTarget skips the second
// test because it has no storage.
bool GfxGLBackend::SupportsFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const
{
    if (!GfxStandardFormatSupport(usage, kind, format))
        return false;
    GfxGLFormat gl;
    return format == GfxFormat::NullTarget || GfxGLFormatOf(format, &gl);
}

// The enum value is compared directly with the driver's sample counts, so a type of value 4 needs
// a 4 in the list. The answer is one level or none.
uint32_t GfxGLBackend::MultiSampleQualityLevels(GfxFormat, GfxMultiSample type) const
{
    if (type == GfxMultiSample::None)
        return 1;
    for (GLint n : m_sampleCounts)
        if (n == GLint(type))
            return 1;
    return 0;
}

// The context must be current before any GL name is made. Reset comes last, and its result becomes
// the result of Open.
GfxResult GfxGLBackend::Open(GfxDevice& device, const GfxPresentParams& params)
{
    m_device = &device;
    if (SDL_GL_MakeCurrent(static_cast<SDL_Window*>(m_window), static_cast<SDL_GLContext>(m_context)) != 0)
        return GfxResult::NotAvailable;
    glGenFramebuffers(1, &m_drawFbo);
    glGenFramebuffers(1, &m_readFbo);
    glGenFramebuffers(1, &m_blitFbo);
    glGenVertexArrays(1, &m_vao);
    // A core profile can't draw without a bound vertex array object.
    glBindVertexArray(m_vao);
    glGenSamplers(kGfxSamplerSlots, m_samplers);
    m_applied = Applied{};
    glGenBuffers(1, &m_vertexRing);
    glGenBuffers(1, &m_indexRing);
    // Clip-space depth runs from 0 to 1 here instead of OpenGL's default -1 to 1.
    if (m_clipControl)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // Matches the unpadded rows of GfxRowPitch: five R8G8B8 pixels are 15 bytes, but the default
    // alignment of 4 would step 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    return Reset(params);
}

// Can run again from the destructor after an explicit call: the names are zeroed, and GL ignores
// deletes of 0. GL calls go to the context current on the calling thread, so it must be this one.
void GfxGLBackend::Close()
{
    if (!m_context)
        return;
    FlushDeletions();
    GLuint fbos[3] = {m_drawFbo, m_readFbo, m_blitFbo};
    glDeleteFramebuffers(3, fbos);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteSamplers(kGfxSamplerSlots, m_samplers);
    GLuint rings[2] = {m_vertexRing, m_indexRing};
    glDeleteBuffers(2, rings);
    glDeleteTextures(1, &m_backBuffer);
    m_drawFbo = m_readFbo = m_blitFbo = m_vao = m_vertexRing = m_indexRing = m_backBuffer = 0;
    m_vertexRingPos = m_indexRingPos = 0;
    std::memset(m_samplers, 0, sizeof m_samplers);
}

GfxResult GfxGLBackend::Reset(const GfxPresentParams& params)
{
    FlushDeletions();
    glDeleteTextures(1, &m_backBuffer);
    m_backBuffer = 0;
    m_backWidth = std::max(1u, params.backBufferWidth);
    m_backHeight = std::max(1u, params.backBufferHeight);
    GfxGLFormat f;
    // A format that can't serve as a plain colour texture falls back to A8R8G8B8.
    if (!GfxGLFormatOf(params.backBufferFormat, &f) || f.compressed || f.depth)
        GfxGLFormatOf(GfxFormat::A8R8G8B8, &f);
    glGenTextures(1, &m_backBuffer);
    glBindTexture(GL_TEXTURE_2D, m_backBuffer);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(f.internalFormat), GLsizei(m_backWidth), GLsizei(m_backHeight), 0, f.format,
                 f.type, nullptr);
    // Only level 0 exists; without this limit a mipmapped filter would find the texture
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The new texture was bound directly, so the cached bindings no longer hold.
    ForgetAppliedState();
    return glGetError() == GL_NO_ERROR ? GfxResult::Ok : GfxResult::OutOfVideoMemory;
}

void GfxGLBackend::BeginScene()
{
    FlushDeletions();
}

// Takes the image from m_backBuffer, not from the surface passed in. Intervals other than
// Immediate all become a swap interval of 1.
GfxResult GfxGLBackend::Present(GfxSurface&, uint32_t presentationInterval)
{
    int interval = presentationInterval == GfxPresentInterval::Immediate ? 0 : 1;
    if (interval != m_swapInterval) {
        SDL_GL_SetSwapInterval(interval);
        m_swapInterval = interval;
    }
    // The back buffer keeps row 0 on top; the window's first row is its bottom.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_backBuffer, 0);
    // A depth attachment left on this framebuffer could make it incomplete and fail the blit.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would clip the blit as well.
    glDisable(GL_SCISSOR_TEST);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(m_window), &w, &h);
    // Swapping 0 and h in the target does the flip: in a window 1080 high, source row 0 lands at
    // the y = 1080 edge. Linear filtering handles a window of another size.
    glBlitFramebuffer(0, 0, GLint(m_backWidth), GLint(m_backHeight), 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(m_window));
    // The framebuffers and the scissor test were changed directly above, so both cached entries
    // are marked stale.
    m_applied.targetsValid = false;
    m_applied.rs[GfxRS::ScissorTestEnable] = ~0u;
    return GfxResult::Ok;
}

void GfxGLBackend::ObjectDestroyed(GfxObject& object)
{
    std::lock_guard<std::mutex> lock(m_deadMutex);
    // A null entry still makes the next flush forget cached bindings keyed by address.
    m_dead.push_back(reinterpret_cast<GfxGLRecord*>(object.backendHandle));
}

// Takes the whole queue under the lock and deletes after releasing it, so other threads can queue
// objects meanwhile. An empty queue returns early and leaves the cached state intact.
void GfxGLBackend::FlushDeletions()
{
    std::vector<GfxGLRecord*> dead;
    {
        std::lock_guard<std::mutex> lock(m_deadMutex);
        if (m_dead.empty())
            return;
        dead.swap(m_dead);
    }
    for (GfxGLRecord* r : dead)
        if (r)
            DeleteRecord(r);
    // A new object can get the address of a dead one and would then look already bound.
    ForgetAppliedState();
}

void GfxGLBackend::DeleteRecord(GfxGLRecord* r)
{
    switch (r->kind) {
    case GfxResourceKind::VertexBuffer:
    case GfxResourceKind::IndexBuffer: glDeleteBuffers(1, &r->name); break;
    case GfxResourceKind::Program:
        // Shaders still attached to a program outlive their own delete call, so the program goes
        // first. The default case covers kinds that may hold a texture, a renderbuffer or both.
        glDeleteProgram(r->name);
        glDeleteShader(r->vertexStage);
        glDeleteShader(r->fragmentStage);
        break;
    default:
        if (r->name)
            glDeleteTextures(1, &r->name);
        if (r->renderbuffer)
            glDeleteRenderbuffers(1, &r->renderbuffer);
        break;
    }
    delete r;
}

// On failure returns null and leaves the reason in error, if given. GL settings other than common
// keep their defaults.
std::unique_ptr<GfxSystem> GfxSystem::CreateGL(void* sdlWindow, const GfxSettings& settings, std::string* error)
{
    GfxGLSettings gl;
    gl.common = settings;
    auto backend = GfxGLBackend::Create(sdlWindow, gl, error);
    if (!backend)
        return nullptr;
    return std::make_unique<GfxSystem>(backend);
}

} // namespace plat
