// The eight animation channels of an object: channel 0 shows the object's state, channels 1 to 7
// further states blended on top. Speeds and weights ramp over time; the phase stays continuous.
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/core/crDebug.h"

#include <algorithm>
#include <cstdint>

namespace KGE {

// Starts, ramps, rebases and clears an object's animation channels, and works out phases,
// remaining times and moments from them. Every setter first takes ChannelLocks, then changes the
// channel in the object's own extension, marks it in a change mask and repeats the call on
// attached objects that sync their state. A channel stores a start phase, a speed ramp and a
// weight ramp with their times, not a running position; the phase is computed from these on
// demand. A speed change must therefore save the phase reached so far before it replaces the ramp.
extern KSL::DebugCategory g_catSetStateDbg;
KSL::DebugCategory g_catGO(KSL::DebugCategory::kAll, "GO");
// Taken after g_MapLock, never before it. It has to be re-entrant: SetAnimPhase and
// SetAnimSpeedModifier call SetAnimSpeed while they hold it, and setters call themselves on
// attached objects.
KSL::CriticalSection g_AnimChannelLock;

namespace {

constexpr int32_t kChannels = GameObjectEx::kChannels;
// The answer for a time that does not come, as at speed 0. It is positive, so callers that test
// for a negative result do not take it for a failure.
constexpr int32_t kNever = 999999999;

bool IsChannel(int32_t channel)
{
    return channel >= 0 && channel < kChannels;
}

// The locks a channel change holds. The render thread copies channels under the map lock, so the map
// lock comes first here too: an object that passes its channels on to its attached objects walks
// them under the map lock, and an object without an ex of its own is given one under it, neither of
// which may take the map lock while the channel lock is held.
class ChannelLocks {
public:
    // The map lock is asked for only when the object syncs its state or has no extension of its
    // own yet. The sync flag is read once, and Syncs() returns that same reading, so the attached
    // objects are walked only if the map lock was taken for it.
    explicit ChannelLocks(const GameObject* object)
        : m_syncs((object->flags & gofSyncState) != 0),
          m_map(m_syncs || !object->HasOwnEx() ? &g_MapLock : nullptr),
          m_channels(g_AnimChannelLock)
    {}
    bool Syncs() const { return m_syncs; }

private:
    // The order of these members is the order of locking: m_syncs is needed to set up m_map, and
    // m_map must come before m_channels. Destruction runs the other way and releases the channel
    // lock first.
    bool m_syncs;
    KSL::ScopedLock m_map;
    KSL::ScopedLock m_channels;
};

template <class Step>
void ForSyncedAttaches(const ChannelLocks& locks, GameObject* object, Step step)
{
    if (!locks.Syncs())
        return;
    // The loop runs over a copy of the list, so a step that changes the attachments cannot
    // invalidate the iteration. Each step calls the same setter on the child, which goes on to its
    // own attachments.
    for (GameObject* child : std::vector<GameObject*>(object->ex->attaches))
        if (child->flags & gofSyncState)
            step(child);
}

// Speeds and weights are 16-bit percentages in a channel.
constexpr int32_t kLargestPercent = INT16_MAX;

// The channel a speed or weight ramp goes on, in the object's own extension; null, after the
// operation's report, for a negative value or time, a value past the 16-bit percentage, a channel out
// of range or no extension.
AnimChannel* RampChannel(GameObject& object, const char* operation, const char* value, int32_t amount, int32_t channel,
                         int32_t time)
{
    if (amount < 0) {
        KSL_ERROR(g_catGO, "object::%s: %s < 0, ignoring\n", operation, value);
        return nullptr;
    }
    if (amount > kLargestPercent) {
        KSL_ERROR(g_catGO, "object::%s: %s > %d, ignoring\n", operation, value, kLargestPercent);
        return nullptr;
    }
    if (time < 0) {
        KSL_ERROR(g_catGO, "object::%s: time < 0, ignoring\n", operation);
        return nullptr;
    }
    if (!IsChannel(channel)) {
        KSL_ERROR(g_catGO, "object::%s: channel out of range\n", operation);
        return nullptr;
    }
    // All arguments are checked before GetEx, so a rejected call does not give the object an
    // extension.
    GameObjectEx* own = object.GetEx();
    // Channel 0 is there without EnsureChannels; the further channels may first have to be
    // created, and that can fail.
    if (!own || (channel > 0 && !own->EnsureChannels()))
        return nullptr;
    return own->Channel(channel);
}

// time x 10000 / (speed x modifier), never when the product is 0; a 0 from a non-zero value becomes
// 1 for a looping state. A slow channel's time past the 32-bit range is the largest time.
int32_t ScaledTime(int64_t time, int64_t speed, int64_t modifier, bool loops)
{
    // Speed and modifier are both percentages, hence the factor of 10000. A time of 700 at speed
    // 50 and modifier 100 gives 7000000 / 5000 = 1400. The 64-bit types keep the products from
    // overflowing.
    const int64_t product = speed * modifier;
    if (product == 0)
        return kNever;
    const auto result = static_cast<int32_t>(std::clamp<int64_t>(time * 10000 / product, INT32_MIN, INT32_MAX));
    // A time of 1 at speed 300 and modifier 100 divides to 0: a looping state then gets 1, any
    // other state 0.
    return result == 0 && time != 0 && loops ? 1 : result;
}

// The offset-th moment of a type in a state, seen from a channel's phase. A negative offset and a
// reversed channel each turn the search around; together they cancel.
Entity::Moment FindChannelMoment(const GameObject& object, int32_t channel, int32_t forState, KSL::StrID type,
                                 int32_t offset, int32_t* position = nullptr)
{
    const Entity* entity = object.GetEntity();
    if (!entity)
        return {{}, -1, {}};
    // Offset -1 on a forward channel searches backwards; the same offset on a reversed channel
    // searches forwards, since what has already played lies at higher phases there.
    const bool backwards = (offset < 0) != object.IsAnimReversed(channel);
    int32_t found = 0;
    // The complement maps -1 to 0 and -2 to 1, so -1 means the nearest moment in the turned
    // direction. A plain minus would skip that one.
    const Entity::Moment moment = entity->FindMoment(forState, object.GetAnimPhase(channel), backwards,
                                                     offset < 0 ? ~offset : offset, type, found);
    if (position)
        *position = found;
    return moment;
}

} // namespace

int32_t GameObject::ChannelPhaseCount(const AnimChannel& channel) const
{
    // Gives 0 without an entity, so a caller has to test the result before dividing by it.
    const Entity* entity = GetEntity();
    return entity ? entity->GetDuration(channel.state) : 0;
}

void GameObject::SetAnim(int32_t channel, int32_t newState, int32_t animFlags, int32_t speed, int32_t weight,
                         KSL::StrID sound)
{
    // The work is done in a fixed order: object state, attached objects, sounds, then this
    // object's own channel. The later steps can be skipped by an early return, the earlier ones
    // are done by then.
    const ChannelLocks locks(this);
    if (!IsChannel(channel)) {
        KSL_ERROR(g_catGO, "object::SetAnim: channel out of range\n");
        return;
    }
    // A speed or weight out of range is replaced by 100 and the call goes on, whereas the ramp
    // setters reject it. Either way the value fits the channel's 16 bits.
    if (speed < 0 || speed > kLargestPercent) {
        KSL_ERROR(g_catGO, "object::SetAnim: speed %s, setting to default\n", speed < 0 ? "< 0" : "> 32767");
        speed = 100;
    }
    if (weight < 0 || weight > kLargestPercent) {
        KSL_ERROR(g_catGO, "object::SetAnim: weight %s, setting to default\n", weight < 0 ? "< 0" : "> 32767");
        weight = 100;
    }
    Entity* entity = GetEntity();
    // An unknown state is turned away before anything is changed or passed on. Without an entity
    // there is nothing to check against, and the state is accepted.
    if (entity && (newState < 0 || !entity->HasState(newState))) {
        KSL_PRINTF(g_catSetStateDbg, "Invalid state %s set for object [%s@%d]\n", Entity::StateName(newState).c_str(),
                   classInfo ? classInfo->name.c_str() : "", HandleIndex(handle));
        return;
    }
    // This has to be worked out before state is overwritten, because the early return further down
    // needs to know whether the state was new.
    const bool stateChanged = channel == 0 && newState != state;
    if (stateChanged)
        state = static_cast<int16_t>(newState);
    // Attached objects are served before the early return below, so they get the call even if this
    // object has nothing to change. No sound is passed to them.
    if (!(animFlags & eIgnoreSyncState))
        ForSyncedAttaches(locks, this,
                          [&](GameObject* child) { child->SetAnim(channel, newState, animFlags, speed, weight); });
    if (entity && channel == 0)
        SetStateSounds(sound);
    // Setting the same looping state again with default values leaves the channel alone, so the
    // loop runs on and does not jump back to its start.
    if (channel == 0 && !stateChanged && animFlags == 0 && speed == 100 && weight == 100 && entity &&
        entity->IsLooping(newState))
        return;
    GameObjectEx* own = GetEx();
    if (!own || (channel > 0 && !own->EnsureChannels()))
        return;
    AnimChannel& c = *own->Channel(channel);
    const int32_t t = GetTime();
    // The copy keeps the previous start, phase and speed ramp, because c is overwritten before the
    // branches below read them.
    const AnimChannel old = c;
    c.start = t;
    c.startPhase = 0;
    if ((animFlags & eKeepPhase) && old.state != -1 && entity) {
        const int32_t a = entity->GetDuration(old.state);
        const int32_t b = entity->GetDuration(newState);
        if (a && b) {
            // The phase keeps its proportion of the length: 400 of 1000 becomes 200 in a state of
            // length 500. The product is formed in 64 bits, as two long durations could overflow
            // 32.
            int64_t h = int64_t(b) * old.GetPhase(t, a, own->animSpeedModifier) / a;
            if (animFlags & kAnimNotLooping)
                h = std::min<int64_t>(h, b - 1);
            // When the direction changes, the phase is mirrored so that the same frame stays in
            // view: 200 of 500 becomes 299.
            if ((animFlags & eReverse) != (old.flags & eReverse))
                h = b - h - 1;
            c.startPhase = static_cast<int32_t>(h);
        }
    }
    if (animFlags & eKeepSpeed) {
        // The rest of the old ramp is carried over. For a ramp from 100 to 200 over 1000, started
        // at time 0, with the speed at 140 at time 400, the new ramp starts at 140 with 60 still
        // to gain in 600.
        const int32_t current = old.GetSpeed(t);
        c.speed[0] = static_cast<int16_t>(current);
        c.speed[1] = static_cast<int16_t>(old.speed[0] + old.speed[1] - current);
        c.tSpeed[1] = old.tSpeed[0] + old.tSpeed[1] - t;
    } else {
        c.speed[0] = static_cast<int16_t>(speed);
        c.speed[1] = 0;
        c.tSpeed[1] = 0;
    }
    c.tSpeed[0] = t;
    // c was changed in place, so with eKeepWeight the old weight ramp simply stays and runs on.
    if (!(animFlags & eKeepWeight)) {
        c.weight[0] = static_cast<int16_t>(weight);
        c.tWeight[1] = 0;
    }
    c.state = static_cast<int16_t>(newState);
    c.flags = static_cast<int16_t>(animFlags);
    // The flag is also set when there is no entity or the state cannot be fetched, so a channel
    // counts as looping only if the entity confirms it.
    if (!entity || !entity->GetState(false, newState) || !entity->IsLooping(newState))
        c.flags |= kAnimNotLooping;
    // One bit per channel, so eight channels fill the byte. SetAnim and ClearAnim mark the major
    // mask; changes of speed, weight or phase mark the minor one.
    own->channelMajorMask |= static_cast<uint8_t>(1 << channel);
}

void GameObject::ClearAnim(int32_t channel)
{
    const ChannelLocks locks(this);
    if (channel == 0) {
        KSL_PRINTF(KSL::g_catDebug, "object::ClearAnim() can be used on channels > 0 only!\n");
        return;
    }
    if (!IsChannel(channel))
        return;
    // State -1 marks a channel as empty. It is written only into the object's own extension; an
    // object without one has no channel of its own to clear, and ex must not be changed through
    // it.
    if (AnimChannel* c = ex->Channel(channel); c && HasOwnEx()) {
        c->state = -1;
        ex->channelMajorMask |= static_cast<uint8_t>(1 << channel);
    }
    ForSyncedAttaches(locks, this, [channel](GameObject* child) { child->ClearAnim(channel); });
}

void GameObject::SetAnimSpeed(int32_t channel, int32_t speed, int32_t time)
{
    const ChannelLocks locks(this);
    AnimChannel* ramp = RampChannel(*this, "SetAnimSpeed", "speed", speed, channel, time);
    if (!ramp)
        return;
    AnimChannel& c = *ramp;
    GameObjectEx* own = GetEx();
    const int32_t phases = GetEntity() ? ChannelPhaseCount(c) : 10;
    const int32_t t = GetTime();
    // The phase reached under the old speed is saved before the ramp is overwritten. In any other
    // order the time already played would be counted at the new speed and the animation would
    // jump.
    c.startPhase = c.GetPhase(t, phases, own->animSpeedModifier);
    const int32_t start = time ? c.GetSpeed(t) : speed;
    // The ramp is stored as a start and a difference: from 100 to 250 in 500 gives 100 and 150.
    // Both ends lie in 0..32767, so the difference fits 16 bits as well. With time 0 the
    // difference is 0 and the target holds at once.
    c.speed[0] = static_cast<int16_t>(start);
    c.speed[1] = static_cast<int16_t>(speed - start);
    c.tSpeed[0] = t;
    c.tSpeed[1] = time;
    own->channelMinorMask |= static_cast<uint8_t>(1 << channel);
    if (!(c.flags & eIgnoreSyncState))
        ForSyncedAttaches(locks, this, [&](GameObject* child) { child->SetAnimSpeed(channel, speed, time); });
}

void GameObject::SetAnimWeight(int32_t channel, int32_t weight, int32_t time)
{
    const ChannelLocks locks(this);
    AnimChannel* ramp = RampChannel(*this, "SetAnimWeight", "weight", weight, channel, time);
    if (!ramp)
        return;
    AnimChannel& c = *ramp;
    GameObjectEx* own = GetEx();
    const int32_t t = GetTime();
    // The current weight has to be read while the old ramp is still in place. A new ramp thus
    // starts from the weight now shown, even if it interrupts another.
    c.weight[0] = static_cast<int16_t>(time ? c.GetWeight(t) : weight);
    c.weight[1] = static_cast<int16_t>(weight - c.weight[0]);
    c.tWeight[0] = t;
    c.tWeight[1] = time;
    own->channelMinorMask |= static_cast<uint8_t>(1 << channel);
    if (!(c.flags & eIgnoreSyncState))
        ForSyncedAttaches(locks, this, [&](GameObject* child) { child->SetAnimWeight(channel, weight, time); });
}

void GameObject::SetAnimPhase(int32_t channel, int32_t phase)
{
    const ChannelLocks locks(this);
    if (!IsChannel(channel)) {
        KSL_ERROR(g_catGO, "object::SetAnimPhase: channel out of range\n");
        return;
    }
    if (!GetEntity())
        return;
    GameObjectEx* own = GetEx();
    if (!own || (channel > 0 && !own->EnsureChannels()))
        return;
    AnimChannel& c = *own->Channel(channel);
    const int32_t phases = ChannelPhaseCount(c);
    // The speed reached so far, not the ramp's end: the ramp stops where it is.
    SetAnimSpeed(channel, c.GetSpeed(GetTime()), 0);
    // The phase is wrapped to the length, so 1200 in a state of length 1000 starts at 200. A
    // length of 0 gives 0 and avoids the division.
    int32_t start = phases ? phase % phases : 0;
    // startPhase counts in playing order, so a reversed channel stores the mirrored value: phase
    // 200 of 1000 is stored as 799.
    if (phases && (c.flags & eReverse))
        start = phases - start - 1;
    // This must come after SetAnimSpeed, which writes startPhase itself and would replace the
    // requested phase.
    c.startPhase = start;
    own->channelMinorMask |= static_cast<uint8_t>(1 << channel);
    if (!(c.flags & eIgnoreSyncState))
        ForSyncedAttaches(locks, this, [&](GameObject* child) { child->SetAnimPhase(channel, c.startPhase); });
}

void GameObject::SetAnimSpeedModifier(int32_t percent)
{
    const ChannelLocks locks(this);
    GameObjectEx* own = GetEx();
    if (!own)
        return;
    // The lower bound of 1 keeps the modifier from stopping every channel, and the upper bound is
    // the most its 8 bits hold.
    percent = std::clamp(percent, 1, 255);
    const int32_t t = GetTime();
    uint8_t rebased = 0;
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        AnimChannel* c = own->Channel(channel);
        if (!c || c->state == -1)
            continue;
        // A running ramp keeps its target and its end time: started at 1000 for 500, it has 300
        // left at 1200. A finished ramp gives 0, and its target speed is set directly.
        const int32_t rest = std::max(0, c->tSpeed[0] + c->tSpeed[1] - t);
        SetAnimSpeed(channel, c->speed[0] + c->speed[1], rest);
        rebased |= static_cast<uint8_t>(1 << channel);
    }
    // The modifier changes only after all channels were rebased, because SetAnimSpeed computes the
    // phase so far with the modifier still stored here.
    own->animSpeedModifier = static_cast<uint8_t>(percent);
    own->channelMinorMask |= rebased;
}

