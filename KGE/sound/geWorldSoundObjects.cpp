// The sounds of the game objects around the listener: each object's own sound and the sound of its
// current animation moment are started on channels, followed while they play and let go when the
// object's sound changes or the object leaves the audible circle.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/sound/geWorldSound.h"
#include "KSL/snd/crSoundSystem.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>

namespace KGE {

namespace {

using KSL::CSoundSystem;

// Built once, at the first call. A sound equal to this id is passed over before any channel is
// asked for.
const KSL::StrID& Silence()
{
    static const KSL::StrID silence("silence");
    return silence;
}

// What the sound system's play calls return, compared as plain integers. A record is made only for
// kPlayed together with a channel number.
enum PlayResult { kPlayed = 0, kNoFreeChannel = 1, kPastTheEnd = 2, kDisabled = 3 };

bool AnimationLoops(const GameObject& object)
{
    const Entity* entity = object.GetEntity();
    return entity && entity->IsLooping(object.state);
}

// World units become sound units, 100 to 1: x = 2500 gives 25.0. A point without a height is
// placed at 0.
void SoundPosition(GameObject& object, float out[3])
{
    const KSL::Point at = object.GetVisualPos(object.GetTime());
    out[0] = float(at.x) * 0.01f;
    out[1] = float(at.y) * 0.01f;
    out[2] = at.HasHeight() ? float(at.z) * 0.01f : 0.0f;
}

// Elapsed times are divided by this, so it is at least 1. Without a session the result is 1000,
// which leaves them unchanged.
int32_t GameSpeed()
{
    return g_pGameSession ? std::max(g_pGameSession->Time().speed, 1) : 1000;
}

// The type a state's sound plays in: the one given with it, or a sound description's own.
KSL::StrID StateSoundType(const GameObject::PlayingSound& playing)
{
    if (playing.secondId != KSL::StrID())
        return playing.secondId;
    return CSoundSystem::IsSoundValid(playing.sound) ? CSoundSystem::GetSoundType(playing.sound) : KSL::StrID();
}

} // namespace

// Only the channel's index is noted here. RefreshChannels decides at the next pass, when it knows
// whether the object's sound is due again.
void WorldSound::QueueObjectChannelCheck(GameObject* object)
{
    for (size_t index = 0; index < m_channels.size(); ++index)
        if (m_channels[index].owner == object) {
            m_checkList.push_back(static_cast<int>(index));
            return;
        }
}

// Clears the raw pointers to an object that is going; the channel itself is not stopped here. If
// it was already queued for a check, the next pass stops it, because a null owner has no due
// sound. The remembered moment goes too, so a later object at the same address starts afresh.
void WorldSound::ForgetObject(GameObject* object)
{
    for (ChannelRecord& record : m_channels)
        if (record.owner == object)
            record.owner = nullptr;
    m_moments.erase(object);
}

void WorldSound::UpdateObjectSounds(uint32_t)
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return;
    static ObjectVector objects;
    objects.clear();
    const KSL::Point listener = ListenerInWorldUnits();
    // The radius is in sound units and the map wants world units: 50.0 becomes 5000. A product
    // beyond the 32-bit range saturates.
    map->CollectCircle(KSL::Point(listener.x, listener.y), KSL::SaturateToInt32(m_audibleRadius * 100.0f), objects,
                       efAudible | efVisible, 0);
    DueSounds stateSounds, momentSounds;
    for (GameObject* object : objects)
        if (!(object->enumFlags & efTemplate) && !(object->flags & gofWaitingGC))
            ClassifyObjectSounds(object, stateSounds, momentSounds);
    TypeSet full;
    // The order matters. Refreshing first frees the queued channels and removes the sounds that
    // already play, so that only the missing ones are started. State sounds come before moment
    // sounds, and a type they find full is not tried again for moments in this pass.
    RefreshChannels(stateSounds);
    StartStateSounds(stateSounds, full);
    StartMomentSounds(momentSounds, full);
}

