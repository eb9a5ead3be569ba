/*
 * Keeps the network of roads and crossroads: one segment for each game object, with control
 * points, links to neighbours and flags for what must be worked out again. AddRoad registers an
 * object and InvalidateRoad marks it; Update then reads changed splines, rebuilds crossroads and
 * last the roads, because a road takes its end parameter from the crossroad it meets. The geometry
 * flag this leaves is what the render object looks for before it builds its mesh. Segments are
 * addressed by index into m_RoadSeg, freed slots are reused, and m_SortedSeg lists the ones in use
 * by sort key.
 */
#include "KR/world/roads/krRoadSystem.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objGameObjectEx.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/roads/krRoadRenderObj.h"
#include "KSL/core/crDebug.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace KR {

// Recursive because methods that hold it call others that take it too: RemoveRoad calls
// InvalidateRoad, Update calls RebuildRoad and FindRoadsAtPoint, and RoadRenderObj::Create calls
// BuildMesh.
std::recursive_mutex g_RoadLock;

namespace {

constexpr uint32_t kObjectDeleted = KGE::gofWaitingGC;
constexpr size_t kMaxOrderedRoads = 10;
constexpr size_t kMaxCrossroadLinks = 4;

void ReadRoadSpline(KGE::GameObject* object, std::vector<KSL::Point>& out)
{
    static const KSL::StrID key("RoadSpline");
    KGE::GetLuaMemberPoints(object, key, out);
}

bool IsPlaced(const KGE::GameObject* object)
{
    return object && !(object->pos == KGE::ptInvalidPos);
}

// Heights do not count: a spline end may have been draped on the terrain by OnGround, so its
// height can differ from that of the position it is compared with.
bool SameXY(const KSL::Point& a, const KSL::Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// In 128 bits: the squares of two differences across the whole coordinate range overflow 64.
KSL::SquaredDistance DistSquared2D(const KSL::Point& a, const KSL::Point& b)
{
    return KSL::SquareOf(int64_t(a.x) - b.x) + KSL::SquareOf(int64_t(a.y) - b.y);
}

// A vector along (x, y) of the given length; (length, 0) for a zero vector.
KSL::Point Scaled(const KSL::Point& v, int32_t length)
{
    const double l = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
    if (l <= 0)
        return {length, 0};
    // Rounded to the nearest unit: (300, 400) has length 500, so at length 250 it becomes (150,
    // 200).
    return {int32_t(std::lround(v.x * length / l)), int32_t(std::lround(v.y * length / l))};
}

// A road's direction away from the point where it meets a crossroad, and whether its first control
// point is that end.
KSL::Point DirectionAway(const KSL::Point points[4], const KSL::Point& centre, bool& fromStart)
{
    // An exact match at the first point wins, then one at the last. With neither, the nearer end
    // is taken and a tie goes to the first.
    fromStart = SameXY(points[0], centre) ||
                (!SameXY(points[3], centre) && DistSquared2D(points[0], centre) <= DistSquared2D(points[3], centre));
    return fromStart ? points[1] - points[0] : points[2] - points[3];
}

// The turn from one direction to the next going round, in whole degrees (0..359).
int32_t Turn(const KSL::Point& from, const KSL::Point& to)
{
    const int32_t d = KSL::AngleDiff(from, to);
    // The signed difference becomes a turn one way round: -90 gives 90, 90 gives 270 and 0 stays
    // 0. BuildCrossroad can then order roads by comparing plain numbers.
    return d <= 0 ? -d : 360 - d;
}

} // namespace

// RebuildRoad reads control points through this pointer; the reader given here takes them from the
// object's RoadSpline member in Lua.
RoadSystem::RoadSystem() : m_spline(&ReadRoadSpline) {}

RoadSystem::~RoadSystem()
{
    if (m_locked)
        KSL_PRINTF(KSL::g_catDebug, "Road system: LockRoadSystem(true) was never followed by LockRoadSystem(false)\n");
    // A render object may outlive the system. It is told to forget the system first, so that its
    // destructor does not call DetachRenderObj on something already destroyed.
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    for (Segment& segment : m_RoadSeg)
        if (segment.renderObj)
            segment.renderObj->Orphan();
}

RoadRenderObj* RoadSystem::CreateRenderObj(KGE::GameObject* object)
{
    const int32_t index = SegmentOf(object);
    return index < 0 ? nullptr : RoadRenderObj::Create(*this, index);
}

void RoadSystem::AttachRenderObj(int32_t segment, RoadRenderObj* object)
{
    m_RoadSeg[size_t(segment)].renderObj = object;
}

void RoadSystem::DetachRenderObj(int32_t segment, RoadRenderObj* object)
{
    // The pointer is compared because the slot may have been freed and given to another road,
    // whose render object must stay attached. The cast makes a negative index fail the range test.
    if (size_t(segment) < m_RoadSeg.size() && m_RoadSeg[size_t(segment)].renderObj == object)
        m_RoadSeg[size_t(segment)].renderObj = nullptr;
}

void RoadSystem::MarkMeshBuilt(int32_t segment)
{
    m_RoadSeg[size_t(segment)].flags &= ~kGeometryRebuilt;
}

KSL::Point RoadSystem::OnGround(KSL::Point p)
{
    // A point that has a height is left alone, so callers that want the terrain's height pass x
    // and y only. With no realm or terrain the point comes back without one, and callers have to
    // test for that.
    if (p.HasHeight())
        return p;
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    if (KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr)
        p.z = terrain->GetHeight(p);
    return p;
}

template <class Fn>
void RoadSystem::ForEachLive(Fn fn) const
{
    // Visits the listed segments in sort order, including those whose object is unplaced or
    // waiting to be collected; the callers test IsLive themselves. `fn` must not add or free
    // roads, since that changes the list being walked.
    for (int32_t index : m_SortedSeg)
        fn(index, m_RoadSeg[size_t(index)]);
}

int32_t RoadSystem::SegmentOf(const KGE::GameObject* object) const
{
    const auto found = m_segmentOf.find(object);
    return found == m_segmentOf.end() ? -1 : found->second;
}

const RoadSystem::Segment* RoadSystem::GetSegment(KGE::GameObject* object) const
{
    // The pointer leads into a slot that FreeSegment resets and AddRoad may hand to another road,
    // so it should not be kept beyond the present call.
    const int32_t index = SegmentOf(object);
    return index < 0 ? nullptr : &m_RoadSeg[size_t(index)];
}

bool RoadSystem::IsLive(const Segment& segment) const
{
    return IsPlaced(segment.object) && !(segment.object->flags & kObjectDeleted);
}

void RoadSystem::Sort()
{
    // Stable, so roads with equal keys keep their present order. That order decides which road
    // FindRoadThroughPoint returns and how FindRoadsAtPoint lists its finds.
    std::stable_sort(m_SortedSeg.begin(), m_SortedSeg.end(), [this](int32_t a, int32_t b) {
        return m_RoadSeg[size_t(a)].sortKey < m_RoadSeg[size_t(b)].sortKey;
    });
    CheckInvariant();
}

void RoadSystem::CheckInvariant()
{
    // A slot is either free or listed: 10 slots with 3 free must give 7 entries.
    if (m_SortedSeg.size() == m_RoadSeg.size() - m_FreeSeg.size())
        return;
    // The sorted index is rebuilt from the segments themselves rather than ending the program.
    KSL_PRINTF(KSL::g_catDebug, "Road system: m_SortedSeg.size() == m_RoadSeg.size() - m_FreeSeg.size() failed\n");
    m_SortedSeg.clear();
    for (size_t i = 0; i < m_RoadSeg.size(); ++i)
        if (m_RoadSeg[i].object)
            m_SortedSeg.push_back(int32_t(i));
    std::stable_sort(m_SortedSeg.begin(), m_SortedSeg.end(), [this](int32_t a, int32_t b) {
        return m_RoadSeg[size_t(a)].sortKey < m_RoadSeg[size_t(b)].sortKey;
    });
}

void RoadSystem::AddRoad(KGE::GameObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    int32_t index;
    // A freed slot is used again before the array grows. Either way it is reset below, so nothing
    // of an earlier road stays in it.
    if (m_FreeSeg.empty()) {
        index = int32_t(m_RoadSeg.size());
        m_RoadSeg.emplace_back();
    } else {
        index = m_FreeSeg.back();
        m_FreeSeg.pop_back();
    }
    Segment& segment = m_RoadSeg[size_t(index)] = Segment();
    // Equal points make the road's start coincide with its end, which FindRoadsAtPoint passes
    // over, so a new road is not found as a neighbour until RebuildRoad has read its spline.
    for (KSL::Point& point : segment.points)
        point = {-1, -1, -1};
    segment.links[1].param = kParamEnd;
    segment.object = object;
    if (object->classInfo && (object->classInfo->classFlags & KGE::cfCrossroad))
        segment.flags |= kCrossroad;
    m_segmentOf[object] = index;
    m_SortedSeg.push_back(index);
    Sort();
}

void RoadSystem::RemoveRoad(KGE::GameObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const int32_t index = SegmentOf(object);
    if (index < 0)
        return;
    const Segment& segment = m_RoadSeg[size_t(index)];
    // A crossroad uses its first linkCount links. A road has two ends, and LinkRoad leaves its
    // linkCount at 0.
    const int count = (segment.flags & kCrossroad) ? segment.linkCount : 2;
    // The neighbours are marked while the links still name them. The loop after this searches the
    // whole list, because a link need not be mutual: a road can point to a crossroad that has left
    // it out. The slot itself stays in use until FreeSegment.
    for (int i = 0; i < count; ++i)
        if (segment.links[i].segment >= 0)
            InvalidateRoad(m_RoadSeg[size_t(segment.links[i].segment)].object);
    for (int32_t other : m_SortedSeg)
        for (Link& link : m_RoadSeg[size_t(other)].links)
            if (link.segment == index) {
                link.segment = -1;
                m_RoadSeg[size_t(other)].flags |= kChanged;
            }
}

void RoadSystem::FreeSegment(KGE::GameObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const int32_t index = SegmentOf(object);
    if (index < 0)
        return;
    // The slot is emptied and not erased from the array, so the indices that other links,
    // m_segmentOf and render objects hold still fit.
    m_RoadSeg[size_t(index)] = Segment();
    m_segmentOf.erase(object);
    m_FreeSeg.push_back(index);
    const auto found = std::find(m_SortedSeg.begin(), m_SortedSeg.end(), index);
    // A segment that was not listed leaves the list one entry too long for the free count just
    // raised, so CheckInvariant, called from Sort, builds it anew. Otherwise the last entry fills
    // the gap and Sort puts it back in order.
    if (found == m_SortedSeg.end()) {
        KSL_PRINTF(KSL::g_catDebug, "Road system: itr != m_SortedSeg.end() failed\n");
    } else {
        *found = m_SortedSeg.back();
        m_SortedSeg.pop_back();
    }
    Sort();
}

void RoadSystem::InvalidateRoad(KGE::GameObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const int32_t index = SegmentOf(object);
    // Only marks the road; the work waits for Update. An object without a position is not marked.
    if (index >= 0 && IsPlaced(object))
        m_RoadSeg[size_t(index)].flags |= kChanged;
}

bool RoadSystem::RebuildRoad(KGE::GameObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const int32_t index = SegmentOf(object);
    if (index < 0 || !IsPlaced(object))
        return false;
    Segment& segment = m_RoadSeg[size_t(index)];
    // Crossroads have no spline to read. Update calls this for them as well and ignores the
    // result.
    if (segment.flags & kCrossroad)
        return false;
    std::vector<KSL::Point> points;
    m_spline(object, points);
    // Too few points leave the stored ones in place; points past the fourth are not used.
    if (points.size() < 4) {
        KSL_PRINTF(KSL::g_catDebug, "Road system: a RoadSpline of %d points is ignored\n", int(points.size()));
        return false;
    }
    bool changed = false;
    for (size_t i = 0; i < 4 && i < points.size(); ++i) {
        const KSL::Point point = OnGround(points[i]);
        // The stored points are already draped, so the new ones are draped before the comparison:
        // where the spline has no heights of its own, changed terrain counts as a change.
        changed = changed || !(point == segment.points[i]);
        segment.points[i] = point;
    }
    // kChanged is left set here, since Update still has to mark the neighbours and link the road.
    segment.flags |= kGeometryRebuilt;
    return changed;
}

void RoadSystem::Update()
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    // Splines are read for the whole list before neighbours are looked for: FindRoadsAtPoint
    // compares end points and would otherwise mix new ones with old.
    for (int32_t index : m_SortedSeg)
        if (Segment& segment = m_RoadSeg[size_t(index)]; segment.object && (segment.flags & kChanged))
            RebuildRoad(segment.object);
    for (int32_t index : m_SortedSeg) {
        const Segment& segment = m_RoadSeg[size_t(index)];
        if ((segment.flags & kCrossroad) || !(segment.flags & kChanged))
            continue;
        for (const KSL::Point& end : {segment.points[0], segment.points[3]}) {
            KGE::GameObject* crossroad = nullptr;
            KGE::ObjectVector roads;
            // A road whose type mask has bit 0 looks only for neighbours with that bit; for others
            // -1 matches each non-zero mask. Type mask 3 searches with 1, type mask 2 with -1.
            FindRoadsAtPoint(end, crossroad, roads, segment.object, (segment.typeMask & 1) ? 1 : -1);
            if (crossroad)
                roads.push_back(crossroad);
            for (KGE::GameObject* neighbour : roads)
                if (const int32_t other = SegmentOf(neighbour); other >= 0 && IsPlaced(neighbour))
                    m_RoadSeg[size_t(other)].flags |= kNeighbourChanged;
        }
    }
    // Crossroads go first: Rebuild sets the link parameters that LinkRoad copies later, and marks
    // the linked roads with kNeighbourChanged so that the next loop picks them up.
    for (int32_t index : m_SortedSeg)
        if (const Segment& segment = m_RoadSeg[size_t(index)];
            (segment.flags & kCrossroad) && (segment.flags & (kChanged | kNeighbourChanged)))
            Rebuild(index);
    for (int32_t index : m_SortedSeg)
        if (m_RoadSeg[size_t(index)].flags & (kChanged | kNeighbourChanged))
            Rebuild(index);
}

