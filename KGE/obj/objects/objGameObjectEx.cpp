/*
 * Builds, compares and frees the extension records that hold a game object's rarely used members.
 * Individual records come from a fixed-size pool, while one shared default and an untouched twin
 * are built in static storage on first use and stay for the life of the program. Objects without
 * an own record all read the shared default, so a write into it would show up in each of them; the
 * member-by-member comparison against the twin detects that. Channel 0 lives inside the record,
 * and the array for the other channels is allocated only on request.
 */
#include "KGE/obj/objects/objGameObjectEx.h"

#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/session/objGameSession.h"
#include "KSL/core/crDebug.h"
#include "KSL/data/crPersist.h"

#include <cstring>

namespace KGE {

GameObjectEx::GameObjectEx()
{
    // Without a session both birth times keep their initial 0.
    if (GameSession* session = g_pGameSession) {
        tBorn = session->GetGameTime();
        tBornAnim = session->GetAnimTime();
    }
}

GameObjectEx::~GameObjectEx()
{
    Clear();
}

// Being noexcept, a null result makes the new expression skip the constructor and yield null, so
// callers must test the pointer. A size above the pool's block size is refused the same way.
void* GameObjectEx::operator new(size_t size) noexcept
{
    KSL::FixedSizeAllocator* pool = GameObjectExAllocator();
    return pool && size <= pool->GetBlockSize() ? pool->Alloc(size) : nullptr;
}

void GameObjectEx::operator delete(void* block)
{
    if (block)
        GameObjectExAllocator()->Free(block);
}

namespace {

// Constructed before any session exists, so their birth times are 0; the second stays pristine, so
// that a write into the shared default shows.
struct Defaults {
    Defaults()
    {
        // The global placement form is needed because the class's own operator new hides it and
        // would draw from the pool.
        shared = ::new (sharedStorage) GameObjectEx();
        pristine = ::new (pristineStorage) GameObjectEx();
    }
    alignas(GameObjectEx) unsigned char sharedStorage[sizeof(GameObjectEx)];
    alignas(GameObjectEx) unsigned char pristineStorage[sizeof(GameObjectEx)];
    GameObjectEx* shared;
    GameObjectEx* pristine;
};

Defaults& TheDefaults()
{
    // Never destroyed: objects of static lifetime may still point at the shared default.
    static Defaults* defaults = ::new Defaults();
    return *defaults;
}

bool SameChannel(const AnimChannel& a, const AnimChannel& b, const std::string& prefix)
{
    bool differs = false;
    // Reports a mismatch and carries on, so one call logs every differing member instead of
    // stopping at the first.
    auto member = [&](bool same, const char* name) {
        if (!same) {
            KSL_PRINTF(KSL::g_catDebug, "\t%s%s member is different\n", prefix.c_str(), name);
            differs = true;
        }
    };
    member(a.state == b.state, "state");
    member(a.flags == b.flags, "flags");
    member(a.start == b.start, "start");
    member(a.speed[0] == b.speed[0], "speed[0]");
    member(a.speed[1] == b.speed[1], "speed[1]");
    member(a.tSpeed[0] == b.tSpeed[0], "tSpeed[0]");
    member(a.tSpeed[1] == b.tSpeed[1], "tSpeed[1]");
    member(a.weight[0] == b.weight[0], "weight[0]");
    member(a.weight[1] == b.weight[1], "weight[1]");
    member(a.tWeight[0] == b.tWeight[0], "tWeight[0]");
    member(a.tWeight[1] == b.tWeight[1], "tWeight[1]");
    return !differs;
}

bool SameOrientation(const KSL::PackedAxisAngle& a, const KSL::PackedAxisAngle& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.angle == b.angle;
}

} // namespace

GameObjectEx& GameObjectEx::Default()
{
    return *TheDefaults().shared;
}

// A member takes part only through its own line here, so a new one needs a line to be checked.
// Owned sounds and paths compare by pointer: a separately allocated sound state counts as
// different even with equal contents.
bool GameObjectEx::IsDefault(const GameObjectEx& e)
{
    const GameObjectEx& d = Default();
    bool differs = false;
    auto member = [&](bool same, const char* name) {
        if (!same) {
            KSL_PRINTF(KSL::g_catDebug, "\t%s member is different\n", name);
            differs = true;
        }
    };
    member(e.soundState == d.soundState, "m_pSoundState");
    member(e.path == d.path, "m_pPath");
    member(e.idParFile == d.idParFile, "m_idParFile");
    member(e.tBorn == d.tBorn, "m_tBorn");
    member(e.tBornAnim == d.tBornAnim, "m_tBornAnim");
    member(e.attaches == d.attaches, "m_attaches");
    member(e.parent == d.parent, "m_pParent");
    member(e.idxAttachSpot == d.idxAttachSpot, "m_idxAttachSpot");
    member(e.visualClass == d.visualClass, "m_VisualClass");
    member(e.prevPos == d.prevPos, "m_ptPrevPos");
    member(SameOrientation(e.prevOrientation, d.prevOrientation), "m_PrevOrientation");
    member(e.timePos == d.timePos, "m_timePos");
    member(e.timeAngle == d.timeAngle, "m_timeAngle");
    member(e.timeAxis == d.timeAxis, "m_timeAxis");
    member(e.timeColorModifier == d.timeColorModifier, "m_timeColorModifier");
    member(e.timeOpacity == d.timeOpacity, "m_timeOpacity");
    member(e.timePosDelta == d.timePosDelta, "m_timePosDelta");
    member(e.timeAngleDelta == d.timeAngleDelta, "m_timeAngleDelta");
    member(e.timeAxisDelta == d.timeAxisDelta, "m_timeAxisDelta");
    member(e.timeColorModifierDelta == d.timeColorModifierDelta, "m_timeColorModifierDelta");
    member(e.timeOpacityDelta == d.timeOpacityDelta, "m_timeOpacityDelta");
    member(e.color == d.color, "m_color");
    member(e.siModulation == d.siModulation, "m_siModulation");
    member(e.animSpeedModifier == d.animSpeedModifier, "m_animSpeedModifier");
    member(e.idMaterial == d.idMaterial, "m_idMaterial");
    member(e.player == d.player, "m_nPlayer");
    member(e.shapeshifterEntity == d.shapeshifterEntity, "m_pShapeshifterEntity");
    member(e.cacheOrientationTime == d.cacheOrientationTime, "m_cacheOrientationTime");
    member(SameOrientation(e.cachedAttachOrient, d.cachedAttachOrient), "m_cachedAttachOrient");
    differs |= !SameChannel(e.baseChannel, d.baseChannel, "m_BaseChannel.");
    member((e.channels == nullptr) == (d.channels == nullptr), "m_pChannels");
    // Contents are compared only when both sides have the array. The logged index is the array's,
    // so m_pChannels[0] means channel 1.
    if (e.channels && d.channels)
        for (int i = 0; i < kChannels - 1; ++i)
            differs |= !SameChannel(e.channels[i], d.channels[i], "m_pChannels[" + std::to_string(i) + "].");
    member(e.channelMajorMask == d.channelMajorMask, "m_ChannelMajorMask");
    member(e.channelMinorMask == d.channelMinorMask, "m_ChannelMinorMask");
    return !differs;
}

// The comparison is symmetric: passing the twin as the extension makes a write into the shared
// default appear as a difference, and the log names the member.
bool GameObjectEx::DefaultChanged()
{
    return !GameObjectEx::IsDefault(*TheDefaults().pristine);
}

void GameObjectEx::Clear()
{
    channels.reset();
    soundMoments.reset();
    soundMomentCount = 0;
    soundState.reset();
    // The path is owned here. Nulling it lets the destructor call Clear again after an explicit
    // call without deleting twice.
    delete path;
    path = nullptr;
    // Drops only the pointers; the attached objects are not deleted, nor are their parent links
    // changed.
    attaches.clear();
    attaches.shrink_to_fit();
}

void GameObjectEx::ResetTransition()
{
    // The invalid start position is what makes HasTransition false. Colour and opacity ramps keep
    // their times.
    prevPos = ptInvalidPos;
    prevOrientation = kUprightOrientation;
    timePos = timeAngle = timeAxis = 0;
    timePosDelta = timeAngleDelta = timeAxisDelta = 0;
}

// Channel 3 is channels[2], for example; 8 or a negative index gives null, as do 1 to 7 before
// EnsureChannels has run.
AnimChannel* GameObjectEx::Channel(int index)
{
    if (index == 0)
        return &baseChannel;
    if (index < 0 || index >= kChannels || !channels)
        return nullptr;
    return &channels[static_cast<size_t>(index - 1)];
}

bool GameObjectEx::EnsureChannels()
{
    // An existing array is kept, so pointers from Channel stay valid and running channels are not
    // reset.
    if (!channels)
        channels = std::make_unique<AnimChannel[]>(kChannels - 1);
    return channels != nullptr;
}

} // namespace KGE
