// What an object plays: its own sound with a start time and loop points, and the sounds bound to
// the moments of its state's animation. Objects only record them; the world sound plays them.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/snd/crSoundSystem.h"

namespace KGE {

namespace {

// Held as a bare pointer and not owned: whoever sets a listener must set null again before
// destroying it. While it is null, nobody is told of cleared sounds.
IObjectSoundListener* s_soundListener = nullptr;

// Made at the first call, so the id does not depend on the order in which the statics of different
// files are constructed.
const KSL::StrID& Silence()
{
    static const KSL::StrID silence("silence");
    return silence;
}

} // namespace

void SetObjectSoundListener(IObjectSoundListener* listener)
{
    s_soundListener = listener;
}

IObjectSoundListener* GetObjectSoundListener()
{
    return s_soundListener;
}

// Every setter of the object's sound ends here. The record is made when first needed and reused
// later. Loop points fall back to -1 each time, so SetSoundLoopPoints has to follow the sound, not
// precede it. Without an ex nothing is recorded.
void GameObject::SetSoundState(KSL::StrID sound, KSL::StrID secondId, int32_t time)
{
    GameObjectEx* own = GetEx();
    if (!own)
        return;
    if (!own->soundState)
        own->soundState = std::make_unique<SoundState>();
    SoundState& record = *own->soundState;
    record.sound = sound;
    record.secondId = secondId;
    record.startTime = time;
    record.loopStart = record.loopEnd = -1;
    SetEnumFlags(efAudible);
}

// The flag keeps SetStateSounds from clearing this sound when a state brings none of its own. A
// state that does have a sound still replaces it.
void GameObject::SetSound(KSL::StrID sound, KSL::StrID secondId, int32_t time)
{
    SetFlags(kGofExplicitSound);
    SetSoundState(sound, secondId, time);
}

void GameObject::SetSoundNow(KSL::StrID sound, KSL::StrID secondId)
{
    SetSound(sound, secondId, GetTime());
}

// With explicitly false the flag is left as it was, not taken away, so a sound marked earlier
// stays marked.
void GameObject::SetSoundKeep(KSL::StrID sound, int32_t time, bool explicitly)
{
    if (explicitly)
        SetFlags(kGofExplicitSound);
    SetSoundState(sound, KSL::StrID(), time);
}

void GameObject::SetSoundKeepNow(KSL::StrID sound, bool explicitly)
{
    SetSoundKeep(sound, GetTime(), explicitly);
}

void GameObject::SetAnimStartTime(int32_t time)
{
    {
        // An ex of its own is given under the map lock, which comes before the channel lock.
        KSL::ScopedLock map(g_MapLock);
        KSL::ScopedLock lock(g_AnimChannelLock);
        if (GameObjectEx* own = GetEx()) {
            own->Channel(0)->start = time;
            own->channelMinorMask |= 1;
        }
    }
    // The sound restarts with the animation. This runs after the block, when both locks have been
    // given up.
    SetSoundStartTime(time);
}

// An object without an ex of its own has no record to drop, so none is made for it here. The flag
// goes even if moments' sounds are listed; SetStateSounds sets it again after listing them.
void GameObject::ClearSoundState()
{
    if (HasOwnEx())
        ex->soundState.reset();
    if (s_soundListener)
        s_soundListener->QueueObjectChannelCheck(this);
    ClearEnumFlags(efAudible);
}

void GameObject::SetSoundStartTime(int32_t time)
{
    if (GameObjectEx* own = GetEx(); own && own->soundState)
        own->soundState->startTime = time;
}

// Without a sound record the points are dropped, not remembered for a later sound.
void GameObject::SetSoundLoopPoints(int32_t start, int32_t end)
{
    if (GameObjectEx* own = GetEx(); own && own->soundState) {
        own->soundState->loopStart = start;
        own->soundState->loopEnd = end;
    }
}

void GameObject::GetSoundLoopPoints(int32_t& start, int32_t& end) const
{
    start = ex->soundState ? ex->soundState->loopStart : -1;
    end = ex->soundState ? ex->soundState->loopEnd : -1;
}

// Starts from silence on both tracks and overwrites what is found, so a caller gets usable values
// also for an object that is inaudible or waiting for collection.
GameObject::PlayingSound GameObject::GetPlayingSound() const
{
    const int32_t now = GetTime();
    PlayingSound playing{Silence(), KSL::StrID(), now, Silence(), KSL::StrID(), now, -1};
    if (!(enumFlags & efAudible) || (flags & gofWaitingGC))
        return playing;
    if (const SoundState* record = ex->soundState.get()) {
        playing.sound = record->sound;
        playing.secondId = record->secondId;
        playing.startTime = record->startTime;
    }
    int32_t index = -1, since = 0;
    if (ex->soundMomentCount && GetCurrentMoment(index, since)) {
        for (int i = 0; i < ex->soundMomentCount; ++i) {
            const SoundState& moment = ex->soundMoments[size_t(i)];
            // In the list of moments loopStart holds the moment's index in the animation, not a
            // loop point. SetStateSounds writes it for this comparison.
            if (moment.loopStart != index)
                continue;
            playing.momentSound = moment.sound;
            playing.momentSecondId = moment.secondId;
            // The moment began since units ago: at time 5000 with 120 gone by, the sound started
            // at 4880.
            playing.momentStartTime = now - since;
            playing.momentIndex = index;
            break;
        }
    }
    return playing;
}

// The state's sound, or the one given, becomes the object's unless nothing is to play and the
// object's sound was set explicitly; the moments' sounds are listed again.
void GameObject::SetStateSounds(KSL::StrID sound)
{
    const Entity* entity = GetEntity();
    if (!entity)
        return;
    // An empty id asks for the sound the entity gives the state.
    if (sound == KSL::StrID())
        sound = entity->GetStateSound(state);
    if (sound != KSL::StrID())
        SetSoundKeepNow(sound, false);
    else if (!(flags & kGofExplicitSound) && ex->soundState)
        ClearSoundState();
    const Entity::State* animation = entity->GetState(false, state);
    int count = 0;
    if (animation) {
        for (size_t i = 0; i < animation->moments.size() && count < GameObjectEx::kSoundMoments; ++i)
            count += animation->moments[i].sound != KSL::StrID() ? 1 : 0;
    }
    // Most of the work, and an ex of its own, is spared when there is nothing to list. Moments
    // left from the state before must still be removed, hence the second test.
    if (count == 0 && ex->soundMomentCount == 0)
        return;
    GameObjectEx* own = GetEx();
    if (!own)
        return;
    // The array has its full size from the start and is reused; soundMomentCount tells how many
    // entries are valid.
    if (!own->soundMoments)
        own->soundMoments = std::make_unique<SoundState[]>(GameObjectEx::kSoundMoments);
    own->soundMomentCount = 0;
    for (size_t i = 0; animation && i < animation->moments.size(); ++i) {
        const Entity::Moment& moment = animation->moments[i];
        if (moment.sound == KSL::StrID() || own->soundMomentCount >= GameObjectEx::kSoundMoments)
            continue;
        SoundState& entry = own->soundMoments[own->soundMomentCount++];
        entry.sound = moment.sound;
        entry.secondId = !KSL::g_pSoundSystem                            ? KSL::StrID()
                         : KSL::CSoundSystem::IsSoundValid(moment.sound) ? moment.sound
                                                                         : KSL::g_NullStrID;
        entry.startTime = 0;
        // If moments 0 and 3 have sounds, entries 0 and 1 are filled and hold 0 and 3 here.
        entry.loopStart = static_cast<int32_t>(i);
        entry.loopEnd = -1;
    }
    // The object's own sound keeps it audible even when no moment has one.
    if (own->soundMomentCount)
        SetEnumFlags(efAudible);
    else if (!own->soundState)
        ClearEnumFlags(efAudible);
}

} // namespace KGE