void RoadSystem::Rebuild(int32_t index)
{
    Segment& segment = m_RoadSeg[size_t(index)];
    // An unplaced object keeps its change flags, so an Update after it has been placed builds it.
    if (!IsPlaced(segment.object))
        return;
    if (segment.flags & kCrossroad)
        BuildCrossroad(index);
    else
        LinkRoad(index);
    // Raising the geometry flag is what makes RoadRenderObj::UpdateBounds build the mesh again.
    segment.flags = (segment.flags & ~(kChanged | kNeighbourChanged)) | kGeometryRebuilt;
    if (!(segment.flags & kCrossroad))
        return;
    for (int i = 0; i < segment.linkCount; ++i)
        if (const int32_t other = segment.links[i].segment; other >= 0 && IsPlaced(m_RoadSeg[size_t(other)].object))
            m_RoadSeg[size_t(other)].flags |= kNeighbourChanged;
}

void RoadSystem::LinkRoad(int32_t index)
{
    Segment& segment = m_RoadSeg[size_t(index)];
    segment.linkCount = 0;
    for (Link& link : segment.links)
        link.segment = -1;
    segment.length = KSL::CubicSpline::GetLength(segment.points);
    // A road without length has no separate ends to join, so its links stay at -1.
    if (segment.length <= 0)
        return;
    for (int end = 0; end < 2; ++end) {
        Link& link = segment.links[end];
        link.param = end ? kParamEnd : 0;
        KGE::GameObject* crossroad = nullptr;
        KGE::ObjectVector roads;
        FindRoadsAtPoint(segment.points[end ? 3 : 0], crossroad, roads, segment.object, segment.linkMask);
        if (crossroad) {
            link.segment = SegmentOf(crossroad);
            const Segment& cross = m_RoadSeg[size_t(link.segment)];
            // The crossroad's parameter lies half its width along the road, so the road stops
            // short of the centre. A crossroad that does not list this road leaves the parameter
            // at the very end.
            for (int k = 0; k < cross.linkCount; ++k)
                if (cross.links[k].segment == index)
                    link.param = cross.links[k].param;
        } else if (roads.size() == 1) {
            // Without a crossroad exactly one other road has to meet here; two or more leave the
            // end unlinked.
            link.segment = SegmentOf(roads[0]);
        }
    }
}

