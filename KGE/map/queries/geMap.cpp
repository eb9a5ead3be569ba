/*
 * Keeps a map's game objects in a grid of square slots found from their positions, with one extra
 * slot for positions beyond the map and a separate set for objects without a place. Moves,
 * detachments and flag changes run under g_MapLock and keep three things in step: the slot entry,
 * the slotIndex stored in the object, and the slot's flag union, which is mirrored in
 * m_slotUnions. Objects to be deleted wait in a queue and pass through three generations first.
 * Persist saves and loads all of this except the queue, and checks sizes and ownership as it
 * reads.
 */
#include "KGE/map/queries/geMap.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/obj/session/objSaveVersion.h"
#include "KGE/obj/objects/objSurfaceCache.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistFactory.h"

#include <algorithm>
#include <cstdio>

namespace KGE {

namespace {

// Grids larger than this are no realm's: a stream that asks for one is refused.
constexpr uint64_t kMaxSlots = 1u << 22;
// The layout from which a slot record ends with its entries, and what older ones kept after them.
constexpr int32_t kSlotTailDroppedVersion = 6;
constexpr uint32_t kOldSlotTailBytes = 24;

KSL::PersistCreators s_registration{{CMap::kClassTag, []() -> KSL::IPersistent* { return new CMap(); }}};

// Hands back what SetThreadError returns, so that a reader can record the error and leave in one
// statement.
const char* MapError(const char* detail)
{
    return KSL::Debug::SetThreadError(KSL::Error::PersistError, detail);
}

bool IsDetached(const KSL::Point& position)
{
    return position == ptInvalidPos;
}

KSL::Box WholeBox(const KSL::Point& size)
{
    return KSL::Box(KSL::Point(0, 0, KSL::Point::NoHeight), KSL::Point(size.x, size.y, KSL::Point::NoHeight));
}

// An empty box is replaced by the point, not extended, so its own corners never enter the dirty
// area.
void GrowDirty(KSL::Box& box, const KSL::Point& point)
{
    if (box.IsEmpty())
        box = KSL::Box::FromPoint(point);
    else
        box.AddPoint(point);
}

// Hands the dirty area over and starts a new, empty one. When nothing is dirty, out keeps its old
// value. The callers hold m_dirtyLock, so no point added in between is lost.
bool TakeDirty(KSL::Box& box, KSL::Box& out)
{
    if (box.IsEmpty())
        return false;
    out = box;
    box = KSL::Box();
    return true;
}

} // namespace

// ----------------------------------------------------------------------------- slots

bool CMapSlot::Add(GameObject* object, uint32_t flags)
{
    // The index is stored in 16 signed bits, so the limit is checked before anything changes; a
    // refused object keeps its old slotIndex.
    if (entries.size() >= kMaxEntries)
        return false;
    object->slotIndex = static_cast<int16_t>(entries.size());
    entries.push_back({flags, object});
    flagUnion |= flags;
    return true;
}

// Erases in place and keeps the order, so each later entry moves down by one and its object must
// be told: removing index 1 of 4 turns indices 2 and 3 into 1 and 2. The union is rebuilt from the
// remaining entries, because a bit of the removed one may still be held by another. The removed
// object keeps its stale slotIndex.
void CMapSlot::RemoveAt(size_t index)
{
    if (index >= entries.size())
        return;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    flagUnion = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i >= index)
            entries[i].object->slotIndex = static_cast<int16_t>(i);
        flagUnion |= entries[i].flags;
    }
}

void CMapSlot::DeleteObjects()
{
    // The slot is emptied before the first delete, so it holds no pointer to a dead object while
    // the destructors run.
    std::vector<Entry> held;
    held.swap(entries);
    flagUnion = 0;
    for (const Entry& entry : held)
        delete entry.object;
}

// Treats slotIndex as a hint that may be stale or belong to another slot: the object is held only
// if the entry at that index points to it. This spares a search through the slot. The value in
// index means something only when the result is true.
bool CMapSlot::Holds(const GameObject* object, size_t& index) const
{
    index = static_cast<size_t>(object->slotIndex);
    if (object->slotIndex >= 0 && index < entries.size() && entries[index].object == object)
        return true;
    return false;
}