void WorldSound::ClassifyObjectSounds(GameObject* object, DueSounds& stateSounds, DueSounds& momentSounds)
{
    const GameObject::PlayingSound playing = object->GetPlayingSound();
    const int32_t now = object->GetTime();
    const int64_t speed = GameSpeed();
    if (playing.momentIndex != -1) {
        // Game time becomes playing time, in 64 bits so that the product cannot overflow. With now
        // 5000, offset 200, start 4000 and speed 2000, 800 * 1000 / 2000 gives 400 ms. A negative
        // result means the offset has not passed yet.
        const int64_t elapsed =
            (int64_t(now) - CSoundSystem::GetSoundOffset(playing.momentSound) - playing.momentStartTime) * 1000 / speed;
        if (elapsed >= 0)
            momentSounds[object] = {static_cast<int32_t>(elapsed), playing.momentIndex};
    }
    if (playing.sound == Silence() || now < playing.startTime)
        return;
    int32_t start = playing.startTime;
    // A looping animation sounds anew in each cycle, so the start moves to that of the current
    // one: start 1000, period 400 and now 2100 give 1000 + 400 * 2 = 1800. An explicitly set sound
    // keeps its own start.
    if (AnimationLoops(*object) && !(object->flags & kGofExplicitSound)) {
        const int32_t period = object->GetAnimDuration(object->state, true);
        if (period > 0)
            start += period * ((now - start) / period);
    }
    int32_t loopStart = -1, loopEnd = -1;
    object->GetSoundLoopPoints(loopStart, loopEnd);
    const bool loops = CSoundSystem::IsSoundLooping(playing.sound) || (loopStart >= 0 && loopEnd >= 0);
    const int32_t length = CSoundSystem::IsSoundValid(playing.sound) ? CSoundSystem::GetSoundLength(playing.sound)
                                                                     : CSoundSystem::GetSampleLength(playing.sound);
    // A sound that does not loop and has run its length is no longer due.
    if (!loops && now - start >= length)
        return;
    // Without a type there is no offset to wait for: the sound is due at once, from its beginning.
    if (StateSoundType(playing) == KSL::StrID()) {
        stateSounds[object] = {0, -1};
        return;
    }
    const int64_t elapsed = (int64_t(now) - CSoundSystem::GetSoundOffset(playing.sound) - start) * 1000 / speed;
    if (elapsed >= 0)
        stateSounds[object] = {static_cast<int32_t>(elapsed), -1};
}

void WorldSound::RefreshChannels(DueSounds& stateSounds)
{
    // This must come before the loop below, which erases the sounds that already play from
    // stateSounds; after it, a queued channel whose sound is still due would be stopped.
    for (int index : m_checkList)
        if (static_cast<size_t>(index) < m_channels.size() &&
            !stateSounds.count(m_channels[static_cast<size_t>(index)].owner))
            StopChannel(index);
    m_checkList.clear();
    for (size_t index = 0; index < m_channels.size(); ++index) {
        ChannelRecord& record = m_channels[index];
        const int channel = static_cast<int>(index);
        if (!record.active || !record.owner)
            continue;
        // The channel ended by itself. The due entry stays, so the sound can start again in this
        // same pass.
        if (!CSoundSystem::IsChannelPlaying(channel)) {
            record.active = false;
            continue;
        }
        // A moment's sound plays out where it started and does not keep the object's state sound
        // from starting.
        if (record.moment != -1)
            continue;
        GameObject* owner = record.owner;
        const bool changed = owner->GetPlayingSound().sound != record.sound;
        if (!(owner->pos == ptInvalidPos)) {
            float position[3];
            SoundPosition(*owner, position);
            CSoundSystem::SetChannelPosition(channel, position);
        }
        if (record.looping && (changed || !stateSounds.count(owner))) {
            CSoundSystem::ClearChannelLoop(channel);
            record.looping = false;
        }
        // Already playing, so not to be started again. A changed sound stays in the map and
        // StartStateSounds gives it a channel of its own.
        if (!changed)
            stateSounds.erase(owner);
    }
}