void RoadSystem::BuildCrossroad(int32_t index)
{
    Segment& segment = m_RoadSeg[size_t(index)];
    KGE::GameObject* object = segment.object;
    int32_t width = 0, second = 0;
    KGE::GetRoadSizes(object, width, second);
    const KSL::Point centre = object->GetVisualPos(object->GetTime());
    KGE::GameObject* ignored = nullptr;
    KGE::ObjectVector roads;
    FindRoadsAtPoint(centre, ignored, roads, object, segment.linkMask);
    // More than four roads unlink the crossroad and leave its corners as they were.
    if (roads.size() > kMaxCrossroadLinks) {
        segment.linkCount = 0;
        for (Link& link : segment.links)
            link.segment = -1;
        return;
    }
    // Round the centre from the first road, each next road the smallest turn on; the output starts
    // after the widest gap and leaves out a road running the same way as the one after it.
    roads.resize(std::min(roads.size(), kMaxOrderedRoads));
    std::vector<KSL::Point> directions;
    for (KGE::GameObject* road : roads) {
        bool fromStart = false;
        directions.push_back(DirectionAway(m_RoadSeg[size_t(SegmentOf(road))].points, centre, fromStart));
    }
    std::vector<size_t> order;
    std::vector<int32_t> gaps;
    if (!roads.empty()) {
        std::vector<bool> taken(roads.size(), false);
        order.push_back(0);
        gaps.push_back(0);
        taken[0] = true;
        while (order.size() < roads.size()) {
            size_t best = 0;
            // Above the largest possible turn of 359, so the first road not yet taken is accepted.
            // The strict comparison gives a tie to the road listed earlier.
            int32_t bestTurn = 361;
            for (size_t i = 0; i < roads.size(); ++i)
                if (!taken[i] && Turn(directions[order.back()], directions[i]) < bestTurn) {
                    bestTurn = Turn(directions[order.back()], directions[i]);
                    best = i;
                }
            taken[best] = true;
            order.push_back(best);
            gaps.push_back(bestTurn);
        }
        // Replaces the placeholder with the turn from the last road back to the first. A lone road
        // has the whole circle to itself.
        gaps[0] = order.size() > 1 ? Turn(directions[order.back()], directions[order[0]]) : 360;
    }
    // Each gap lies before its road. Roads at 0, 90 and 270 degrees round have gaps 90, 90 and
    // 180, so the output starts with the one at 270 and goes on with 0 and 90.
    size_t start = 0;
    for (size_t i = 1; i < gaps.size(); ++i)
        if (gaps[i] > gaps[start])
            start = i;
    std::vector<size_t> kept;
    for (size_t k = 0; k < order.size() && kept.size() < kMaxCrossroadLinks; ++k) {
        const size_t at = (start + k) % order.size();
        const size_t next = (at + 1) % order.size();
        // With a single road `next` is the road itself and the turn is 0; the size test keeps it
        // from being dropped.
        if (order.size() > 1 && Turn(directions[order[at]], directions[order[next]]) == 0)
            continue;
        kept.push_back(order[at]);
    }
    segment.linkCount = int32_t(kept.size());
    for (size_t i = 0; i < kMaxCrossroadLinks; ++i) {
        Link& link = segment.links[i];
        link.segment = -1;
        if (i >= kept.size())
            continue;
        const Segment& road = m_RoadSeg[size_t(SegmentOf(roads[kept[i]]))];
        bool fromStart = false;
        DirectionAway(road.points, centre, fromStart);
        link.segment = SegmentOf(roads[kept[i]]);
        // Half the crossroad's width along the road from the end that meets it, as a curve
        // parameter. LinkRoad copies it, and the mesh samples the road only between its two link
        // parameters.
        link.param = KSL::CubicSpline::GetCoefForLength(road.points, width / 2, fromStart);
    }
    // `a` and `b` are the half sides of the quad, the second along the next kept road or, without
    // one, a quarter turn from `a`. With no roads, width 800 and second 600, a = (400, 0) and b =
    // (0, -300), so the points around the centre are (-400, 300), (400, 300), (400, -300) and
    // (-400, -300).
    const KSL::Point a = Scaled(kept.empty() ? KSL::Point(1, 0) : directions[kept[0]].Negate(), width / 2);
    const KSL::Point b =
        kept.size() >= 2 ? Scaled(directions[kept[1]].Negate(), second / 2) : Scaled(KSL::Point(a.y, -a.x), second / 2);
    const int32_t z = centre.z;
    segment.points[0] = {centre.x - a.x - b.x, centre.y - a.y - b.y, z};
    segment.points[1] = {centre.x + a.x - b.x, centre.y + a.y - b.y, z};
    segment.points[2] = {centre.x + a.x + b.x, centre.y + a.y + b.y, z};
    segment.points[3] = {centre.x - a.x + b.x, centre.y - a.y + b.y, z};
    RefineCorners(segment, centre, width);
    // A T-junction's quad starts at its other corner, so that its texture turns with the open side.
    static const KSL::StrID tJunction("Road_T");
    // The order 0, 1, 2, 3 becomes 3, 0, 1, 2. The points were set afresh above, so the rotation
    // does not add up over repeated builds.
    if (segment.linkCount < 3 && object->classInfo && KGE::g_pClassManager &&
        KGE::g_pClassManager->IsKindOf(object->classInfo->name, tJunction))
        std::rotate(segment.points, segment.points + 3, segment.points + 4);
}

