/*
 * Draws one particle system instance by turning its simulated particles into vertices for the
 * render queue. AddToQueue registers the object for the frame, BuildVertices rebuilds the
 * operations' vertices and the bounds, Submit adds the non-empty operations to the queue, and
 * CommitBuilt commits them and frees replaced ones. Particles live either in the system's space or
 * in world space, so axes and boxes are converted between the two. Registering the object and
 * releasing its instance happen under the particle lock.
 */
#include "KR/world/particles/parRenderObj.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/meshes/krVertexPack.h"
#include "KR/dev/textures/krTextureRequester.h"
#include "KR/world/particles/parHost.h"
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parRenderer.h"
#include "KR/world/particles/parSystem.h"
#include "KSL/core/crDebug.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>

namespace KR {

using Particles::EmitterRenderParams;
using Particles::Particle;
using Particles::Vec3;

namespace {

// Names without a definition that were already reported.
std::mutex s_unknownLock;
std::set<std::string> s_unknownNames;

void ReportUnknownOnce(const char* name)
{
    std::lock_guard<std::mutex> lock(s_unknownLock);
    if (s_unknownNames.insert(name).second)
        KSL_ERROR(KSL::g_catDebug, "Particle system '%s' has no definition; its object shows nothing", name);
}

// With row vectors, the columns of a view matrix's rotation are the camera's right, up and forward
// axes in world space.
Vec3 Column(const Matrix4& m, int column)
{
    return {m.m[column], m.m[4 + column], m.m[8 + column]};
}

// The camera's axes as seen from the system's own space.
Particles::ViewAxes IntoSystem(const Particles::ViewAxes& world, const Matrix4& instance)
{
    // Dotting with the instance's rows undoes its rotation, and normalizing removes a uniform
    // scale. For a rotation whose row 0 is (0, 1, 0), the world axis (0, 1, 0) becomes (1, 0, 0).
    auto back = [&](const Vec3& v) {
        return Particles::Normalized({Particles::Dot(v, Particles::Row(instance, 0)),
                                      Particles::Dot(v, Particles::Row(instance, 1)),
                                      Particles::Dot(v, Particles::Row(instance, 2))});
    };
    return {back(world.right), back(world.up), back(world.forward)};
}

// Metres become hundredths: 1.5 m with a modifier of 1 is 150.1 before the conversion to an
// integer.
int32_t ToWorld(float metres, float modifier)
{
    return Particles::SaturateToInt(metres * modifier * 100.0f + 0.1f);
}

} // namespace

ParRenderObj::ParRenderObj(KSL::StrID systemName, int32_t birthTime, KGE::GameObject* owner)
{
    m_pInstance = Particles::CreateParticleSystem(systemName);
    // An unknown name leaves the instance null; the object is still registered, but AddToQueue
    // turns it away.
    if (!m_pInstance) {
        ReportUnknownOnce(systemName.c_str());
    } else {
        m_pInstance->SetCreateTime(birthTime);
        m_pInstance->SetOwnerObject(owner);
    }
    // Registering builds the draw operations, which ask for the system's textures.
    const TextureRequester requester(std::string("the particle system ") + systemName.c_str());
    Register();
}

ParRenderObj::ParRenderObj(Particles::IRenderObj* instance) : m_pInstance(instance)
{
    if (auto* system = dynamic_cast<Particles::RenderObj*>(instance)) {
        const Vec3 at = system->GetPlacedPosition();
        m_Transform.SetPosition({at.x, at.y, at.z});
    }
    Register();
}

void ParRenderObj::Register()
{
    // The instance joined the manager when it was created, so the particle thread may already be
    // stepping it while the operations are built.
    KSL::ScopedLock lock(g_ParticleLock);
    if (m_pInstance)
        BuildOps();
    ParRenderer::AddLiveObject(this);
}

ParRenderObj::~ParRenderObj()
{
    KSL::ScopedLock lock(g_ParticleLock);
    // The operations were made from the instance, so they go first. Release then queues the
    // instance for deletion by the simulation.
    m_ops.clear();
    m_retiredOps.clear();
    if (m_pInstance)
        m_pInstance->Release();
    ParRenderer::RemoveLiveObject(this);
}

void ParRenderObj::Detach()
{
    KSL::ScopedLock lock(g_ParticleLock);
    ReleaseVertices();
    if (m_pInstance)
        m_pInstance->Release();
    // Null keeps the destructor from releasing the instance again and AddToQueue from queuing the
    // object.
    m_pInstance = nullptr;
}

// Operations a reload replaces may still be in the frame the render thread draws: they are kept,
// without their vertex ranges, until the render thread takes the next frame.
void ParRenderObj::BuildOps()
{
    for (auto& op : m_ops) {
        op->ReleaseRange();
        m_retiredOps.push_back(std::move(op));
    }
    m_ops.clear();
    m_bNeedsSorting = false;
    // Blended quads depend on draw order, so one such emitter makes the whole system sort its
    // particles.
    for (int i = 0; i < m_pInstance->GetBehaviorCount(); ++i)
        if (const EmitterRenderParams* params = m_pInstance->GetBehavior(i)->GetRenderParams())
            m_bNeedsSorting |= params->blendMode == Particles::kBlend || params->blendMode == Particles::kBlendAndAdd;
    // Each group gets two operations: 3 groups give 6, and index 5 is group 2 with flag 1.
    for (int i = 0; i < 2 * m_pInstance->GetEmitterGroups(); ++i)
        m_ops.push_back(std::make_unique<ParRenderOp>(*m_pInstance, i / 2, i % 2));
    m_bBuilt = false;
}

IRenderOp* ParRenderObj::GetOp(uint32_t index)
{
    return index < m_ops.size() ? m_ops[index].get() : nullptr;
}

bool ParRenderObj::GetBoundingBox(KSL::Point& min, KSL::Point& max)
{
    const float modifier = cv::kr_ParticleBoundsModifier;
    min = {ToWorld(m_box[0], modifier), ToWorld(m_box[1], modifier), ToWorld(m_box[2], modifier)};
    max = {ToWorld(m_box[3], modifier), ToWorld(m_box[4], modifier), ToWorld(m_box[5], modifier)};
    return true;
}

bool ParRenderObj::AddToQueue(IRenderQueue* queue)
{
    if (!cv::kr_RenderParticles || !m_pInstance || m_pInstance->GetAliveState() == 0)
        return false;
    ParRenderer::QueueForFrame(this, queue);
    return true;
}

Matrix4 ParRenderObj::InstanceMatrix() const
{
    return m_Transform.ToMatrix();
}

void ParRenderObj::UpdateBounds()
{
    UpdateWorldBSphere();
    if (m_pInstance && m_Transform.IsPlaced())
        m_pInstance->SetTransform(InstanceMatrix(), Particles::SceneHost().GetCameraMatrix());
}

bool ParRenderObj::HasNewSimulation() const
{
    if (!m_pInstance)
        return false;
    // A step time earlier than the build's is a restart from a clock set back.
    return m_pInstance->GetTime() != m_builtTime;
}

void ParRenderObj::ReleaseVertices()
{
    for (auto& op : m_ops)
        op->ReleaseRange();
    m_bBuilt = false;
}

void ParRenderObj::BuildVertices(ParRenderer& renderer, const Matrix4& view)
{
    m_bBuilt = true;
    if (!m_pInstance)
        return;
    // Any change state but 3 has the operations made anew. BuildOps clears m_bBuilt, so it is set
    // again afterwards.
    if (m_pInstance->GetChangeState() != 3) {
        BuildOps();
        m_pInstance->ResetChangeState();
        m_bBuilt = true;
    }
    const Matrix4 instance = InstanceMatrix();
    const Particles::ViewAxes worldAxes{Column(view, 0), Column(view, 1), Column(view, 2)};
    const Particles::ViewAxes systemAxes = IntoSystem(worldAxes, instance);

    const Particles::ParticleVector& particles = m_pInstance->GetParticles();
    std::vector<uint32_t> order;
    if (m_bNeedsSorting) {
        std::vector<std::pair<float, uint32_t>> keys(particles.size());
        for (size_t i = 0; i < particles.size(); ++i) {
            const Particle& p = particles[i];
            const Vec3 world = p.Global ? p.Position : Particles::TransformPoint(p.Position, instance);
            // The camera's own offset is left out, as it shifts every key equally and cannot
            // change the order.
            keys[i] = {Particles::Dot(world, worldAxes.forward), uint32_t(i)};
        }
        // Farthest first, with equal depths kept in particle order: depths 4, 9, 4 give the order
        // 1, 0, 2.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        order.reserve(keys.size());
        for (const auto& key : keys)
            order.push_back(key.second);
    }

    // Starts inside out, so the first operation with vertices replaces every bound.
    float box[6] = {std::numeric_limits<float>::max(),  std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max(),  -std::numeric_limits<float>::max(),
                    -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    bool any = false;
    for (auto& op : m_ops) {
        op->Build(renderer, *m_pInstance, m_bNeedsSorting ? &order : nullptr, op->m_bGlobal ? worldAxes : systemAxes);
        if (op->m_built.count == 0)
            continue;
        any = true;
        const Particles::QuantBox& b = op->m_built.box;
        const Vec3 lo = b.center - b.half, hi = b.center + b.half;
        float opBox[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
        // World-space particles are bounded in the system's space like the others.
        if (op->m_bGlobal && m_Transform.IsPlaced())
            TransformAABB(InvertAffineMatrix(instance).m, opBox);
        for (int c = 0; c < 3; ++c) {
            box[c] = std::min(box[c], opBox[c]);
            box[3 + c] = std::max(box[3 + c], opBox[3 + c]);
        }
    }
    // With nothing built, the previous box and sphere stay.
    if (any) {
        std::copy(box, box + 6, m_box);
        const Vec3 lo{box[0], box[1], box[2]}, hi{box[3], box[4], box[5]};
        const Vec3 center = (lo + hi) * 0.5f;
        m_sphere[0] = center.x;
        m_sphere[1] = center.y;
        m_sphere[2] = center.z;
        // Half the diagonal: a box from (0, 0, 0) to (2, 4, 4) has its centre at (1, 2, 2) and
        // radius 3.
        m_sphere[3] = Particles::Length(hi - center);
    }
    // HasNewSimulation compares against this to tell whether the system was stepped since the
    // build.
    m_builtTime = m_pInstance->GetTime();
}

bool ParRenderObj::Submit(IRenderQueue* queue, const Matrix4& view, ParRenderer& renderer)
{
    UpdateWorldBSphere();
    if (m_ops.empty() || !m_bBuilt || !queue)
        return false;
    const Vec3 center{m_vWorldSphere[0], m_vWorldSphere[1], m_vWorldSphere[2]};
    // View-space depth of the sphere's centre: its projection on the forward axis plus the view's
    // translation along it.
    const float depth = Particles::Dot(center, Column(view, 2)) + view.m[14];
    const Matrix4 instance = InstanceMatrix();
    for (auto& op : m_ops) {
        if (op->m_built.count == 0)
            continue;
        op->SetDistance(GetFrameParity(), depth + op->m_drawOrderBias);
        op->m_built.world = instance;
        op->ChooseShader(renderer);
        queue->Add(op.get(), false);
    }
    return true;
}

void ParRenderObj::CommitBuilt()
{
    // Frees the operations that a rebuild replaced, so it must not run while the render thread
    // still draws a frame that uses them.
    m_retiredOps.clear();
    for (auto& op : m_ops)
        op->Commit();
}

} // namespace KR