int32_t GameObject::GetAnimState(int32_t channel) const
{
    // Channel 0 is answered from the object's state and not from a channel record.
    if (channel == 0)
        return state;
    const AnimChannel* c = IsChannel(channel) ? ex->Channel(channel) : nullptr;
    return c ? c->state : -1;
}

int32_t GameObject::GetAnimFlags(int32_t channel) const
{
    const AnimChannel* c = IsChannel(channel) ? ex->Channel(channel) : nullptr;
    return c ? c->flags : -1;
}

bool GameObject::IsAnimReversed(int32_t channel) const
{
    const AnimChannel* c = IsChannel(channel) ? ex->Channel(channel) : nullptr;
    return c ? (c->flags & eReverse) != 0 : true;
}

int32_t GameObject::GetAnimSpeed(int32_t channel) const
{
    const AnimChannel* c = IsChannel(channel) ? ex->Channel(channel) : nullptr;
    return c ? c->GetSpeed(GetTime()) : 0;
}

int32_t GameObject::GetAnimWeight(int32_t channel) const
{
    const AnimChannel* c = IsChannel(channel) ? ex->Channel(channel) : nullptr;
    return c ? c->GetWeight(GetTime()) : 0;
}

int32_t GameObject::GetAnimStartTime(int32_t channel) const
{
    if (!IsChannel(channel)) {
        KSL_ERROR(g_catGO, "object::GetAnimStartTime: channel out of range\n");
        return 0;
    }
    const AnimChannel* c = ex->Channel(channel);
    return c ? c->start : 0;
}

