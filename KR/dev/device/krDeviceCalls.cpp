// The device calls that keep statistics or shared state, and the statistics they feed.
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxRenderStates.h"

#include <cstdio>
#include <cstring>

namespace KR {

// Wraps the shared device s_pDevice for the renderer: state, binding and draw calls pass through
// to it, while a few also fix up state or keep counts. BeginScene zeroes the per-frame counters,
// DrawIndexedPrimitive adds to them, and Tick folds them into accumulators that GetStats and
// GetFrameStats turn into averages under m_statsLock. Tick therefore has to run after a frame's
// draws and before the next BeginScene. The Create calls and EvictManagedResources answer
// InvalidCall when there is no device; the state, draw and scene calls need a live one.
plat::GfxResult RenderDevice::SetRenderState(uint32_t state, uint32_t value)
{
    return s_pDevice->SetRenderState(state, value);
}

plat::GfxResult RenderDevice::SetTransform(uint32_t state, const float* matrix)
{
    return s_pDevice->SetTransform(state, matrix);
}

plat::GfxResult RenderDevice::SetViewport(const plat::GfxViewport& viewport)
{
    return s_pDevice->SetViewport(viewport);
}

plat::GfxResult RenderDevice::ResetPixelShader()
{
    return s_pDevice->SetProgram(nullptr);
}

plat::GfxResult RenderDevice::DisableTextureTransform(uint32_t stage)
{
    constexpr uint32_t kTextureTransformFlags = 24, kDisable = 0;
    return s_pDevice->SetTextureStageState(stage, kTextureTransformFlags, kDisable);
}

plat::GfxResult RenderDevice::EvictManagedResources()
{
    if (!s_pDevice)
        return plat::GfxResult::InvalidCall;
    return s_pDevice->EvictManagedResources();
}

// Starts a frame from known cull and depth states, whatever the previous frame left behind. The
// states are set and the counters zeroed even when the device reports failure, and the caller gets
// that first result. A second BeginScene before Tick discards the counts gathered so far.
plat::GfxResult RenderDevice::BeginScene()
{
    plat::GfxResult r = s_pDevice->BeginScene();
    s_pDevice->SetRenderState(plat::GfxRS::CullMode, plat::GfxCull::None);
    s_pDevice->SetRenderState(plat::GfxRS::ZWriteEnable, 1);
    s_pDevice->SetRenderState(plat::GfxRS::ZFunc, plat::GfxCmp::LessEqual);
    m_frameCalls = m_framePrimitives = m_frameVertices = 0;
    return r;
}

plat::GfxResult RenderDevice::EndScene()
{
    return s_pDevice->EndScene();
}

plat::GfxResult RenderDevice::Present()
{
    plat::GfxResult r = s_pDevice->Present();
    // Counts attempts, so a failed present also advances g_PresentCount.
    ++g_PresentCount;
    return r;
}

plat::GfxResult RenderDevice::Clear(uint32_t flags)
{
    uint32_t clear = 0;
    if (flags & ClearFlags::kColour)
        clear |= plat::GfxClear::Target;
    // Depth is cleared only when a depth surface is bound. Without one the request is dropped and
    // the colour clear still goes through.
    if (flags & ClearFlags::kDepth) {
        plat::GfxSurface* depth = s_pDevice->Targets().depthStencil;
        if (depth) {
            clear |= plat::GfxClear::ZBuffer;
            plat::GfxFormat f = depth->GetDesc().format;
            // Stencil is cleared along with depth, but only for the formats listed here. Another
            // depth format that carries stencil has to be added, or its stencil keeps old values.
            if (f == plat::GfxFormat::D24S8 || f == plat::GfxFormat::INTZ ||
                f == plat::GfxFormat(plat::GfxFourCC('R', 'A', 'W', 'Z')))
                clear |= plat::GfxClear::Stencil;
        }
    }
    // Both debug modes leave large parts of the target undrawn, so colour is cleared even if the
    // caller did not ask; otherwise earlier images would show through the gaps.
    if (g_FillMode == plat::GfxFill::Wireframe || cv::kr_RenderSingleTriangle)
        clear |= plat::GfxClear::Target;
    return s_pDevice->Clear(0, nullptr, clear, m_clearColour, m_clearDepth, m_clearStencil);
}

// The one draw call here that feeds the frame statistics. instanceCount is not handed to the
// device; it only weights the totals.
plat::GfxResult RenderDevice::DrawIndexedPrimitive(plat::GfxPrimitive type, uint32_t startIndex, uint32_t instanceCount,
                                                   uint32_t vertexCount, uint32_t primitiveCount)
{
    // Reports success without drawing, so callers carry on as usual and the skipped draw is not
    // counted.
    if (g_bResourceFailure)
        return plat::GfxResult::Ok;
    // Taking the minimum keeps an empty draw empty: 0 stays 0, while 500 becomes 1.
    if (cv::kr_RenderSingleTriangle)
        primitiveCount = std::min<uint32_t>(primitiveCount, 1);
    uint32_t fill = 0;
    s_pDevice->GetRenderState(plat::GfxRS::FillMode, &fill);
    // Another fill mode set through SetRenderState does not survive an indexed draw, because
    // g_FillMode is put back here. Comparing first avoids a redundant state change.
    if (fill != g_FillMode)
        s_pDevice->SetRenderState(plat::GfxRS::FillMode, g_FillMode);
    plat::GfxResult r = s_pDevice->DrawIndexedPrimitive(type, 0, 0, vertexCount, startIndex, primitiveCount);
    ++m_frameCalls;
    // With 300 vertices, 100 primitives and 4 instances this adds 1200 vertices and 400
    // primitives, but one call. The sums grow whether or not the device accepted the draw.
    m_frameVertices += vertexCount * instanceCount;
    m_framePrimitives += primitiveCount * instanceCount;
    return r;
}

// Goes straight to the device: it is not counted, and neither g_FillMode nor g_bResourceFailure
// affects it.
plat::GfxResult RenderDevice::DrawPrimitiveUP(plat::GfxPrimitive type, uint32_t primitiveCount, const void* vertices,
                                              uint32_t stride)
{
    return s_pDevice->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
}

plat::GfxResult RenderDevice::DrawIndexedPrimitiveUP(plat::GfxPrimitive type, uint32_t vertexCount,
                                                     uint32_t primitiveCount, const uint16_t* indices,
                                                     const void* vertices, uint32_t stride)
{
    return s_pDevice->DrawIndexedPrimitiveUP(type, 0, vertexCount, primitiveCount, indices, plat::GfxFormat::Index16,
                                             vertices, stride);
}

plat::GfxResult RenderDevice::SetStreamSource(uint32_t stream, plat::GfxBuffer* buffer, uint32_t offset,
                                              uint32_t stride)
{
    return s_pDevice->SetStreamSource(stream, buffer, offset, stride);
}

plat::GfxResult RenderDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    return s_pDevice->SetStreamSourceFreq(stream, setting);
}

