#pragma once
// The members of a game object that most objects never use: running transitions, the attachment
// tree, animation channels 1 to 7 and a few settings. Objects that never needed one share a single
// default extension; an object gets its own, from a much smaller pool, the first time one of these
// members must differ.
#include "KR/dev/materials/krAnimChannel.h"
#include "KSL/core/crStrID.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KSL {
class IPersistStream;
class IPersistent;
} // namespace KSL

namespace KGE {

class Entity;
class GameObject;

// The position of an object that is not on the map.
constexpr KSL::Point ptInvalidPos{INT32_MIN, INT32_MIN, INT32_MIN};
constexpr KSL::PackedAxisAngle kUprightOrientation{0, 0, 4096, 0};
// The object kind of a road or crossroad, a segment of its realm's road system.
constexpr uint8_t kRoadObjectKind = 5;

// What an object plays, or what plays at one of its animation moments (there the loop start holds
// the moment's index in the state).
struct SoundState {
    KSL::StrID sound{"silence"};
    KSL::StrID secondId; // for a moment: its sound description, or the null id when there is none
    int32_t startTime = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = -1;
};

struct GameObjectEx {
    static constexpr int kSoundMoments = 12;

    static constexpr int kChannels = 8; // the base channel and channels 1 to 7
    static constexpr int kIntSlots = 8;

    GameObjectEx();
    ~GameObjectEx();
    GameObjectEx(const GameObjectEx&) = delete;
    GameObjectEx& operator=(const GameObjectEx&) = delete;

    // From the extension pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // The shared default, which every object without an own extension points at.
    static GameObjectEx& Default();
    // Compares the extension member by member with the default, logging each member that differs;
    // true when none does.
    static bool IsDefault(const GameObjectEx& extension);
    // The same check of a pristine copy made beside the default: true when the default was changed.
    static bool DefaultChanged();

    // Frees the channel array, the sounds and the path and empties the attach list.
    void Clear();
    // The transition record of the motion code: invalid start position, upright start orientation,
    // no start times or durations.
    void ResetTransition();
    bool HasTransition() const { return !(prevPos == ptInvalidPos); }
    // Channel 0 is the base channel; 1 to 7 come from the array (made by EnsureChannels).
    AnimChannel* Channel(int index);
    bool EnsureChannels();

    // The extension record of a save game (inside the object's record).
    const char* Persist(KSL::IPersistStream* stream, GameObject* object);

    std::vector<GameObject*> attaches;
    KSL::Point prevPos = ptInvalidPos;
    KSL::PackedAxisAngle prevOrientation = kUprightOrientation;
    KSL::PackedAxisAngle cachedAttachOrient = kUprightOrientation;
    uint8_t colorStart[4] = {};
    KSL::IPersistent* path = nullptr; // owned
    std::unique_ptr<SoundState> soundState;
    std::unique_ptr<SoundState[]> soundMoments; // kSoundMoments entries
    uint8_t soundMomentCount = 0;
    GameObject* parent = nullptr;
    Entity* shapeshifterEntity = nullptr;
    int32_t tBorn = 0;
    int32_t tBornAnim = 0;
    int32_t timePos = 0, timeAngle = 0, timeAxis = 0, timeColorModifier = 0, timeOpacity = 0;
    int32_t timePosDelta = 0, timeAngleDelta = 0, timeAxisDelta = 0, timeColorModifierDelta = 0, timeOpacityDelta = 0;
    int32_t cacheOrientationTime = -1;
    KSL::StrID idParFile;
    KSL::StrID idMaterial;
    uint32_t color = 0xFFFFFFFF;
    int16_t idxAttachSpot = -1;
    uint8_t siModulation = 100;
    uint8_t animSpeedModifier = 100;
    uint8_t visualClass = 0; // 0 ordinary, 1 particle system, 3 code renderable, 5 road
    uint8_t player = 0;
    uint8_t channelMajorMask = 0;
    uint8_t channelMinorMask = 0;
    AnimChannel baseChannel;
    std::unique_ptr<AnimChannel[]> channels; // channels 1 to 7
    int32_t intSlots[kIntSlots] = {};
    // Where a camera-attached object is drawn: an offset from the eye along the camera's axes
    // (world units), or, with no height, a screen pixel (both coordinates negative: the cursor)
    // whose ray meets the ground. It may turn to face the camera, and an object over the ground
    // under a pixel may move there in the game too.
    KSL::Point cameraOffset = KSL::Point(0, 0, 0);
    bool faceCamera = false;
    bool followGround = false;
    // The animation frame a paused object shows (SetStaticFrame); 0 for none.
    int32_t staticFrame = 0;
};

} // namespace KGE
