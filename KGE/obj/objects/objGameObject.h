#pragma once
// The one record behind every thing that stands in a realm: position, orientation, class, flags,
// state, scale and handle, in a fixed-size record from a pool. Everything rarely needed lives in the
// extension (objGameObjectEx.h). Setters store targets; moves, turns and animation ramps are records
// of start value, start time and duration that readers evaluate at a time of the object's clock.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/handles/objHandle.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KSL/core/crRefCounted.h"
#include "KSL/data/crPersist.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crTruncToInt.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace KGE {

struct ClassInfo;
class Entity;
class IMap;
class IRealm;
class ObjList;

// Game-object flags (gof*) and the internal bits beside them.
enum : uint32_t {
    gofEditorSelection = 0x1,
    gofEditorCursorObj = 0x2,
    gofPermanent = 0x4,
    gofAlwaysRenderable = 0x8,
    kGofOccluders = 0x10,
    gofRealTimeAnim = 0x20,
    kGofScaleChanged = 0x40,
    gofRedColored = 0x80,
    kGofMoving = 0x100,
    gofNoShadowCast = 0x200,
    gofSyncState = 0x400,
    gofOnGround = 0x800,
    gofOnWater = 0x1000,
    gofWaitingGC = 0x2000,
    gofKeepRender = 0x4000,
    gofKeepRenderAnimated = 0x8000,
    gofAttachedToCamera = 0x10000,
    gofPauseAnim = 0x20000,
    gofUserRadius = 0x40000,
    gofFreeFlag = 0x80000,
    kGofExplicitSound = 0x100000,
    gofLockedOrientation = 0x200000,
    kGofTurning = 0x400000,
    kGofMirrored = 0x800000,
    gofCDTChanged = 0x1000000,
    kGofAttachedAtBone = 0x2000000,
    kGofSpotReassigned = 0x4000000,
    kGofPositionChanged = 0x8000000,
    gofTerrainOrient = 0x40000000,
    gofGameSpecificFlag0 = 0x80000000,
    // The render marks the renderer's object code reads, and those plus the transition bits.
    kGofRenderMarks = 0x38000040,
    kGofChangedOrMoving = 0x38400140,
    // Setting or clearing any of these also sets the render marks.
    kGofMarkingFlags = 0xA01800,
};

// Enumeration flags (ef*).
enum : uint32_t {
    kEfEnumerated = 0x1,
    efVisibleAfterFCR = 0x2,
    efAudible = 0x4,
    efVisible = 0x8,
    efSurfaces = 0x10,
    efEditorSnappable = 0x20,
    efVisibleOnMinimap = 0x40,
    efResting = 0x80,
    efBuilding = 0x100,
    efUnit = 0x200,
    efDestlock = 0x800,
    efVisibleInRefl = 0x1000,
    efMapArea = 0x2000,
    efWalkable = 0x4000,
    efHasBillboard = 0x8000,
    efDontMakeTransparent = 0x10000,
    efSelectable = 0x40000,
    efTemplate = 0x80000,
    efCollision = 0x100000,
    efRoad = 0x200000,
};

class GameObject : public KSL::IPersistent {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("gobj");

    // The record the persistence factory makes before a stream fills it.
    GameObject();
    // Created from its class: the handle, the class's flags and entity, a map slot when the
    // position is valid (detached otherwise) and, when asked, the script table.
    GameObject(ClassInfo* classInfo, bool createLuaTable, const KSL::Point& position);
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // From the object pool; null when it is exhausted or does not exist.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    // A new object list with the handles of the objects of a member table; null for no table.
    virtual ObjList* GetLuaMemberObjList(KSL::StrID key);
    virtual void SetLuaMemberObjList(KSL::StrID key, const ObjList& list);

    // Lifetime. Create gives null for an unknown class or an exhausted pool.
    static GameObject* Create(KSL::StrID className, const KSL::Point& position);
    static Handle CreateHandle(KSL::StrID className, const KSL::Point& position);
    // Marks the object and its attached objects destroyed, takes them off the map and queues them
    // for the map's deferred deletion; deletes the script tables with `argument`.
    static void Destroy(GameObject* object, bool callDelete = true);
    static void DestroyByHandle(Handle handle);
    // The empty class name copies the source's class off the map with its script table; another
    // class is placed where the source stands. Null when no copy could be made.
    static GameObject* Clone(GameObject* source, KSL::StrID className);

