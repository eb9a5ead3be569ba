/*
 * Stores ribbons in one shared vertex buffer, cut into equal slots that ribbons claim when
 * constructed and give back when destroyed. Samples are written round a ring in the slot, and the
 * draw picks its run of strips from an index buffer that lays the ring out twice, so a wrapped
 * ring needs no second draw. The slot table, buffers and effect are shared module state:
 * InitTrails has to run before a ribbon is constructed, or it gets neither slot nor shader. A
 * failed vertex buffer leaves ribbons without samples, and AddToQueue then refuses them.
 */
#include "KR/scene/trails/krTrails.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace KR {

namespace {

constexpr uint32_t kVertexBytes = 16;
constexpr uint32_t kVerticesPerSample = 8; // a slot holds room for the widest ribbon and then some
// Vertex indices within a slot are 16-bit: 7 x L must stay below 65536.
constexpr int kMaxLength = 8192;

struct TrailVertex {
    float position[3];
    int16_t u, v;
};
static_assert(sizeof(TrailVertex) == kVertexBytes);

struct TrailModule {
    // -1 until InitTrails has run; 0 when trails are off or released, which also stops a later
    // InitTrails.
    int slotCount = -1;
    int length = 0;
    std::unique_ptr<uint8_t[]> slots;
    VertexBuffer vertices{"Trails"};
    plat::GfxVertexDecl* declaration = nullptr;
    KSL::RCPtr<Shader> effect;
    IndexBuffer indices[TrailRenderObj::kMaxWidth + 1];
} s_module;

} // namespace

int GetTrailLength()
{
    return s_module.length;
}

IndexBuffer* GetTrailIndexBuffer(int width)
{
    return width >= TrailRenderObj::kMinWidth && width <= TrailRenderObj::kMaxWidth ? &s_module.indices[width]
                                                                                    : nullptr;
}

void CreateTrailIndexBuffer(int width)
{
    IndexBuffer* wrapper = GetTrailIndexBuffer(width);
    if (!wrapper || wrapper->GetBuffer() || s_module.length < 2)
        return;
    const uint32_t length = uint32_t(s_module.length);
    const uint32_t across = uint32_t(width) - 1;
    // There are 2 x (L - 1) strips with 6 indices for each gap across the ribbon. For L = 4 and
    // width 2 that is 12 x 3 x 1 = 36 indices, or 6 strips.
    const uint32_t count = 12 * (length - 1) * across;
    plat::GfxBuffer* buffer = nullptr;
    const plat::GfxResult r =
        s_pDevice ? s_pDevice->CreateIndexBuffer(count * 2, plat::GfxUsage::WriteOnly, plat::GfxFormat::Index16,
                                                 plat::GfxPool::Managed, &buffer)
                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "reTrail", 39, "MANAGED",
                 "WRITEONLY", count * 2 / 1024);
        g_bResourceFailure = true;
        return;
    }
    wrapper->Attach(buffer, 0, count);
    buffer->Release();
    uint16_t* out = wrapper->Lock(BufferLock::NoOverwrite, 0, count);
    if (!out) {
        LogError(0, "IndexBuffer lock failed");
        return;
    }
    const uint32_t a = uint32_t(width);
    // Strip i joins samples i and i + 1, both taken modulo the length. With L = 4 the strips are
    // 0-1, 1-2, 2-3, 3-0, 0-1 and 1-2; a ring starting at 3 draws the last three, and no start
    // needs more.
    for (uint32_t i = 0; i + 2 < 2 * length; ++i) {
        const uint32_t s0 = i % length, s1 = (i + 1) % length;
        for (uint32_t k = 0; k < across; ++k) {
            const uint16_t quad[6] = {uint16_t(a * s0 + k), uint16_t(a * s0 + k + 1), uint16_t(a * s1 + k + 1),
                                      uint16_t(a * s0 + k), uint16_t(a * s1 + k + 1), uint16_t(a * s1 + k)};
            std::memcpy(out, quad, sizeof quad);
            out += 6;
        }
    }
    wrapper->Unlock();
}

