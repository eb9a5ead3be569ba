/*
 * Blends the controls of an instance into a local pose and chains that pose into world matrices.
 * Sample first picks the controls that have weight and a valid time, then for each bone sums their
 * sampled tracks, tops the sum up with the rest pose and divides by the weight. The per-bone
 * tables it indexes were sized by the control builder for this instance's skeleton, so the
 * skeleton's bones must not change while controls exist. The model is held by reference and has to
 * outlive the instance.
 */
#include "platform/model/mdlCurve.h"
#include "platform/model/mdlInstance.h"
#include "platform/model/mdlStats.h"

namespace plat {

MdlInstance::MdlInstance(const MdlModel& model) : m_model(model)
{
    MdlStatsAlloc(int64_t(sizeof(MdlInstance)));
    MdlStatsAddInstance(model);
}

MdlInstance::~MdlInstance()
{
    // MdlFreeControl has already accounted for the controls it removed, so only those still in the
    // list are given back here.
    for (size_t i = 0; i < m_controls.size(); ++i)
        MdlStatsFree(int64_t(sizeof(MdlControl)));
    MdlStatsRemoveInstance(m_model);
    MdlStatsFree(int64_t(sizeof(MdlInstance)));
}

void MdlInstance::SetModelClock(float seconds)
{
    for (const auto& control : m_controls)
        control->SetClock(seconds);
}

namespace {

// Weighted sums of the contributions to one bone.
struct Blend {
    float weight = 0;
    float position[3] = {0, 0, 0};
    float orientation[4] = {0, 0, 0, 0};
    float scale[3] = {0, 0, 0};
    // Orientation of the first contribution, which sets the hemisphere for the later ones.
    float reference[4] = {0, 0, 0, 1};

    void Add(const MdlTransform& t, float w)
    {
        float q[4] = {t.orientation[0], t.orientation[1], t.orientation[2], t.orientation[3]};
        if (weight == 0)
            std::copy(q, q + 4, reference);
        // q and -q are the same rotation. Without the flip, two nearly equal poses with opposite
        // signs would cancel out in the sum.
        float dot = q[0] * reference[0] + q[1] * reference[1] + q[2] * reference[2] + q[3] * reference[3];
        float sign = dot < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 3; ++i) {
            position[i] += w * t.position[i];
            scale[i] += w * t.scale[i];
        }
        for (int i = 0; i < 4; ++i)
            orientation[i] += w * sign * q[i];
        weight += w;
    }

    // Divides by the weight, so something must have been added first; Sample sees to that by
    // adding the rest pose below a total of 1.
    MdlTransform Result() const
    {
        MdlTransform t;
        for (int i = 0; i < 3; ++i) {
            t.position[i] = position[i] / weight;
            t.scale[i] = scale[i] / weight;
        }
        std::copy(orientation, orientation + 4, t.orientation);
        // Normalizing removes the weight from the summed orientation, so it needs no division.
        MdlNormalizeQuaternion(t.orientation);
        return t;
    }
};

MdlTransform SampleTrack(const MdlTransformTrack& track, const MdlTransform& rest, float t, bool hold)
{
    MdlTransform out;
    if (hold) {
        MdlFirstKey(track.position, 3, rest.position, out.position);
        MdlFirstKey(track.orientation, 4, rest.orientation, out.orientation);
        MdlFirstKey(track.scale, 3, rest.scale, out.scale);
    } else {
        MdlSampleCurve(track.position, 3, t, rest.position, out.position);
        MdlSampleCurve(track.orientation, 4, t, rest.orientation, out.orientation);
        MdlSampleCurve(track.scale, 3, t, rest.scale, out.scale);
    }
    return out;
}

} // namespace

bool MdlInstance::Sample(int boneCount, const MdlMatrix4* offset, MdlLocalPose& local, MdlWorldPose& world,
                         float allowedError) const
{
    const std::vector<MdlBone>& bones = m_model.skeleton.bones;
    if (boneCount < 0 || size_t(boneCount) > bones.size() || boneCount > local.BoneCount() ||
        boneCount > world.BoneCount())
        return false;

    struct Active {
        const MdlControl* control;
        float time;
    };
    std::vector<Active> active;
    // Each control's time is worked out once, so that all its bones are sampled at the same
    // moment.
    for (const auto& control : m_controls) {
        float time;
        if (control->Weight() > 0 && control->AnimationTime(time))
            active.push_back({control.get(), time});
    }

    for (int b = 0; b < boneCount; ++b) {
        const MdlTransform& rest = bones[size_t(b)].localTransform;
        Blend blend;
        for (const Active& a : active) {
            int track = a.control->m_trackOfBone[size_t(b)];
            if (track < 0)
                continue;
            const MdlTransformTrack& tr =
                a.control->Animation().trackGroups[size_t(a.control->TrackGroup())].tracks[size_t(track)];
            // An allowed error of 0 turns holding off, even for tracks that do not move. A track
            // error of 0.02 with scale 2 is held from an allowed error of 0.04 upwards.
            bool hold = allowedError > 0 && tr.lodError * a.control->m_lodScale <= allowedError;
            MdlTransform sampled = SampleTrack(tr, rest, a.time, hold);
            for (float& p : sampled.position)
                p *= a.control->m_translationScale[size_t(b)];
            blend.Add(sampled, a.control->Weight());
        }
        // Weights 0.3 and 0.2 leave 0.5 for the rest pose; weights 1 and 2 leave nothing and are
        // divided by 3. A bone without tracks becomes the pure rest pose.
        if (blend.weight < 1)
            blend.Add(rest, 1 - blend.weight);
        local.Bone(b) = blend.Result();
    }

    MdlMatrix4 root = offset ? *offset : MdlIdentity();
    for (int b = 0; b < boneCount; ++b) {
        MdlMatrix4 m = MdlBuildCompositeTransform4x4(local.Bone(b));
        int parent = bones[size_t(b)].parent;
        // The bone's own matrix goes on the left, so it applies before its parent's. Parents have
        // lower indices, so their world matrix is already final in this pass.
        world.Bone4x4(b) = MdlMultiply(m, parent >= 0 && parent < b ? world.Bone4x4(parent) : root);
    }
    return true;
}

} // namespace plat
