/*
 * Connects Granny meshes and animations to render objects, and samples and skins the animated ones
 * in a batch. SetMesh creates one render op per submesh and, if the mesh kept its model, an
 * animation state with bone bindings. BeginFrame flips the buffer index and updates the LOD error;
 * objects are then queued, and SampleQueued poses them and writes their skinning matrices. The
 * queue holds raw pointers guarded by g_GrannyLock, so an animated object takes itself out before
 * it dies.
 */
#include "KR/dev/models/krGrannyRenderObj.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krRenderTarget.h"
#include "platform/model/mdlMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace KR {

std::atomic<int> g_GrannyBufferIndex{0};
std::atomic<float> g_GrannyAllowedLODError{0.0f};
KSL::CriticalSection g_GrannyLock;
std::vector<GrannyRenderObj*> g_GrannySamplingQueue;

GrannyRenderObj::~GrannyRenderObj()
{
    // SampleQueued holds the same lock for its whole pass, so the state can't be torn down in the
    // middle of sampling.
    if (m_animState) {
        KSL::ScopedLock lock(g_GrannyLock);
        RemoveFromSamplingQueue(this);
        ReleaseMesh();
        m_animState.reset();
    } else {
        ReleaseMesh();
    }
}

// The render ops go first because they point to submeshes that the mesh owns. The animation state
// itself survives for the next mesh; only its instance is released.
void GrannyRenderObj::ReleaseMesh()
{
    m_ops.clear();
    m_mesh = nullptr;
    if (m_animState)
        m_animState->ReleaseInstance();
}

void GrannyRenderObj::SetMesh(IMesh* mesh)
{
    if (mesh == m_mesh)
        return;
    ReleaseMesh();
    // A null mesh or one of another type leaves the object empty, as the previous mesh is already
    // released.
    if (!mesh || mesh->GetType() != kMeshGranny)
        return;
    auto* granny = static_cast<GrannyMesh*>(mesh);
    if (granny->GetModel() && granny->GetModel()->skeleton.bones.size() > size_t(GrannyAnimState::kLocalPoseBones)) {
        KSL_PRINTF(g_catGrMesh, "GrannyRenderObj::SetMesh - %d bones are more than %d!",
                   int(granny->GetModel()->skeleton.bones.size()), GrannyAnimState::kLocalPoseBones);
        return;
    }
    m_mesh = granny;
    for (int i = 0; i < m_mesh->GetSubMeshCount(); ++i) {
        GrannyMesh::SubMesh& sub = m_mesh->GetSubMesh(i);
        m_ops.push_back(std::make_unique<RenderOp>(this, &sub));
        MakeRenderOpSortKey(&sub.vertices, &sub.indices, m_ops.back().get(), 0, 0);
    }
    const plat::MdlModel* model = m_mesh->GetModel();
    // A mesh that dropped its model needs no animation state or bindings and is complete here.
    if (!model)
        return;
    if (!m_animState)
        m_animState = std::make_unique<GrannyAnimState>();
    m_animState->Instantiate(m_mesh);
    const plat::MdlFileInfo& file = *m_mesh->GetFileInfo();
    // Op i matches mesh binding i because the mesh creates its submeshes in that order.
    for (size_t i = 0; i < m_ops.size(); ++i) {
        std::string error;
        // The model layer checked every binding's bone names against the skeleton on reading.
        m_ops[i]->SetBinding(
            plat::MdlMeshBinding::Create(file.meshes[model->meshBindings[i]], model->skeleton, &error));
    }
}

// An animation of another type is passed on as null. Playing before a mesh is set also works: the
// state is created without a model, and SetMesh instantiates it later.
void GrannyRenderObj::PlayAnim(int channel, const KGE::AnimChannel& record, IRenderAnim* played, int time,
                               int crossfadeTime, bool restart)
{
    GrannyAnim* anim = played && played->GetType() == kMeshGranny ? static_cast<GrannyAnim*>(played) : nullptr;
    KSL::ScopedLock lock(g_GrannyLock);
    if (!m_animState) {
        m_animState = std::make_unique<GrannyAnimState>();
        m_animState->Instantiate(m_mesh && m_mesh->GetModel() ? m_mesh : nullptr);
    }
    m_animState->PlayAnim(channel, record, anim, time, crossfadeTime, restart);
}

void GrannyRenderObj::SetAnimSpeed(int percent)
{
    if (m_animState)
        m_animState->SetSpeedPercent(percent);
}

const float* GrannyRenderObj::GetBoundSphere()
{
    return m_mesh ? m_mesh->GetSphere() : IRenderObj::GetBoundSphere();
}

const float* GrannyRenderObj::GetBoundBox()
{
    return m_mesh ? m_mesh->GetBox() : IRenderObj::GetBoundBox();
}

int GrannyRenderObj::GetAnimLength()
{
    GrannyAnim* anim = m_animState ? m_animState->GetChannel0Anim() : nullptr;
    return anim ? anim->GetDuration() : 0;
}

