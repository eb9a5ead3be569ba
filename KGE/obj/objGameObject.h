#pragma once
// The records of the objects that stand in a realm, as far as the renderer and the frame read them.
// They stand in until the game objects are built: they keep the fields, and the readers answer from
// them without motion, fades or attachment transforms.
#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objEntity.h"
#include "KSL/math/crPoint.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace KGE {

class IRenderObj;

// Object flags (gof*).
enum : uint32_t {
    gofLightActive = 0x8,
    gofRealTimeAnim = 0x20,
    gofBeingRemoved = 0x2000,
    gofHidden = 0x80000,
    kGofMirrored = 0x800000,
};

// Enumeration flags (ef*): the object is shown, and shown in the water reflection.
enum : uint32_t {
    efVisible = 0x8,
    efVisibleInRefl = 0x1000,
};

struct GameObject;

// The members most objects never use.
struct GameObjectEx {
    // The entity of the object's state when it differs from its class's.
    Entity* shapeshifterEntity = nullptr;
    KSL::StrID idParFile;
    // Set on attached objects, whose fade distances and visibility follow their parent's.
    GameObject* parent = nullptr;
    int32_t selectionSlot = -1;
    // The road search's mark, parent link and the road segment index.
    int32_t roadMark = 0;
    GameObject* roadParent = nullptr;
    int32_t roadSegment = -1;
    // The registry reference of the object's script table (none: -2).
    int32_t luaTable = -2;
    // 0 ordinary, 1 particle system, 3 code renderable, 5 road.
    uint8_t visualClass = 0;
};

// One object of the realm. Its size is the block size of the object pool.
struct GameObject {
    // The entity of its state when one is set, else its class's; null without either.
    Entity* GetEntity() const;
    GameObject* GetParent() const { return ex ? ex->parent : nullptr; }
    // The position at a time of its clock in world units, the ground height filled in when known.
    KSL::Point GetVisualPos(int32_t time) const;
    // The position at the current render time: the stand-in has no motion, so it is the visual one.
    KSL::Point GetRenderTimePos() const { return GetVisualPos(0); }
    // Scale percent with the parents' scales.
    int32_t GetWorldScale() const;
    int32_t GetRadius() const;
    // Opacity percent at a time, the parents' included.
    int32_t GetOpacityAt(int32_t time) const;
    // Members of the object's script table ("Lua" thread, under the game lock): a missing integer
    // reads 0x80000001, a missing boolean false, a missing text null, a missing point the invalid
    // point; arrays read as empty.
    int32_t GetLuaMemberInt(const char* key) const;
    bool GetLuaMemberBool(const char* key) const;
    const char* GetLuaMemberString(const char* key) const;
    KSL::Point GetLuaMemberPoint(const char* key) const;
    void GetLuaMemberPoints(const char* key, std::vector<KSL::Point>& out) const;
    void GetLuaMemberInts(const char* key, std::vector<int32_t>& out) const;
    void SetLuaMemberBool(const char* key, bool value);
    // Installs `replacement` when the render object is `expected`; false when another was there.
    bool ExchangeRenderObject(IRenderObj* replacement, IRenderObj* expected);
    // Recomputes the packed fade range from the class, the scale and the distance modifiers, and
    // that of the attached objects.
    void UpdateFadeDistance();

    KSL::Point pos;
    int16_t axis[3] = {0, 0, 4096}; // 4096 = 1
    int16_t angle = 0;              // arc-minutes
    ClassInfo* classInfo = nullptr;
    // Installed by compare-exchange only: the render thread and the frame builder race to make it.
    std::atomic<IRenderObj*> renderObj{nullptr};
    GameObjectEx* ex = nullptr;
    int32_t groundZ = KSL::Point::NoHeight;
    uint32_t flags = 0;
    uint32_t enumFlags = 0;
    int16_t state = 0;
    uint16_t scale = 100;
    // Fade end in the upper 10 bits, fade length in the lower 6; 0 = no fading.
    uint16_t fadeDistances = 0;
    uint8_t opacity = 100;
    // The renderer's visit stamp of the pass that last saw the object.
    int32_t lastFrame = 0;
};

} // namespace KGE