int32_t GameObject::GetAnimPhase(int32_t channel) const
{
    if (!IsChannel(channel)) {
        KSL_ERROR(g_catGO, "object::GetAnimPhase: channel out of range\n");
        return 0;
    }
    const AnimChannel* c = ex->Channel(channel);
    if (!c || !GetEntity())
        return 0;
    // The directed phase is given, the same kind of value SetAnimPhase takes, so a reversed
    // channel counts down.
    return c->GetDirectedPhase(ChannelPhaseCount(*c), GetTime(), ex->animSpeedModifier);
}

int32_t GameObject::FindAnimChannel(int32_t forState) const
{
    // Empty channels hold -1, so without this test a search for -1 would find a cleared channel
    // and report it as a match.
    if (forState == -1)
        return -1;
    if (state == forState)
        return 0;
    for (int32_t channel = 1; channel < kChannels; ++channel)
        if (const AnimChannel* c = ex->Channel(channel); c && c->state == forState)
            return channel;
    return -1;
}

int32_t GameObject::GetAnimDuration(int32_t forState, bool scaled) const
{
    const Entity* entity = GetEntity();
    const int32_t duration = entity ? entity->GetDuration(forState) : 0;
    if (!scaled)
        return duration;
    // The speed is that of channel 0, whichever state is asked about. A length of 1000 at speed
    // 200 and modifier 100 gives 500.
    return ScaledTime(duration, ex->baseChannel.GetSpeed(GetTime()), ex->animSpeedModifier, false);
}

