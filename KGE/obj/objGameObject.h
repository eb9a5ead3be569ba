#pragma once
// The records of the objects that stand in a realm, as far as the renderer and the frame read them.
// They stand in until the game objects are built: they keep the fields and nothing behaves yet.
#include <atomic>
#include <cstdint>

namespace KR {
class IRenderObj;
}

namespace KGE {

struct ClassInfo;
class Entity;
struct GameObjectEx;

// Object flags (gof).
enum : uint32_t {
    gofLightActive = 0x8,
    gofRealTimeAnim = 0x20,
    gofBeingRemoved = 0x2000,
    gofHidden = 0x80000,
    gofMirrored = 0x800000,
};

// The visible flag of the flag byte.
constexpr uint8_t kFlagByteVisible = 0x8;
// A z or ground height that is not known: the object stands on the ground.
constexpr int32_t kNoHeight = 0x7fffffff;

// One object of the realm. Its size is the block size of the object pool.
struct GameObject {
    // Installed by compare-exchange only: the render thread and the frame builder race to make it.
    std::atomic<KR::IRenderObj*> renderObj{nullptr};
    ClassInfo* classInfo = nullptr;
    // The object's own extension or the shared default one.
    GameObjectEx* ex = nullptr;
    int32_t pos[3] = {0, 0, kNoHeight};
    int32_t visitStamp = 0;
    uint32_t flags = 0;
    uint32_t enumFlags = 0;
    int32_t angle = 0;  // arc-minutes
    int32_t groundHeight = kNoHeight;
    int16_t axis[3] = {0, 0, 4096};  // 4096 = 1
    // Fade end in the upper 10 bits, fade length in the lower 6; 0 = no fading.
    uint16_t fadeRange = 0;
    uint16_t scale = 100;  // percent
    int16_t stateIndex = 0;
    int16_t walkStateIndex = 0;
    uint8_t materialVariant = 0;
    uint8_t flagByte = 0;

    // Recomputes the packed fade range from the class, the scale and the distance modifiers, and
    // that of the attached objects.
    void UpdateFadeDistance();
};

// The members most objects never use.
struct GameObjectEx {
    Entity* stateEntity = nullptr;
    const char* particleSystemName = nullptr;
    // Set on attached objects, whose fade distances follow their parent's.
    GameObject* attachParent = nullptr;
    // The road search's parent link.
    GameObject* roadParent = nullptr;
    int32_t selectionSlot = -1;
    int32_t roadMark = 0;
    int32_t roadSegment = -1;
    uint8_t renderKind = 0;  // 0 to 5; 5 is a road
};

} // namespace KGE
