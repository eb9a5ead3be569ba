#pragma once
// The animation state of one skinned Granny render object: its model instance, up to eight
// channels each playing one animation as a control (crossfading from the previous one, speed and
// weight following their ramps), and the double-buffered world poses and skinning matrices that
// the frame builder writes and the render thread reads.
#include "KR/dev/materials/krAnimChannel.h"
#include "KR/dev/models/krGrannyAnim.h"
#include "KR/dev/models/krWorldPosePool.h"
#include "platform/model/mdlControl.h"
#include "platform/model/mdlInstance.h"
#include "platform/model/mdlPose.h"

#include <array>
#include <memory>
#include <vector>

namespace KR {

class GrannyMesh;

struct GrannyAnimChannelState {
    plat::MdlControl* control = nullptr;
    plat::MdlControl* fading = nullptr;
    KSL::RCPtr<GrannyAnim> anim; // keeps the animation the controls read alive
    KGE::AnimChannel record;     // the game object's channel as last played
    int32_t crossfadeStart = 0;
    int32_t crossfadeDuration = 0; // 0: not fading

    void FreeControls();
    void Update(int time, int speedPercent);
};

class GrannyAnimState {
public:
    static constexpr int kChannels = 8;
    // Bones of each thread's local pose; a skeleton with more cannot be sampled.
    static constexpr int kLocalPoseBones = 512;

    GrannyAnimState();
    ~GrannyAnimState();
    GrannyAnimState(const GrannyAnimState&) = delete;
    GrannyAnimState& operator=(const GrannyAnimState&) = delete;

    // Instances the mesh's model, with world poses and skinning matrices at rest.
    void Instantiate(GrannyMesh* mesh);
    // Frees controls, poses and the instance; the state record stays.
    void ReleaseInstance();
    // Caller holds g_GrannyLock.
    void PlayAnim(int channel, const KGE::AnimChannel& record, GrannyAnim* anim, int time, int crossfadeTime,
                  bool restart);
    // Updates the channels and samples the pose at `time` into the calling thread's half.
    void Sample(int time, float allowedError);

    void SetSpeedPercent(int percent) { m_speedPercent = percent; }
    int GetSpeedPercent() const { return m_speedPercent; }
    GrannyAnim* GetChannel0Anim() const { return m_anim0.Get(); }
    int GetBoneCount() const { return m_boneCount; }
    plat::MdlInstance* GetInstance() const { return m_instance.get(); }
    const GrannyAnimChannelState& GetChannel(int channel) const;
    // The half of the calling thread: the render thread reads g_GrannyBufferIndex, others write
    // the other one.
    static int ThreadHalf();
    plat::MdlWorldPose* GetWorldPose(int half) const { return m_worldPoses[half].get(); }
    // Three float4 rows per skeleton bone.
    float* GetSkinningMatrices(int half) { return m_skinning[half].data(); }

private:
    GrannyAnimChannelState& Channel(int channel);

    int32_t m_speedPercent = 100;
    GrannyMesh* m_mesh = nullptr;
    GrannyMesh* m_lastBuiltMesh = nullptr;
    KSL::RCPtr<GrannyAnim> m_anim0;
    int32_t m_boneCount = 0;
    std::unique_ptr<plat::MdlInstance> m_instance;
    int32_t m_trackGroup = -1;
    GrannyAnimChannelState m_channel0;
    std::unique_ptr<std::array<GrannyAnimChannelState, kChannels - 1>> m_extra;
    std::unique_ptr<plat::MdlWorldPose, WorldPoseReturn> m_worldPoses[2];
    std::vector<float> m_skinning[2];
};

// Builds one control of `anim` on `instance` for the mesh's model; null (after logging) when the
// animation has no track group for it.
plat::MdlControl* GrannySetAnim(GrannyAnim* anim, GrannyMesh* mesh, plat::MdlInstance* instance, bool retarget,
                                int32_t* trackGroup);

} // namespace KR
