/*
 * Creates game objects, changes their flags, state, entity and extension record, and takes them
 * off the map again. Create runs the constructor, which enters the object in the map and sets it
 * up; Destroy marks the object and its attached tree and takes them off the map, while the memory
 * lasts until the destructor runs. An object reads a shared default extension through ex until
 * GetEx gives it one of its own, so writers go through GetEx or test HasOwnEx first. Fields the
 * frame builder reads change under g_MapLock, and the flag setters keep two global object lists in
 * step with the flags.
 */
#include "KGE/obj/objects/objGameObject.h"

#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objObjectGroups.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KGE/obj/objects/objSurfaceCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KSL/core/crDebug.h"

#include <algorithm>
#include <map>
#include <vector>

namespace KGE {

KSL::DebugCategory g_catSetStateDbg(KSL::DebugCategory::kAll, "SetStateDbg");
// Both list locks are taken while g_MapLock is held, as in the constructor and in Destroy, so code
// that holds one of them must not go on to take g_MapLock.
KSL::CriticalSection g_RenderableListLock;
KSL::CriticalSection g_CameraAttachedListLock;

namespace {

// Holds the objects that have gofAlwaysRenderable set; SetFlags enters them and ClearFlags or the
// destructor removes them. The pointers own nothing, so an entry has to go before its object is
// freed.
std::vector<GameObject*> s_alwaysRenderable;
std::vector<GameObject*> s_cameraAttached;
// Null until SetRenderObjectDetacher is called; until then DetachRenderObject does nothing.
RenderObjectDetacher s_renderDetacher = nullptr;

// Makes no check for duplicates: SetFlags calls it only when the flag was clear before.
void AddToList(KSL::CriticalSection& lock, std::vector<GameObject*>& list, GameObject* object)
{
    KSL::ScopedLock held(lock);
    list.push_back(object);
}

// Moves the last element into the object's place.
void RemoveFromList(KSL::CriticalSection& lock, std::vector<GameObject*>& list, GameObject* object)
{
    KSL::ScopedLock held(lock);
    auto found = std::find(list.begin(), list.end(), object);
    // An object that is not in the list is no error. Order is not kept: removing A from A, B, C
    // leaves C, B.
    if (found == list.end())
        return;
    *found = list.back();
    list.pop_back();
}

// Calls the step on every attached object, depth first, under the map lock. Only the script thread
// changes attach lists and calls the setters that come here, so it may read an empty list without
// the lock, as MoveAttaches does: a lone object's flags change without touching the lock at all.
template <class Step>
void ForEachAttached(GameObject* object, Step step)
{
    if (object->ex->attaches.empty())
        return;
    // Held over the whole walk, although steps such as SetEnumFlags take g_MapLock again: the code
    // relies on the same thread being able to enter it repeatedly.
    KSL::ScopedLock lock(g_MapLock);
    // Walks a copy, so a step that changes the attach list does not invalidate the iteration.
    for (GameObject* child : std::vector<GameObject*>(object->ex->attaches))
        step(child);
}

} // namespace

// ----------------------------------------------------------------------------- lifetime

void* GameObject::operator new(size_t size) noexcept
{
    // Returns null when there is no pool, the size exceeds its block or the pool gives no block.
    // Since the operator is noexcept, the new expression then skips the constructor and yields
    // null, which callers have to test.
    KSL::FixedSizeAllocator* pool = GameObjectAllocator();
    void* block = pool && size <= pool->GetBlockSize() ? pool->Alloc(size) : nullptr;
    if (block)
        CountGameObjectMade();
    return block;
}

void GameObject::operator delete(void* block)
{
    if (block)
        GameObjectAllocator()->Free(block);
}

GameObject::GameObject() = default;

GameObject::GameObject(ClassInfo* info, bool createLuaTable, const KSL::Point& position) : classInfo(info)
{
    // The object enters the map before its fields are all set: the frame builder, which finds
    // objects in the map under the map lock, sees it only whole. The realm writes its surfaces once
    // that lock is let go: their heights are written under the grass lock, which comes before it.
    RealmBatch batch;
    KSL::ScopedLock mapLock(g_MapLock);
    enumFlags = info->enumFlags;
    // The handle is the slot index above an 8-bit generation: index 5 with generation 3 gives
    // 0x503. Index 0 means that no slot was given, and the handle then stays 0, which Create takes
    // as failure.
    if (g_pHandleManager)
        if (const int index = g_pHandleManager->AllocateAsync(this))
            handle = static_cast<Handle>(static_cast<uint32_t>(index) << 8 | g_pHandleManager->GetGeneration(index));
    if (info->enumFlags & efRoad)
        if (GameObjectEx* own = GetEx()) {
            own->visualClass = kRoadObjectKind;
            if (IRoadSystem* roads = GetCurrentRoadSystem())
                roads->AddRoad(this);
        }
    SetFlags(info->gameFlags);
    state = static_cast<int16_t>(GetIdleStateIndex());
    // An object made at ptInvalidPos exists off the map, as Clone asks for when it copies within
    // the class.
    if (GetMap()) {
        if (position == ptInvalidPos)
            DetachFromMap();
        else
            SetPosImmediate(position);
    }
    // Every byte is 100: the three colour channels and, in the top byte, the opacity, which
    // GetOpacityAt treats as a percentage.
    colorModifier = 0x64646464;
    SetFlags(kGofRenderMarks);
    // Passing the class's own entity name, or an empty one, sets no override, so this allocates no
    // extension; it is called for the occluder, road and attach spot work that LoadEntity also
    // does.
    LoadEntity(info->entity ? info->entity->name : KSL::StrID());
    // An entity without the idle state starts in its first state; a negative index is stored as
    // -1.
    if (Entity* entity = GetEntity(); entity && !entity->HasState(state)) {
        const int32_t first = entity->stateMap.empty() ? GetIdleStateIndex() : entity->FirstStateIndex();
        state = static_cast<int16_t>(first < 0 ? -1 : first);
    }
    // Objects whose state carries height surfaces stand at the terrain height of their creation
    // point, also when their own surfaces change the terrain afterwards.
    Entity* entity = GetEntity();
    if (!(position == ptInvalidPos) && !position.HasHeight() && entity) {
        IRealm* realm = GetRealm();
        if (entity->GetSurfaceCount(state, kSurfHeight) > 0 && realm) {
            const bool hadSurfaces = (enumFlags & efSurfaces) != 0;
            // Cleared straight in the field, so that neither the map nor the surface cache is
            // told. SetEnumFlags below then finds the bit missing and does its full work,
            // invalidating the surfaces at the new height.
            enumFlags &= ~efSurfaces;
            SetPosImmediate(KSL::Point(position.x, position.y, realm->GetTerrainHeight(position)));
            if (hadSurfaces)
                SetEnumFlags(efSurfaces);
        }
    }
    SetParticleFileFromClass();
    if (info->classFlags & cfCodeRenderable)
        if (GameObjectEx* own = GetEx())
            own->visualClass = 3;
    uint32_t shown = 0;
    if (info->minimapSize > 0)
        shown |= efVisibleOnMinimap;
    if (info->classFlags & cfHasBillboard)
        shown |= efHasBillboard;
    // With neither condition met the bits are 0 and SetEnumFlags returns at once.
    SetEnumFlags(shown);
    // Must follow the lines above: it picks the distance modifier by efHasBillboard, reads the
    // entity's distances for the current state and spreads objects by their handle.
    UpdateFadeDistance();
    if (createLuaTable)
        CreateLuaTable(this, false);
}

GameObject::~GameObject()
{
    ObjSurfaceCache::Invalidate(this);
    if (IsRoad())
        if (IRoadSystem* roads = GetCurrentRoadSystem())
            roads->FreeSegment(this);
    // Destroy has already cleared both list flags, so these two removals matter for objects
    // deleted without it.
    if (flags & gofAlwaysRenderable)
        RemoveFromList(g_RenderableListLock, s_alwaysRenderable, this);
    if (flags & gofAttachedToCamera)
        RemoveFromList(g_CameraAttachedListLock, s_cameraAttached, this);
    // The exchange takes the pointer out in one atomic step, so a concurrent ExchangeRenderObject
    // cannot leave the same render object in place to be detached twice.
    if (KGE::IRenderObj* render = renderObj.exchange(nullptr))
        DetachRenderObject(render);
    Handle check = handle;
    // Worked out once, before the handle is freed and zeroed, because both the group removal and
    // the release of the slot depend on it.
    const bool named = g_pHandleManager && g_pHandleManager->Resolve(check) == this;
    // A realm released deletes its objects without destroying them first: the editor's group rings
    // and the world sound's channels must not keep the address, not even of an object whose handle
    // no longer names it.
    if (named)
        RemoveFromGroup(handle);
    else if (IObjectGroups* groups = GetObjectGroups())
        groups->RemoveObjectFromGroup(this);
    if (IObjectSoundListener* sound = GetObjectSoundListener())
        sound->ForgetObject(this);
    // Only a handle that still names this object is given back: a handle cleared or refused while a
    // save game was read frees no slot another object holds.
    if (named)
        g_pHandleManager->Free(HandleIndex(handle));
    handle = 0;
    if (KR::g_pTextureManager)
        KR::g_pTextureManager->RemoveHiResObject(this);
    if (HasOwnEx())
        delete ex;
    // Leaves ex on the shared default rather than on the freed record.
    ex = &GameObjectEx::Default();
}

void SetRenderObjectDetacher(RenderObjectDetacher detacher)
{
    s_renderDetacher = detacher;
}

void DetachRenderObject(KGE::IRenderObj* renderObject)
{
    if (renderObject && s_renderDetacher)
        s_renderDetacher(renderObject);
}

// Returns null for an unknown class, when the pool has no block and when no handle could be had.
GameObject* GameObject::Create(KSL::StrID className, const KSL::Point& position)
{
    ClassInfo* info = FindClassInfo(className);
    if (!info)
        return nullptr;
    auto* object = new GameObject(info, (info->classFlags & cfLuaObject) != 0, position);
    if (object && object->handle == 0) {
        // The asynchronous handle range is exhausted.
        Destroy(object, false);
        // With a map, Destroy queues the object there and it must not be deleted here; without one
        // nothing else would free it.
        if (!GetMap())
            delete object;
        return nullptr;
    }
    return object;
}

Handle GameObject::CreateHandle(KSL::StrID className, const KSL::Point& position)
{
    GameObject* object = Create(className, position);
    return object ? object->handle : 0;
}

// Does nothing for null, for an object already marked gofWaitingGC or while the realm is torn
// down, so a second call has no effect. The order is script table, marks on the whole tree,
// detaching from the parent, then leaving the map.
void GameObject::Destroy(GameObject* object, bool callDelete)
{
    IRealm* realm = GetRealm();
    if (!object || (object->flags & gofWaitingGC) || (realm && realm->IsTearingDown()))
        return;
    // The test keeps the write away from the default record, which other objects share.
    if (object->HasOwnEx()) {
        delete object->ex->path;
        object->ex->path = nullptr;
    }
    RealmBatch batch;
    DeleteLuaTable(object, callDelete);
    IMap* map = GetMap();
    // Marked destroyed and out of every enumeration before anything leaves the map; the attached
    // objects after their parent, last first.
    struct Mark {
        IMap* map;
        void operator()(GameObject* o) const
        {
            o->SetFlags(gofWaitingGC);
            if (map)
                map->QueueObject(o);
            // Going through ClearFlags also takes the object out of the two global lists.
            o->ClearFlags(gofAlwaysRenderable | gofAttachedToCamera);
            o->ClearEnumFlags(kEfEnumerated);
            // Has to happen while pos still names the old place; OffMap overwrites it with
            // ptInvalidPos.
            o->InvalidateSurfaceRect(-1);
            // The editor's group rings hold objects by address.
            if (IObjectGroups* groups = GetObjectGroups())
                groups->RemoveObjectFromGroup(o);
            if (IObjectSoundListener* sound = GetObjectSoundListener())
                sound->ForgetObject(o);
            for (auto it = o->ex->attaches.rbegin(); it != o->ex->attaches.rend(); ++it)
                (*this)(*it);
        }
    };
    {
        KSL::ScopedLock lock(g_MapLock);
        Mark{map}(object);
    }
    // Only the root is cut from its parent. The links below it stay, since OffMap walks the same
    // tree through them.
    if (GameObject* parent = object->ex->parent)
        Detach(parent, object);
    struct OffMap {
        IMap* map;
        void operator()(GameObject* o) const
        {
            // Called while pos is still the object's place on the map; the position is wiped
            // afterwards.
            if (map)
                map->DetachObject(o);
            o->pos = ptInvalidPos;
            // The shared default extension holds no transition, and the frame builder reads it.
            if (o->HasOwnEx())
                o->ex->ResetTransition();
            if (map)
                map->ForgetObject(o);
            for (auto it = o->ex->attaches.rbegin(); it != o->ex->attaches.rend(); ++it)
                (*this)(*it);
        }
    };
    {
        KSL::ScopedLock lock(g_MapLock);
        OffMap{map}(object);
    }
    if (object->IsRoad())
        if (IRoadSystem* roads = GetCurrentRoadSystem())
            roads->RemoveRoad(object);
}

void GameObject::DestroyByHandle(Handle handle)
{
    // A handle that resolves to null ends in Destroy's null test.
    if (g_pHandleManager)
        Destroy(g_pHandleManager->Resolve(handle));
}

// ----------------------------------------------------------------------------- context

Entity* GameObject::GetEntity() const
{
    // An override set by LoadEntity wins over the class's entity. The result is null when there is
    // neither, so callers test it.
    if (ex->shapeshifterEntity)
        return ex->shapeshifterEntity;
    return classInfo ? classInfo->entity : nullptr;
}

int32_t GameObject::GetTime() const
{
    GameSession* session = g_pGameSession;
    if (!session)
        return 0;
    // Objects with gofRealTimeAnim run on the session's animation clock, the others on game time;
    // times stored for an object have to come from the same clock. Without a session the time is
    // 0.
    return (flags & gofRealTimeAnim) ? session->GetAnimTime() : session->GetGameTime();
}

IRealm* GameObject::GetRealm()
{
    return g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
}

IMap* GameObject::GetMap()
{
    IRealm* realm = GetRealm();
    return realm ? realm->GetMap() : nullptr;
}

GameObjectEx* GameObject::GetEx()
{
    // The first call replaces the shared default by a record of the object's own, and later calls
    // return that one. The result is null when no record can be allocated, and callers then skip
    // their change.
    if (HasOwnEx())
        return ex;
    auto* own = new GameObjectEx();
    if (!own) {
        KSL_PRINTF(KSL::g_catDebug, "Too many GameObjectEx objects created!\n");
        KSL_PRINTF(KSL::g_catDebug, "%s", ReportStats().c_str());
        return nullptr;
    }
    // The new record takes over the current state before it is published through ex, so no reader
    // sees it without that.
    own->baseChannel.state = state;
    // The frame builder reads the objects it visits, their ex included, under the map lock.
    KSL::ScopedLock lock(g_MapLock);
    ex = own;
    return own;
}

int32_t GameObject::GetIntSlot(int index) const
{
    // An index out of range reads as 0, the same as a slot never set.
    return index >= 0 && index < GameObjectEx::kIntSlots ? ex->intSlots[index] : 0;
}

void GameObject::GetIntSlotPair(int index, uint16_t& high, uint16_t& low) const
{
    const auto value = static_cast<uint32_t>(GetIntSlot(index));
    high = static_cast<uint16_t>(value >> 16);
    low = static_cast<uint16_t>(value & 0xFFFF);
}

void GameObject::SetIntSlotPair(int index, int32_t high, int32_t low)
{
    // The low half is masked so that a negative value does not spill its sign bits into the high
    // half: 2 and -1 give 0x0002FFFF, which GetIntSlotPair reads back as 2 and 65535.
    SetIntSlot(index,
               static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF)));
}