const char* CMapSlot::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    uint32_t count = static_cast<uint32_t>(entries.size());
    f.UInt(flagUnion).UInt(count);
    if (f.IsWriting()) {
        for (Entry& entry : entries) {
            KSL::IPersistent* object = entry.object;
            f.UInt(entry.flags).Ptr(object);
        }
        return f.Error();
    }
    // Refused before any entry is read, since the indices given out below must fit slotIndex.
    if (count > kMaxEntries)
        return MapError("a map slot holds more objects than a slot index can count");
    entries.clear();
    for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
        uint32_t flags = 0;
        KSL::IPersistent* reference = nullptr;
        f.UInt(flags).Ptr(reference);
        if (f.Failed())
            break;
        // The cast also gives null for a null reference, so empty entries are refused here too.
        auto* object = dynamic_cast<GameObject*>(reference);
        if (!object)
            return MapError("a map slot entry is no game object");
        // The map deletes what its slots hold; an object entered twice would be deleted twice.
        if (!stream->ClaimObject(object))
            return MapError("a map slot entry names an object the map holds already");
        object->slotIndex = static_cast<int16_t>(entries.size());
        entries.push_back({flags, object});
    }
    // Saves before layout 6 kept 24 more bytes per slot, which nothing reads any more.
    if (!f.Failed() && g_SaveVersion < kSlotTailDroppedVersion) {
        // Read only to move the stream on to the next record.
        uint8_t tail[kOldSlotTailBytes];
        (void)stream->PersistBytes(tail, sizeof(tail));
    }
    return f.Error();
}

// ----------------------------------------------------------------------------- the map

CMap* CMap::Create(const KSL::Point& size, int reserve)
{
    auto* map = new (std::nothrow) CMap();
    if (map)
        map->Init(size, reserve);
    return map;
}

CMap::CMap() : KSL::StatsSender(0) {}

CMap::~CMap()
{
    Clear();
}

// Clears first, so it can also be called on a map already in use. The reserve is room for entries
// in each slot, and a negative one counts as 0.
void CMap::Init(const KSL::Point& size, int reserve)
{
    Clear();
    m_size = size;
    m_minimapDirty = m_billboardDirty = WholeBox(size);
    m_slotSize = KSL::Point(kSlotSize, kSlotSize, 0);
    // Rounds up, so a size one unit over two slots gets three. The sum is taken in 64 bits and
    // cannot overflow for sizes near the 32-bit limit; a negative size gives no slots.
    m_nx = static_cast<uint32_t>((std::max<int64_t>(size.x, 0) + kSlotSize - 1) / kSlotSize);
    m_ny = static_cast<uint32_t>((std::max<int64_t>(size.y, 0) + kSlotSize - 1) / kSlotSize);
    // An eighth of the longer side, rounded up to whole slots: 20 slots give (20 + 7) / 8 = 3
    // slots.
    m_band = m_slotSize.x * static_cast<int32_t>((std::max(m_nx, m_ny) + 7) / 8);
    m_grid.assign(static_cast<size_t>(m_nx) * m_ny, CMapSlot());
    m_slotUnions.assign(m_grid.size(), 0);
    for (CMapSlot& slot : m_grid)
        slot.entries.reserve(static_cast<size_t>(std::max(reserve, 0)));
}

// Moves each list one step nearer to deletion: the queue becomes generation 2, 2 becomes 1, 1
// becomes 0, and the former 0 is deleted. An object therefore dies on the fourth shift after it
// was queued. The swaps must run from the oldest list to the newest, each filling the list just
// emptied. Callers hold g_MapLock.
void CMap::ShiftGenerations()
{
    std::vector<GameObject*> oldest;
    oldest.swap(m_generations[0]);
    m_generations[0].swap(m_generations[1]);
    m_generations[1].swap(m_generations[2]);
    m_generations[2].swap(m_queue);
    for (GameObject* object : oldest) {
        // The address leaves the set before the object dies, so a new object at the same address
        // can be queued.
        m_queued.erase(object);
        delete object;
    }
}

