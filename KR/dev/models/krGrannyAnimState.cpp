/*
 * Plays animations on one skinned object: PlayAnim turns a game channel into a control bound to
 * the model instance, and Sample brings speeds and weights up to date and writes the world pose.
 * Instantiate has to come first, because controls need the instance and Sample does nothing
 * without one. Poses and skinning rows exist twice, and the calling thread decides which half is
 * used.
 */
#include "KR/dev/models/krGrannyAnimState.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/models/krGrannyMesh.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "platform/model/mdlMath.h"

#include <algorithm>
#include <mutex>

namespace KR {

namespace {

KSL::DebugCategory g_catGrRObj(5, "GrRObj");

// The local pose all objects sampled on this thread go through. One per thread: the frame builder
// and the skinning thread sample at the same time.
plat::MdlLocalPose& ThreadLocalPose()
{
    // Built on a thread's first sample and reused afterwards, so later samples need no new pose.
    thread_local plat::MdlLocalPose pose(GrannyAnimState::kLocalPoseBones);
    return pose;
}

// The skinning rows of a bone: the first three columns of its 4x4 as three float4 rows.
void StoreRows(const plat::MdlMatrix4& m, float* rows)
{
    // Row 0 takes elements 0, 4, 8 and 12, so elements 12, 13 and 14 become the fourth float of
    // rows 0, 1 and 2.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r * 4 + c] = m[size_t(c * 4 + r)];
}

} // namespace

void GrannyAnimChannelState::FreeControls()
{
    // Nulling both pointers keeps a later Update away from freed controls, since it returns at
    // once when neither is set.
    plat::MdlFreeControl(fading);
    plat::MdlFreeControl(control);
    fading = control = nullptr;
    crossfadeDuration = 0;
}

void GrannyAnimChannelState::Update(int time, int speedPercent)
{
    if (!control && !fading)
        return;
    // Both factors are percentages: 100 and 50 give s = 50, and the second 0.01 below turns that
    // into a speed of 0.5.
    float s = float(speedPercent) * float(record.GetSpeed(time)) * 0.01f;
    if (record.flags & KGE::eReverse)
        s = -s;
    // A control that is fading out follows the new record's speed and direction too.
    for (plat::MdlControl* c : {control, fading})
        if (c)
            c->SetSpeed(s * 0.01f);
    const float weight = float(record.GetWeight(time));
    if (crossfadeDuration > 0) {
        // With a start of 1000 and a duration of 200, time 1050 gives u = 50 and f = 0.25: at
        // weight 100 the new control gets 0.25 and the old one 0.75, so the sum stays at the
        // record's weight. A time before the start counts as u = 0.
        const int u = std::clamp(time - crossfadeStart, 0, crossfadeDuration);
        if (u < crossfadeDuration) {
            const float f = float(u) / float(crossfadeDuration);
            if (control)
                control->SetWeight(f * weight * 0.01f);
            if (fading)
                fading->SetWeight((1 - f) * weight * 0.01f);
            return;
        }
        // The fade has run out: the old control is freed and the new one takes the full weight
        // below.
        crossfadeDuration = 0;
        plat::MdlFreeControl(fading);
        fading = nullptr;
    }
    if (control)
        control->SetWeight(weight * 0.01f);
}

GrannyAnimState::GrannyAnimState() = default;

GrannyAnimState::~GrannyAnimState()
{
    ReleaseInstance();
}

int GrannyAnimState::ThreadHalf()
{
    // With index 0 the render thread gets half 0 and other threads half 1; changing the index to 1
    // swaps them.
    return RenderDevice::IsRenderThread() ? g_GrannyBufferIndex.load() : 1 - g_GrannyBufferIndex.load();
}

const GrannyAnimChannelState& GrannyAnimState::GetChannel(int channel) const
{
    return channel == 0 || !m_extra ? m_channel0 : (*m_extra)[size_t(channel - 1)];
}

GrannyAnimChannelState& GrannyAnimState::Channel(int channel)
{
    if (channel == 0)
        return m_channel0;
    // Channels 1 to 7 are allocated together when one of them is first played, so an object using
    // only channel 0 does not carry them. Channel 3 sits at index 2.
    if (!m_extra)
        m_extra = std::make_unique<std::array<GrannyAnimChannelState, kChannels - 1>>();
    return (*m_extra)[size_t(channel - 1)];
}

void GrannyAnimState::Instantiate(GrannyMesh* mesh)
{
    // Dropping the old instance first allows a repeated call with another mesh; without a mesh or
    // model the state stays empty, with no bones.
    ReleaseInstance();
    m_mesh = mesh;
    if (!mesh || !mesh->GetModel())
        return;
    m_instance = std::make_unique<plat::MdlInstance>(*mesh->GetModel());
    m_boneCount = int32_t(m_instance->SourceSkeleton().bones.size());
    for (int half = 0; half < 2; ++half) {
        m_worldPoses[half].reset(WorldPosePool::Instance().Acquire(m_boneCount));
        // Twelve floats per bone, so bone 2 starts at float 24. The rows are set to identity below
        // because zeros would collapse the skin into a point.
        m_skinning[half].assign(size_t(m_boneCount) * 12, 0.0f);
        for (int bone = 0; bone < m_boneCount; ++bone)
            StoreRows(plat::MdlIdentity(), &m_skinning[half][size_t(bone) * 12]);
    }
}

void GrannyAnimState::ReleaseInstance()
{
    // Controls are freed while the instance they were built on still exists. Channel 0 keeps its
    // record and animation; those of the other channels go with the array.
    m_channel0.FreeControls();
    if (m_extra)
        for (GrannyAnimChannelState& channel : *m_extra)
            channel.FreeControls();
    m_extra.reset();
    for (int half = 0; half < 2; ++half) {
        m_worldPoses[half].reset();
        m_skinning[half].clear();
    }
    m_instance.reset();
    m_boneCount = 0;
}

plat::MdlControl* GrannySetAnim(GrannyAnim* anim, GrannyMesh* mesh, plat::MdlInstance* instance, bool retarget,
                                int32_t* trackGroup)
{
    if (!anim || !anim->GetAnimation() || !mesh || !mesh->GetModel() || !instance)
        return nullptr;
    const plat::MdlAnimation& animation = *anim->GetAnimation();
    plat::MdlControlBuilder builder(0.0f, animation);
    int index = -1;
    if (!plat::MdlFindTrackGroupForModel(animation, mesh->GetModel()->name, index)) {
        KSL_PRINTF(g_catGrRObj,
                   "GrannyRenderObj::SetAnim: unable to find the corresponding track group for model '%s' in animation "
                   "'%s'!",
                   mesh->GetModel()->name.c_str(), "");
        return nullptr;
    }
    // PlayAnim asks for the index on channel 0 only; Sample uses it to find the initial placement.
    if (trackGroup)
        *trackGroup = index;
    builder.SetTrackGroupTarget(index, *instance);
    builder.SetTrackGroupLOD(index, 1.0f);
    if (cv::kr_AnimRetargeting && anim->GetModel() && retarget)
        builder.SetTrackGroupBasisTransform(index, *anim->GetModel(), *mesh->GetModel());
    plat::MdlControl* control = builder.End();
    if (!control) {
        KSL_PRINTF(g_catGrRObj, "GrannyRenderObj::SetAnim: unable to create animation control for animation '%s'!", "");
        return nullptr;
    }
    // Looping is the default; PlayAnim sets 1 instead for a record that plays once.
    control->SetLoopCount(0);
    return control;
}

void GrannyAnimState::PlayAnim(int channel, const KGE::AnimChannel& record, GrannyAnim* anim, int time,
                               int crossfadeTime, bool restart)
{
    if (channel < 0 || channel >= kChannels)
        return;
    GrannyAnimChannelState& state = Channel(channel);
    if (channel == 0)
        m_anim0 = anim;
    // The game side's "don't crossfade" keeps the running control of an unchanged state.
    const bool rebuild = restart && !(state.record.state == record.state && (record.flags & KGE::eDontCrossfade));
    // Replaced only now, because the test above has to compare with the previous state.
    state.record = record;
    // -1 marks a channel without an animation: Sample skips extra channels that carry it.
    if (!anim)
        state.record.state = -1;
    if (rebuild) {
        plat::MdlFreeControl(state.fading);
        state.fading = nullptr;
        // The old control is freed at once if fading is unwanted, has no time, or lacks a control
        // to fade from or an animation to fade to. Otherwise it becomes the fading one. Only one
        // can fade, so a fade already running was cut short above.
        if ((record.flags & KGE::eDontCrossfade) || crossfadeTime < 1 || !state.control || state.record.state == -1) {
            plat::MdlFreeControl(state.control);
            state.crossfadeDuration = 0;
        } else {
            state.fading = state.control;
            state.crossfadeStart = time;
            state.crossfadeDuration = crossfadeTime;
        }
        state.control = nullptr;
    }
    if (!anim)
        return;
    const int duration = anim->GetDuration();
    // Reached without a rebuild as well, so a control that keeps running is timed anew from the
    // record.
    const int phase = record.GetPhase(time, duration, m_speedPercent);
    if (rebuild) {
        state.anim = anim;
        state.control = GrannySetAnim(anim, m_mesh, m_instance.get(), m_mesh != m_lastBuiltMesh,
                                      channel == 0 ? &m_trackGroup : nullptr);
        m_lastBuiltMesh = m_mesh;
    }
    if (!state.control) {
        state.record.state = -1;
        return;
    }
    const bool once = (record.flags & KGE::kAnimNotLooping) != 0;
    state.control->SetClock(float(time) * 0.001f);
    // A reversed animation of 2000 ms at phase 500 starts at 1.5 s, and the negative speed set by
    // Update takes it back towards 0.
    state.control->SetRawLocalClock(float((record.flags & KGE::eReverse) ? duration - phase : phase) * 0.001f);
    state.control->SetLoopCount(once ? 1 : 0);
    state.control->SetForceClampedLooping(once);
}

void GrannyAnimState::Sample(int time, float allowedError)
{
    if (!m_instance)
        return;
    m_channel0.Update(time, m_speedPercent);
    if (m_extra)
        for (GrannyAnimChannelState& channel : *m_extra)
            if (channel.record.state != -1)
                channel.Update(time, m_speedPercent);
    m_instance->SetModelClock(float(time) * 0.001f);
    // Without an animation on channel 0 the pose is sampled all the same: the other channels and
    // the rest pose keep the skin in shape.
    plat::MdlMatrix4 offset = plat::MdlIdentity();
    // The initial placement is used only for a mesh without a root bone. The index is -1 until
    // channel 0 has found a track group and may stem from an earlier animation, hence the check
    // against this one's count.
    if (m_anim0 && m_anim0->GetAnimation() && !m_mesh->HasRootBone() && m_trackGroup >= 0 &&
        size_t(m_trackGroup) < m_anim0->GetAnimation()->trackGroups.size())
        offset = plat::MdlBuildCompositeTransform4x4(
            m_anim0->GetAnimation()->trackGroups[size_t(m_trackGroup)].initialPlacement);
    const int half = ThreadHalf();
    const float error = cv::kr_GrannyUseLOD ? allowedError : 0.0f;
    m_instance->Sample(m_boneCount, &offset, ThreadLocalPose(), *m_worldPoses[half], error);
}

} // namespace KR