void GameObject::SetIntSlot(int index, int32_t value)
{
    if (index < 0 || index >= GameObjectEx::kIntSlots)
        return;
    // A 0 leaves the shared default as it is.
    if (value == 0) {
        // Storing 0 never allocates an extension; it only resets a slot in one that exists.
        if (HasOwnEx())
            ex->intSlots[index] = 0;
        return;
    }
    if (GameObjectEx* own = GetEx())
        own->intSlots[index] = value;
}

// ----------------------------------------------------------------------------- flags

void GameObject::SetFlags(uint32_t bits)
{
    // The old flags are tested before the bits go in, so setting a flag twice enters the object
    // once.
    if ((bits & gofAlwaysRenderable) && !(flags & gofAlwaysRenderable))
        AddToList(g_RenderableListLock, s_alwaysRenderable, this);
    if ((bits & gofAttachedToCamera) && !(flags & gofAttachedToCamera))
        AddToList(g_CameraAttachedListLock, s_cameraAttached, this);
    flags |= bits;
    if (bits & kGofMarkingFlags)
        flags |= kGofRenderMarks;
    if (bits & kGofRenderMarks)
        groundZ = KSL::Point::NoHeight;
    // GetTime goes by each object's own flag, so attached objects get it too and stay on their
    // parent's clock. The recursion reaches the whole tree.
    if (bits & gofRealTimeAnim)
        ForEachAttached(this, [](GameObject* child) { child->SetFlags(gofRealTimeAnim); });
}