// Each container is emptied into a local before its objects are deleted, so the map's own members
// no longer name them while destructors run.
void CMap::Clear()
{
    ObjSurfaceCache::Clear();
    const std::vector<DetachedObjects::Entry> detached = m_detached.Sorted();
    m_detached.Clear();
    for (const DetachedObjects::Entry& entry : detached)
        delete entry.object;
    m_outside.DeleteObjects();
    std::vector<CMapSlot> grid;
    grid.swap(m_grid);
    m_slotUnions.clear();
    for (CMapSlot& slot : grid)
        slot.DeleteObjects();
    // Four shifts take even an object still in m_queue through the three generations to its
    // deletion.
    for (int i = 0; i < 4; ++i) {
        KSL::ScopedLock lock(g_MapLock);
        ShiftGenerations();
    }
}

// Null means no position at all; a position beyond the map gets the shared outside slot.
CMapSlot* CMap::SlotOf(const KSL::Point& position)
{
    if (IsDetached(position))
        return nullptr;
    // The lower bounds matter because division truncates towards zero: a coordinate of -1 would
    // otherwise fall into slot 0. Slots lie row by row, so with 4 across, column 3 of row 2 is
    // index 2 * 4 + 3 = 11.
    if (position.x >= 0 && position.x < m_size.x && position.y >= 0 && position.y < m_size.y && !m_grid.empty())
        return &m_grid[static_cast<size_t>(position.y / m_slotSize.y) * m_nx +
                       static_cast<size_t>(position.x / m_slotSize.x)];
    return &m_outside;
}

void CMap::MarkDirty(const KSL::Point& position, uint32_t flags)
{
    if (flags & efVisibleOnMinimap)
        AddMinimapDirty(position);
    if (flags & efHasBillboard)
        AddBillboardDirty(position);
}

// Must follow each change to a slot's union. The index comes from the slot's address within
// m_grid; the outside slot is not part of that array and has no mirrored union.
void CMap::KeepUnion(const CMapSlot* slot)
{
    if (slot != &m_outside)
        m_slotUnions[static_cast<size_t>(slot - m_grid.data())] = slot->flagUnion;
}

// An object that its slot does not hold, or that has no slot, is looked for in the detached set,
// which is where Place leaves refused objects.
void CMap::Remove(GameObject* object, CMapSlot* slot)
{
    size_t index = 0;
    if (slot && slot->Holds(object, index)) {
        slot->RemoveAt(index);
        KeepUnion(slot);
    } else {
        m_detached.Erase(object);
    }
}

void CMap::Place(GameObject* object, CMapSlot* slot, uint32_t flags)
{
    if (slot && slot->Add(object, flags)) {
        KeepUnion(slot);
        return;
    }
    // A full slot refuses the object: it is kept with the detached objects, where no grid query
    // finds it, rather than overflow the slot index.
    if (slot)
        KSL_ERROR(KSL::g_catDebug, "map slot full: an object at (%d, %d) is kept off the grid\n", object->pos.x,
                  object->pos.y);
    m_detached.Set(object, flags);
}

// Finds the old slot from object->pos, so it must run while that still holds the old position; it
// does not write the new one. Both positions are marked dirty even when the slot stays the same.
void CMap::MoveObject(GameObject* object, const KSL::Point& newPosition)
{
    KSL::ScopedLock lock(g_MapLock);
    const uint32_t flags = object->enumFlags;
    CMapSlot* from = nullptr;
    if (!IsDetached(object->pos)) {
        MarkDirty(object->pos, flags);
        from = SlotOf(object->pos);
    }
    CMapSlot* to = nullptr;
    if (!IsDetached(newPosition)) {
        MarkDirty(newPosition, flags);
        to = SlotOf(newPosition);
    }
    size_t index = 0;
    // An object refused by a full slot moves on from the detached set.
    if (from == to && (!from || from->Holds(object, index)))
        return;
    Remove(object, from);
    Place(object, to, flags);
}