    // Object groups, kept by the editor (objObjectGroups.h). Dead objects' handles met in a list are
    // cleared to 0.
    class IGroupEnum : public virtual KSL::IRefCounted {
    public:
        virtual bool Next() = 0;
        virtual GameObject* Get() const = 0;
        virtual void Reset() = 0;
    };
    static void UngroupObjects(ObjList& list);
    static void RemoveFromGroup(Handle handle);
    // One ring of the list's live objects in list order; objects already in a ring stay in theirs.
    static void GroupObjects(ObjList& list);
    static bool IsGrouped(GameObject* object);
    static KSL::RCPtr<IGroupEnum> GetGroupEnum(GameObject* object);

    // The entity override of the extension, else the class's entity.
    Entity* GetEntity() const;
    // Sets the extension's entity override (an unknown name takes the error entity).
    void LoadEntity(KSL::StrID entityName);
    // The game time, or the real-time animation clock for gofRealTimeAnim objects.
    int32_t GetTime() const;
    static IRealm* GetRealm();
    static IMap* GetMap();

    void SetFlags(uint32_t bits);
    void ClearFlags(uint32_t bits);
    void SetFlagsHierarchy(uint32_t bits);
    void ClearFlagsHierarchy(uint32_t bits);
    bool IsRenderDirtyInHierarchy() const;
    void SetEnumFlags(uint32_t bits);
    void ClearEnumFlags(uint32_t bits);
    void SetHierarchyEnumFlags(uint32_t bits);
    void ClearHierarchyEnumFlags(uint32_t bits);

    // A state the entity lacks is reported and replaced by its first defined state.
    void SetState(int32_t state, int32_t flags = 0, int32_t speed = 100, KSL::StrID sound = KSL::StrID());
    void SetPlayer(int32_t player);
    void SetMirrored(bool on);
    bool IsMirrored() const { return (flags & kGofMirrored) != 0; }
    int32_t GetRadius() const;
    // Recomputes the packed fade distances from the class, the scale and the distance modifiers, and
    // those of everything attached.
    void UpdateFadeDistance();
    // Colour modifier (red, green, blue percent) and opacity, each fading to its stored target over
    // a duration. The colour read during a fade has the top byte 0xFF, outside one 0.
    uint32_t GetColorModifier(int32_t time) const;
    void SetColorModifier(uint32_t rgb, int32_t time, int32_t duration);
    int32_t GetOwnOpacityAt(int32_t time) const;
    // The own opacity times that of every attach parent.
    int32_t GetOpacityAt(int32_t time) const;
    void SetOpacity(int32_t opacity, int32_t time, int32_t duration);
    int32_t GetLOD() const;
    bool ExchangeRenderObject(KGE::IRenderObj* replacement, KGE::IRenderObj* expected);

    // The extension: own (GetEx makes it on first use; null when the pool is exhausted) or shared.
    bool HasOwnEx() const { return ex != &GameObjectEx::Default(); }
    // A road or crossroad: a segment of its realm's road system.
    bool IsRoad() const { return ex->visualClass == kRoadObjectKind; }
    GameObjectEx* GetEx();
    int32_t GetIntSlot(int index) const;
    void SetIntSlot(int index, int32_t value);
    // A slot as its high and low 16 bits, and a slot stored from two halves (the low one masked, so
    // that a negative low half leaves the high one as given).
    void GetIntSlotPair(int index, uint16_t& high, uint16_t& low) const;
    void SetIntSlotPair(int index, int32_t high, int32_t low);

