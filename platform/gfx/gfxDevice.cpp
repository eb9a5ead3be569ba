/*
 * Checks the renderer's calls, keeps the shadow state and the bound targets with a reference on
 * each bound object, and passes work to the back end. Setters only change the shadow state; Clear
 * and Draw hand the whole of it over with the targets. Creators check arguments, then the fault
 * plan, then register the new object. Open must succeed before use, since it makes the back
 * buffer. After a loss, drawing is accepted and dropped until Reset succeeds, which needs the
 * caller to have released its default-pool objects first.
 */
#include "platform/gfx/gfxDevice.h"

#include "platform/gfx/gfxFormat.h"
#include "platform/gfx/gfxSurfaceCopy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace plat {

namespace {

// A resource whose system-memory copy cannot be had answers OutOfMemory, as a device does, instead
// of throwing through the renderer and the script that asked for a buffer of that size.
template <class Resource, class... Arguments>
GfxResult MakeResource(GfxDevice& device, Resource** out, Arguments&&... arguments)
{
    // On failure the caller's pointer is not written, so the creators set it to null before they
    // come here.
    Resource* made = nullptr;
    try {
        made = new Resource(&device, std::forward<Arguments>(arguments)...);
    } catch (const std::bad_alloc&) {
        return GfxResult::OutOfMemory;
    }
    // Registration comes after the constructor has finished, so a resource that could not be built
    // never enters the registry.
    device.Register(made);
    *out = made;
    return GfxResult::Ok;
}

} // namespace

// ---- state blocks ----

GfxStateBlock::GfxStateBlock(GfxDevice* device, const GfxState& state)
    : GfxObject(device, GfxResourceKind::StateBlock, GfxPool::Default), m_state(state)
{
    // The copied state holds bare pointers, so the block takes its own references. A texture
    // captured here stays alive even when the device unbinds it and the caller lets it go.
    m_state.RetainBindings();
}

GfxStateBlock::~GfxStateBlock()
{
    // Gives back the references taken by the constructor or by the latest Capture.
    m_state.ReleaseBindings();
}

GfxResult GfxStateBlock::Capture()
{
    // Replaces the stored state with the device's present one. The new bindings are retained
    // before the old ones are released, because an object found in both could otherwise drop to
    // zero references in between and be destroyed while it is still wanted.
    const GfxState& now = GetDevice()->State();
    now.RetainBindings();
    m_state.ReleaseBindings();
    m_state = now;
    return GfxResult::Ok;
}

GfxResult GfxStateBlock::Apply()
{
    // Plays the block back through the device's public setters, so argument checks and reference
    // counts work as for a direct call. Their results are not looked at: a value that a setter
    // refuses leaves the device's current one in place.
    GfxDevice& d = *GetDevice();
    for (uint32_t i = 0; i < GfxRS::Count; ++i)
        d.SetRenderState(i, m_state.renderStates[i]);
    for (int slot = 0; slot < kGfxSamplerSlots; ++slot) {
        // The setters take sampler numbers, not slots. Slots below kGfxMaxTextureStages are their
        // own number; later ones count up from kGfxVertexSamplerBase, so slot kGfxMaxTextureStages
        // + 1 becomes kGfxVertexSamplerBase + 1.
        uint32_t sampler = slot < kGfxMaxTextureStages ? uint32_t(slot)
                                                       : uint32_t(kGfxVertexSamplerBase + slot - kGfxMaxTextureStages);
        for (uint32_t t = 0; t < GfxSS::Count; ++t)
            d.SetSamplerState(sampler, t, m_state.samplerStates[slot][t]);
        d.SetTexture(sampler, m_state.textures[slot]);
    }
    for (uint32_t i = 0; i < uint32_t(kGfxMaxStreams); ++i) {
        const GfxStreamBinding& b = m_state.streams[i];
        d.SetStreamSource(i, b.buffer, b.offset, b.stride);
        d.SetStreamSourceFreq(i, b.frequency);
    }
    d.SetIndices(m_state.indices);
    d.SetVertexDeclaration(m_state.declaration);
    d.SetProgram(m_state.program);
    // Render targets are not part of a block, so the viewport is checked against the target bound
    // now. One captured for a larger target is refused.
    d.SetViewport(m_state.viewport);
    d.SetScissorRect(m_state.scissor);
    for (uint32_t i = 0; i < uint32_t(kGfxMaxClipPlanes); ++i)
        d.SetClipPlane(i, m_state.clipPlanes[i]);
    return GfxResult::Ok;
}

// ---- device ----

GfxDevice::GfxDevice(std::shared_ptr<GfxBackend> backend, const GfxPresentParams& params)
    : m_backend(std::move(backend)), m_params(params), m_deviceThread(std::this_thread::get_id())
{
    m_state.SetDefaults();
}

GfxDevice::~GfxDevice()
{
    // References go back before SetDefaults overwrites the state that names the objects.
    m_state.ReleaseBindings();
    m_state.SetDefaults();
    for (auto& c : m_targets.colour)
        SetTargetRef(c, nullptr);
    SetTargetRef(m_targets.depthStencil, nullptr);
    SetTargetRef(m_backBuffer, nullptr);
    // The back end is closed last, so that it is still open while the objects released above go
    // away and are reported to it.
    m_backend->Close();
}

GfxResult GfxDevice::Open()
{
    // The back end has to be open before ResetState creates the back buffer. When opening fails,
    // no back buffer is made and the caller gets the back end's own result.
    GfxResult r = m_backend->Open(*this, m_params);
    if (GfxFailed(r))
        return r;
    ResetState();
    return GfxResult::Ok;
}