void RoadSystem::RefineCorners(Segment& segment, const KSL::Point& centre, int32_t width)
{
    // One edge of a linked road over a road width from the crossroad, moved half a width aside.
    const auto edge = [&](int link, bool left, std::vector<KSL::Point>& out) {
        const KSL::Point* points = m_RoadSeg[size_t(segment.links[link].segment)].points;
        const bool fromStart = SameXY(points[0], centre);
        // Sampling runs away from the crossroad whichever end meets it, so left and right are
        // meant looking out from the centre.
        const int32_t from = fromStart ? 0 : kParamEnd;
        const int32_t to = KSL::CubicSpline::GetCoefForLength(points, width, fromStart);
        std::vector<KSL::Point> samples;
        KSL::CubicSpline::Sample(points, 5, from, to, samples);
        out.clear();
        KSL::OffsetPolyline2D(samples, width / 2, out, left);
    };
    const auto direction = [&](int link) {
        bool fromStart = false;
        return DirectionAway(m_RoadSeg[size_t(segment.links[link].segment)].points, centre, fromStart);
    };
    // Gathered apart from the segment's points, so that the early return further down leaves all
    // four of them unchanged.
    KSL::Point corners[4];
    std::vector<KSL::Point> a, b;
    for (int i = 0; i < 4; ++i) {
        const int next = (i + 1) % 4;
        const bool hasA = segment.links[i].segment >= 0;
        // Two roads 150 degrees or more apart run nearly in line, with edges close to parallel, so
        // the corner is then taken from the first road alone. With only the next road linked, its
        // left edge gives the corner.
        const bool hasB = segment.links[next].segment >= 0 &&
                          (!hasA || std::abs(KSL::AngleDiff(direction(i), direction(next))) < 150);
        a.clear();
        b.clear();
        // The links run clockwise: the corner lies right of the first road and left of the next.
        if (hasA)
            edge(i, false, a);
        if (hasB)
            edge(next, true, b);
        if (a.empty() && b.empty()) {
            // Stands for no corner where neither place has a road; the last loop passes over it
            // and the point set by BuildCrossroad stays.
            corners[i] = KSL::Point(0, 0);
        } else if (a.empty() || b.empty()) {
            const std::vector<KSL::Point>& only = a.empty() ? b : a;
            // The third of five samples is midway along the sampled stretch in curve parameter; an
            // offset line with fewer than three points gives its last.
            corners[i] = only.size() > 2 ? only[2] : only.back();
        } else {
            bool met = false;
            // Goes outwards along the first road's edge, and the first crossing found ends both
            // loops.
            for (size_t p = 0; p + 1 < a.size() && !met; ++p)
                for (size_t q = 0; q + 1 < b.size() && !met; ++q)
                    met = KSL::IntersectSegments2D(a[p], a[p + 1], b[q], b[q + 1], corners[i]);
            // Edges that never meet leave the whole quad as it was.
            if (!met)
                return;
        }
        corners[i] = OnGround(corners[i]);
    }
    for (int i = 0; i < 4; ++i)
        if (corners[i].x != 0 && corners[i].y != 0)
            segment.points[i] = corners[i];
}