plat::GfxResult RenderDevice::SetIndices(plat::GfxBuffer* indices)
{
    return s_pDevice->SetIndices(indices);
}

plat::GfxResult RenderDevice::SetVertexDeclaration(plat::GfxVertexDecl* declaration)
{
    return s_pDevice->SetVertexDeclaration(declaration);
}

plat::GfxResult RenderDevice::SetTexture(uint32_t sampler, plat::GfxTexture* texture)
{
    return s_pDevice->SetTexture(sampler, texture);
}

plat::GfxResult RenderDevice::SetClipPlane(uint32_t index, const float plane[4])
{
    return s_pDevice->SetClipPlane(index, plane);
}

plat::GfxResult RenderDevice::GetRenderTargetSurface(plat::GfxSurface** out)
{
    return s_pDevice->GetRenderTarget(0, out);
}

plat::GfxResult RenderDevice::SetRenderTargetSurface(plat::GfxSurface* surface)
{
    return s_pDevice->SetRenderTarget(0, surface);
}

plat::GfxResult RenderDevice::GetDepthStencilSurface(plat::GfxSurface** out)
{
    return s_pDevice->GetDepthStencilSurface(out);
}

plat::GfxResult RenderDevice::SetDepthStencilSurface(plat::GfxSurface* surface)
{
    return s_pDevice->SetDepthStencilSurface(surface);
}

