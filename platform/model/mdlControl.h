#pragma once
// A control plays one track group of an animation on one model instance: its own clock, speed,
// weight and looping. Controls are made by MdlControlBuilder and owned by their instance.
#include "platform/model/mdlTypes.h"

#include <vector>

namespace plat {

class MdlInstance;

class MdlControl {
public:
    // Moves the control's clock to `seconds`; the local clock (the time into the animation,
    // before looping) advances by the elapsed time times the speed.
    void SetClock(float seconds);
    // Places the local clock directly.
    void SetRawLocalClock(float seconds);
    void SetSpeed(float speed) { m_speed = speed; }
    void SetWeight(float weight) { m_weight = weight; }
    // 0 loops forever; n > 0 plays n times.
    void SetLoopCount(int count) { m_loopCount = count < 0 ? 0 : count; }
    // With a loop count, hold the last (or, played backwards, the first) frame once the loops are
    // done; without it the finished control stops contributing.
    void SetForceClampedLooping(bool clamped) { m_clamped = clamped; }

    float Clock() const { return m_clock; }
    float LocalClock() const { return m_localClock; }
    float Speed() const { return m_speed; }
    float Weight() const { return m_weight; }
    int LoopCount() const { return m_loopCount; }
    bool ForceClampedLooping() const { return m_clamped; }
    float Duration() const { return m_animation->duration; }
    const MdlAnimation& Animation() const { return *m_animation; }
    int TrackGroup() const { return m_trackGroup; }
    MdlInstance& Instance() const { return *m_instance; }

    // The time into the animation that sampling reads; false once a finite, unclamped play is over.
    bool AnimationTime(float& seconds) const;

private:
    friend class MdlControlBuilder;
    friend class MdlInstance;
    friend void MdlFreeControl(MdlControl* control);
    MdlControl() = default;

    MdlInstance* m_instance = nullptr;
    const MdlAnimation* m_animation = nullptr;
    int m_trackGroup = -1;
    float m_clock = 0, m_localClock = 0, m_speed = 1, m_weight = 1;
    int m_loopCount = 1;
    bool m_clamped = false;
    float m_lodScale = 1;
    std::vector<int> m_trackOfBone;        // per skeleton bone: track index or -1
    std::vector<float> m_translationScale; // per skeleton bone, from retargeting (1 without)
};

// Frees a control (null is ignored); its instance forgets it.
void MdlFreeControl(MdlControl* control);

// Index of the track group made for `modelName`, compared without case.
bool MdlFindTrackGroupForModel(const MdlAnimation& animation, std::string_view modelName, int& index);

class MdlControlBuilder {
public:
    MdlControlBuilder(float startClock, const MdlAnimation& animation);

    void SetTrackGroupTarget(int trackGroup, MdlInstance& instance);
    // Scales the track LOD errors the allowed sampling error is compared with.
    void SetTrackGroupLOD(int trackGroup, float errorScale);
    // Retargets the tracks from the model the animation was made for to the instance's model:
    // translations scale by the ratio of the two skeletons' rest bone lengths (bones matched by
    // name), so that a larger skeleton keeps its proportions.
    void SetTrackGroupBasisTransform(int trackGroup, const MdlModel& from, const MdlModel& to);

    // The control, owned by the target instance; null without a valid target.
    MdlControl* End();

private:
    float m_startClock;
    const MdlAnimation& m_animation;
    int m_trackGroup = -1;
    MdlInstance* m_instance = nullptr;
    float m_lodScale = 1;
    const MdlModel* m_basisFrom = nullptr;
    const MdlModel* m_basisTo = nullptr;
};

} // namespace plat