int32_t GameObject::GetActionMomentTime(int32_t forState) const
{
    const Entity* entity = GetEntity();
    const int32_t action = entity ? entity->GetActionTime(forState) : 0;
    return ScaledTime(action, ex->baseChannel.GetSpeed(GetTime()), ex->animSpeedModifier, false);
}

int32_t GameObject::GetTimeToActionMoment() const
{
    // The action time is scaled by the speed once; scaling it a second time would count the speed
    // twice.
    const Entity* entity = GetEntity();
    const int32_t action = entity ? entity->GetActionTime(state) : 0;
    return ScaledTime(action, ex->baseChannel.GetSpeed(GetTime()), ex->animSpeedModifier, StateLoops(0));
}

int32_t GameObject::GetTimeToAnimEnd(int32_t channel) const
{
    const AnimChannel* c = IsChannel(channel) ? ex->Channel(channel) : nullptr;
    const Entity* entity = GetEntity();
    if (!c || !entity)
        return 0;
    const int32_t phases = ChannelPhaseCount(*c);
    const int32_t phase = c->GetDirectedPhase(phases, GetTime(), ex->animSpeedModifier);
    // A reversed channel runs down towards 0, so its phase is what remains. At phase 300 of 1000 a
    // forward channel has 700 left and a reversed one 300.
    const int32_t remaining = (c->flags & eReverse) ? phase : phases - phase;
    return ScaledTime(remaining, c->GetSpeed(GetTime()), ex->animSpeedModifier, StateLoops(channel));
}