void GameObject::ClearFlags(uint32_t bits)
{
    if ((bits & gofAlwaysRenderable) && (flags & gofAlwaysRenderable))
        RemoveFromList(g_RenderableListLock, s_alwaysRenderable, this);
    if ((bits & gofAttachedToCamera) && (flags & gofAttachedToCamera))
        RemoveFromList(g_CameraAttachedListLock, s_cameraAttached, this);
    flags &= ~bits;
    // Losing such a flag changes the look as much as gaining it. The marks are set after the bits
    // are cleared, so they survive even if the caller's bits include them.
    if (bits & kGofMarkingFlags)
        flags |= kGofRenderMarks;
    if (bits & gofRealTimeAnim)
        ForEachAttached(this, [](GameObject* child) { child->ClearFlags(gofRealTimeAnim); });
}

void GameObject::SetFlagsHierarchy(uint32_t bits)
{
    SetFlags(bits);
    ForEachAttached(this, [bits](GameObject* child) { child->SetFlagsHierarchy(bits); });
}

void GameObject::ClearFlagsHierarchy(uint32_t bits)
{
    ClearFlags(bits);
    ForEachAttached(this, [bits](GameObject* child) { child->ClearFlagsHierarchy(bits); });
}

bool GameObject::IsRenderDirtyInHierarchy() const
{
    // Climbs from the object to the root: a change to any ancestor counts for the object as well.
    for (const GameObject* o = this; o; o = o->ex->parent)
        if (o->flags & kGofChangedOrMoving)
            return true;
    return false;
}

