/*
 * Gathers the particle objects queued for a frame, builds their vertices in system memory and
 * hands the result to the render thread. RenderAll takes in systems placed by scripts, rebuilds
 * all queued objects when one of them changed, and submits them; CommitSimulation then uploads the
 * vertices, makes the built state the drawn one and empties the frame list, so objects must be
 * queued again for each frame. Both run under the particle lock, which also guards the live, frame
 * and placed lists. Instances handed over by scripts wait in a separate list with its own lock.
 * The particle budget read at construction fixes the size of the vertex and index buffers.
 */
#include "KR/world/particles/parRenderer.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/world/particles/parHost.h"
#include "KR/world/particles/parManager.h"
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parRenderObj.h"
#include "KR/world/particles/parSystem.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <utility>

namespace KR {

namespace {

constexpr size_t kFrameListReserve = 3000;
// A placed system remembers the manager's reset generation from when it was adopted; a different
// generation later means that its game state is over. `seenAlive` tells a system that has not
// started yet from one that has ended.
struct PlacedSystem {
    std::unique_ptr<ParRenderObj> object;
    uint32_t generation = 0;
    bool seenAlive = false;
    // No longer queued; deleted at the next build, once no frame in flight can draw it.
    bool retired = false;
};

// Set for the lifetime of the renderer; the static entry points that need a renderer do nothing
// while it is null.
ParRenderer* s_active = nullptr;
// Guarded by the particle lock.
std::vector<ParRenderObj*> s_live;
// One entry per object and queue, so an object may appear several times. The pointers are not
// owned, and RemoveLiveObject takes them out.
std::vector<std::pair<ParRenderObj*, IRenderQueue*>> s_frame;
std::vector<PlacedSystem> s_placed;
// Handed over by scripts on the game-logic thread.
std::mutex s_adoptLock;
// These instances belong to the renderer until KeepPlacedSystems wraps them in an object or the
// destructor releases them.
std::vector<Particles::IRenderObj*> s_adopted;

bool SameTexture(const std::string& a, const std::string& b)
{
    // Names are compared without regard to case when there is nothing to look up, so two empty
    // names are equal. Otherwise the ids decide, and two names that lead to one id count as the
    // same texture.
    if (!g_pTextureManager || a.empty() || b.empty())
        return strcasecmp(a.c_str(), b.c_str()) == 0;
    return g_pTextureManager->GetTextureId(TextureLoadMode::Static, a.c_str()) ==
           g_pTextureManager->GetTextureId(TextureLoadMode::Static, b.c_str());
}

// Emitters that may share a render group: the same drawing, texture and normal map.
bool Compatible(const Particles::Behavior& a, const Particles::Behavior& b)
{
    const Particles::EmitterRenderParams* pa = a.GetRenderParams();
    const Particles::EmitterRenderParams* pb = b.GetRenderParams();
    if (!pa || !pb || a.GetCategory() != Particles::Behavior::CategoryEmitter ||
        b.GetCategory() != Particles::Behavior::CategoryEmitter)
        return false;
    if (!pa->SameDrawing(*pb) || !SameTexture(pa->texture, pb->texture))
        return false;
    // A group has one shader variant per pass, so emitters with and without a normal map cannot
    // share it.
    if (pa->normalMap.empty() != pb->normalMap.empty())
        return false;
    return pa->normalMap.empty() || SameTexture(pa->normalMap, pb->normalMap);
}

// Reads the bits set by VariantOf. Variant 26 is 16 + 8 + 2: the normal map flag and the defines
// "|SOFT|ADDITIVE". Bit 0, the pass, is not part of the key, because it selects the effect file in
// the constructor.
ShaderVariant VariantKey(int variant)
{
    ShaderVariant key;
    if (variant & 2)
        key.materialFlags |= 0x2; // NORMALMAP
    if (variant & 4)
        key.materialFlags |= 0x8000; // VIEWDEPENDENTOPACITY
    std::string defines;
    if (variant & 8)
        defines += "|SOFT";
    if (variant & 16)
        defines += "|ADDITIVE";
    if (!defines.empty())
        key.defines = KSL::StrID(defines.c_str());
    return key;
}

} // namespace

ParRenderer::ParRenderer() : KSL::StatsSender(900)
{
    RenderTrace::Step("ParRenderer::Create");
    m_budget = cv::kr_MaxParticles;
    Particles::SetEmitterCompatibility(&Compatible);
    s_active = this;
    ReserveObjList();
    // With a budget of zero the renderer stays registered but owns no buffers or shaders, and
    // RenderAll skips the build.
    if (m_budget == 0)
        return;

    if (s_pDevice) {
        // The layout must match Particles::ParticleVertex: 8 bytes of position, 4 of colour and 4
        // of texture data, 16 in all.
        const plat::GfxVertexElement elements[] = {
            {0, 0, plat::GfxDeclType::Short4, 0, plat::GfxDeclUsage::Position, 0},
            {0, 8, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
            {0, 12, plat::GfxDeclType::UByte4, 0, plat::GfxDeclUsage::TexCoord, 0},
            plat::GfxDeclEnd,
        };
        if (plat::GfxFailed(s_pDevice->CreateVertexDeclaration(elements, &m_declaration)))
            m_declaration = nullptr;
    }
    if (g_pShaderCache)
        for (int v = 0; v < kVariants; ++v)
            g_pShaderCache->GetShader(m_shaders[size_t(v)],
                                      v & 1 ? "shaders/KR/ParticleFN.fx" : "shaders/KR/ParticleFC.fx", VariantKey(v),
                                      true);
    const uint32_t vertices = uint32_t(m_budget) * 4;
    // Each vertex buffer has a staging copy of equal size, so a position in one is valid in the
    // other. There are two pairs so that a new build does not write over the ranges the render
    // thread still draws from.
    for (int i = 0; i < 2; ++i) {
        m_buffers[i].reset(DynVBStack::CreateBuffer(vertices));
        m_staging[i].resize(vertices);
    }
    MakeIndexBuffer();
}

ParRenderer::~ParRenderer()
{
    {
        KSL::ScopedLock lock(g_ParticleLock);
        s_frame.clear();
        s_placed.clear();
        // Objects can outlive the renderer, so they are not deleted here but only let go of their
        // instances.
        for (ParRenderObj* object : s_live)
            object->Detach();
        std::lock_guard<std::mutex> adopt(s_adoptLock);
        // No object has been made for these instances yet, so nothing else would release them.
        for (Particles::IRenderObj* instance : s_adopted)
            instance->Release();
        s_adopted.clear();
    }
    s_active = nullptr;
    Particles::SetEmitterCompatibility(nullptr);
    for (auto& shader : m_shaders)
        shader.Reset();
    if (m_declaration)
        m_declaration->Release();
    RenderTrace::Step("ParRenderer::Release");
}

// Fills the index buffer once for the whole budget. The pattern is the same for every quad, so all
// operations share it. Indices have 16 bits and reach 65536 vertices, which means the budget must
// not exceed 16384 particles.
bool ParRenderer::MakeIndexBuffer()
{
    const uint32_t count = uint32_t(m_budget) * 6;
    plat::GfxBuffer* buffer = nullptr;
    const plat::GfxResult r =
        s_pDevice ? s_pDevice->CreateIndexBuffer(count * 2, plat::GfxUsage::WriteOnly, plat::GfxFormat::Index16,
                                                 plat::GfxPool::Managed, &buffer)
                  : plat::GfxResult::InvalidCall;
    if (plat::GfxFailed(r)) {
        LogError(int32_t(r), "%s(%d): Failed to allocate %s %s index buffer (%u Kb)", "parRenderer", __LINE__,
                 "MANAGED", "WRITEONLY", uint32_t(m_budget) * 12 / 1024);
        g_bResourceFailure = true;
        return false;
    }
    m_indices.Attach(buffer, 0, count);
    buffer->Release();
    uint16_t* indices = m_indices.Lock(BufferLock::Discard, 0, count);
    if (!indices) {
        LogError(0, "IndexBuffer lock failed");
        return false;
    }
    // Each quad becomes two triangles along the diagonal from its first to its third corner. Quad
    // 2 starts at vertex 8 and gives 8, 9, 10 and 8, 10, 11.
    for (uint32_t quad = 0; quad < uint32_t(m_budget); ++quad) {
        const uint16_t first = uint16_t(quad * 4);
        const uint16_t pattern[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                     first, uint16_t(first + 2), uint16_t(first + 3)};
        std::memcpy(indices + quad * 6, pattern, sizeof pattern);
    }
    m_indices.Unlock();
    return true;
}

ParRenderer* ParRenderer::Get()
{
    return s_active;
}

// Packs the choices into one index of m_shaders, with the pass (0 or 1) in the lowest bit. Pass 1
// with a normal map and soft edges is 1 + 2 + 8 = 11.
int ParRenderer::VariantOf(int pass, bool normalMap, bool viewDependentOpacity, bool soft, bool add)
{
    return pass + 2 * normalMap + 4 * viewDependentOpacity + 8 * soft + 16 * add;
}

bool ParRenderer::HasDepthTexture() const
{
    return Particles::SceneHost().GetDepthTexture() != nullptr;
}

// Takes space in the current vertex buffer but returns the same position in its staging copy, so
// building does not touch the device. Null means there is no buffer or no room left.
Particles::ParticleVertex* ParRenderer::Reserve(VertexBuffer& range, uint32_t count)
{
    IDynVbStack* stack = m_buffers[m_current].get();
    if (!stack || !stack->Allocate(&range, count, sizeof(Particles::ParticleVertex)))
        return nullptr;
    const uint32_t first = uint32_t(range.GetOffset()) / sizeof(Particles::ParticleVertex);
    // Keeps the highest end of all ranges, as Upload copies everything up to it. A range of 40
    // vertices at byte 640 starts at vertex 40 and raises the mark to 1280 bytes.
    m_uploadBytes = std::max(m_uploadBytes, (first + count) * uint32_t(sizeof(Particles::ParticleVertex)));
    return &m_staging[m_current][first];
}

void ParRenderer::QueueForFrame(ParRenderObj* object, IRenderQueue* queue)
{
    KSL::ScopedLock lock(g_ParticleLock);
    s_frame.emplace_back(object, queue);
}

void ParRenderer::AddLiveObject(ParRenderObj* object)
{
    KSL::ScopedLock lock(g_ParticleLock);
    // The object remembers its place, so RemoveLiveObject needs no search.
    object->m_listIndex = s_live.size();
    s_live.push_back(object);
}

void ParRenderer::RemoveLiveObject(ParRenderObj* object)
{
    KSL::ScopedLock lock(g_ParticleLock);
    const size_t index = object->m_listIndex;
    // The stored index is trusted only if the list still holds this object there; one that was
    // never added or is already removed changes nothing.
    if (index >= s_live.size() || s_live[index] != object)
        return;
    // The last object fills the gap and takes over its index. Removing B from A, B, C, D leaves A,
    // D, C, with D at index 1.
    s_live[index] = s_live.back();
    s_live[index]->m_listIndex = index;
    s_live.pop_back();
    // A frame entry left behind would point to a deleted object at the next build or commit.
    s_frame.erase(std::remove_if(s_frame.begin(), s_frame.end(), [object](const auto& e) { return e.first == object; }),
                  s_frame.end());
}

void ParRenderer::ReserveObjList()
{
    KSL::ScopedLock lock(g_ParticleLock);
    s_frame.reserve(kFrameListReserve);
}

// Only puts the instance in a waiting list, so a script thread does not have to wait for a running
// build. The render object is made by KeepPlacedSystems.
void ParRenderer::AdoptPlacedSystem(Particles::IRenderObj* instance)
{
    if (!instance || !s_active)
        return;
    if (auto* system = dynamic_cast<Particles::RenderObj*>(instance))
        system->TakeOwnership();
    std::lock_guard<std::mutex> lock(s_adoptLock);
    s_adopted.push_back(instance);
}

void ParRenderer::RenderAll(const Matrix4& view, IRenderQueue* queue)
{
    RenderTrace::Step("ParRenderer::RenderAll");
    KSL::ScopedLock lock(g_ParticleLock);
    if (s_active && s_active->m_budget > 0)
        s_active->BuildFrame(view, queue);
}

// A placed system shows until it has ended, or until the game state that placed it ends.
void ParRenderer::KeepPlacedSystems(const Matrix4&, IRenderQueue* queue)
{
    const Particles::ManagerImpl* manager = Particles::GetManager();
    const uint32_t generation = manager ? manager->GetResetGeneration() : 0;
    {
        std::lock_guard<std::mutex> adopt(s_adoptLock);
        for (Particles::IRenderObj* instance : s_adopted)
            s_placed.push_back({std::make_unique<ParRenderObj>(instance), generation, false, false});
        s_adopted.clear();
    }
    // Runs before the loop below retires more systems, so a retired object survives until the
    // following call.
    std::erase_if(s_placed, [](const PlacedSystem& p) { return p.retired; });
    for (PlacedSystem& placed : s_placed) {
        Particles::IRenderObj* instance = placed.object->GetInstance();
        const int alive = instance ? instance->GetAliveState() : 0;
        // Once set it stays set. The alive states 0, 1, 0 over three calls retire the system at
        // the third, not at the first.
        placed.seenAlive |= alive != 0;
        if (placed.generation != generation || (placed.seenAlive && alive == 0)) {
            placed.retired = true;
            continue;
        }
        placed.object->UpdateBounds();
        placed.object->AddToQueue(queue);
    }
}

void ParRenderer::BuildFrame(const Matrix4& view, IRenderQueue* queue)
{
    // Must come first, since it adds the placed systems to the frame list read below.
    KeepPlacedSystems(view, queue);

    // An object queued more than once must be counted, thinned and built only once.
    std::vector<ParRenderObj*> distinct;
    distinct.reserve(s_frame.size());
    for (const auto& entry : s_frame)
        distinct.push_back(entry.first);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Without a new simulation step the vertices already built are used again. One changed object
    // is enough to rebuild all, because the build moves to the other buffer.
    const bool changed = std::any_of(distinct.begin(), distinct.end(),
                                     [](const ParRenderObj* o) { return !o->IsBuilt() || o->HasNewSimulation(); });
    if (changed) {
        // Covers all live objects, not just the queued ones: an object outside this frame must not
        // keep a range from an earlier build and has to be built again when it returns.
        for (ParRenderObj* object : s_live)
            object->ReleaseVertices();
        m_current ^= 1;
        m_uploadBytes = 0;
        int total = 0;
        for (ParRenderObj* object : distinct)
            if (object->GetInstance())
                total += object->GetInstance()->GetParticleCount();
        // The total is raised to the budget at least, so budget over total never exceeds one. With
        // a budget of 2000, 5000 particles give 2000 of 5000, while 500 give 2000 of 2000.
        total = std::max(total, m_budget);
        for (ParRenderObj* object : distinct) {
            if (object->GetInstance())
                object->GetInstance()->ThinParticles(m_budget, total);
            object->BuildVertices(*this, view);
        }
        m_bUploadPending = true;
    }
    int64_t systems = 0, particles = 0;
    for (const auto& [object, target] : s_frame) {
        // An object still unbuilt here gets another build into the current buffer, which then
        // needs an upload even if nothing else changed.
        if (!object->IsBuilt()) {
            object->BuildVertices(*this, view);
            m_bUploadPending = true;
        }
        // Submitting is done per entry, so an object visible in two queues counts twice in the
        // statistics.
        if (object->Submit(target, view, *this)) {
            ++systems;
            particles += object->GetInstance() ? object->GetInstance()->GetParticleCount() : 0;
        }
    }
    m_visibleSystems += systems;
    m_visibleParticles += particles;
    ++m_visibleFrames;
}

void ParRenderer::Upload()
{
    if (!m_bUploadPending)
        return;
    // Cleared before the checks below, so an empty build or a failed lock is not tried again until
    // something new is built.
    m_bUploadPending = false;
    const uint32_t count = m_uploadBytes / sizeof(Particles::ParticleVertex);
    VertexBuffer* buffer = m_buffers[m_current] ? m_buffers[m_current]->GetVertexBuffer() : nullptr;
    if (!buffer || count == 0)
        return;
    // Discard drops the old contents, so the copy starts at vertex 0 and includes every range of
    // this build.
    void* target = buffer->Lock(0, count, BufferLock::Discard);
    if (!target) {
        LogError(0, "VertexBuffer lock failed");
        return;
    }
    std::memcpy(target, m_staging[m_current].data(), m_uploadBytes);
    buffer->Unlock();
}

void ParRenderer::CommitSimulation()
{
    RenderTrace::Step("ParRenderer::CommitSimulation");
    KSL::ScopedLock lock(g_ParticleLock);
    // The upload comes before the commit, so the drawn ranges refer to vertices that are already
    // in the buffer.
    if (s_active)
        s_active->Upload();
    for (const auto& entry : s_frame)
        entry.first->CommitBuilt();
    s_frame.clear();
}

// The visible systems and particles are averages per frame built since the last report; the
// particles simulated are not counted (-1).
int ParRenderer::GetStats(float, int, int detail, char* buffer, int bufferSize)
{
    if (detail < 1)
        return 0;
    const int systems = cv::kr_SimulateParticles ? Particles::GetInstanceCount() : 0;
    // Reading and clearing are one step, so each report starts a new count.
    const int64_t frames = m_visibleFrames.exchange(0);
    const int64_t visibleSystems = m_visibleSystems.exchange(0), visibleParticles = m_visibleParticles.exchange(0);
    // The division drops the fraction: 10 systems over 3 frames show as 3. No frames show as 0.
    const auto perFrame = [frames](int64_t sum) { return frames ? int(sum / frames) : 0; };
    const int written =
        snprintf(buffer, size_t(bufferSize), "ParSys( sim: %d, vis: %d )  Particles( sim: %d, vis: %d )\n", systems,
                 perFrame(visibleSystems), -1, perFrame(visibleParticles));
    return KSL::StatsTextLength(written, bufferSize);
}

} // namespace KR