void RoadSystem::Lock(bool on)
{
    if (on == m_locked) {
        KSL_PRINTF(KSL::g_catDebug, "Road system: LockRoadSystem(%s) while it is already %s is ignored\n",
                   on ? "true" : "false", on ? "locked" : "unlocked");
        return;
    }
    if (!on)
        m_unlockFrame = GameRenderObj::GetFrameNumber() + 1;
    m_locked = on;
}

bool RoadSystem::IsLocked() const
{
    // A lock set soon after an unlock does not hold at once. Unlocking in frame 10 stores 11, so a
    // lock set again in that frame holds from frame 12 on, and until then UpdateBounds can build
    // the meshes that were put off.
    return m_locked && m_unlockFrame < GameRenderObj::GetFrameNumber();
}

bool RoadSystem::IsCrossroad(KGE::GameObject* object) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const Segment* segment = GetSegment(object);
    return segment && (segment->flags & kCrossroad);
}

int RoadSystem::GetConnectedRoads(KGE::GameObject* object, std::vector<KGE::GameObject*>* out) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const Segment* segment = GetSegment(object);
    if (!segment)
        return 0;
    const int count = (segment->flags & kCrossroad) ? segment->linkCount : 2;
    // Without a list the answer for a road is 2, whether or not its ends are linked; with one,
    // only linked neighbours are listed and counted.
    if (!out)
        return count;
    out->clear();
    for (int i = 0; i < count; ++i)
        if (segment->links[i].segment >= 0)
            out->push_back(m_RoadSeg[size_t(segment->links[i].segment)].object);
    return int(out->size());
}