void GameObject::SetEnumFlags(uint32_t bits)
{
    // Returns only if all the bits are set already; a partly new set goes on, and the map gets the
    // complete resulting flags.
    if ((enumFlags & bits) == bits)
        return;
    {
        KSL::ScopedLock lock(g_MapLock);
        enumFlags |= bits;
        if (IMap* map = GetMap())
            map->OnEnumFlagsSet(this, enumFlags);
    }
    if (bits & efSurfaces) {
        // Runs after the bit is set, where ClearEnumFlags does it before the bit is cleared: in
        // both cases the rectangle is invalidated while the object still counts as having
        // surfaces.
        InvalidateSurfaceRect(-1);
        ObjSurfaceCache::Invalidate(this);
    }
}

void GameObject::ClearEnumFlags(uint32_t bits)
{
    if (!(enumFlags & bits))
        return;
    auto clear = [&] {
        KSL::ScopedLock lock(g_MapLock);
        enumFlags &= ~bits;
        if (IMap* map = GetMap())
            map->OnEnumFlagsCleared(this, enumFlags);
    };
    if (!(bits & efSurfaces)) {
        clear();
        return;
    }
    // The batch spans the invalidation and the clearing, so both belong to one realm update.
    RealmBatch batch;
    InvalidateSurfaceRect(-1);
    ObjSurfaceCache::Invalidate(this);
    clear();
}