    // Motion and orientation over time.
    void SetPos(const KSL::Point& position, int32_t time, int32_t duration);
    void SetPosImmediate(const KSL::Point& position) { SetPos(position, GetTime(), 0); }
    void SetAngle(int32_t angle, int32_t time, int32_t duration);
    void SetAngleDeg(int32_t degrees, int32_t time, int32_t duration)
    {
        SetAngle(KSL::DegreesToArcMinutes(degrees), time, duration);
    }
    void SetAxis(int32_t x, int32_t y, int32_t z, int32_t time, int32_t duration);
    // The orientation whose up vector is `up` and whose heading is in whole degrees.
    void SetOrientation(const KSL::Point& up, int32_t heading, int32_t duration);
    // The visual orientation followed by a turn of whole degrees about the axis.
    void RotateBy(const KSL::Point& axis, int32_t degrees, int32_t time, int32_t duration);
    // False, changing nothing, for a percent the 16-bit scale cannot hold.
    bool SetScale(int32_t percent);
    void DetachFromMap();
    KSL::Point GetVisualPos(int32_t time, bool noClamping = false);
    KSL::Point GetVisualPos() { return GetVisualPos(GetTime()); }
    // Where the renderer shows the object now: its visual position at its own clock, clamped.
    KSL::Point GetRenderTimePos() { return GetVisualPos(GetTime()); }
    void GetVisualPosPrecise(int32_t time, float out[3]);
    int32_t GetVisualAngleAt(int32_t time) const;
    KSL::Point GetVisualAxisAt(int32_t time) const;
    int32_t GetWorldVisualAngle(int32_t time);
    int32_t GetWorldVisualAngleDeg(int32_t time) { return GetWorldVisualAngle(time) / 60; }
    KSL::Point GetWorldVisualAxis(int32_t time);
    // Without a time: the cached world orientation of an attached object, else the stored one.
    int32_t GetVisualAngle() const;
    int32_t GetVisualAngleDeg() const { return GetVisualAngle() / 60; }
    KSL::Point GetVisualAxis() const;
    int32_t GetZ();
    static int32_t GetGroundZ(const GameObject* object, const KSL::Point& point);
    int32_t GetWorldScale() const;
    KSL::Point GetVelocity();
    // A state's step vector at the object's scale, turned by whole degrees; (0, 0, 0) without an entity.
    KSL::Point GetStepVector(int32_t state, int32_t degrees) const;
    int32_t GetHeight() const;
    int32_t TimeToPosInterpolationEnd() const;
    int32_t TimeToAngleInterpolationEnd() const;
    int32_t TimeToAxisInterpolationEnd() const;
    int32_t GetTransitionEndTime() const;
    static KSL::Point TransformLocal(int32_t scale, const KSL::Point& local, const KSL::Point& origin, int32_t degrees,
                                     const KSL::Point& axis);
    // The same with the turn's sine and cosine worked out already.
    static KSL::Point TransformLocal(int32_t scale, const KSL::Point& local, const KSL::Point& origin, float sine,
                                     float cosine, const KSL::Point& axis);
    KSL::Point LocalToWorld(const KSL::Point& local);
    // Several points of one moment at the price of one: the object's frame is worked out once.
    void LocalToWorld(const KSL::Point* local, KSL::Point* world, size_t count);
    KSL::Box LocalBoxToWorld(const KSL::Box& box);
    void GetWorldBSphere(KSL::Point& centre, int32_t& radius);
    // The radius GetWorldBSphere gives, without placing the centre, from the object's state as its
    // entity resolves it (read by the caller, which reads more of it; null without an entity or state).
    int32_t GetWorldBSphereRadius(const Entity::State* resolvedState) const
    {
        return resolvedState ? AtScale(resolvedState->bsphereRadius) : 0;
    }
    // A length of the entity at the object's scale; past the 32-bit range it is the largest length.
    int32_t AtScale(int32_t length) const { return KSL::ClampToInt32(int64_t{length} * scale / 100); }
    KSL::Box GetBoundingBox();
    KSL::Point GetSpotPos(int32_t spot);
    int32_t GetSpotScale(int32_t spot) const;
    // Through the render object, which knows where animated spots are; else GetSpotPos.
    KSL::Point GetSpotPosRender(int32_t spot);
    // The spot's world angle in arc-minutes, and its world orientation in whole degrees; spot -1
    // or no entity gives the object's own.
    int32_t GetSpotAngle(int32_t spot) const;
    void GetSpotOrientation(int32_t spot, int32_t& degrees, KSL::Point& axis) const;
    // Spots of a type in a state (the origin spots when the state has none of it); -1 for none. The
    // nearest compares in the plane; the random ones draw from the program's or the session's
    // generator.
    int32_t FindNearestSpot(int32_t state, int32_t spotType, const KSL::Point& point) const;
    int32_t GetRandomSpot(int32_t state, int32_t spotType) const;
    int32_t GetRandomSpotSync(int32_t state, int32_t spotType) const;
    // Asks the renderer to bring the render object up to date as if the object stood there.
    void KeepRenderAt(const KSL::Point& position);

