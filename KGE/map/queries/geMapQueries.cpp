// Map queries: the slots an area touches, skipped whole when their flag union fails the filter,
// taken whole when the area covers them, tested object by object only where it covers them partly.
#include "KGE/map/queries/geMap.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/obj/objects/objGameObject.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace KGE {

namespace {

struct Filter {
    uint32_t required;
    uint32_t any;
    Filter(uint32_t requiredFlags, uint32_t anyFlags) : required(requiredFlags | 1), any(anyFlags ? anyFlags : 1) {}
    bool Passes(uint32_t flags) const { return (flags & required) == required && (flags & any) != 0; }
};

// The slot range of a box along one axis, clamped in 64 bits so that script-sized areas stay in
// the grid. The box's upper end counts: a circle or line reaches the points on its rim, and a rim
// that ends on a slot line reaches into the next slot.
void SlotRange(int32_t lo, int32_t hi, int32_t slotSize, uint32_t count, uint32_t& first, uint32_t& end)
{
    // Maps keep the usual slot size but for a saved one: a division by a known size multiplies.
    const auto slotOf = [slotSize](int32_t at) {
        return slotSize == CMap::kSlotSize ? at / CMap::kSlotSize : at / slotSize;
    };
    const int64_t from = std::max<int64_t>(0, slotOf(lo));
    const int64_t to = hi < 0 ? 0 : std::min<int64_t>(count, int64_t(slotOf(hi)) + 1);
    first = static_cast<uint32_t>(std::min<int64_t>(from, count));
    end = static_cast<uint32_t>(std::max<int64_t>(to, first));
}

} // namespace

template <class Area, class Visit>
void CMap::VisitSlotEntries(CMapSlot& slot, const Area* area, uint32_t required, uint32_t any, Visit visit)
{
    const Filter filter(required, any);
    // The count is fixed when the visit starts: an enumerator may not add or remove entries.
    const size_t count = slot.entries.size();
    for (size_t i = 0; i < count && i < slot.entries.size(); ++i) {
        const CMapSlot::Entry& entry = slot.entries[i];
        if (!filter.Passes(entry.flags) || (area && !area->Contains(entry.object->pos)))
            continue;
        if (!visit(entry.object))
            return;
    }
}

template <class Area, class Each>
void CMap::ForEachPassingSlot(const Area* area, uint32_t required, uint32_t any, Each each)
{
    const Filter filter(required, any);
    const KSL::Box box =
        area ? area->GetBox()
             : KSL::Box(KSL::Point(0, 0), KSL::Point(int32_t(m_nx) * m_slotSize.x, int32_t(m_ny) * m_slotSize.y));
    // A box holds no point of its upper edges: the slots that begin there lie apart from it.
    const auto lastIn = [](int32_t hi) {
        return std::is_same_v<Area, CMapAreaBox> ? std::max(hi, std::numeric_limits<int32_t>::min() + 1) - 1 : hi;
    };
    uint32_t column0, column1, row0, row1;
    SlotRange(box.min.x, lastIn(box.max.x), m_slotSize.x, m_nx, column0, column1);
    SlotRange(box.min.y, lastIn(box.max.y), m_slotSize.y, m_ny, row0, row1);
    for (uint32_t row = row0; row < row1; ++row)
        for (uint32_t column = column0; column < column1; ++column) {
            const size_t index = static_cast<size_t>(row) * m_nx + column;
            if (!filter.Passes(m_slotUnions[index]))
                continue;
            int answer = 1;
            if (area) {
                const int32_t x = static_cast<int32_t>(column) * m_slotSize.x;
                const int32_t y = static_cast<int32_t>(row) * m_slotSize.y;
                answer = area->Intersects(KSL::Box(KSL::Point(x, y), KSL::Point(x + m_slotSize.x, y + m_slotSize.y)));
                if (answer == 0)
                    continue;
            }
            if (!each(index, answer == 2))
                return;
        }
}

// Visits the passing objects of the grid slots an area touches (every slot without an area);
// visit returns false to end the query.
template <class Area, class Visit>
void CMap::VisitGrid(const Area* area, uint32_t required, uint32_t any, Visit visit)
{
    KSL::ScopedLock lock(g_MapLock);
    bool going = true;
    auto keepGoing = [&](GameObject* object) { return going = visit(object); };
    ForEachPassingSlot(area, required, any, [&](size_t index, bool partly) {
        VisitSlotEntries(m_grid[index], partly ? area : nullptr, required, any, keepGoing);
        return going;
    });
}

namespace {

auto Enumerate(IMapEnum& enumerator)
{
    return [&enumerator](GameObject* object) { return enumerator.OnObject(object) != IMapEnum::kStop; };
}

auto Append(ObjectVector& out)
{
    return [&out](GameObject* object) {
        out.push_back(object);
        return true;
    };
}

} // namespace

void CMap::EnumArea(const IMapArea& area, IMapEnum& enumerator)
{
    VisitGrid(&area, enumerator.GetRequiredFlags(), enumerator.GetAnyFlags(), Enumerate(enumerator));
}

void CMap::EnumLine(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth, IMapEnum& enumerator)
{
    EnumArea(CMapAreaLine(p0, p1, halfWidth), enumerator);
}

void CMap::EnumCircle(const KSL::Point& centre, int32_t radius, IMapEnum& enumerator)
{
    EnumArea(CMapAreaCircle(centre, radius), enumerator);
}