void GameObject::SetHierarchyEnumFlags(uint32_t bits)
{
    // Opened at every level of the recursion; the outermost batch covers the whole tree.
    RealmBatch batch;
    SetEnumFlags(bits);
    ForEachAttached(this, [bits](GameObject* child) { child->SetHierarchyEnumFlags(bits); });
}

void GameObject::ClearHierarchyEnumFlags(uint32_t bits)
{
    RealmBatch batch;
    ClearEnumFlags(bits);
    ForEachAttached(this, [bits](GameObject* child) { child->ClearHierarchyEnumFlags(bits); });
}

// ----------------------------------------------------------------------------- state and look

void GameObject::SetState(int32_t newState, int32_t animFlags, int32_t speed, KSL::StrID sound)
{
    // Without an entity there is nothing to check the state against, so it is stored as given.
    Entity* entity = GetEntity();
    if (!entity) {
        SetStateOnly(newState);
        return;
    }
    if (!entity->HasState(newState)) {
        KSL_PRINTF(g_catSetStateDbg, "Invalid state %s set for object [%s@%d]\n", Entity::StateName(newState).c_str(),
                   classInfo ? classInfo->name.c_str() : "", HandleIndex(handle));
        if (entity->stateMap.empty())
            newState = GetIdleStateIndex() < 0 ? -1 : GetIdleStateIndex();
        else
            newState = entity->FirstStateIndex();
    }
    RealmBatch batch;
    // Comes before the test for an unchanged state, so synchronised children follow even when this
    // object already has the state. They receive the state after the fallback above, and each
    // checks it against its own entity.
    if (flags & gofSyncState)
        ForEachAttached(this, [newState](GameObject* child) {
            if (child->flags & gofSyncState)
                child->SetState(newState, 0, 100);
        });
    // Setting the present state again touches only the animation; surfaces and attach spots stay
    // as they are.
    if (newState == state) {
        SetAnim(0, newState, animFlags, speed, 100);
        return;
    }
    // One bit for each surface type whose hash differs between the two states: if types 0 and 1
    // differ, the mask is 3. Surfaces equal in both states are not rebuilt.
    int32_t changed = 0;
    for (int type = 0; type < kSurfaceTypes; ++type)
        if (entity->GetSurfaceHash(state, type) != entity->GetSurfaceHash(newState, type))
            changed |= 1 << type;
    // Invalidated here for the area of the old state and again at the end for that of the new one,
    // as the two may differ in extent.
    InvalidateSurfaceRect(changed);
    SetAnim(0, newState, animFlags, speed, 100, sound);
    SetStateOnly(newState);
    ReassignAttachSpots(newState, entity, nullptr);
    InvalidateSurfaceRect(changed);
}

