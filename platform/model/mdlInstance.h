#pragma once
// One instance of a model: its skeleton, the controls playing on it and its model clock, and the
// sampling of their blended pose.
#include "platform/model/mdlControl.h"
#include "platform/model/mdlPose.h"

#include <memory>
#include <vector>

namespace plat {

class MdlInstance {
public:
    explicit MdlInstance(const MdlModel& model);
    ~MdlInstance();
    MdlInstance(const MdlInstance&) = delete;
    MdlInstance& operator=(const MdlInstance&) = delete;

    const MdlModel& Model() const { return m_model; }
    const MdlSkeleton& SourceSkeleton() const { return m_model.skeleton; }

    // Moves the clock of every control.
    void SetModelClock(float seconds);
    const std::vector<std::unique_ptr<MdlControl>>& Controls() const { return m_controls; }

    // Blends the controls into the first `boneCount` bones: each bone takes the weighted mean of
    // the controls that have a track for it (orientations aligned to one hemisphere), the rest
    // pose making up a total weight below 1. The world pose composes parents first, roots on
    // `offset` (identity when null). Tracks whose LOD error, times the control's scale, is within
    // `allowedError` hold their first key. False, touching nothing, when boneCount exceeds the
    // skeleton or either pose.
    bool Sample(int boneCount, const MdlMatrix4* offset, MdlLocalPose& local, MdlWorldPose& world,
                float allowedError = 0) const;

private:
    friend class MdlControlBuilder;
    friend void MdlFreeControl(MdlControl* control);

    const MdlModel& m_model;
    std::vector<std::unique_ptr<MdlControl>> m_controls;
};

} // namespace plat