void CMap::EnumBox(const KSL::Box& box, IMapEnum& enumerator)
{
    EnumArea(CMapAreaBox(box.min, box.max), enumerator);
}

void CMap::EnumAll(IMapEnum& enumerator)
{
    VisitGrid<IMapArea>(nullptr, enumerator.GetRequiredFlags(), enumerator.GetAnyFlags(), Enumerate(enumerator));
}

void CMap::EnumDetached(IMapEnum& enumerator)
{
    KSL::ScopedLock lock(g_MapLock);
    const Filter filter(enumerator.GetRequiredFlags(), enumerator.GetAnyFlags());
    for (const auto& [object, flags] : m_detached.Sorted())
        if (filter.Passes(flags) && !(object->flags & gofWaitingGC) && enumerator.OnObject(object) == IMapEnum::kStop)
            return;
}

void CMap::EnumOutsideBox(const KSL::Box& box, IMapEnum& enumerator)
{
    KSL::ScopedLock lock(g_MapLock);
    const Filter filter(enumerator.GetRequiredFlags(), enumerator.GetAnyFlags());
    if (filter.Passes(m_outside.flagUnion)) {
        const CMapAreaBox area(box.min, box.max);
        VisitSlotEntries(m_outside, &area, enumerator.GetRequiredFlags(), enumerator.GetAnyFlags(),
                         Enumerate(enumerator));
    }
}

void CMap::EnumOutside(IMapEnum& enumerator)
{
    KSL::ScopedLock lock(g_MapLock);
    const Filter filter(enumerator.GetRequiredFlags(), enumerator.GetAnyFlags());
    if (filter.Passes(m_outside.flagUnion))
        VisitSlotEntries<IMapArea>(m_outside, nullptr, enumerator.GetRequiredFlags(), enumerator.GetAnyFlags(),
                         Enumerate(enumerator));
}

void CMap::CollectArea(const IMapArea& area, ObjectVector& out, uint32_t required, uint32_t any)
{
    VisitGrid(&area, required, any, Append(out));
}

void CMap::CollectLine(const KSL::Point& p0, const KSL::Point& p1, int32_t halfWidth, ObjectVector& out,
                       uint32_t required, uint32_t any)
{
    CollectArea(CMapAreaLine(p0, p1, halfWidth), out, required, any);
}

void CMap::CollectBox(const KSL::Box& box, ObjectVector& out, uint32_t required, uint32_t any)
{
    // The frame builder asks a box of each visible block of the terrain.
    const CMapAreaBox area(box.min, box.max);
    VisitGrid(&area, required, any, Append(out));
}

void CMap::CollectBoxes(std::vector<MapBoxQuery>& queries, ObjectVector& out, uint32_t any)
{
    KSL::ScopedLock lock(g_MapLock);
    // The slots of every box are listed first and visited after, each asked for from memory a few
    // slots ahead of its turn: the slots and their entries lie apart in memory, and one box holds
    // too few for its own reads to overlap.
    std::vector<SlotVisit>& slots = m_slotVisits;
    slots.clear();
    for (uint32_t query = 0; query < queries.size(); ++query) {
        const CMapAreaBox area(queries[query].box.min, queries[query].box.max);
        ForEachPassingSlot(&area, queries[query].required, any, [&](size_t index, bool partly) {
            slots.push_back({uint32_t(index), query, partly});
            return true;
        });
    }
    constexpr size_t kSlotAhead = 8, kEntriesAhead = 4;
    size_t next = 0;
    for (uint32_t query = 0; query < queries.size(); ++query) {
        const CMapAreaBox area(queries[query].box.min, queries[query].box.max);
        for (; next < slots.size() && slots[next].query == query; ++next) {
            if (next + kSlotAhead < slots.size())
                __builtin_prefetch(&m_grid[slots[next + kSlotAhead].index]);
            if (next + kEntriesAhead < slots.size())
                __builtin_prefetch(m_grid[slots[next + kEntriesAhead].index].entries.data());
            VisitSlotEntries(m_grid[slots[next].index], slots[next].partly ? &area : nullptr, queries[query].required,
                             any, Append(out));
        }
        queries[query].end = out.size();
    }
}

void CMap::CollectCircle(const KSL::Point& centre, int32_t radius, ObjectVector& out, uint32_t required, uint32_t any)
{
    CollectArea(CMapAreaCircle(centre, radius), out, required, any);
}

void CMap::CollectAll(ObjectVector& out, uint32_t required, uint32_t any)
{
    VisitGrid<IMapArea>(nullptr, required, any, Append(out));
}

void CMap::CollectDetached(ObjectVector& out, uint32_t required, uint32_t any)
{
    KSL::ScopedLock lock(g_MapLock);
    const Filter filter(required, any);
    for (const auto& [object, flags] : m_detached.Sorted())
        if (filter.Passes(flags) && !(object->flags & gofWaitingGC))
            out.push_back(object);
}

void CMap::CollectOutside(ObjectVector& out, uint32_t required, uint32_t any)
{
    KSL::ScopedLock lock(g_MapLock);
    if (Filter(required, any).Passes(m_outside.flagUnion))
        VisitSlotEntries<IMapArea>(m_outside, nullptr, required, any, Append(out));
}

} // namespace KGE