void GameObject::SetStateOnly(int32_t newState)
{
    // The frame builder picks the state's meshes and materials under the map lock.
    KSL::ScopedLock lock(g_MapLock);
    state = static_cast<int16_t>(newState);
    // Cached surfaces belong to the old state and would be stale after the change.
    ObjSurfaceCache::Invalidate(this);
}

void GameObject::SetPlayer(int32_t player)
{
    // Players are 0 to 7: the player bits are the top byte of the enumeration flags.
    if (player < 0 || player > 7)
        return;
    GameObjectEx* own = GetEx();
    if (!own)
        return;
    // Each player has one bit: player 0 is 0x1000000 and player 3 is 0x8000000. The old bit is
    // cleared before own->player is overwritten, as that field is the record of which bit to
    // clear.
    ClearEnumFlags(0x1000000u << own->player);
    own->player = static_cast<uint8_t>(player);
    SetEnumFlags(0x1000000u << player);
}

void GameObject::SetMirrored(bool on)
{
    if (IsMirrored() == on)
        return;
    RealmBatch batch;
    // Invalidated before and after the flip, because the mirrored shape can cover other ground
    // than the plain one.
    InvalidateSurfaceRect(-1);
    if (on)
        flags |= kGofMirrored;
    else
        flags &= ~kGofMirrored;
    SetFlagsHierarchy(kGofRenderMarks);
    InvalidateSurfaceRect(-1);
    // Attached objects are placed relative to this one, so they are moved again for the flipped
    // shape.
    MoveAttaches(this, GetTime(), pos, GetVisualAngle(), GetVisualAxis());
}