void InitTrails()
{
    RenderTrace::Step("InitTrails");
    if (s_module.slotCount >= 0)
        return;
    // A negative count would size the slots from a huge unsigned number.
    s_module.slotCount = std::max(0, cv::kr_MaxTrails.GetValue());
    if (s_module.slotCount == 0)
        return;
    // At least 2 samples, since a strip joins two; the length has to be set before the index
    // buffers below are built from it.
    s_module.length = std::clamp(cv::kr_MaxTrailLength.GetValue(), 2, kMaxLength);
    s_module.slots = std::make_unique<uint8_t[]>(size_t(s_module.slotCount));
    const uint64_t vertexCount = uint64_t(s_module.slotCount) * uint64_t(s_module.length) * kVerticesPerSample;
    const uint64_t bytes = vertexCount * kVertexBytes;
    plat::GfxBuffer* buffer = nullptr;
    // Sizes above 0x7FFFFFFF bytes are refused before the cast to 32 bits. At the longest length a
    // slot takes 8192 x 8 x 16 bytes = 1 MiB, so 2048 slots would already be one byte too many.
    const plat::GfxResult r =
        s_pDevice && bytes <= 0x7FFFFFFFu
            ? s_pDevice->CreateVertexBuffer(uint32_t(bytes), plat::GfxUsage::WriteOnly, plat::GfxPool::Managed, &buffer)
            : plat::GfxResult::OutOfVideoMemory;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)", "reTrail", 74, "MANAGED",
                 "WRITEONLY", uint32_t(std::min<uint64_t>(bytes / 1024, 0xFFFFFFFFu)));
        g_bResourceFailure = true;
    } else {
        s_module.vertices.Attach(buffer, 0, uint32_t(vertexCount), kVertexBytes);
        buffer->Release();
    }
    if (s_pDevice) {
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
            {0, 12, plat::GfxDeclType::Short2, 0, plat::GfxDeclUsage::TexCoord, 0},
            plat::GfxDeclEnd,
        };
        if (plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &s_module.declaration)))
            s_module.declaration = nullptr;
    }
    if (g_pShaderCache)
        g_pShaderCache->GetShader(s_module.effect, "shaders/KR/trail.fx", ShaderVariant(), true);
    for (int width = TrailRenderObj::kMinWidth; width <= TrailRenderObj::kMaxWidth; ++width)
        CreateTrailIndexBuffer(width);
}

void ReleaseTrails()
{
    RenderTrace::Step("ReleaseTrails");
    s_module.effect.Reset();
    s_module.vertices.Release();
    for (IndexBuffer& indices : s_module.indices)
        indices.Release();
    if (s_module.declaration)
        s_module.declaration->Release();
    s_module.declaration = nullptr;
    s_module.slotCount = 0;
    s_module.slots.reset();
}

TrailRenderObj::TrailRenderObj(int width, const Material& material)
    : m_width(std::clamp(width, kMinWidth, kMaxWidth)), m_material(material)
{
    m_material.ownsTextures = false;
    for (int s = 0; s < s_module.slotCount && s_module.slots; ++s)
        if (!s_module.slots[size_t(s)]) {
            s_module.slots[size_t(s)] = 1;
            m_slot = s;
            break;
        }
    m_pMaterial = &m_material;
    for (Shader*& shader : m_pShaders)
        shader = s_module.effect.Get();
}

TrailRenderObj::~TrailRenderObj()
{
    // ReleaseTrails drops the table, so a ribbon that outlives it has nothing to give back.
    if (s_module.slots && m_slot >= 0)
        s_module.slots[size_t(m_slot)] = 0;
}

