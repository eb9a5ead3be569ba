/*
 * Turns clock movements into a time inside an animation, and builds the controls that carry those
 * clocks. The builder gathers a target, an LOD scale and a retargeting pair; End then matches
 * names once into per-bone tables, so that sampling only indexes them. The LOD and basis setters
 * ignore a track group other than the current target, so the target has to be set first. A
 * finished control sits in its instance's list until MdlFreeControl or the instance's destructor
 * removes it.
 */
#include "platform/model/mdlControl.h"
#include "platform/model/mdlInstance.h"
#include "platform/model/mdlStats.h"

#include <cmath>

namespace plat {

void MdlControl::SetClock(float seconds)
{
    // Only the elapsed time is scaled, so a new speed leaves the time already played as it was:
    // going from clock 2 to 3 at speed 0.5 adds 0.5.
    m_localClock += (seconds - m_clock) * m_speed;
    m_clock = seconds;
}

void MdlControl::SetRawLocalClock(float seconds)
{
    m_localClock = seconds;
}

bool MdlControl::AnimationTime(float& seconds) const
{
    float duration = m_animation->duration;
    // Written as a negation so that NaN lands here too; below, the divisor of fmod is positive.
    if (!(duration > 0)) {
        seconds = 0;
        return true;
    }
    if (m_loopCount == 0) {
        seconds = std::fmod(m_localClock, duration);
        // fmod keeps the sign of the clock: -0.5 in a 2 second animation stays -0.5 and is moved
        // to 1.5.
        if (seconds < 0)
            seconds += duration;
        return true;
    }
    float end = duration * float(m_loopCount);
    // Three loops of 2 seconds end at 6: a clock of 7 gives time 2 and a clock of -1 gives time 0,
    // and the clamp flag decides whether that frame still contributes.
    if (m_localClock > end || m_localClock < 0) {
        seconds = m_localClock > end ? duration : 0;
        return m_clamped;
    }
    // At exactly 6 fmod would give 0 and jump back to the first frame.
    seconds = m_localClock == end ? duration : std::fmod(m_localClock, duration);
    return true;
}

void MdlFreeControl(MdlControl* control)
{
    if (!control)
        return;
    auto& controls = control->m_instance->m_controls;
    for (auto it = controls.begin(); it != controls.end(); ++it)
        if (it->get() == control) {
            MdlStatsFree(int64_t(sizeof(MdlControl)));
            // Erasing destroys the control and invalidates the iterator, so the loop must not go
            // on.
            controls.erase(it);
            return;
        }
}

bool MdlFindTrackGroupForModel(const MdlAnimation& animation, std::string_view modelName, int& index)
{
    for (size_t i = 0; i < animation.trackGroups.size(); ++i)
        if (MdlNameEquals(animation.trackGroups[i].name, modelName)) {
            index = int(i);
            return true;
        }
    return false;
}

MdlControlBuilder::MdlControlBuilder(float startClock, const MdlAnimation& animation)
    : m_startClock(startClock), m_animation(animation)
{}

void MdlControlBuilder::SetTrackGroupTarget(int trackGroup, MdlInstance& instance)
{
    m_trackGroup = trackGroup;
    m_instance = &instance;
}

void MdlControlBuilder::SetTrackGroupLOD(int trackGroup, float errorScale)
{
    if (trackGroup == m_trackGroup && errorScale >= 0)
        m_lodScale = errorScale;
}

void MdlControlBuilder::SetTrackGroupBasisTransform(int trackGroup, const MdlModel& from, const MdlModel& to)
{
    if (trackGroup != m_trackGroup)
        return;
    m_basisFrom = &from;
    m_basisTo = &to;
}

namespace {

float Length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Per bone of `to`: the ratio of its rest bone length to that of the same-named bone of `from`.
std::vector<float> TranslationScales(const MdlSkeleton& skeleton, const MdlModel* from, const MdlModel* to)
{
    std::vector<float> scales(skeleton.bones.size(), 1.0f);
    if (!from || !to)
        return scales;
    // Index i serves both lists, so `to` is expected to hold its bones in the order of the
    // instance's skeleton.
    for (size_t i = 0; i < skeleton.bones.size() && i < to->skeleton.bones.size(); ++i)
        for (const MdlBone& source : from->skeleton.bones)
            if (MdlNameEquals(source.name, to->skeleton.bones[i].name)) {
                // A rest length of 3 against a source length of 2 gives 1.5. A source bone with
                // almost no length keeps the scale 1 instead of dividing by it.
                float sourceLength = Length(source.localTransform.position);
                if (sourceLength > 1e-6f)
                    scales[i] = Length(to->skeleton.bones[i].localTransform.position) / sourceLength;
                break;
            }
    return scales;
}

} // namespace

MdlControl* MdlControlBuilder::End()
{
    if (!m_instance || m_trackGroup < 0 || size_t(m_trackGroup) >= m_animation.trackGroups.size())
        return nullptr;
    const MdlSkeleton& skeleton = m_instance->SourceSkeleton();
    const MdlTrackGroup& group = m_animation.trackGroups[size_t(m_trackGroup)];

    std::unique_ptr<MdlControl> control(new MdlControl);
    control->m_instance = m_instance;
    control->m_animation = &m_animation;
    control->m_trackGroup = m_trackGroup;
    // The local clock stays 0, so playback begins at the animation's start and advances by the
    // time passed since the start clock.
    control->m_clock = m_startClock;
    control->m_lodScale = m_lodScale;
    control->m_trackOfBone.assign(skeleton.bones.size(), -1);
    for (size_t bone = 0; bone < skeleton.bones.size(); ++bone)
        for (size_t track = 0; track < group.tracks.size(); ++track)
            if (MdlNameEquals(group.tracks[track].name, skeleton.bones[bone].name)) {
                control->m_trackOfBone[bone] = int(track);
                break;
            }
    control->m_translationScale = TranslationScales(skeleton, m_basisFrom, m_basisTo);

    MdlStatsAlloc(int64_t(sizeof(MdlControl)));
    m_instance->m_controls.push_back(std::move(control));
    return m_instance->m_controls.back().get();
}

} // namespace plat