int RoadSystem::GetConnectedRoads(KGE::GameObject* object, KGE::GameObject* out[4]) const
{
    std::vector<KGE::GameObject*> linked;
    GetConnectedRoads(object, &linked);
    // `out` needs room for four, the most links a crossroad keeps. Entries past the returned count
    // are not written.
    std::copy(linked.begin(), linked.end(), out);
    return int(linked.size());
}

void RoadSystem::GetRoadEnds(KGE::GameObject* object, KGE::GameObject*& atStart, KGE::GameObject*& atEnd) const
{
    // Both stay null for an unknown object or a crossroad, and each for an end that has no link.
    atStart = atEnd = nullptr;
    const Segment* segment = GetSegment(object);
    if (!segment || (segment->flags & kCrossroad))
        return;
    if (segment->links[0].segment >= 0)
        atStart = m_RoadSeg[size_t(segment->links[0].segment)].object;
    if (segment->links[1].segment >= 0)
        atEnd = m_RoadSeg[size_t(segment->links[1].segment)].object;
}

int32_t RoadSystem::GetLength(KGE::GameObject* object) const
{
    const Segment* segment = GetSegment(object);
    // LinkRoad works the length out, so a road changed since the last Update still gives the old
    // value.
    return segment ? segment->length : 0;
}

void RoadSystem::GetSplinePoints(KGE::GameObject* object, KSL::Point out[4]) const
{
    // Without a segment `out` is left as it was. For a crossroad the four points are the corners
    // of its quad, not a curve.
    if (const Segment* segment = GetSegment(object))
        std::copy(segment->points, segment->points + 4, out);
}

KSL::Point RoadSystem::GetClosestPoint(KGE::GameObject* object, const KSL::Point& point, int32_t& param,
                                       int32_t steps) const
{
    const Segment* segment = GetSegment(object);
    // An unknown object gives (0, 0) and leaves `param` unwritten.
    if (!segment)
        return {0, 0};
    KSL::Point out;
    KSL::CubicSpline::GetClosestPoint(segment->points, out, point, 0, kParamEnd, param, steps);
    return out;
}

KSL::Point RoadSystem::GetPointAt(KGE::GameObject* object, int32_t param) const
{
    const Segment* segment = GetSegment(object);
    if (!segment)
        return KGE::ptInvalidPos;
    KSL::CubicSpline spline;
    KSL::CubicSpline::Init(segment->points, spline);
    KSL::Point out;
    spline.Eval2D(param, out);
    // Only x and y are passed on; a caller that needs a height has to ask the terrain for it.
    return {out.x, out.y};
}

void RoadSystem::SetMasks(KGE::GameObject* object, uint32_t typeMask, uint32_t linkMask)
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const int32_t index = SegmentOf(object);
    if (index < 0)
        return;
    // The type mask decides which searches find this segment, the link mask which types it looks
    // for when it links. Link mask 1 finds a neighbour of type mask 3 but not one of type mask 2.
    // Links already made stay until the segment is rebuilt.
    m_RoadSeg[size_t(index)].typeMask = typeMask;
    m_RoadSeg[size_t(index)].linkMask = linkMask;
}

void RoadSystem::SetRoadTypeMask(KGE::GameObject* object, int32_t typeMask, int32_t linkMask)
{
    SetMasks(object, uint32_t(typeMask), uint32_t(linkMask));
}