void TrailRenderObj::AddSample(const float* positions, int16_t v)
{
    if (m_slot < 0 || !s_module.vertices.GetBuffer())
        return;
    const uint32_t length = uint32_t(s_module.length);
    uint32_t ring;
    // While the ring fills, the start stays 0 and the count grows; once it is full, the newest
    // sample replaces the oldest and the start moves on. With 4 samples and start 0, the fifth
    // goes to place 0 and the start becomes 1, giving the order 1, 2, 3, 0.
    if (m_sampleCount < length) {
        ring = (uint32_t(m_startSample) + m_sampleCount++) % length;
    } else {
        ring = uint32_t(m_startSample);
        m_startSample = int((ring + 1) % length);
    }
    // Rows lie packed by the ribbon's own width inside the slot, matching the width x sample
    // numbering of the index buffer.
    auto* out = static_cast<TrailVertex*>(
        s_module.vertices.Lock(FirstVertex() + ring * uint32_t(m_width), uint32_t(m_width), BufferLock::NoOverwrite));
    if (!out)
        return;
    for (int k = 0; k < m_width; ++k) {
        std::memcpy(out[k].position, positions + 3 * k, sizeof out[k].position);
        out[k].u = int16_t(k);
        out[k].v = v;
        GrowBounds(positions + 3 * k);
    }
    s_module.vertices.Unlock();
}

// Box and sphere only grow: samples dropped from the ring still count, so the bounds cover at
// least what is drawn. The first vertex sets the box, as the zeros it starts with would otherwise
// pull the origin in.
void TrailRenderObj::GrowBounds(const float* p)
{
    const bool first = !m_hasBounds;
    m_hasBounds = true;
    for (int i = 0; i < 3; ++i) {
        m_box[i] = first ? p[i] : std::min(m_box[i], p[i]);
        m_box[i + 3] = first ? p[i] : std::max(m_box[i + 3], p[i]);
    }
    // The sphere is centred on the box and reaches its corners: a box from (0, 0, 0) to (2, 4, 4)
    // gives centre (1, 2, 2) and radius 3.
    float radius = 0;
    for (int i = 0; i < 3; ++i) {
        m_sphere[i] = (m_box[i] + m_box[i + 3]) / 2;
        radius += (m_box[i + 3] - m_sphere[i]) * (m_box[i + 3] - m_sphere[i]);
    }
    m_sphere[3] = std::sqrt(radius);
}

void TrailRenderObj::SetOpDistance(float distance)
{
    SetDistance(GetFrameParity(), distance);
}

bool TrailRenderObj::AddToQueue(IRenderQueue* queue)
{
    if (!cv::kr_RenderTrails || m_sampleCount < 2 || m_slot < 0)
        return false;
    queue->Add(this, true);
    return true;
}

uint32_t TrailRenderObj::FirstVertex() const
{
    return uint32_t(m_slot) * uint32_t(s_module.length) * kVerticesPerSample;
}

// Index of the strip that begins at the oldest sample, 6 indices per gap: width 3 and start 5 give
// 2 x 5 x 6 = 60.
uint32_t TrailRenderObj::StartIndex() const
{
    return uint32_t(m_width - 1) * uint32_t(m_startSample) * 6;
}

void TrailRenderObj::SetDrawParams(Shader* shader, int, int shaderPass)
{
    // The samples are written in world space.
    static const Matrix4 kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    if (shader)
        shader->SetObjectParams(kIdentity, &m_material, m_Constants, m_nConstantCount, IRenderObj::m_nLayerMask,
                                shaderPass);
}

void TrailRenderObj::GetGeometry(RenderOpGeometry& out)
{
    out = {};
    out.primitiveType = 4;
    // Width x count covers the drawn vertices even though the draw may start mid-ring, because the
    // start leaves 0 only once the ring is full.
    out.vertexCount = uint32_t(m_width) * m_sampleCount;
    out.indices = GetTrailIndexBuffer(m_width);
    out.startIndex = StartIndex();
    out.indexCount = m_sampleCount < 2 ? 0 : uint32_t(m_width - 1) * (m_sampleCount - 1) * 6;
}

void TrailRenderObj::GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex)
{
    buffer = &s_module.vertices;
    firstVertex = m_slot < 0 ? 0 : FirstVertex();
}

plat::GfxVertexDecl* TrailRenderObj::GetVertexDecl(int, bool)
{
    return s_module.declaration;
}

void TrailRenderObj::GetSortKey(uint64_t& key)
{
    MakeRenderOpSortKey(&s_module.vertices, GetTrailIndexBuffer(m_width), this, m_slot < 0 ? 0 : FirstVertex(),
                        StartIndex());
    key = m_nSortKey;
}

} // namespace KR