void GfxDevice::SetTargetRef(GfxSurface*& slot, GfxSurface* value)
{
    // The new surface is retained before the old one is released, so setting a slot to the surface
    // it already holds cannot destroy it. A null value just empties the slot.
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

// Every state to its default and the new back buffer as the only target.
void GfxDevice::ResetState()
{
    m_state.ReleaseBindings();
    m_state.SetDefaults();
    for (auto& c : m_targets.colour)
        SetTargetRef(c, nullptr);
    SetTargetRef(m_targets.depthStencil, nullptr);
    SetTargetRef(m_backBuffer, nullptr);

    GfxSurfaceDesc d;
    d.format = m_params.backBufferFormat;
    d.usage = GfxUsage::RenderTarget;
    d.pool = GfxPool::Default;
    // A width or height of zero becomes 1, so the back buffer, the viewport and the scissor are
    // never empty.
    d.width = std::max(1u, m_params.backBufferWidth);
    d.height = std::max(1u, m_params.backBufferHeight);
    auto* bb = new GfxSurface(this, d, false, nullptr, 0, 0);
    // A back end without GPU storage needs the pixels in system memory from the start; otherwise
    // the back buffer gets no CPU copy here.
    if (m_backend->KeepsGpuResourcesInCpu())
        bb->EnsureCpuCopy();
    Register(bb);
    // m_backBuffer takes over the reference the surface was created with, so there is no AddRef
    // here, and binding it as colour target 0 adds a second one. Reset relies on this: once the
    // targets are cleared, a count above 1 means that someone else holds the back buffer.
    m_backBuffer = bb;
    SetTargetRef(m_targets.colour[0], bb);
    // Written straight into the state, since these values are taken from the back buffer's own
    // size and need no check.
    m_state.viewport = GfxViewport{0, 0, d.width, d.height, 0.0f, 1.0f};
    m_state.scissor = GfxRect{0, 0, int32_t(d.width), int32_t(d.height)};
}

void GfxDevice::Register(GfxObject* object)
{
    // The creators do not ask for the device thread and objects may die on any thread, so the set
    // of live objects is touched only under this mutex.
    std::lock_guard<std::mutex> lock(m_registryMutex);
    m_objects.insert(object);
    object->MarkRegistered();
}

void GfxDevice::Unregister(GfxObject* object)
{
    {
        // The lock ends before the back end is told, so the back end's own locking is never nested
        // inside the registry mutex.
        std::lock_guard<std::mutex> lock(m_registryMutex);
        m_objects.erase(object);
    }
    m_backend->ObjectDestroyed(*object);
}

GfxLiveCounts GfxDevice::LiveCounts() const
{
    // Holding the lock for the whole walk keeps an object from being taken out of the set while
    // its kind is read. Cube textures count as textures, vertex and index buffers as buffers, and
    // the device's own back buffer is among the surfaces.
    std::lock_guard<std::mutex> lock(m_registryMutex);
    GfxLiveCounts c;
    for (GfxObject* o : m_objects) {
        switch (o->Kind()) {
        case GfxResourceKind::Surface: ++c.surfaces; break;
        case GfxResourceKind::Texture:
        case GfxResourceKind::CubeTexture: ++c.textures; break;
        case GfxResourceKind::VertexBuffer:
        case GfxResourceKind::IndexBuffer: ++c.buffers; break;
        case GfxResourceKind::VertexDeclaration: ++c.declarations; break;
        case GfxResourceKind::StateBlock: ++c.stateBlocks; break;
        case GfxResourceKind::Program: ++c.programs; break;
        default: break;
        }
    }
    return c;
}

uint32_t GfxDevice::LiveDefaultPoolObjects() const
{
    // Counts what stands in the way of a Reset. State blocks are included, because their
    // constructor puts them in the default pool, so the caller has to release them as well. The
    // back buffer is left out, as Reset looks at its reference count separately.
    std::lock_guard<std::mutex> lock(m_registryMutex);
    uint32_t n = 0;
    for (GfxObject* o : m_objects)
        if (o->Pool() == GfxPool::Default && o != m_backBuffer)
            ++n;
    return n;
}

uint32_t GfxDevice::GetAvailableTextureMem() const
{
    uint64_t bytes = m_backend->VideoMemoryBytes();
    // The result has 32 bits, so larger amounts are capped just below 4 GiB. Without the cap,
    // exactly 4 GiB would be cut to 0 and 6 GiB would be reported as 2 GiB.
    return uint32_t(std::min<uint64_t>(bytes, 0xFFF00000ull));
}

// ---- life cycle ----

void GfxDevice::InjectDeviceLoss()
{
    // Makes the device behave as lost until a Reset succeeds. With a plan of 2 lost checks,
    // TestCooperativeLevel answers DeviceLost twice and DeviceNotReset from the third call on.
    m_lost = true;
    m_lostChecksLeft = m_lostChecks;
}

void GfxDevice::SetFaultPlan(const GfxFaultPlan& plan)
{
    // The number of lost checks is only read by the next InjectDeviceLoss, so a loss already under
    // way keeps its countdown. The other two values take effect at once.
    m_lostChecks = plan.lostChecks;
    m_failingResets = plan.failingResets;
    m_failCreateAt = plan.failCreateAt;
}

GfxResult GfxDevice::TestCooperativeLevel()
{
    if (!m_lost)
        return GfxResult::Ok;
    // While the countdown runs the caller has to wait and ask again; DeviceNotReset then tells it
    // that a Reset may be tried.
    if (m_lostChecksLeft > 0) {
        --m_lostChecksLeft;
        return GfxResult::DeviceLost;
    }
    return GfxResult::DeviceNotReset;
}

GfxResult GfxDevice::Reset(const GfxPresentParams& params)
{
    // Works in stages: refuse bad sizes, drop the device's own references, look for objects the
    // caller still holds, let the back end start anew, then rebuild the default state. From the
    // second stage on, bindings and targets are gone even when the call fails.
    if (!IsDeviceThread())
        return GfxResult::InvalidCall;
    // A back buffer the device cannot make is refused before anything changes: the device stays as
    // it was, to be reset again at a size it can make.
    const GfxCaps caps = m_backend->Caps();
    if (params.backBufferWidth > caps.maxTextureWidth || params.backBufferHeight > caps.maxTextureHeight)
        return GfxResult::InvalidCall;
    // The device's own references do not keep anything alive; the caller's do.
    m_state.ReleaseBindings();
    m_state.SetDefaults();
    for (auto& c : m_targets.colour)
        SetTargetRef(c, nullptr);
    SetTargetRef(m_targets.depthStencil, nullptr);
    // With the targets cleared, the only reference left should be the one in m_backBuffer.
    bool backBufferHeld = m_backBuffer && m_backBuffer->RefCount() > 1;
    if (LiveDefaultPoolObjects() > 0 || backBufferHeld) {
        m_lost = true;
        // No countdown is left, so TestCooperativeLevel answers DeviceNotReset at once, and the
        // caller can release what it forgot and call Reset again.
        m_lostChecksLeft = 0;
        return GfxResult::InvalidCall;
    }
    // Only resets that got past the checks above use up a planned failure. With a plan of 2, two
    // such resets answer DeviceLost and the third goes through.
    if (m_failingResets.load() > 0) {
        m_failingResets.fetch_sub(1);
        m_lost = true;
        m_lostChecksLeft = 0;
        return GfxResult::DeviceLost;
    }
    // The old back buffer has to go before the back end drops its default pool. If the back end
    // then fails, m_backBuffer stays null; m_lost keeps Present from using it, and GetBackBuffer
    // refuses.
    SetTargetRef(m_backBuffer, nullptr);
    GfxResult r = m_backend->Reset(params);
    if (GfxFailed(r)) {
        m_lost = true;
        m_lostChecksLeft = 0;
        return r;
    }
    // Stored before ResetState, which reads the back buffer's size and format from m_params.
    m_params = params;
    ResetState();
    m_lost = false;
    // A reset also ends a scene that was open, so the next BeginScene is accepted.
    m_inScene = false;
    return GfxResult::Ok;
}

GfxResult GfxDevice::BeginScene()
{
    // Scenes do not nest: a second BeginScene without an EndScene is refused and leaves the
    // counters alone.
    if (m_inScene || !IsDeviceThread())
        return GfxResult::InvalidCall;
    m_inScene = true;
    // These three counters start again with each scene, so a clear made before BeginScene drops
    // out of them. The count of presents runs on.
    m_counters.draws = m_counters.primitives = m_counters.clears = 0;
    m_backend->BeginScene();
    return GfxResult::Ok;
}

GfxResult GfxDevice::EndScene()
{
    if (!m_inScene)
        return GfxResult::InvalidCall;
    m_inScene = false;
    m_backend->EndScene();
    return GfxResult::Ok;
}

GfxResult GfxDevice::Present()
{
    if (!IsDeviceThread())
        return GfxResult::InvalidCall;
    // Loss is tested before the open scene, so a lost device answers DeviceLost even between
    // BeginScene and EndScene. This is where a renderer whose draws are quietly dropped learns of
    // the loss.
    if (m_lost)
        return GfxResult::DeviceLost;
    if (m_inScene)
        return GfxResult::InvalidCall;
    // Counts attempts: a present that the back end then fails is included.
    ++m_counters.presents;
    return m_backend->Present(*m_backBuffer, m_params.presentationInterval);
}

GfxResult GfxDevice::Clear(uint32_t rectCount, const GfxRect* rects, uint32_t flags, uint32_t colour, float z,
                           uint32_t stencil)
{
    if ((flags & (GfxClear::ZBuffer | GfxClear::Stencil)) && !m_targets.depthStencil)
        return GfxResult::InvalidCall;
    // The check above has already refused a stencil clear without a depth surface, so the pointer
    // can be followed here. A depth format without stencil bits is refused too.
    if ((flags & GfxClear::Stencil) && !GfxGetFormatInfo(m_targets.depthStencil->GetDesc().format).stencil)
        return GfxResult::InvalidCall;
    if ((rectCount && !rects) || !IsDeviceThread())
        return GfxResult::InvalidCall;
    // A lost device accepts a valid clear and drops it without counting it, so the renderer can
    // finish its frame.
    if (m_lost)
        return GfxResult::Ok;
    GfxClearCall call;
    call.flags = flags;
    call.colour = colour;
    call.z = z;
    call.stencil = stencil;
    call.rects = rects;
    call.rectCount = rectCount;
    ++m_counters.clears;
    m_backend->Clear(m_state, m_targets, call);
    return GfxResult::Ok;
}

// ---- state ----

GfxResult GfxDevice::SetRenderState(uint32_t state, uint32_t value)
{
    if (state >= GfxRS::Count)
        return GfxResult::InvalidCall;
    // The value is stored as it comes, without a check of its meaning. The back end sees it with
    // the next Clear or Draw, when it is given the whole state.
    m_state.renderStates[state] = value;
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetRenderState(uint32_t state, uint32_t* value) const
{
    if (state >= GfxRS::Count || !value)
        return GfxResult::InvalidCall;
    *value = m_state.renderStates[state];
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value)
{
    // GfxSamplerSlot turns a sampler number into an index of the state arrays and gives a negative
    // value for a number that has none.
    int slot = GfxSamplerSlot(sampler);
    if (slot < 0 || type >= GfxSS::Count)
        return GfxResult::InvalidCall;
    m_state.samplerStates[slot][type] = value;
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const
{
    int slot = GfxSamplerSlot(sampler);
    if (slot < 0 || type >= GfxSS::Count || !value)
        return GfxResult::InvalidCall;
    *value = m_state.samplerStates[slot][type];
    return GfxResult::Ok;
}

// Moves one binding reference from the old object to the new one; either may be null. Each binding
// holds its own reference, so a caller may release an object right after binding it, and an object
// bound to two slots is held twice.
template <class T>
static void Rebind(T*& slot, T* value)
{
    if (slot == value)
        return;
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

GfxResult GfxDevice::SetTexture(uint32_t sampler, GfxTexture* texture)
{
    int slot = GfxSamplerSlot(sampler);
    if (slot < 0)
        return GfxResult::InvalidCall;
    Rebind(m_state.textures[slot], texture);
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetTexture(uint32_t sampler, GfxTexture** out) const
{
    int slot = GfxSamplerSlot(sampler);
    if (slot < 0 || !out)
        return GfxResult::InvalidCall;
    *out = m_state.textures[slot];
    // The caller gets a reference of its own and must release it. An empty slot is not an error:
    // the answer is Ok with a null pointer, unlike GetRenderTarget, which answers NotAvailable.
    if (*out)
        (*out)->AddRef();
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetStreamSource(uint32_t stream, GfxBuffer* buffer, uint32_t offset, uint32_t stride)
{
    if (stream >= uint32_t(kGfxMaxStreams) || (buffer && buffer->Kind() != GfxResourceKind::VertexBuffer))
        return GfxResult::InvalidCall;
    GfxStreamBinding& b = m_state.streams[stream];
    // A null buffer unbinds the stream, while offset and stride are still stored. The stream's
    // frequency is separate and stays as it was.
    Rebind(b.buffer, buffer);
    b.offset = offset;
    b.stride = stride;
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    if (stream >= uint32_t(kGfxMaxStreams))
        return GfxResult::InvalidCall;
    // Instance data is read once per instance; only one divisor per stream exists.
    if ((setting & GfxStreamFreq::IndexedData) && (setting & GfxStreamFreq::InstanceData))
        return GfxResult::InvalidCall;
    // The raw setting is kept with its flag bits; Draw takes the instance count out of stream 0's
    // value.
    m_state.streams[stream].frequency = setting;
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetIndices(GfxBuffer* indices)
{
    if (indices && indices->Kind() != GfxResourceKind::IndexBuffer)
        return GfxResult::InvalidCall;
    Rebind(m_state.indices, indices);
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetVertexDeclaration(GfxVertexDecl* declaration)
{
    Rebind(m_state.declaration, declaration);
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetProgram(GfxProgram* program)
{
    Rebind(m_state.program, program);
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetViewport(const GfxViewport& viewport)
{
    GfxSurface* rt = m_targets.colour[0];
    // The sums are made in 64 bits so that they cannot wrap. With x = 0xFFFFFFFF and width = 2, a
    // 32-bit sum would be 1 and pass for any target.
    if (rt && (uint64_t(viewport.x) + viewport.width > rt->GetDesc().width ||
               uint64_t(viewport.y) + viewport.height > rt->GetDesc().height))
        return GfxResult::InvalidCall;
    if (viewport.minZ < 0.0f || viewport.maxZ > 1.0f || viewport.minZ > viewport.maxZ)
        return GfxResult::InvalidCall;
    m_state.viewport = viewport;
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetViewport(GfxViewport* out) const
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = m_state.viewport;
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetScissorRect(const GfxRect& rect)
{
    // An empty rectangle is allowed, and the target's size plays no part, so the scissor may reach
    // beyond it.
    if (rect.left > rect.right || rect.top > rect.bottom)
        return GfxResult::InvalidCall;
    m_state.scissor = rect;
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetClipPlane(uint32_t index, const float plane[4])
{
    if (index >= uint32_t(kGfxMaxClipPlanes) || !plane)
        return GfxResult::InvalidCall;
    std::memcpy(m_state.clipPlanes[index], plane, sizeof(float) * 4);
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetClipPlane(uint32_t index, float plane[4]) const
{
    if (index >= uint32_t(kGfxMaxClipPlanes) || !plane)
        return GfxResult::InvalidCall;
    std::memcpy(plane, m_state.clipPlanes[index], sizeof(float) * 4);
    return GfxResult::Ok;
}

// ---- draws ----

static uint32_t VerticesFor(GfxPrimitive type, uint32_t primitives)
{
    // Lists use fresh vertices for each primitive, while strips and fans share them: 4 triangles
    // take 12 vertices as a list but 6 as a strip. A type outside the enumeration gives 0.
    switch (type) {
    case GfxPrimitive::PointList: return primitives;
    case GfxPrimitive::LineList: return primitives * 2;
    case GfxPrimitive::LineStrip: return primitives + 1;
    case GfxPrimitive::TriangleList: return primitives * 3;
    case GfxPrimitive::TriangleStrip:
    case GfxPrimitive::TriangleFan: return primitives + 2;
    }
    return 0;
}

GfxResult GfxDevice::Draw(const GfxDrawCall& callIn)
{
    // Every draw call of the device ends here. Arguments and bindings are checked first, then the
    // loss, so a wrong call is refused on a lost device just as on a working one.
    if (!IsDeviceThread() || !m_state.declaration || callIn.primitiveCount == 0)
        return GfxResult::InvalidCall;
    // An enum can carry any number after a cast, so the range is tested before the type is used to
    // count vertices.
    if (uint32_t(callIn.type) < 1 || uint32_t(callIn.type) > 6)
        return GfxResult::InvalidCall;
    GfxDrawCall call = callIn;
    // Worked out here from the type and the primitive count; whatever the caller put in
    // vertexCount is overwritten. For an indexed draw it is the number of indices.
    call.vertexCount = VerticesFor(call.type, call.primitiveCount);
    uint32_t f0 = m_state.streams[0].frequency;
    // Instancing is switched on by stream 0 and needs a bound index buffer. The low 30 bits are
    // the instance count, so a count of 5 draws five instances, and a count of 0 is taken as 1.
    if (f0 & GfxStreamFreq::IndexedData) {
        if (!call.indexed || call.userIndices)
            return GfxResult::InvalidCall;
        call.instanceCount = std::max(1u, f0 & 0x3FFFFFFFu);
    }
    // Draws from caller memory skip these checks, since they use neither stream 0 nor the bound
    // indices.
    if (!call.userVertices) {
        if (!m_state.streams[0].buffer)
            return GfxResult::InvalidCall;
        if (call.indexed) {
            GfxBuffer* ib = m_state.indices;
            if (!ib)
                return GfxResult::InvalidCall;
            uint32_t indexBytes = ib->GetDesc().format == GfxFormat::Index32 ? 4 : 2;
            // The index range must lie inside the buffer. For example, 100 listed triangles
            // starting at index 60 need (60 + 300) * 2 = 720 bytes of 16-bit indices. The sum is
            // made in 64 bits, so a huge startIndex cannot wrap round to a small one.
            if (uint64_t(call.startIndex + uint64_t(call.vertexCount)) * indexBytes > ib->GetDesc().size)
                return GfxResult::InvalidCall;
        }
    }
    if (m_lost)
        return GfxResult::Ok;
    ++m_counters.draws;
    // Instances count in full: 10 primitives drawn 5 times add 50.
    m_counters.primitives += call.primitiveCount * call.instanceCount;
    m_backend->Draw(m_state, m_targets, call);
    return GfxResult::Ok;
}

GfxResult GfxDevice::DrawPrimitive(GfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount)
{
    GfxDrawCall c;
    c.type = type;
    c.startVertex = startVertex;
    c.primitiveCount = primitiveCount;
    return Draw(c);
}

GfxResult GfxDevice::DrawIndexedPrimitive(GfxPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                          uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount)
{
    GfxDrawCall c;
    c.type = type;
    c.indexed = true;
    c.baseVertex = baseVertex;
    c.minIndex = minIndex;
    c.numVertices = numVertices;
    c.startIndex = startIndex;
    c.primitiveCount = primitiveCount;
    return Draw(c);
}

GfxResult GfxDevice::DrawPrimitiveUP(GfxPrimitive type, uint32_t primitiveCount, const void* vertices, uint32_t stride)
{
    if (!vertices || !stride)
        return GfxResult::InvalidCall;
    GfxDrawCall c;
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.userVertices = vertices;
    c.userStride = stride;
    // Tells the back end how much caller memory the draw covers: 2 listed triangles with a stride
    // of 20 make 6 * 20 = 120 bytes.
    c.userVertexBytes = VerticesFor(type, primitiveCount) * stride;
    // The result is kept aside because stream 0 is unbound even when the draw was refused. Only
    // the argument check above returns with the binding untouched.
    GfxResult r = Draw(c);
    // Drawing from memory leaves stream 0 unbound.
    SetStreamSource(0, nullptr, 0, 0);
    return r;
}

GfxResult GfxDevice::DrawIndexedPrimitiveUP(GfxPrimitive type, uint32_t minIndex, uint32_t numVertices,
                                            uint32_t primitiveCount, const void* indices, GfxFormat indexFormat,
                                            const void* vertices, uint32_t stride)
{
    if (!vertices || !stride || !indices || (indexFormat != GfxFormat::Index16 && indexFormat != GfxFormat::Index32))
        return GfxResult::InvalidCall;
    GfxDrawCall c;
    c.type = type;
    c.indexed = true;
    c.minIndex = minIndex;
    c.numVertices = numVertices;
    c.primitiveCount = primitiveCount;
    c.userVertices = vertices;
    c.userStride = stride;
    // Indices count from the start of the caller's array, so the vertices below minIndex belong to
    // the range as well. With minIndex 10, numVertices 4 and a stride of 16, that is 14 * 16 = 224
    // bytes.
    c.userVertexBytes = (minIndex + numVertices) * stride;
    c.userIndices = indices;
    c.userIndexFormat = indexFormat;
    GfxResult r = Draw(c);
    // As after DrawPrimitiveUP, stream 0 is left unbound, and here the index buffer too, so the
    // caller must bind both again before its next buffered draw.
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    return r;
}

// ---- creation ----

GfxResult GfxDevice::CheckCreate()
{
    // Counts creations down to the planned failure. With m_failCreateAt at 3, two calls pass, the
    // third answers OutOfVideoMemory, and at 0 the plan is spent. Creators call this after their
    // argument checks, so refused calls do not count.
    uint32_t n = m_failCreateAt.load();
    while (n > 0) {
        // Creations may run on several threads. When another one changed the counter first, the
        // exchange loads the new value into n and the loop tries again, so exactly one call sees
        // the step from 1 to 0.
        if (m_failCreateAt.compare_exchange_weak(n, n - 1))
            return n == 1 ? GfxResult::OutOfVideoMemory : GfxResult::Ok;
    }
    return GfxResult::Ok;
}

bool GfxDevice::CpuCopyFor(GfxPool pool, uint32_t usage) const
{
    // Only a default-pool resource that is not dynamic can do without a system-memory copy, and
    // only if the back end keeps it on the GPU.
    return pool != GfxPool::Default || (usage & GfxUsage::Dynamic) || m_backend->KeepsGpuResourcesInCpu();
}

GfxResult GfxDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GfxFormat format,
                                   GfxPool pool, GfxTexture** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    if (width == 0 || height == 0 || !GfxGetFormatInfo(format).known)
        return GfxResult::InvalidCall;
    bool targetUsage = usage & (GfxUsage::RenderTarget | GfxUsage::DepthStencil);
    if (targetUsage && pool != GfxPool::Default)
        return GfxResult::InvalidCall;
    if ((usage & GfxUsage::Dynamic) && pool == GfxPool::Managed)
        return GfxResult::InvalidCall;
    // Depth format and depth usage go together: one without the other is refused, in either
    // direction.
    if (GfxIsDepthFormat(format) != bool(usage & GfxUsage::DepthStencil))
        return GfxResult::InvalidCall;
    GfxCaps caps = m_backend->Caps();
    if (width > caps.maxTextureWidth || height > caps.maxTextureHeight)
        return GfxResult::InvalidCall;
    if (!m_backend->SupportsFormat(usage, GfxResourceKind::Texture, format))
        return GfxResult::InvalidCall;
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    uint32_t full = GfxFullMipCount(width, height);
    // Zero asks for the full mip chain, and a count beyond the full chain is cut down to it
    // instead of being refused.
    levels = levels == 0 || levels > full ? full : levels;
    return MakeResource(*this, out, GfxResourceKind::Texture, width, height, levels, usage, format, pool,
                        CpuCopyFor(pool, usage));
}

GfxResult GfxDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, GfxFormat format, GfxPool pool,
                                       GfxTexture** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    // Cube textures never take a depth format, whatever the usage says.
    if (edge == 0 || !GfxGetFormatInfo(format).known || GfxIsDepthFormat(format))
        return GfxResult::InvalidCall;
    if ((usage & GfxUsage::RenderTarget) && pool != GfxPool::Default)
        return GfxResult::InvalidCall;
    if (edge > m_backend->Caps().maxTextureWidth)
        return GfxResult::InvalidCall;
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    uint32_t full = GfxFullMipCount(edge, edge);
    levels = levels == 0 || levels > full ? full : levels;
    return MakeResource(*this, out, GfxResourceKind::CubeTexture, edge, edge, levels, usage, format, pool,
                        CpuCopyFor(pool, usage));
}

GfxResult GfxDevice::CreateVertexBuffer(uint32_t size, uint32_t usage, GfxPool pool, GfxBuffer** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    if (size == 0)
        return GfxResult::InvalidCall;
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    // Vertex data has no single format, as its layout comes from the vertex declaration, so
    // Unknown is stored.
    return MakeResource(*this, out, GfxResourceKind::VertexBuffer, size, usage, GfxFormat::Unknown, pool);
}

GfxResult GfxDevice::CreateIndexBuffer(uint32_t size, uint32_t usage, GfxFormat format, GfxPool pool, GfxBuffer** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    if (size == 0 || (format != GfxFormat::Index16 && format != GfxFormat::Index32))
        return GfxResult::InvalidCall;
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    return MakeResource(*this, out, GfxResourceKind::IndexBuffer, size, usage, format, pool);
}

GfxResult GfxDevice::CreateSurfaceObject(const GfxSurfaceDesc& desc, bool lockable, GfxSurface** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    if (desc.width == 0 || desc.height == 0 || !GfxGetFormatInfo(desc.format).known)
        return GfxResult::InvalidCall;
    GfxCaps caps = m_backend->Caps();
    if (desc.width > caps.maxTextureWidth || desc.height > caps.maxTextureHeight)
        return GfxResult::InvalidCall;
    // Quality counts from 0 and must stay below the number of levels. A sample type that is not
    // supported reports 0 levels, so any quality is refused.
    if (desc.multiSample != GfxMultiSample::None &&
        desc.multiSampleQuality >= m_backend->MultiSampleQualityLevels(desc.format, desc.multiSample))
        return GfxResult::InvalidCall;
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    r = MakeResource(*this, out, desc, lockable, nullptr, 0, 0);
    // A target that lives on the GPU starts without a CPU copy; other surfaces get theirs now, so
    // that a shortage of memory shows at creation and not at a later access.
    const bool targetOnGpu =
        (desc.usage & (GfxUsage::RenderTarget | GfxUsage::DepthStencil)) && !m_backend->KeepsGpuResourcesInCpu();
    if (!GfxFailed(r) && !targetOnGpu) {
        // The object already exists and is registered at this point, so when the copy cannot be
        // had it is released again and the caller is left with a null pointer.
        try {
            (*out)->EnsureCpuCopy();
        } catch (const std::bad_alloc&) {
            (*out)->Release();
            *out = nullptr;
            return GfxResult::OutOfMemory;
        }
    }
    return r;
}

GfxResult GfxDevice::CreateRenderTarget(uint32_t width, uint32_t height, GfxFormat format, GfxMultiSample multiSample,
                                        uint32_t quality, bool lockable, GfxSurface** out)
{
    // Cleared before the first check, so the caller finds null after any refusal. A null out
    // itself is refused later by CreateSurfaceObject.
    if (out)
        *out = nullptr;
    if (GfxIsDepthFormat(format) || GfxIsBlockFormat(format))
        return GfxResult::InvalidCall;
    if (!m_backend->SupportsFormat(GfxUsage::RenderTarget, GfxResourceKind::Surface, format))
        return GfxResult::InvalidCall;
    GfxSurfaceDesc d;
    d.format = format;
    d.usage = GfxUsage::RenderTarget;
    d.pool = GfxPool::Default;
    d.multiSample = multiSample;
    d.multiSampleQuality = quality;
    d.width = width;
    d.height = height;
    // A multisampled target is made without the lockable flag even when the caller asked for it;
    // the call does not fail for that.
    return CreateSurfaceObject(d, lockable && multiSample == GfxMultiSample::None, out);
}

GfxResult GfxDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, GfxFormat format,
                                               GfxMultiSample multiSample, uint32_t quality, bool, GfxSurface** out)
{
    if (out)
        *out = nullptr;
    if (!GfxIsDepthFormat(format))
        return GfxResult::InvalidCall;
    GfxSurfaceDesc d;
    d.format = format;
    d.usage = GfxUsage::DepthStencil;
    d.pool = GfxPool::Default;
    d.multiSample = multiSample;
    d.multiSampleQuality = quality;
    d.width = width;
    d.height = height;
    // Lockability follows from the format alone, and the caller's flag is ignored.
    bool lockable = format == GfxFormat::D16Lockable || format == GfxFormat::D32FLockable;
    return CreateSurfaceObject(d, lockable, out);
}

GfxResult GfxDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, GfxFormat format, GfxPool pool,
                                                 GfxSurface** out)
{
    if (out)
        *out = nullptr;
    if (GfxIsDepthFormat(format) || pool == GfxPool::Managed)
        return GfxResult::InvalidCall;
    GfxSurfaceDesc d;
    d.format = format;
    d.pool = pool;
    d.width = width;
    d.height = height;
    return CreateSurfaceObject(d, true, out);
}

GfxResult GfxDevice::CreateVertexDeclaration(const GfxVertexElement* elements, GfxVertexDecl** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    if (!elements)
        return GfxResult::InvalidCall;
    std::vector<GfxVertexElement> list;
    // The caller's array has no length: it must end with an element whose stream is 0xFF, and that
    // element's other fields are not read.
    for (const GfxVertexElement* e = elements; e->stream != 0xFF; ++e) {
        // At most 64 elements are taken, so an array whose end marker is missing is given up at
        // the 65th at the latest.
        if (e->stream >= kGfxMaxStreams || uint32_t(e->type) >= uint32_t(GfxDeclType::Unused) || list.size() >= 64)
            return GfxResult::InvalidCall;
        // Two elements with the same usage and index would feed one shader input from two places,
        // so the pair must be unique. The plain search is cheap for so short a list.
        for (const GfxVertexElement& other : list)
            if (other.usage == e->usage && other.usageIndex == e->usageIndex)
                return GfxResult::InvalidCall;
        list.push_back(*e);
    }
    // The loop stopped before the end marker, so it is added again and the stored list ends as the
    // caller's did.
    list.push_back(GfxDeclEnd);
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    auto* d = new GfxVertexDecl(this, std::move(list));
    Register(d);
    *out = d;
    return GfxResult::Ok;
}

GfxResult GfxDevice::CreateStateBlock(GfxStateBlockType, GfxStateBlock** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    // The requested type is ignored: the block holds the whole state whichever part was asked for.
    auto* b = new GfxStateBlock(this, m_state);
    Register(b);
    *out = b;
    return GfxResult::Ok;
}

GfxResult GfxDevice::CreateProgram(std::string vertexSource, std::string fragmentSource,
                                   std::vector<GfxUniformDecl> uniforms, GfxProgram** out)
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = nullptr;
    GfxResult r = CheckCreate();
    if (GfxFailed(r))
        return r;
    // The sources are only stored here. Errors in them show up in PrepareProgram or
    // CompileProgram, so this call can succeed with a faulty shader.
    auto* p = new GfxProgram(this, std::move(vertexSource), std::move(fragmentSource), std::move(uniforms));
    Register(p);
    *out = p;
    return GfxResult::Ok;
}

GfxResult GfxDevice::PrepareProgram(GfxProgram& program, std::string* log)
{
    if (!IsDeviceThread())
        return GfxResult::InvalidCall;
    return m_backend->PrepareProgram(program, log);
}

GfxResult GfxDevice::CompileProgram(GfxProgram& program, std::string* log)
{
    if (!IsDeviceThread())
        return GfxResult::InvalidCall;
    return m_backend->CompileProgram(program, log);
}

// ---- targets and copies ----

static bool IsTarget(const GfxSurface* s)
{
    return s && (s->GetDesc().usage & GfxUsage::RenderTarget);
}

GfxResult GfxDevice::SetRenderTarget(uint32_t index, GfxSurface* target)
{
    // Target 0 can be replaced but not removed, while the others may be set to null. A surface
    // without render target usage is refused at any index.
    if (index >= uint32_t(kGfxMaxRenderTargets) || (index == 0 && !target) || (target && !IsTarget(target)))
        return GfxResult::InvalidCall;
    SetTargetRef(m_targets.colour[index], target);
    // A new main target resets viewport and scissor to its full size, so a caller that wants a
    // smaller area has to set it after this call. The other targets leave both alone.
    if (index == 0) {
        const GfxSurfaceDesc& d = target->GetDesc();
        m_state.viewport = GfxViewport{0, 0, d.width, d.height, 0.0f, 1.0f};
        m_state.scissor = GfxRect{0, 0, int32_t(d.width), int32_t(d.height)};
    }
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetRenderTarget(uint32_t index, GfxSurface** out) const
{
    if (index >= uint32_t(kGfxMaxRenderTargets) || !out)
        return GfxResult::InvalidCall;
    *out = m_targets.colour[index];
    if (!*out)
        return GfxResult::NotAvailable;
    (*out)->AddRef();
    return GfxResult::Ok;
}

GfxResult GfxDevice::SetDepthStencilSurface(GfxSurface* surface)
{
    // Null is valid and unbinds the depth surface; clears of depth or stencil are then refused.
    if (surface && !(surface->GetDesc().usage & GfxUsage::DepthStencil))
        return GfxResult::InvalidCall;
    SetTargetRef(m_targets.depthStencil, surface);
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetDepthStencilSurface(GfxSurface** out) const
{
    if (!out)
        return GfxResult::InvalidCall;
    *out = m_targets.depthStencil;
    if (!*out)
        return GfxResult::NotAvailable;
    (*out)->AddRef();
    return GfxResult::Ok;
}

GfxResult GfxDevice::GetBackBuffer(GfxSurface** out) const
{
    // There is no back buffer between a Reset that the back end failed and the next one that
    // succeeds.
    if (!out || !m_backBuffer)
        return GfxResult::InvalidCall;
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return GfxResult::Ok;
}

static bool RectInside(const GfxRect& r, const GfxSurfaceDesc& d)
{
    // Right and bottom are exclusive, so a surface 64 wide accepts right = 64. Empty and inverted
    // rectangles are refused.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= int32_t(d.width) &&
           r.bottom <= int32_t(d.height);
}

static GfxRect Whole(const GfxSurfaceDesc& d)
{
    return GfxRect{0, 0, int32_t(d.width), int32_t(d.height)};
}

GfxResult GfxDevice::StretchRect(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxRect* dstRect,
                                 GfxTextureFilter filter)
{
    if (!src || !dst || src == dst || !IsDeviceThread())
        return GfxResult::InvalidCall;
    const GfxSurfaceDesc& sd = src->GetDesc();
    const GfxSurfaceDesc& dd = dst->GetDesc();
    // The destination must be a single-sampled target, but the source's sample count is not
    // restricted, so a multisampled surface can be the source.
    if (sd.pool != GfxPool::Default || dd.pool != GfxPool::Default || !IsTarget(dst) ||
        dd.multiSample != GfxMultiSample::None)
        return GfxResult::InvalidCall;
    if (GfxIsDepthFormat(sd.format) != GfxIsDepthFormat(dd.format))
        return GfxResult::InvalidCall;
    GfxRect s = srcRect ? *srcRect : Whole(sd);
    GfxRect d = dstRect ? *dstRect : Whole(dd);
    if (!RectInside(s, sd) || !RectInside(d, dd))
        return GfxResult::InvalidCall;
    if (m_lost)
        return GfxResult::Ok;
    return m_backend->StretchRect(*src, s, *dst, d, filter);
}

GfxResult GfxDevice::GetRenderTargetData(GfxSurface* target, GfxSurface* dst)
{
    if (!target || !dst || !IsDeviceThread())
        return GfxResult::InvalidCall;
    const GfxSurfaceDesc& sd = target->GetDesc();
    const GfxSurfaceDesc& dd = dst->GetDesc();
    if (!IsTarget(target) || dd.pool != GfxPool::SystemMem || sd.width != dd.width || sd.height != dd.height ||
        sd.format != dd.format || sd.multiSample != GfxMultiSample::None)
        return GfxResult::InvalidCall;
    // Unlike StretchRect, this does not pretend to succeed on a lost device, because the caller is
    // waiting for pixels that were not delivered.
    if (m_lost)
        return GfxResult::DeviceLost;
    return m_backend->ReadBack(*target, *dst);
}

GfxResult GfxDevice::UpdateSurface(GfxSurface* src, const GfxRect* srcRect, GfxSurface* dst, const GfxPoint* dstPoint)
{
    if (!src || !dst || src->GetDesc().pool != GfxPool::SystemMem || dst->GetDesc().pool != GfxPool::Default ||
        src->GetDesc().format != dst->GetDesc().format || GfxIsDepthFormat(dst->GetDesc().format))
        return GfxResult::InvalidCall;
    GfxRect s = srcRect ? *srcRect : Whole(src->GetDesc());
    // Without a point the pixels keep their position: the default is the source rectangle's
    // corner, not 0, 0.
    GfxPoint p = dstPoint ? *dstPoint : GfxPoint{s.left, s.top};
    // The destination has the source's size, as nothing is scaled: a source of 8, 8 to 24, 24
    // placed at 0, 32 covers 0, 32 to 16, 48.
    GfxRect d{p.x, p.y, p.x + s.Width(), p.y + s.Height()};
    if (!RectInside(s, src->GetDesc()) || !RectInside(d, dst->GetDesc()))
        return GfxResult::InvalidCall;
    // Only a target needs the device thread, because its pixels go to the back end right away.
    // Other surfaces just change their CPU copy and can be updated from any thread.
    if (IsTarget(dst) && !IsDeviceThread())
        return GfxResult::InvalidCall;
    dst->EnsureCpuCopy();
    {
        // Both locks are taken together, so the order of the two surfaces cannot cause a deadlock.
        // The pool check has already ruled out that src and dst are the same surface.
        std::scoped_lock lock(src->Mutex(), dst->Mutex());
        if (!GfxCopyRect(*src, s, *dst, p))
            return GfxResult::InvalidCall;
        dst->MarkDirty(&d);
    }
    // Runs after the locks are released. A target is uploaded at once; a surface inside a texture
    // only flags its texture as changed.
    if (IsTarget(dst))
        m_backend->Upload(*dst);
    else if (dst->Container())
        dst->Container()->contentsChanged = true;
    return GfxResult::Ok;
}

GfxResult GfxDevice::UpdateTexture(GfxTexture* src, GfxTexture* dst)
{
    if (!src || !dst || src->Pool() != GfxPool::SystemMem || dst->Pool() != GfxPool::Default ||
        src->Kind() != dst->Kind() || src->Format() != dst->Format() || src->GetLevelCount() < dst->GetLevelCount() ||
        src->Width() != dst->Width() || src->Height() != dst->Height())
        return GfxResult::InvalidCall;
    // Only what changed in the source since the last update is copied.
    for (uint32_t face = 0; face < dst->FaceCount(); ++face)
        for (uint32_t level = 0; level < dst->GetLevelCount(); ++level) {
            GfxSurface* from = src->Level(face, level);
            GfxRect area;
            bool changed;
            {
                // This lock must end before UpdateSurface is called, because that locks the same
                // surface again.
                std::lock_guard<std::mutex> lock(from->Mutex());
                changed = from->TakeDirty(&area);
            }
            if (!changed)
                continue;
            if (GfxIsBlockFormat(dst->Format())) {
                // Compressed data can only be copied in whole 4 by 4 blocks, so the area grows
                // outwards: 5 to 9 becomes 4 to 12. The far edge stops at the level's size, so on
                // a level 10 wide it ends at 10, and on a level 2 wide at 2.
                area.left &= ~3, area.top &= ~3;
                area.right = std::min<int32_t>((area.right + 3) & ~3, int32_t(from->GetDesc().width));
                area.bottom = std::min<int32_t>((area.bottom + 3) & ~3, int32_t(from->GetDesc().height));
            }
            // Both textures have the same size, so the area lands at the position it came from.
            GfxPoint at{area.left, area.top};
            GfxResult r = UpdateSurface(from, &area, dst->Level(face, level), &at);
            // The first failure ends the update; levels copied before it keep their new contents.
            if (GfxFailed(r))
                return r;
        }
    return GfxResult::Ok;
}

} // namespace plat