    // Sound: what the object plays and the sounds of its state's moments, for the world sound.
    struct PlayingSound {
        KSL::StrID sound, secondId;
        int32_t startTime = 0;
        KSL::StrID momentSound, momentSecondId;
        int32_t momentStartTime = 0;
        int32_t momentIndex = -1;
    };
    void SetSoundState(KSL::StrID sound, KSL::StrID secondId, int32_t time);
    // Set explicitly: the sound survives changes of the object's state.
    void SetSound(KSL::StrID sound, KSL::StrID secondId, int32_t time);
    void SetSoundNow(KSL::StrID sound, KSL::StrID secondId);
    // Without a second id; explicit only when asked.
    void SetSoundKeep(KSL::StrID sound, int32_t time, bool explicitly);
    void SetSoundKeepNow(KSL::StrID sound, bool explicitly);
    // The base channel's start, and the sound's start with it.
    void SetAnimStartTime(int32_t time);
    // An object without an entity shows the particle file.
    void SetParticleFile(KSL::StrID file);
    // At creation: the class's particle system, or none.
    void SetParticleFileFromClass();
    void ClearSoundState();
    void SetSoundStartTime(int32_t time);
    void SetSoundLoopPoints(int32_t start, int32_t end);
    void GetSoundLoopPoints(int32_t& start, int32_t& end) const;
    PlayingSound GetPlayingSound() const;
    // The base channel's last moment met and the time since it; false when there is none.
    bool GetCurrentMoment(int32_t& index, int32_t& since) const;

    // Attachments.
    // The most objects a chain of attached objects holds, the topmost parent counted: the transforms
    // and the walks over a tree recurse once an object of the chain.
    static constexpr int32_t kMaxAttachDepth = 64;
    // Null when attached, else why not: a child that would become its own ancestor or make a chain
    // longer than kMaxAttachDepth is refused and nothing changes.
    static const char* Attach(GameObject* parent, GameObject* child, int32_t spot);
    // The objects of the longest chain through this one, from its topmost parent to its deepest
    // attached object; past kMaxAttachDepth (a chain that comes back counts as endless) it stops.
    int32_t AttachChainLength() const;
    // After a save is read: whether the attach lists and the parent links of the objects, and of all
    // the objects their lists and links reach, make trees of at most kMaxAttachDepth levels, each
    // child in its own parent's list once and in no other; null when they do, else why not.
    static const char* CheckAttachTrees(const std::vector<GameObject*>& objects);
    static void Detach(GameObject* parent, GameObject* child);
    static void DetachAt(GameObject* parent, int32_t index);
    GameObject* GetAttach(int32_t index) const;
    int32_t GetAttachCount() const { return static_cast<int32_t>(ex->attaches.size()); }
    GameObject* GetParent() const { return ex->parent; }
    static void MoveAttaches(GameObject* parent, int32_t time, const KSL::Point& position, int32_t angle,
                             const KSL::Point& axis);
    void ReassignAttachSpots(int32_t state, Entity* newEntity, Entity* oldEntity);
    void SetAttachAtParentOrigin(bool on);

    // Animation channels (channel 0 is the object's state).
    void SetAnim(int32_t channel, int32_t state, int32_t flags, int32_t speed, int32_t weight,
                 KSL::StrID sound = KSL::StrID());
    void ClearAnim(int32_t channel);
    void SetAnimSpeed(int32_t channel, int32_t speed, int32_t time);
    void SetAnimWeight(int32_t channel, int32_t weight, int32_t time);
    void SetAnimPhase(int32_t channel, int32_t phase);
    void SetAnimSpeedModifier(int32_t percent);
    int32_t GetAnimState(int32_t channel) const;
    int32_t GetAnimFlags(int32_t channel) const;
    bool IsAnimReversed(int32_t channel) const;
    int32_t GetAnimSpeed(int32_t channel) const;
    int32_t GetAnimWeight(int32_t channel) const;
    int32_t GetAnimStartTime(int32_t channel) const;
    int32_t GetAnimPhase(int32_t channel) const;
    int32_t FindAnimChannel(int32_t state) const;
    int32_t GetAnimDuration(int32_t state, bool scaled) const;
    int32_t GetActionMomentTime(int32_t state) const;
    int32_t GetTimeToActionMoment() const;
    int32_t GetTimeToAnimEnd(int32_t channel) const;
    // The moments met from a channel's phase: offset 0 is the next one, a negative offset looks back.
    int32_t GetTimeToMoment(int32_t channel, KSL::StrID type, int32_t offset) const;
    KSL::StrID GetMomentType(int32_t channel, int32_t offset) const;
    bool StateLoops(int32_t channel) const;