// Compares against the mesh's lower-cased names; with duplicates the lowest index wins.
int GrannyRenderObj::FindBone(KSL::StrID name) const
{
    if (!m_mesh || !m_animState)
        return -1;
    const std::vector<KSL::StrID>& names = m_mesh->GetBoneNames();
    const size_t count = std::min(names.size(), size_t(m_animState->GetBoneCount()));
    for (size_t i = 0; i < count; ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

// Leaves out untouched if there is no pose or the bone is out of range. Otherwise it transposes
// the first three rows, so m[12], the x translation, lands in out.m[3]; the fourth row is not
// written.
void GrannyRenderObj::GetBoneMatrix(int bone, Matrix4& out)
{
    const plat::MdlWorldPose* world = m_animState ? m_animState->GetWorldPose(GrannyAnimState::ThreadHalf()) : nullptr;
    if (!world || bone < 0 || bone >= world->BoneCount())
        return;
    const plat::MdlMatrix4& m = world->Bone4x4(bone);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r * 4 + c] = m[size_t(c * 4 + r)];
}

void GrannyRenderObj::RenderOp::ComputeSkinMatrices(RenderOp& op, const plat::MdlWorldPose& world, float* matrices,
                                                    int count)
{
    const plat::MdlMeshBinding* binding = op.m_binding.get();
    GrannyMesh* mesh = op.m_owner->m_mesh;
    if (!binding || !mesh || !mesh->GetModel())
        return;
    const std::vector<plat::MdlBone>& bones = mesh->GetModel()->skeleton.bones;
    const int32_t* indices = binding->ToBoneIndices();
    for (int i = 0; i < count && i < binding->BoneCount(); ++i) {
        const int k = indices[i];
        if (k < 0 || k >= world.BoneCount())
            continue;
        plat::MdlMatrix4 inverse;
        std::copy(std::begin(bones[size_t(k)].inverseWorld), std::end(bones[size_t(k)].inverseWorld), inverse.begin());
        const plat::MdlMatrix4 m = plat::MdlMultiply(inverse, world.Bone4x4(k));
        // The slot follows the skeleton's bone index, not the binding's: bone 5 starts at float
        // 60. Ops that share a bone therefore write the same slot.
        float* rows = matrices + size_t(k) * 12;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                rows[r * 4 + c] = m[size_t(c * 4 + r)];
    }
}

void GrannyRenderObj::BeginFrame()
{
    g_GrannyBufferIndex = 1 - g_GrannyBufferIndex;
    const RenderTarget* screen = g_RenderTargets.empty() ? nullptr : g_RenderTargets[0];
    const int width = screen ? screen->width : 0;
    const int height = screen ? screen->height : 0;
    if (width <= 0 || height <= 0) {
        g_GrannyAllowedLODError = 0.0f;
        return;
    }
    const double fov = double(float(cv::kr_FovAngle)) * std::numbers::pi / 180.0;
    // Scales the tangent by the aspect ratio: 45 degrees at 1280 x 720 gives atan(0.5625), about
    // 29.4 degrees.
    const float verticalFov = float(std::atan(std::tan(fov) * height / width));
    g_GrannyAllowedLODError =
        plat::MdlFindAllowedLODError(float(int32_t(cv::kr_AnimLodPixelError)) * 0.01f, height, verticalFov, 1.0f);
}

void GrannyRenderObj::SampleAndSkin(GrannyRenderObj* object)
{
    GrannyAnimState* state = object ? object->m_animState.get() : nullptr;
    if (!state || !state->GetInstance())
        return;
    const int parity = GetFrameParity();
    float distance = 0;
    // The nearest op sets the distance, which gives the strictest error: distances of 30 and 12
    // use 12.
    for (size_t i = 0; i < object->m_ops.size(); ++i)
        distance =
            i == 0 ? object->m_ops[i]->GetDistance(parity) : std::min(distance, object->m_ops[i]->GetDistance(parity));
    state->Sample(object->m_time, g_GrannyAllowedLODError.load() * distance);
    const int half = GrannyAnimState::ThreadHalf();
    const plat::MdlWorldPose& world = *state->GetWorldPose(half);
    for (const std::unique_ptr<RenderOp>& op : object->m_ops)
        if (op->GetBinding())
            RenderOp::ComputeSkinMatrices(*op, world, state->GetSkinningMatrices(half), op->GetBinding()->BoneCount());
}

void GrannyRenderObj::QueueForSampling(GrannyRenderObj* object)
{
    KSL::ScopedLock lock(g_GrannyLock);
    g_GrannySamplingQueue.push_back(object);
}

// Takes no lock itself, so the caller must hold g_GrannyLock. Entries become null instead of being
// erased, and SampleQueued skips them.
void GrannyRenderObj::RemoveFromSamplingQueue(GrannyRenderObj* object)
{
    std::replace(g_GrannySamplingQueue.begin(), g_GrannySamplingQueue.end(), object,
                 static_cast<GrannyRenderObj*>(nullptr));
}

void GrannyRenderObj::SampleQueued()
{
    KSL::ScopedLock lock(g_GrannyLock);
    for (GrannyRenderObj* object : g_GrannySamplingQueue)
        if (object)
            SampleAndSkin(object);
    // The queue lasts for one pass; an object has to be queued again to be sampled next time.
    g_GrannySamplingQueue.clear();
}

} // namespace KR