void CMap::DetachObject(GameObject* object)
{
    KSL::ScopedLock lock(g_MapLock);
    if (IsDetached(object->pos)) {
        m_detached.Add(object, object->enumFlags);
        return;
    }
    MarkDirty(object->pos, object->enumFlags);
    Remove(object, SlotOf(object->pos));
    m_detached.Set(object, object->enumFlags);
}

// Drops only a detached entry; an entry in a slot stays, and the object is not deleted.
void CMap::ForgetObject(GameObject* object)
{
    KSL::ScopedLock lock(g_MapLock);
    m_detached.Erase(object);
}

// The flags are the object's whole new value, not just the added bits, and replace the entry's
// copy. As bits are only gained, OR-ing them into the union is enough.
void CMap::OnEnumFlagsSet(GameObject* object, uint32_t flags)
{
    KSL::ScopedLock lock(g_MapLock);
    CMapSlot* slot = SlotOf(object->pos);
    size_t index = 0;
    if (slot && slot->Holds(object, index)) {
        slot->flagUnion |= flags;
        slot->entries[index].flags = flags;
        KeepUnion(slot);
        return;
    }
    if (uint32_t* held = m_detached.Find(object))
        *held = flags;
}

void CMap::OnEnumFlagsCleared(GameObject* object, uint32_t flags)
{
    KSL::ScopedLock lock(g_MapLock);
    CMapSlot* slot = SlotOf(object->pos);
    size_t index = 0;
    if (slot && slot->Holds(object, index)) {
        slot->entries[index].flags = flags;
        // A union that holds more than its entries only costs a slot visit; an object whose flags
        // drop to exactly 1 is on its way out, and the union is left as it is.
        if (flags != 1) {
            // Lost bits can only be found by going over all entries: with flags 6 and 3 the union
            // is 7, and when the 6 becomes 2 it drops to 3.
            slot->flagUnion = 0;
            for (const CMapSlot::Entry& entry : slot->entries)
                slot->flagUnion |= entry.flags;
            KeepUnion(slot);
        }
        return;
    }
    if (uint32_t* held = m_detached.Find(object))
        *held = flags;
}

void CMap::QueueObject(GameObject* object)
{
    KSL::ScopedLock lock(g_MapLock);
    // A second request for the same object is ignored, or it would be deleted twice.
    if (!m_queued.insert(object).second)
        return;
    if (object->flags & (gofKeepRender | gofKeepRenderAnimated))
        object->KeepRenderAt(object->GetVisualPos(object->GetTime()));
    m_queue.push_back(object);
}

// Each call ages the queued objects by one generation.
void CMap::ProcessQueue()
{
    KSL::ScopedLock lock(g_MapLock);
    ShiftGenerations();
}

bool CMap::TakeMinimapDirtyBox(KSL::Box& out)
{
    std::lock_guard lock(m_dirtyLock);
    return TakeDirty(m_minimapDirty, out);
}

void CMap::AddMinimapDirty(const KSL::Point& point)
{
    // MoveObject reaches this lock while holding g_MapLock, so code that holds m_dirtyLock must
    // not go on to take g_MapLock.
    std::lock_guard lock(m_dirtyLock);
    GrowDirty(m_minimapDirty, point);
}

bool CMap::TakeBillboardDirtyBox(KSL::Box& out)
{
    std::lock_guard lock(m_dirtyLock);
    return TakeDirty(m_billboardDirty, out);
}

void CMap::AddBillboardDirty(const KSL::Point& point)
{
    std::lock_guard lock(m_dirtyLock);
    // Points off the map are left out here, while the minimap box accepts them.
    if (point.x >= 0 && point.x < m_size.x && point.y >= 0 && point.y < m_size.y)
        GrowDirty(m_billboardDirty, point);
}