// Draws a quad over the whole of render target 0 with whatever program and textures are bound. It
// leaves its own vertex declaration set, so a caller that draws afterwards must set its own again.
plat::GfxResult RenderDevice::DrawScreenQuad()
{
    // Built on first use and kept in m_pScreenQuadDecl. Position takes bytes 0 to 7 and the
    // texture coordinate bytes 8 to 15, which must match the four floats per row of quad.
    if (!m_pScreenQuadDecl) {
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::Position, 0},
            {0, 8, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
            plat::GfxDeclEnd,
        };
        plat::GfxResult r = s_pDevice->CreateVertexDeclaration(elements, &m_pScreenQuadDecl);
        if (plat::GfxFailed(r))
            return r;
    }
    int w = 1, h = 1;
    GetRenderTargetSize(0, w, h);
    // Clip space is 2 units wide, so 1/w is half a pixel: on a target 1280 wide, dx is 1/1280
    // where a full pixel is 2/1280. Moving the quad left and up by this much lines texel centres
    // up with pixel centres. Starting w and h at 1 keeps the division valid if no size is written.
    const float dx = 1.0f / float(w), dy = 1.0f / float(h);
    const float quad[4][4] = {
        {-1 - dx, 1 + dy, 0, 0},
        {1 - dx, 1 + dy, 1, 0},
        {-1 - dx, dy - 1, 0, 1},
        {1 - dx, dy - 1, 1, 1},
    };
    s_pDevice->SetVertexDeclaration(m_pScreenQuadDecl);
    return s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, 2, quad, sizeof quad[0]);
}

// Mode 1 gives 2, mode 2 gives the maximum held in m_maxAnisotropy, and any other value gives 1.
// Only samplers 0 to 3 are touched.
void RenderDevice::SetAnisotropy(int mode)
{
    const uint32_t value = mode == 1 ? 2 : mode == 2 ? m_maxAnisotropy : 1;
    for (uint32_t s = 0; s < 4; ++s)
        s_pDevice->SetSamplerState(s, plat::GfxSS::MaxAnisotropy, value);
}

void RenderDevice::SetMipLodBias(float bias)
{
    uint32_t bits;
    // Sampler states are passed as 32-bit integers, so the float's bit pattern is copied rather
    // than its value converted: -1.0 travels as 0xBF800000, not as a rounded integer.
    std::memcpy(&bits, &bias, sizeof bits);
    for (uint32_t s = 0; s < 4; ++s)
        s_pDevice->SetSamplerState(s, plat::GfxSS::MipMapLodBias, bits);
}

void RenderDevice::ApplyDefaultStates()
{
    if (g_pStateBlock)
        g_pStateBlock->Apply();
    // Comes after the state block so that the configured anisotropy has the last word over any
    // sampler values the block restores.
    SetAnisotropy(cv::kr_Anisotropy);
}

// Switching off differs by method: the first writes 0, the second needs a code of its own. With
// any other method the call does nothing.
void RenderDevice::SetAlphaToCoverage(bool on)
{
    // Vendor switches carried in unused render states; the layer reports no vendor that has them.
    if (m_alphaToCoverageMethod == 1)
        s_pDevice->SetRenderState(plat::GfxRS::AdaptiveTessY, on ? plat::GfxFourCC('A', 'T', 'O', 'C') : 0);
    else if (m_alphaToCoverageMethod == 2)
        s_pDevice->SetRenderState(plat::GfxRS::PointSize,
                                  on ? plat::GfxFourCC('A', '2', 'M', '1') : plat::GfxFourCC('A', '2', 'M', '0'));
}

plat::GfxResult RenderDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            plat::GfxFormat format, plat::GfxPool pool, plat::GfxTexture** out)
{
    if (!s_pDevice)
        return plat::GfxResult::InvalidCall;
    return s_pDevice->CreateTexture(width, height, levels, usage, format, pool, out);
}

plat::GfxResult RenderDevice::CreateOffscreenSurface(uint32_t width, uint32_t height, plat::GfxFormat format,
                                                     plat::GfxSurface** out)
{
    if (!s_pDevice)
        return plat::GfxResult::InvalidCall;
    return s_pDevice->CreateOffscreenPlainSurface(width, height, format, plat::GfxPool::SystemMem, out);
}

plat::GfxResult RenderDevice::CreateVertexBuffer(uint32_t size, uint32_t usage, plat::GfxPool pool,
                                                 plat::GfxBuffer** out)
{
    if (!s_pDevice)
        return plat::GfxResult::InvalidCall;
    return s_pDevice->CreateVertexBuffer(size, usage, pool, out);
}

// Indices are fixed at 16 bits, so one can reach no further than vertex 65535.
plat::GfxResult RenderDevice::CreateIndexBuffer(uint32_t size, uint32_t usage, plat::GfxPool pool,
                                                plat::GfxBuffer** out)
{
    if (!s_pDevice)
        return plat::GfxResult::InvalidCall;
    return s_pDevice->CreateIndexBuffer(size, usage, plat::GfxFormat::Index16, pool, out);
}