int32_t GameObject::GetTimeToMoment(int32_t channel, KSL::StrID type, int32_t offset) const
{
    if (!IsChannel(channel))
        return -1;
    const Entity::Moment moment = FindChannelMoment(*this, channel, GetAnimState(channel), type, offset);
    // The failure is returned before scaling, so -1 stays distinct from a moment that is due now.
    if (moment.time < 0)
        return -1;
    return ScaledTime(moment.time, GetAnimSpeed(channel), ex->animSpeedModifier, StateLoops(channel));
}

bool GameObject::GetCurrentMoment(int32_t& index, int32_t& since) const
{
    int32_t position = -1;
    // Offset -1 finds the last moment of any type that channel 0 has passed. The outputs are
    // written only on success, so the caller's values survive a false result.
    const Entity::Moment moment = FindChannelMoment(*this, 0, state, KSL::StrID(), -1, &position);
    if (moment.time < 0 || position < 0)
        return false;
    index = position;
    since = ScaledTime(moment.time, GetAnimSpeed(0), ex->animSpeedModifier, StateLoops(0));
    return true;
}

KSL::StrID GameObject::GetMomentType(int32_t channel, int32_t offset) const
{
    return IsChannel(channel) ? FindChannelMoment(*this, channel, state, KSL::StrID(), offset).type : KSL::StrID();
}

bool GameObject::StateLoops(int32_t channel) const
{
    int32_t channelState = state;
    if (channel > 0) {
        // Channels above 0 count only in the object's own extension; without one the answer is
        // false. Channel 0 needs no extension, as its state is in the object.
        const AnimChannel* c = IsChannel(channel) && HasOwnEx() ? ex->Channel(channel) : nullptr;
        if (!c)
            return false;
        channelState = c->state;
    }
    const Entity* entity = GetEntity();
    return entity && entity->IsLooping(channelState);
}

} // namespace KGE
