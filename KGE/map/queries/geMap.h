#pragma once
// The map of a realm's object slots: the realm is cut into square slots of 1600 units, each keeping
// its objects with a copy of their enumeration flags and the union of those flags, so that area
// queries visit only the slots an area touches and skip slots whose union cannot match. Objects
// outside the grid go to one outside slot, objects without a position to the detached set. The map
// owns its objects and deletes destroyed ones on the fourth frame after they were queued.
#include "KGE/map/queries/geDetachedObjects.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/mem/memStatsSender.h"

#include <array>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace KGE {

class CMapSlot {
public:
    // A slot index is 16 bits in the object: a slot holds at most this many objects.
    static constexpr size_t kMaxEntries = 32767;

    struct Entry {
        uint32_t flags;
        GameObject* object;
    };

    // Appends the object and stores its index in it; false (nothing added) when the slot is full.
    bool Add(GameObject* object, uint32_t flags);
    // Keeps the order of the others and renumbers them; the union becomes theirs.
    void RemoveAt(size_t index);
    void DeleteObjects();
    // The index of the object's entry, checked against the object's own slot index.
    bool Holds(const GameObject* object, size_t& index) const;
    const char* Persist(KSL::IPersistStream* stream);

    uint32_t flagUnion = 0;
    std::vector<Entry> entries;
};

class CMap : public IMap, public KSL::StatsSender {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("_map");
    static constexpr int32_t kSlotSize = 1600;

    // Null when it cannot be allocated.
    static CMap* Create(const KSL::Point& size, int reserve);
    // An empty map (size 0, no grid), as the persistence factory makes it before reading.
    CMap();
    ~CMap() override;

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }
    int GetStats(float, int, int, char* buffer, int size) override;

    void Init(const KSL::Point& size, int reserve) override;
    KSL::Point GetSize() override { return m_size; }

    void EnumArea(const IMapArea& area, IMapEnum& enumerator) override;
    void EnumLine(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth, IMapEnum& enumerator) override;
    void EnumCircle(const KSL::Point& centre, int32_t radius, IMapEnum& enumerator) override;
    void EnumBox(const KSL::Box& box, IMapEnum& enumerator) override;
    void EnumAll(IMapEnum& enumerator) override;
    void EnumDetached(IMapEnum& enumerator) override;
    void EnumOutsideBox(const KSL::Box& box, IMapEnum& enumerator) override;
    void EnumOutside(IMapEnum& enumerator) override;
    void CollectArea(const IMapArea& area, ObjectVector& out, uint32_t required, uint32_t any) override;
    void CollectLine(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth, ObjectVector& out,
                     uint32_t required, uint32_t any) override;
    void CollectBox(const KSL::Box& box, ObjectVector& out, uint32_t required, uint32_t any) override;
    void CollectCircle(const KSL::Point& centre, int32_t radius, ObjectVector& out, uint32_t required,
                       uint32_t any) override;
    void CollectAll(ObjectVector& out, uint32_t required, uint32_t any) override;
    void CollectDetached(ObjectVector& out, uint32_t required, uint32_t any) override;
    void CollectOutside(ObjectVector& out, uint32_t required, uint32_t any) override;
    // The lock is taken once for all the boxes (a frame asks one for each visible block), and their
    // slots are listed before they are visited, so that each slot's entries are asked for ahead.
    void CollectBoxes(std::vector<MapBoxQuery>& queries, ObjectVector& out, uint32_t any) override;

    void MoveObject(GameObject* object, const KSL::Point& newPosition) override;
    void DetachObject(GameObject* object) override;
    void ForgetObject(GameObject* object) override;
    void OnEnumFlagsSet(GameObject* object, uint32_t flags) override;
    void OnEnumFlagsCleared(GameObject* object, uint32_t flags) override;
    void QueueObject(GameObject* object) override;
    void ProcessQueue() override;

    bool TakeMinimapDirtyBox(KSL::Box& out) override;
    void AddMinimapDirty(const KSL::Point& point) override;
    bool TakeBillboardDirtyBox(KSL::Box& out) override;
    void AddBillboardDirty(const KSL::Point& point) override;

    uint32_t SlotsAcross() const { return m_nx; }
    uint32_t SlotsDown() const { return m_ny; }
    // The grid slot of a position, or the outside slot; null for the invalid position.
    CMapSlot* SlotOf(const KSL::Point& position);
    const DetachedObjects& Detached() const { return m_detached; }
    size_t QueuedCount() const { return m_queue.size(); }

private:
    // Deletes every object the map holds and every queued one.
    void Clear();
    // Deletes the oldest generation and moves the others along by one.
    void ShiftGenerations();
    // Removes the object from wherever it is recorded: its slot entry, or the detached set.
    void Remove(GameObject* object, CMapSlot* slot);
    void Place(GameObject* object, CMapSlot* slot, uint32_t flags);
    // Copies a grid slot's union into the packed unions (the outside slot has none).
    void KeepUnion(const CMapSlot* slot);
    void MarkDirty(const KSL::Point& position, uint32_t flags);

    // Areas of a final class are asked without a virtual call.
    template <class Area, class Visit>
    void VisitGrid(const Area* area, uint32_t required, uint32_t any, Visit visit);
    // Calls each(index, partly) for each grid slot the area touches (every slot without an area)
    // whose union passes the filter, rows outermost; `partly` when the area covers only part of it.
    // each returns false to end the walk.
    template <class Area, class Each>
    void ForEachPassingSlot(const Area* area, uint32_t required, uint32_t any, Each each);
    template <class Area, class Visit>
    void VisitSlotEntries(CMapSlot& slot, const Area* area, uint32_t required, uint32_t any, Visit visit);

    KSL::Point m_size{0, 0, KSL::Point::NoHeight};
    KSL::Point m_slotSize{kSlotSize, kSlotSize, 0};
    uint32_t m_nx = 0;
    uint32_t m_ny = 0;
    std::vector<GameObject*> m_queue;
    std::array<std::vector<GameObject*>, 3> m_generations; // oldest first
    // Every object in the queue or a generation: one handed over twice would be deleted twice.
    std::unordered_set<GameObject*> m_queued;
    DetachedObjects m_detached;
    std::vector<CMapSlot> m_grid;
    // The union of each grid slot, packed: a query over a wide area, mostly of empty slots, reads
    // these rather than the slots themselves.
    std::vector<uint32_t> m_slotUnions;
    CMapSlot m_outside;
    // CollectBoxes' list of the slots to visit, kept for its memory (used under g_MapLock).
    struct SlotVisit {
        uint32_t index;
        uint32_t query;
        bool partly;
    };
    std::vector<SlotVisit> m_slotVisits;
    // Grown where objects change (the script side) and taken by the frame builder and the minimap,
    // which hold none of the script side's locks.
    std::mutex m_dirtyLock;
    KSL::Box m_minimapDirty;
    KSL::Box m_billboardDirty;
    int32_t m_band = 0;
};

} // namespace KGE