void RoadSystem::SetSortKey(KGE::GameObject* object, int32_t key)
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    // Stores the key only; the list takes its new order at the next Sort, which AddRoad and
    // FreeSegment run.
    if (const int32_t index = SegmentOf(object); index >= 0)
        m_RoadSeg[size_t(index)].sortKey = key;
}

void RoadSystem::FindRoadsNear(const KSL::Point& point, int32_t distance, int32_t typeMask,
                               KGE::ObjectVector& out) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    out.clear();
    // Measured to the object's position, not to its curve, and strictly inside: at distance 500 a
    // road 499 away is listed and one exactly 500 away is not.
    const KSL::SquaredDistance reach = KSL::SquareOf(distance);
    ForEachLive([&](int32_t, const Segment& s) {
        if (!(s.flags & kCrossroad) && (s.typeMask & typeMask) && IsLive(s) &&
            DistSquared2D(s.object->pos, point) < reach)
            out.push_back(s.object);
    });
}

void RoadSystem::FindCrossroadsNear(const KSL::Point& point, int32_t distance, int32_t typeMask,
                                    KGE::ObjectVector& out) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    out.clear();
    const KSL::SquaredDistance reach = KSL::SquareOf(distance);
    ForEachLive([&](int32_t, const Segment& s) {
        if ((s.flags & kCrossroad) && (s.typeMask & typeMask) && IsLive(s) &&
            DistSquared2D(s.object->pos, point) < reach)
            out.push_back(s.object);
    });
}

void RoadSystem::FindRoadsAtPoint(const KSL::Point& point, KGE::GameObject*& crossroad, KGE::ObjectVector& out,
                                  KGE::GameObject* excluded, int32_t typeMask) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    out.clear();
    crossroad = nullptr;
    ForEachLive([&](int32_t, const Segment& s) {
        if (!(s.typeMask & typeMask) || !IsLive(s) || s.object == excluded)
            return;
        if (s.flags & kCrossroad) {
            // With several matching crossroads at the point, the last in sort order is the one
            // returned.
            if (SameXY(s.object->pos, point))
                crossroad = s.object;
        } else if ((SameXY(s.points[0], point) || SameXY(s.points[3], point)) && !SameXY(s.points[0], s.points[3])) {
            out.push_back(s.object);
        }
    });
}

void RoadSystem::FindRoadObjectsAt(const KSL::Point& point, int32_t typeMask, KGE::ObjectVector& out) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    out.clear();
    ForEachLive([&](int32_t, const Segment& s) {
        // Lists crossroads only; roads that end at a point come from FindRoadsAtPoint.
        if ((s.flags & kCrossroad) && (s.typeMask & typeMask) && IsLive(s) && SameXY(s.object->pos, point))
            out.push_back(s.object);
    });
}

KGE::GameObject* RoadSystem::FindRoadThroughPoint(const KSL::Point& point, int32_t typeMask, int32_t& param) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    // The object's position has to be within 20000 units before the curve is searched, and the
    // curve within 10 units of the point. Both limits count as inside.
    constexpr KSL::SquaredDistance kNear = KSL::SquareOf(20000), kOnRoad = KSL::SquareOf(10);
    for (int32_t index : m_SortedSeg) {
        const Segment& s = m_RoadSeg[size_t(index)];
        if ((s.flags & kCrossroad) || !(s.typeMask & typeMask) || !IsLive(s) ||
            DistSquared2D(s.object->pos, point) > kNear)
            continue;
        KSL::Point closest;
        int32_t t = 0;
        KSL::CubicSpline::GetClosestPoint(s.points, closest, point, 0, kParamEnd, t, 5);
        // The two ends are left out, so a point where roads merely meet is not on either. `param`
        // is written only on a hit, and the first hit in sort order wins.
        if (t > 0 && t < kParamEnd && DistSquared2D(closest, point) <= kOnRoad) {
            param = t;
            return s.object;
        }
    }
    return nullptr;
}

int32_t* RoadSystem::GetSegmentExtra(KGE::GameObject* object)
{
    const int32_t index = SegmentOf(object);
    return index < 0 ? nullptr : m_RoadSeg[size_t(index)].extra;
}

void RoadSystem::GetBounds(KGE::GameObject* object, KSL::Box& box, int32_t& unit) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const Segment* segment = GetSegment(object);
    if (!segment) {
        // `unit` is not written in this case.
        box = KSL::Box(KSL::Point(0, 0), KSL::Point(0, 0));
        return;
    }
    int32_t width = 0, second = 0;
    KGE::GetRoadSizes(object, width, second);
    const int32_t half = width / 2;
    // The first point decides for both corners whether there is a height: if it has none, none is
    // taken from the others. The later test of `lo` therefore holds for `hi` as well.
    KSL::Point lo = segment->points[0], hi = segment->points[0];
    for (const KSL::Point& p : segment->points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), lo.HasHeight() && p.HasHeight() ? std::min(lo.z, p.z) : lo.z};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), hi.HasHeight() && p.HasHeight() ? std::max(hi.z, p.z) : hi.z};
    }
    const KSL::Point& at = object->pos;
    // Heights grow with the road's width where the points have one, and are made relative only when
    // the object has one too.
    const int32_t grow = lo.HasHeight() ? half : 0;
    const int32_t base = lo.HasHeight() && at.HasHeight() ? at.z : 0;
    // Points from content may lie anywhere: each corner is taken in 64 bits and stops at the limits.
    auto corner = [](int32_t v, int32_t by, int32_t origin) {
        // Coordinate plus margin, less the object's position: 1000 with a margin of -400 and an
        // object at 1200 gives -600.
        return KSL::ClampToInt32(int64_t{v} + by - origin);
    };
    box = KSL::Box(KSL::Point(corner(lo.x, -half, at.x), corner(lo.y, -half, at.y),
                              lo.HasHeight() ? corner(lo.z, -grow, base) : lo.z),
                   KSL::Point(corner(hi.x, half, at.x), corner(hi.y, half, at.y),
                              hi.HasHeight() ? corner(hi.z, grow, base) : hi.z));
    unit = 65536;
}