int CMap::GetStats(float, int, int detail, char* buffer, int size)
{
    if (detail < 1 || size <= 0)
        return 0;
    // Counts only objects queued since the last shift, not those in the generations. snprintf
    // returns the length of the untruncated text, hence the size passed along with it.
    return KSL::StatsTextLength(
        std::snprintf(buffer, static_cast<size_t>(size), "Map objects for GC: %d\n", static_cast<int>(m_queue.size())),
        size);
}

// One routine for both directions, so the order of the calls is the save layout: sizes, grid
// slots, outside slot, then the detached objects with their count.
const char* CMap::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    f.Point(m_size).Point(m_slotSize).UInt(m_nx).UInt(m_ny).Int(m_band);
    if (f.Failed())
        return f.Error();
    if (!f.IsWriting()) {
        // Sizes decide the grid and the slot of every position: a slot size of 0 would divide by
        // zero, a grid that does not cover the size would index past it.
        if (m_slotSize.x <= 0 || m_slotSize.y <= 0 || m_size.x < 0 || m_size.y < 0)
            return MapError("map sizes out of range");
        // The same rounding up as in Init; if one changes, so must the other.
        const int64_t nx = (int64_t(m_size.x) + m_slotSize.x - 1) / m_slotSize.x;
        const int64_t ny = (int64_t(m_size.y) + m_slotSize.y - 1) / m_slotSize.y;
        if (nx != m_nx || ny != m_ny || uint64_t(m_nx) * m_ny > kMaxSlots)
            return MapError("map slot counts disagree with its size");
        // Every slot's record has its flags and its count at least.
        if (uint64_t(m_nx) * m_ny * 2 * sizeof(uint32_t) > stream->Remaining())
            return MapError("map slot counts are larger than the rest of the save holds");
        // Allocated only after the checks, so a damaged header cannot ask for a huge grid. With at
        // least 8 bytes a slot, 1000 slots need 8000 bytes still to be read.
        m_grid.assign(static_cast<size_t>(m_nx) * m_ny, CMapSlot());
    }
    {
        std::lock_guard lock(m_dirtyLock);
        m_minimapDirty = m_billboardDirty = WholeBox(m_size);
    }
    for (CMapSlot& slot : m_grid)
        f.Record(slot);
    f.Record(m_outside);
    // A save only reads the slots; the frame builder reads the unions meanwhile.
    if (!f.IsWriting()) {
        m_slotUnions.resize(m_grid.size());
        for (const CMapSlot& slot : m_grid)
            KeepUnion(&slot);
    }
    uint32_t count = static_cast<uint32_t>(m_detached.Size());
    f.UInt(count);
    if (f.IsWriting()) {
        for (const DetachedObjects::Entry& entry : m_detached.Sorted()) {
            KSL::IPersistent* reference = entry.object;
            int32_t value = static_cast<int32_t>(entry.flags);
            f.Ptr(reference).Int(value);
        }
        return f.Error();
    }
    m_detached.Clear();
    for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
        KSL::IPersistent* reference = nullptr;
        int32_t value = 0;
        f.Ptr(reference).Int(value);
        if (f.Failed())
            break;
        auto* object = dynamic_cast<GameObject*>(reference);
        if (!object)
            return MapError("a detached entry is no game object");
        if (!stream->ClaimObject(object))
            return MapError("a detached entry names an object the map holds already");
        m_detached.Set(object, static_cast<uint32_t>(value));
    }
    if (f.Failed())
        return f.Error();
    // The transforms and the walks over attached objects trust their trees once read.
    std::vector<GameObject*> objects;
    // Gathers the objects of all containers once the last one is read, so that the check sees the
    // complete set.
    const auto take = [&objects](const CMapSlot& slot) {
        for (const CMapSlot::Entry& entry : slot.entries)
            objects.push_back(entry.object);
    };
    for (const CMapSlot& slot : m_grid)
        take(slot);
    take(m_outside);
    for (const DetachedObjects::Entry& entry : m_detached.Sorted())
        objects.push_back(entry.object);
    if (const char* error = GameObject::CheckAttachTrees(objects))
        return MapError(error);
    return nullptr;
}

} // namespace KGE