plat::GfxResult RenderDevice::CreateVertexDeclaration(const plat::GfxVertexElement* elements, plat::GfxVertexDecl** out)
{
    if (!s_pDevice)
        return plat::GfxResult::InvalidCall;
    return s_pDevice->CreateVertexDeclaration(elements, out);
}

plat::GfxResult RenderDevice::GetSurfaceLevel(plat::GfxTexture* texture, plat::GfxSurface** out)
{
    return texture->GetSurfaceLevel(0, out);
}

// Adds the frame's counters without clearing them, so calling it twice before the next BeginScene
// counts the same draws twice.
void RenderDevice::Tick()
{
    KSL::ScopedLock hold(m_statsLock);
    ++m_accFrames;
    m_accCalls += m_frameCalls;
    m_accPrimitives += m_framePrimitives;
    m_accVertices += m_frameVertices;
}

// Writes averages since the last report and then starts a new interval; the unnamed parameter is
// ignored. For 120 frames in 2 seconds it prints 60.00 fps and 16.67 ms. The lock is held
// throughout, so no Tick can fall between reading the sums and zeroing them.
int RenderDevice::GetStats(float elapsedSeconds, int, int detail, char* buffer, int bufferSize)
{
    // This early return leaves the accumulators alone, so the interval keeps growing.
    if (detail < 1 || bufferSize <= 0)
        return 0;
    KSL::ScopedLock hold(m_statsLock);
    // A zero or negative time counts as one second, and zero frames as one, to avoid dividing by
    // zero.
    const float f = float(m_accFrames), s = elapsedSeconds > 0 ? elapsedSeconds : 1.0f;
    const float perFrame = f > 0 ? f : 1.0f;
    int used = KSL::StatsTextLength(std::snprintf(buffer, size_t(bufferSize),
                                                  "%0.2f fps %0.2f ms %0.1f DIPs/sec %0.2f MTris/sec %0.2f MVerts/sec\n"
                                                  "    %0.2f DIPs/frame %0.2f KTris/frame %02.f KVerts/frame\n",
                                                  f / s, f > 0 ? s / f * 1000.0f : 0.0f, float(m_accCalls) / s,
                                                  float(m_accPrimitives) / s / 1048576.0f,
                                                  float(m_accVertices) / s / 1048576.0f, float(m_accCalls) / perFrame,
                                                  float(m_accPrimitives) / perFrame / 1024.0f,
                                                  float(m_accVertices) / perFrame / 1024.0f),
                                    bufferSize);
    // snprintf returns the length the full text would have had, or a negative number on error, so
    // its result is passed through StatsTextLength with the remaining room instead of being added
    // raw. Once the buffer is full, further pieces are dropped.
    auto append = [&](const char* format, auto... args) {
        if (used >= bufferSize)
            return;
        used += KSL::StatsTextLength(std::snprintf(buffer + used, size_t(bufferSize - used), format, args...),
                                     bufferSize - used);
    };
    if (cv::kr_PrintRT) {
        append("  %d render targets\n", GetRenderTargetCount());
        for (RenderTarget* rt : g_RenderTargets) {
            if (!rt)
                continue;
            append("    %s,", rt->name.c_str());
            if (rt->width != 0) {
                append(" color=%dx%d", rt->width, rt->height);
                if (rt->depthKind != DepthKind::None)
                    append(" depth=%dx%d", rt->width, rt->height);
            }
            append("\n");
        }
    }
    m_accFrames = m_accCalls = m_accPrimitives = m_accVertices = 0;
    return used;
}

// Gives per-frame averages since the last GetStats without resetting anything. Thousands are units
// of 1024 and fractions are cut off: 204800 primitives over 10 frames give 20. Right after a
// report all three are 0 until the next Tick.
void RenderDevice::GetFrameStats(int& calls, int& kiloPrimitives, int& kiloVertices) const
{
    KSL::ScopedLock hold(m_statsLock);
    const float f = m_accFrames ? float(m_accFrames) : 1.0f;
    calls = int(float(m_accCalls) / f);
    kiloPrimitives = int(float(m_accPrimitives) / f / 1024.0f);
    kiloVertices = int(float(m_accVertices) / f / 1024.0f);
}

} // namespace KR