    // Object surfaces: world triangles of the entity state, and what they cover.
    bool GetSurfaceBox(KSL::Box& box, int32_t state, uint32_t& mask) const;
    bool HasSurfaces() const;
    void GetWorldSurfaces(int32_t type, std::vector<Entity::Surface>& out);
    void GetSurfaces(std::vector<Entity::Surface>& out, int32_t type);
    void InvalidateSurfaceRect(int32_t types);
    // Whether the ray meets the object before the ground (or before the known hit), and where:
    // against its box and then its walk surfaces, or its collision shapes.
    bool IntersectRay(const KSL::Point& origin, const KSL::Point& direction, KSL::Point& hit, bool walkOnly,
                      const KSL::Point* knownHit = nullptr);

    // The object statistics text of the current map ("GameObject: n" per class ...).
    static std::string ReportStats();

    // The fields, in the record's order.
    KSL::Point pos = ptInvalidPos;
    int16_t axis[3] = {0, 0, 4096};
    int16_t angle = 0; // arc-minutes, the remainder of the division by 21600
    ClassInfo* classInfo = nullptr;
    std::atomic<KGE::IRenderObj*> renderObj{nullptr};
    GameObjectEx* ex = &GameObjectEx::Default();
    uint32_t colorModifier = 0x64646464;
    // Written by scripts, read by the frame builder.
    std::atomic<int32_t> groundZ{KSL::Point::NoHeight};
    // Written by scripts and by the frame builder (its render marks).
    std::atomic<uint32_t> flags{0};
    // Changed by scripts under g_MapLock, under which the frame builder reads it for lights.
    uint32_t enumFlags = 0;
    uint32_t userData = 0;
    int16_t slotIndex = 0;
    int16_t state = -1;
    uint16_t scale = 100;
    uint16_t fadeDistances = 0;
    // The frame builder's stamp of the last frame that visited the object; scripts read it.
    std::atomic<uint32_t> lastFrame{0};
    Handle handle = 0;

private:
    void SetPosLocked(const KSL::Point& position, int32_t time, int32_t duration);
    void RecomputeAttachOrientation(int32_t time, bool forced);
    KSL::PackedAxisAngle OwnOrientationAt(int32_t time) const;
    KSL::PackedAxisAngle WorldOrientationAt(int32_t time);
    void SetStateOnly(int32_t state);
    void SetStateSounds(KSL::StrID sound);
    int32_t ChannelPhaseCount(const AnimChannel& channel) const;
};

// The render-object update the renderer registers (the object, whether it animates, 1): brings an
// object's render object up to date. Without one KeepRenderAt does nothing.
using RenderObjectUpdater = void (*)(GameObject* object, bool animated, int mode);
void SetRenderObjectUpdater(RenderObjectUpdater updater);

// How the renderer lets go of the render object of an object that goes away (registered at
// start); without one the object only forgets it.
using RenderObjectDetacher = void (*)(KGE::IRenderObj* renderObject);
void SetRenderObjectDetacher(RenderObjectDetacher detacher);
// Lets the renderer forget the object of a render object the object no longer holds.
void DetachRenderObject(KGE::IRenderObj* renderObject);

// What the world sound must hear of objects: the channel of a dropped sound to check again, and
// an object that goes. The world sound registers at start.
class IObjectSoundListener {
public:
    virtual ~IObjectSoundListener() = default;
    virtual void QueueObjectChannelCheck(GameObject* object) = 0;
    virtual void ForgetObject(GameObject* object) = 0;
};
void SetObjectSoundListener(IObjectSoundListener* listener);
IObjectSoundListener* GetObjectSoundListener();

// Held while an object's animation channels or their change masks are written, and by the frame
// builder while it copies them (it takes no other lock inside).
extern KSL::CriticalSection g_AnimChannelLock;

// The objects always drawn, and the objects attached to the camera; the renderer copies each list
// under its lock.
extern KSL::CriticalSection g_RenderableListLock;
extern KSL::CriticalSection g_CameraAttachedListLock;
std::vector<GameObject*> CopyAlwaysRenderable();
std::vector<GameObject*> CopyCameraAttached();

} // namespace KGE