int32_t GameObject::GetRadius() const
{
    // The low 16 bits of userData hold the radius at scale 100: 200 at scale 150 gives 300.
    if (flags & gofUserRadius)
        return static_cast<int32_t>((userData & 0xFFFF) * uint32_t(scale) / 100);
    int32_t radius = classInfo ? classInfo->radius : 0;
    // A class radius of 0 or less means none is given, and the bounding sphere of the current
    // state is used instead.
    if (radius < 1)
        if (const Entity* entity = GetEntity()) {
            KSL::Point centre;
            entity->GetBSphere(state, centre, radius);
        }
    if (radius < 0)
        radius = 0;
    return AtScale(radius);
}

int32_t GameObject::GetLOD() const
{
    KGE::IRenderObj* render = renderObj.load();
    return render ? render->GetLOD() : -1;
}

bool GameObject::ExchangeRenderObject(KGE::IRenderObj* replacement, KGE::IRenderObj* expected)
{
    // Swaps only if the pointer is still the expected one and returns whether it did. The
    // displaced render object is not detached here; that is left to the caller.
    return renderObj.compare_exchange_strong(expected, replacement);
}

void GameObject::LoadEntity(KSL::StrID entityName)
{
    // Read before the override changes, as ReassignAttachSpots needs both the old and the new
    // entity.
    Entity* previous = GetEntity();
    Entity* classEntity = classInfo ? classInfo->entity : nullptr;
    const bool classOwn = classEntity ? entityName == classEntity->name : entityName == KSL::StrID();
    // Naming the class's own entity, or none, drops the override rather than storing one.
    if (classOwn || entityName == KSL::StrID()) {
        // A write of the default value may go into the shared default.
        if (HasOwnEx())
            ex->shapeshifterEntity = nullptr;
    } else {
        Entity* entity = FindEntity(entityName);
        if (!entity) {
            KSL_PRINTF(KSL::g_catDebug, "Unable to load entity '%s' for class '%s' (wrong name?)!\n",
                       entityName.c_str(), classInfo ? classInfo->name.c_str() : "");
            // A wrong name still gives the object an entity, the error one, so loading does not
            // fail.
            entity = GetErrorEntity();
        }
        if (GameObjectEx* own = GetEx())
            own->shapeshifterEntity = entity;
    }
    Entity* current = GetEntity();
    if (current && current->hasOccluders)
        flags |= kGofOccluders;
    if (IsRoad())
        SetEnumFlags(efSurfaces);
    ReassignAttachSpots(state, current, previous);
}

// ----------------------------------------------------------------------------- lists, statistics

std::vector<GameObject*> CopyAlwaysRenderable()
{
    // The copy lets callers walk the list without the lock, but it does not keep the objects
    // alive.
    KSL::ScopedLock lock(g_RenderableListLock);
    return s_alwaysRenderable;
}

std::vector<GameObject*> CopyCameraAttached()
{
    KSL::ScopedLock lock(g_CameraAttachedListLock);
    return s_cameraAttached;
}

// Also printed by GetEx when an extension cannot be allocated. An object is counted in one of the
// two tables, so the first total leaves out objects with their own extension.
std::string GameObject::ReportStats()
{
    // Objects per class name, one table for objects on the shared default extension and one for
    // objects with their own.
    struct GameObjectStatsGather final : IMapEnum {
        std::map<std::string, int> shared, own;
        int OnObject(GameObject* object) override
        {
            const std::string name = object->classInfo ? object->classInfo->name.c_str() : "";
            ++(object->HasOwnEx() ? own : shared)[name];
            return kContinue;
        }
    } gather;
    if (IMap* map = GetMap()) {
        map->EnumAll(gather);
        map->EnumDetached(gather);
        map->EnumOutside(gather);
    }
    auto table = [](const char* heading, const std::map<std::string, int>& counts) {
        std::vector<std::pair<std::string, int>> lines(counts.begin(), counts.end());
        // Sorts by rising count, so the most numerous classes end up last; being stable, it keeps
        // the map's name order among equal counts.
        std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        int total = 0;
        for (const auto& line : lines)
            total += line.second;
        std::string text = "\n\n" + std::string(heading) + ": " + std::to_string(total) + "\n";
        for (const auto& [name, count] : lines)
            text += name + ": " + std::to_string(count) + "\n";
        return text;
    };
    return table("GameObject", gather.shared) + table("GameObjectEx", gather.own);
}

} // namespace KGE
