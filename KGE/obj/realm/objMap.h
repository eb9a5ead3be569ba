#pragma once
// The map of a realm's object slots as the game objects and the frame reach it. The map itself
// lives with the realm; objects tell it of every position change, removal, deletion and change of
// their enumeration flags, and queries find objects through it.
#include "KSL/core/crSync.h"
#include "KSL/data/crPersist.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <vector>

namespace KGE {

class GameObject;

// Guards object positions, attachment trees and the map's slots; taken after the game lock.
extern KSL::CriticalSection g_MapLock;

// Receives the objects of a query. A query passes an object whose enumeration flags hold all the
// required flags (bit 0 always among them) and at least one of the any-flags (0 counts as 1).
class IMapEnum {
public:
    enum Result : int { kContinue = 1, kStop = 2 };
    virtual ~IMapEnum() = default;
    virtual int OnObject(GameObject* object) = 0;
    virtual uint32_t GetRequiredFlags() { return 1; }
    virtual uint32_t GetAnyFlags() { return 0xFFFFFFFF; }
};

// An area of the map: a box enclosing it, whether it contains a point (x and y only) and how it
// meets a box (0 apart, 1 the box lies inside, 2 partly).
class IMapArea {
public:
    virtual ~IMapArea() = default;
    virtual KSL::Box GetBox() const = 0;
    virtual bool Contains(const KSL::Point& point) const = 0;
    virtual int Intersects(const KSL::Box& box) const = 0;
};

using ObjectVector = std::vector<GameObject*>;

// One box of CollectBoxes: the flags its objects must hold and, once asked, the list's size after
// its objects.
struct MapBoxQuery {
    KSL::Box box;
    uint32_t required = 1;
    size_t end = 0;
};

class IMap : public KSL::IPersistent {
public:
    virtual void Init(const KSL::Point& size, int reserve) = 0;
    virtual KSL::Point GetSize() = 0;

    // Queries run under g_MapLock; an enumerator must not move, detach or delete objects.
    virtual void EnumArea(const IMapArea& area, IMapEnum& enumerator) = 0;
    virtual void EnumLine(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth, IMapEnum& enumerator) = 0;
    virtual void EnumCircle(const KSL::Point& centre, int32_t radius, IMapEnum& enumerator) = 0;
    virtual void EnumBox(const KSL::Box& box, IMapEnum& enumerator) = 0;
    virtual void EnumAll(IMapEnum& enumerator) = 0;
    virtual void EnumDetached(IMapEnum& enumerator) = 0;
    virtual void EnumOutsideBox(const KSL::Box& box, IMapEnum& enumerator) = 0;
    virtual void EnumOutside(IMapEnum& enumerator) = 0;
    // The same visits, appending the passing objects to the list (not cleared first).
    virtual void CollectArea(const IMapArea& area, ObjectVector& out, uint32_t required, uint32_t any) = 0;
    virtual void CollectLine(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth, ObjectVector& out,
                             uint32_t required, uint32_t any) = 0;
    virtual void CollectBox(const KSL::Box& box, ObjectVector& out, uint32_t required, uint32_t any) = 0;
    virtual void CollectCircle(const KSL::Point& centre, int32_t radius, ObjectVector& out, uint32_t required,
                               uint32_t any) = 0;
    virtual void CollectAll(ObjectVector& out, uint32_t required, uint32_t any) = 0;
    virtual void CollectDetached(ObjectVector& out, uint32_t required, uint32_t any) = 0;
    virtual void CollectOutside(ObjectVector& out, uint32_t required, uint32_t any) = 0;
    // CollectBox of each query in turn, all with the same any-flags.
    virtual void CollectBoxes(std::vector<MapBoxQuery>& queries, ObjectVector& out, uint32_t any)
    {
        for (MapBoxQuery& query : queries) {
            CollectBox(query.box, out, query.required, any);
            query.end = out.size();
        }
    }

    // Called by the object before it stores the new position (it still holds the old one).
    virtual void MoveObject(GameObject* object, const KSL::Point& newPosition) = 0;
    virtual void DetachObject(GameObject* object) = 0;
    virtual void ForgetObject(GameObject* object) = 0;
    // The object's enumeration flags changed; `flags` is its complete new flag word.
    virtual void OnEnumFlagsSet(GameObject* object, uint32_t flags) = 0;
    virtual void OnEnumFlagsCleared(GameObject* object, uint32_t flags) = 0;
    // Hands an object over for deletion; it is deleted during the fourth ProcessQueue from now. An
    // object handed over again before then stays where it is in the queue.
    virtual void QueueObject(GameObject* object) = 0;
    // Once per presented frame, on the script thread.
    virtual void ProcessQueue() = 0;

    // The boxes of the minimap and of the billboards to redraw: Take copies a box that is not
    // empty and empties it.
    virtual bool TakeMinimapDirtyBox(KSL::Box& out) = 0;
    virtual void AddMinimapDirty(const KSL::Point& point) = 0;
    virtual bool TakeBillboardDirtyBox(KSL::Box& out) = 0;
    virtual void AddBillboardDirty(const KSL::Point& point) = 0;
};

} // namespace KGE
