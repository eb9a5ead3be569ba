/*
 * Stands in for a graphics device by turning its calls into text lines and doing a few pixel
 * operations in CPU memory. The lines go through Record, which appends to the trace only while
 * recording is on; Clear, StretchRect and ReadBack also touch surface bytes under the surfaces'
 * mutexes. Draw rasterises nothing: it lets ApplyStates compare the incoming state with a shadow
 * copy, then records the call. Reset invalidates that shadow, so the next recorded draw reports
 * the whole state again.
 */
#include "platform/gfx/gfxNullBackend.h"

#include "platform/gfx/gfxAdapter.h"
#include "platform/gfx/gfxFormat.h"
#include "platform/gfx/gfxProgram.h"
#include "platform/gfx/gfxResources.h"
#include "platform/gfx/gfxSurfaceCopy.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

// Text is cut at 255 characters plus the terminator, so a long line loses its tail but cannot
// overrun the buffer. The attribute makes the compiler check the arguments against the format
// string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

const char* PrimitiveName(GfxPrimitive p)
{
    switch (p) {
    case GfxPrimitive::PointList: return "points";
    case GfxPrimitive::LineList: return "lines";
    case GfxPrimitive::LineStrip: return "linestrip";
    case GfxPrimitive::TriangleList: return "triangles";
    case GfxPrimitive::TriangleStrip: return "tristrip";
    case GfxPrimitive::TriangleFan: return "trifan";
    }
    // Reached by a value the cases above do not name, so the trace line stays printable.
    return "?";
}

} // namespace

GfxNullBackend::GfxNullBackend(const GfxSettings& settings) : m_settings(settings) {}

GfxCaps GfxNullBackend::Caps() const
{
    return GfxStandardCaps(8192, 16);
}

GfxAdapterIdentity GfxNullBackend::Identity() const
{
    return GfxMakeIdentity("Null graphics device", "null", 1);
}

GfxDisplayMode GfxNullBackend::DesktopMode() const
{
    return GfxDisplayMode{1024, 768, 60, GfxFormat::X8R8G8B8};
}

bool GfxNullBackend::SupportsFormat(uint32_t usage, GfxResourceKind kind, GfxFormat format) const
{
    return GfxStandardFormatSupport(usage, kind, format);
}

uint32_t GfxNullBackend::MultiSampleQualityLevels(GfxFormat, GfxMultiSample type) const
{
    // The format plays no part: one quality level for none, 2 or 4 samples, zero for other types.
    return type == GfxMultiSample::None || type == GfxMultiSample::Samples2 || type == GfxMultiSample::Samples4 ? 1 : 0;
}

uint64_t GfxNullBackend::VideoMemoryBytes() const
{
    // A setting of 0 counts as 1024 MB. Widening before the shift matters: 4096 MB is 2^32 bytes,
    // which would wrap to 0 in 32 bits.
    return uint64_t(m_settings.videoMemoryMB ? m_settings.videoMemoryMB : 1024) << 20;
}

void GfxNullBackend::Record(std::string line)
{
    if (recording)
        trace.push_back(std::move(line));
}

GfxResult GfxNullBackend::Open(GfxDevice&, const GfxPresentParams& params)
{
    Record(Format("Open %ux%u", params.backBufferWidth, params.backBufferHeight));
    return GfxResult::Ok;
}

void GfxNullBackend::Close()
{
    Record("Close");
}

GfxResult GfxNullBackend::Reset(const GfxPresentParams& params)
{
    // Makes the next ApplyStates copy and count every state instead of comparing with values from
    // before the reset.
    m_applied = false;
    Record(Format("Reset %ux%u", params.backBufferWidth, params.backBufferHeight));
    return GfxResult::Ok;
}

void GfxNullBackend::BeginScene()
{
    Record("BeginScene");
}

void GfxNullBackend::EndScene()
{
    Record("EndScene");
}

GfxResult GfxNullBackend::Present(GfxSurface&, uint32_t presentationInterval)
{
    Record(presentationInterval == GfxPresentInterval::Immediate ? "Present" : "Present vsync");
    return GfxResult::Ok;
}