void RoadSystem::DebugCheck(const char* label, KGE::GameObject* object) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    const Segment* segment = GetSegment(object);
    if (!segment || segment->object != object)
        KSL_PRINTF(KSL::g_catDebug, "Road system: %s: the road holds no segment of its own\n", label ? label : "");
}

void RoadSystem::GetRoadSurfaces(KGE::GameObject* object, int32_t type, std::vector<KGE::Entity::Surface>& out) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    out.clear();
    const Segment* segment = GetSegment(object);
    if (!segment || type != KGE::kSurfRoad)
        return;
    const auto triangle = [&out](const KSL::Point& a, const KSL::Point& b, const KSL::Point& c) {
        KGE::Entity::Surface surface;
        surface.v[0] = a, surface.v[1] = b, surface.v[2] = c;
        out.push_back(surface);
    };
    const KSL::Point* p = segment->points;
    if (segment->flags & kCrossroad) {
        triangle(p[0], p[1], p[2]);
        triangle(p[1], p[3], p[2]);
        return;
    }
    constexpr int kSamples = 9;
    constexpr int32_t kHalfWidth = 400, kAboveGround = 50;
    std::vector<KSL::Point> samples, left, right;
    // Taken from 0 to kParamEnd and not between the link parameters the mesh uses, so the surface
    // runs on to the road's very ends.
    KSL::CubicSpline::Sample(p, kSamples, 0, kParamEnd, samples);
    KSL::OffsetPolyline2D(samples, kHalfWidth, left, true);
    KSL::OffsetPolyline2D(samples, kHalfWidth, right, false);
    for (std::vector<KSL::Point>* side : {&left, &right})
        for (size_t i = 0; i < side->size(); ++i) {
            KSL::Point& point = (*side)[i];
            const KSL::Point ground = OnGround(KSL::Point(point.x, point.y));
            // Each edge follows the terrain under itself; where that has no height, the centre
            // line's sample of the same index is used.
            point.z = (ground.HasHeight() ? ground.z : samples[i].z) + kAboveGround;
        }
    // Nine points a side give eight quads and so sixteen triangles. Both sizes are tested so that
    // a shorter side ends the strip.
    for (size_t i = 0; i + 1 < left.size() && i + 1 < right.size(); ++i) {
        triangle(left[i], right[i], left[i + 1]);
        triangle(right[i], right[i + 1], left[i + 1]);
    }
}

bool RoadSystem::GetRoadFootprint(int32_t segment, std::vector<KSL::RoadCell>& out) const
{
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    out.clear();
    // An index in range can still name a freed slot, which has no object.
    if (segment < 0 || size_t(segment) >= m_RoadSeg.size() || !m_RoadSeg[size_t(segment)].object)
        return false;
    constexpr size_t kFootprintRoom = 2000;
    out.reserve(kFootprintRoom);
    KSL::CubicSpline::RasterizeRoadCells(m_RoadSeg[size_t(segment)].points, out);
    return true;
}

RoadSystem* CreateRoadSystem()
{
    // Gives null instead of throwing when there is no memory, so the result has to be tested.
    return new (std::nothrow) RoadSystem();
}

void InstallRoadSystem()
{
    // KGE gets only a function that returns its own interface, so it can make the road system
    // without knowing this class.
    KGE::SetRoadSystemMaker([]() -> KGE::IRoadSystem* { return CreateRoadSystem(); });
}

void RoadSystem::SwapFrameData()
{
    RenderTrace::Step("RoadSystem::SwapFrameData");
    // Nothing is done when there is no current road system or it is of another class.
    auto* roads = dynamic_cast<RoadSystem*>(KGE::GetCurrentRoadSystem());
    if (!roads)
        return;
    // BuildMesh writes the origins under the same lock, so none is copied half written.
    std::lock_guard<std::recursive_mutex> lock(g_RoadLock);
    for (const Segment& segment : roads->m_RoadSeg)
        if (segment.renderObj)
            segment.renderObj->SwapFrame();
}

void RoadSystem::InitDeviceObjects()
{
    RenderTrace::Step("RoadSystem::InitDeviceObjects");
    InitRoadDeviceObjects();
}

} // namespace KR