void WorldSound::StartStateSounds(const DueSounds& stateSounds, TypeSet& full)
{
    for (const auto& [object, due] : stateSounds) {
        const GameObject::PlayingSound playing = object->GetPlayingSound();
        if (playing.sound == Silence())
            continue;
        // A type given with the sound makes it play as a sample file, even if a description of
        // that name exists.
        const bool asEntity = playing.secondId == KSL::StrID() && CSoundSystem::IsSoundValid(playing.sound);
        const KSL::StrID type = asEntity ? CSoundSystem::GetSoundType(playing.sound) : playing.secondId;
        // Nothing is lost by skipping: if the sound is still due at the next pass, it starts with
        // a larger elapsed time.
        if (full.count(type.c_str()))
            continue;
        float position[3];
        SoundPosition(*object, position);
        int32_t loopStart = -1, loopEnd = -1;
        object->GetSoundLoopPoints(loopStart, loopEnd);
        int channel = -1;
        int result = kPlayed;
        bool looping = false;
        bool withoutChannel = false;
        if (!asEntity) {
            looping = loopStart >= 0 && loopEnd >= 0;
            result = CSoundSystem::PlayInType(nullptr, playing.sound.c_str(), type, due.elapsed, looping, channel,
                                              loopStart, loopEnd, -1, 1000, position);
        } else {
            const KSL::Point listener = ListenerInWorldUnits();
            // Too far away to be worth a channel: with a minimum distance of 300 an object at 6000
            // is still played, one at 6001 is not.
            if (int64_t(CSoundSystem::GetSoundMinDistance(playing.sound)) * 20 <
                KSL::Point::Dist2D(listener, object->pos)) {
                withoutChannel = true;
            } else {
                looping = CSoundSystem::IsSoundLooping(playing.sound);
                result = CSoundSystem::PlaySound(playing.sound, due.elapsed, channel, loopStart, loopEnd, -1, position);
            }
        }
        if (result == kPlayed && channel >= 0) {
            ChannelRecord& record = Channel(channel);
            record = {object,    playing.sound, type, playing.startTime,
                      loopStart, loopEnd,       -1,   CSoundSystem::IsTypePausable(type),
                      true,      looping};
        } else if (withoutChannel) {
            // Tried again later: a second on for an effect, the next pass for a looping animation.
            if (object->ex->idParFile != KSL::StrID()) {
                // A start time in the future makes ClassifyObjectSounds pass the object over until
                // then.
                object->SetSoundStartTime(object->GetTime() + 1000);
            } else if (AnimationLoops(*object)) {
                if (const int32_t duration = object->GetAnimDuration(object->state, true))
                    object->SetSoundStartTime(object->GetTime() + duration);
            }
        } else if (result == kPastTheEnd) {
            DropObjectSound(object);
        } else if ((result == kNoFreeChannel && !CSoundSystem::IsTypeReplacing(type)) || result == kDisabled) {
            // The type is closed for the rest of the pass. One that replaces its playing sounds
            // stays open, since a later object may still get a channel.
            full.insert(type.c_str());
        }
    }
}

// A moment stays due for as long as it is the object's current one, so m_moments keeps it from
// starting at every pass.
void WorldSound::StartMomentSounds(const DueSounds& momentSounds, TypeSet& full)
{
    for (const auto& [object, due] : momentSounds) {
        auto known = m_moments.find(object);
        if (known != m_moments.end() && known->second == due.moment)
            continue;
        const GameObject::PlayingSound playing = object->GetPlayingSound();
        if (playing.momentSound == Silence()) {
            m_moments[object] = due.moment;
            continue;
        }
        const KSL::StrID type = CSoundSystem::GetSoundType(playing.momentSound);
        if (full.count(type.c_str()))
            continue;
        float position[3];
        SoundPosition(*object, position);
        int channel = -1;
        const int result = CSoundSystem::PlaySound(playing.momentSound, due.elapsed, channel, -1, -1, 500, position);
        if (result == kPlayed && channel >= 0) {
            ChannelRecord& record = Channel(channel);
            record = {object,     playing.momentSound,
                      type,       playing.momentStartTime,
                      -1,         -1,
                      due.moment, CSoundSystem::IsTypePausable(type),
                      true,       false};
            // Remembered only once it plays; a moment that found no channel is tried again while
            // it lasts.
            m_moments[object] = due.moment;
        } else if (result == kNoFreeChannel || result == kDisabled) {
            full.insert(type.c_str());
        }
    }
}

// Called when a state sound is past its end, so that it is not tried at every pass. An explicit
// sound only loses its flag. A looping animation keeps its state, because its next cycle makes the
// sound due again.
void WorldSound::DropObjectSound(GameObject* object)
{
    if (object->flags & gofWaitingGC)
        return;
    if (object->flags & kGofExplicitSound) {
        object->ClearFlags(kGofExplicitSound);
        return;
    }
    if (object->ex->idParFile == KSL::StrID() && !AnimationLoops(*object))
        object->ClearSoundState();
}

} // namespace KGE