void GfxNullBackend::Clear(const GfxState& state, const GfxTargets& targets, const GfxClearCall& call)
{
    Record(Format("Clear flags=%u colour=%08x z=%g stencil=%u", call.flags, call.colour, double(call.z), call.stencil));
    // Depth and stencil clears end with the trace line; only colour targets have pixels filled.
    if (!(call.flags & GfxClear::Target))
        return;
    const GfxViewport& vp = state.viewport;
    // With no rectangles the viewport is filled, not the whole surface: x=10 and width=100 give
    // left 10 and right 110.
    GfxRect whole{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
    for (GfxSurface* rt : targets.colour) {
        if (!rt)
            continue;
        // Taken per target and released before the next one, so this loop holds one surface mutex
        // at a time.
        std::lock_guard<std::mutex> lock(rt->Mutex());
        if (call.rectCount == 0)
            GfxFillRect(*rt, whole, call.colour);
        for (uint32_t i = 0; i < call.rectCount; ++i)
            GfxFillRect(*rt, call.rects[i], call.colour);
    }
}

// Updates the shadow where it differs from the new state and joins the differences into one line,
// such as "States rs7=0 ss0.1=3" when ZEnable goes to 0 and sampler 0 gets AddressU Clamp. An
// identical state adds no line and no count.
void GfxNullBackend::ApplyStates(const GfxState& state)
{
    std::string changed;
    // The m_applied test comes first because the shadow arrays hold no values until a first pass
    // has filled them.
    for (uint32_t i = 0; i < GfxRS::Count; ++i)
        if (!m_applied || m_renderStates[i] != state.renderStates[i]) {
            // A full pass is recorded as just "States all", so single values are left out of the
            // text, but each slot still adds one to the counter.
            if (m_applied)
                changed += Format(" rs%u=%u", i, state.renderStates[i]);
            m_renderStates[i] = state.renderStates[i];
            ++appliedStateChanges;
        }
    for (int s = 0; s < kGfxSamplerSlots; ++s)
        for (uint32_t i = 0; i < GfxSS::Count; ++i)
            if (!m_applied || m_samplerStates[s][i] != state.samplerStates[s][i]) {
                if (m_applied)
                    changed += Format(" ss%d.%u=%u", s, i, state.samplerStates[s][i]);
                m_samplerStates[s][i] = state.samplerStates[s][i];
                ++appliedStateChanges;
            }
    if (!m_applied)
        Record("States all");
    else if (!changed.empty())
        Record("States" + changed);
    m_applied = true;
}

void GfxNullBackend::Draw(const GfxState& state, const GfxTargets&, const GfxDrawCall& call)
{
    // With recording off the shadow is left alone too, so the first draw after recording resumes
    // lists its differences from the last recorded draw, and the skipped draws add nothing to
    // appliedStateChanges.
    if (!recording)
        return;
    ApplyStates(state);
    const char* source = call.userVertices ? " memory" : "";
    if (call.indexed)
        Record(Format("DrawIndexed%s %s prims=%u start=%u base=%d verts=%u instances=%u", source,
                      PrimitiveName(call.type), call.primitiveCount, call.startIndex, call.baseVertex, call.numVertices,
                      call.instanceCount));
    else
        Record(Format("Draw%s %s prims=%u start=%u", source, PrimitiveName(call.type), call.primitiveCount,
                      call.startVertex));
}

GfxResult GfxNullBackend::StretchRect(GfxSurface& src, const GfxRect& s, GfxSurface& dst, const GfxRect& d,
                                      GfxTextureFilter filter)
{
    Record(Format("StretchRect %d,%d,%d,%d -> %d,%d,%d,%d filter=%u", s.left, s.top, s.right, s.bottom, d.left, d.top,
                  d.right, d.bottom, uint32_t(filter)));
    // Locks both with deadlock avoidance, so two copies running in opposite directions cannot
    // block each other.
    std::scoped_lock lock(src.Mutex(), dst.Mutex());
    // Pixels move only between surfaces of the same uncompressed colour format. For other pairs
    // the trace line is the main effect and the result is still Ok. The filter is recorded but
    // does not alter the copy, which is nearest.
    if (src.GetDesc().format == dst.GetDesc().format && !GfxIsBlockFormat(src.GetDesc().format) &&
        !GfxIsDepthFormat(src.GetDesc().format))
        GfxStretchNearest(src, s, dst, d);
    if (dst.Container())
        dst.Container()->contentsChanged = true;
    return GfxResult::Ok;
}

GfxResult GfxNullBackend::ReadBack(GfxSurface& src, GfxSurface& dst)
{
    Record("ReadBack");
    // GfxSurface::LockRect passes one surface as both arguments. Its CPU bytes already are the
    // image here, and locking the same mutex twice below would be undefined.
    if (&src == &dst)
        return GfxResult::Ok;
    std::scoped_lock lock(src.Mutex(), dst.Mutex());
    // A surface may have no CPU copy yet, since EnsureCpuCopy allocates it on demand.
    if (!src.CpuBits() || !dst.CpuBits())
        return GfxResult::InvalidCall;
    std::memcpy(dst.CpuBits(), src.CpuBits(),
                GfxSurfaceBytes(src.GetDesc().format, src.GetDesc().width, src.GetDesc().height));
    return GfxResult::Ok;
}

void GfxNullBackend::Upload(GfxSurface&)
{
    Record("Upload");
}

// No GLSL is compiled: the one failure is an empty vertex or fragment source, and the log may be
// null.
GfxResult GfxNullBackend::CompileProgram(GfxProgram& program, std::string* log)
{
    if (program.VertexSource().empty() || program.FragmentSource().empty()) {
        if (log)
            *log = "empty program";
        return GfxResult::Fail;
    }
    return GfxResult::Ok;
}

void GfxNullBackend::ObjectDestroyed(GfxObject&) {}

} // namespace plat
