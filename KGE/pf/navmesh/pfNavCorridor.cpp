// Corridor search over the navigation mesh and string pulling through the corridor.
#include "KGE/pf/navmesh/pfNavCorridor.h"

#include <algorithm>
#include <cmath>

#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "KGE/pf/navmesh/pfNavShape.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

namespace KGE {

// FindCorridor fills this before SearchCorridor reads it, so two searches must not overlap.
NavSearchContext g_NavSearch;
// PullStringThroughCorridor sizes both lists, GetCorridorPortal fills them and AddPortalCrossings
// reads them. They are shared, so one string pulling has to end before another begins.
std::vector<KSL::VecF> g_NavPortalLeft;
std::vector<KSL::VecF> g_NavPortalRight;

namespace {

// Number of polygons one search may expand. The pop after the 10000th expansion ends the search
// without a route.
constexpr int32_t kExpansionBudget = 10000;
// Has to be large because a point without height arrives at about 2^31, where neighbouring floats
// are 128 apart: a drop of 50 would round away and leave a segment of no length, while 1000 rounds
// to 1024.
constexpr float kProjectionDrop = 1000.0f;

// Height is ignored and the fraction dropped, so costs and heuristics are whole units: offsets of
// 3 and 4 give 5, and a distance of 10.9 gives 10.
uint32_t Distance2D(const KSL::VecF& a, const KSL::VecF& b)
{
    double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
    return static_cast<uint32_t>(std::sqrt(dx * dx + dy * dy));
}

// Heap order by heuristic + cost, summed wide so that a closed node's marker cannot wrap.
uint64_t Key(const NavSearchNode& node)
{
    return static_cast<uint64_t>(node.heuristic) + node.cost;
}

// The open list: a binary min-heap by key whose entries' slots the node table keeps.
class OpenList {
public:
    // Works in the caller's vector; clearing it keeps the capacity for the next search.
    OpenList(std::vector<NavOpenEntry>& heap, NavSearchNodes& nodes) : m_heap(heap), m_nodes(nodes) { m_heap.clear(); }

    void Push(NavSearchNode& node)
    {
        m_heap.push_back({Key(node), node.index});
        // SiftUp ends in Place even when nothing moves, and that is what records the new entry's
        // slot.
        SiftUp(m_heap.size() - 1);
    }
    // After the node's cost went down.
    void Raise(NavSearchNode& node)
    {
        int32_t slot = m_nodes.OpenSlot(node.index);
        // Popped nodes have slot -1 and so have no entry to update.
        if (slot < 0)
            return;
        m_heap[static_cast<size_t>(slot)].key = Key(node);
        // A lower cost can only move an entry toward the root, so sifting up is enough. A raised
        // key would need the other direction, which this does not handle.
        SiftUp(static_cast<size_t>(slot));
    }
    // The node with the smallest key; on equal children the right one moves up.
    NavSearchNode* Pop()
    {
        if (m_heap.empty())
            return nullptr;
        // The last entry refills the hole at the root: smaller children move up until it fits.
        // With keys 3, 5, 5, 9 the 3 leaves, the right 5 moves to the root and 9 takes its place,
        // giving 5, 5, 9.
        NavOpenEntry top = m_heap.front();
        m_nodes.OpenSlot(top.index) = -1;
        NavOpenEntry last = m_heap.back();
        m_heap.pop_back();
        // The popped entry was the last one, so there is nothing to move and its slot is already
        // -1.
        if (m_heap.empty())
            return &m_nodes.Touched(top.index);
        size_t i = 0;
        for (;;) {
            size_t left = 2 * i + 1, right = left + 1;
            if (left >= m_heap.size())
                break;
            size_t child = (right < m_heap.size() && m_heap[right].key <= m_heap[left].key) ? right : left;
            if (!(m_heap[child].key < last.key))
                break;
            Place(i, m_heap[child]);
            i = child;
        }
        Place(i, last);
        return &m_nodes.Touched(top.index);
    }

private:
    // Entries change position through here, which keeps each node's OpenSlot equal to its place in
    // the heap. Raise depends on that.
    void Place(size_t slot, const NavOpenEntry& entry)
    {
        m_heap[slot] = entry;
        m_nodes.OpenSlot(entry.index) = static_cast<int32_t>(slot);
    }
    void SiftUp(size_t i)
    {
        NavOpenEntry entry = m_heap[i];
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            // Strict comparison: an entry with the same key as its parent stays below it.
            if (!(entry.key < m_heap[parent].key))
                break;
            Place(i, m_heap[parent]);
            i = parent;
        }
        Place(i, entry);
    }

    std::vector<NavOpenEntry>& m_heap;
    NavSearchNodes& m_nodes;
};

// Edge e runs from corner e to the next one, wrapping at the end: in a ring of four, edge 3 joins
// corners 3 and 0.
KSL::VecF EdgeMidpoint(const NavPolygon& p, size_t e)
{
    const KSL::VecF& a = p.Corner(e);
    const KSL::VecF& b = p.Corner((e + 1) % p.ring.size());
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// Where the vertical line through p meets the polygon's plane; p itself for an upright plane.
KSL::VecF ProjectOntoPlane(const KSL::VecF& p, NavPolygon& poly)
{
    KSL::VecF r;
    double t = 0;
    if (!NavGeom::IntersectSegmentPlane(p, {p.x, p.y, p.z - kProjectionDrop}, r, NavGeom::GetPlane(poly), t))
        return p;
    return r;
}

// Height at the first corner of the edge that leads to the other polygon, or at corner 0 when the
// two are not linked.
float CornerHeightToward(const NavPolygon& from, const NavPolygon& to)
{
    auto edge = from.neighbourEdge.find(to.index);
    return from.Corner(static_cast<size_t>(edge == from.neighbourEdge.end() ? 0 : edge->second)).z;
}

// Carries polygon k's plane onto polygon k - 1's.
plat::Matrix StepMatrix(NavPolygon& d, NavPolygon& k)
{
    // Two raised polygons are aligned directly, as are two ground polygons at the end. In the
    // mixed cases a copy of the ground polygon is first lifted to the height of the raised one's
    // edge, so that the two planes being aligned meet there.
    if (!d.IsGround() && !k.IsGround())
        return NavGeom::AlignPlanesMatrix(d, k);
    if (!d.IsGround()) {
        NavPolygon lifted;
        NavGeom::ProjectToHeight(k, CornerHeightToward(d, k), lifted);
        return NavGeom::AlignPlanesMatrix(d, lifted);
    }
    if (!k.IsGround()) {
        float v = CornerHeightToward(k, d);
        NavPolygon lifted;
        NavGeom::ProjectToHeight(d, v, lifted);
        // The left factor applies first: k is laid onto the lifted copy, then moved down by v onto
        // the real ground polygon. With an edge at height 300, the copy lies at 300 and the
        // translation takes the 300 off again.
        return plat::MatrixMultiply(NavGeom::AlignPlanesMatrix(lifted, k), plat::MatrixTranslation(0, 0, -v));
    }
    return NavGeom::AlignPlanesMatrix(d, k);
}

// Whether both points are corners of the polygon: a convex neighbour holding both ends of an edge
// covers all of it, which spares the usual portal its clipping.
bool HasCorners(const NavPolygon& polygon, int32_t a, int32_t b)
{
    bool hasA = false, hasB = false;
    // Rings hold point pool indices, so corners are compared as numbers, without a distance
    // tolerance.
    for (int32_t corner : polygon.ring) {
        hasA |= corner == a;
        hasB |= corner == b;
    }
    return hasA && hasB;
}

// How far outside the next polygon's outline a portal may reach: the band within which a cut counts a
// corner as on its plane, so that edges welded a little apart still meet.
constexpr double kPortalSlack = 1.0;

// The span of edge a-b (unfolded) that the next polygon covers, its corners unfolded by m. Tile
// borders and cut-outs leave neighbours that share only part of an edge, and the funnel must not
// pass the edge beyond them. The edge is kept whole when the next polygon covers none of it.
void ClipPortalToNeighbour(KSL::VecF& a, KSL::VecF& b, const NavPolygon& next, const plat::Matrix& m)
{
    // The edge is treated as a + t(b - a), and each side of the neighbour narrows the range
    // from..to. For an edge from x = 0 to 100 and a neighbour covering 40 to 80, the slack of 1
    // gives t = 0.39 to 0.81 before the weld test below.
    const size_t n = next.ring.size();
    std::vector<KSL::VecF> corners(n);
    for (size_t k = 0; k < n; ++k)
        corners[k] = NavGeom::TransformPoint(m, next.Corner(k));
    double twiceArea = 0;
    for (size_t k = 0; k < n; ++k)
        twiceArea += double(corners[k].x) * corners[(k + 1) % n].y - double(corners[(k + 1) % n].x) * corners[k].y;
    // The sign of the area tells which way the unfolded ring runs, so the inside test works for
    // both windings.
    const double turn = twiceArea < 0 ? -1.0 : 1.0;
    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
    double from = 0, to = 1;
    for (size_t k = 0; k < n && from <= to; ++k) {
        const KSL::VecF& u = corners[k];
        const KSL::VecF& v = corners[(k + 1) % n];
        const double dx = double(v.x) - u.x, dy = double(v.y) - u.y, length = std::sqrt(dx * dx + dy * dy);
        // A side without length has no direction to test against.
        if (length == 0)
            continue;
        // Inside when left of u->v (of a counter-clockwise ring) or within the slack of its line.
        const double at = turn * (dx * (double(a.y) - u.y) - dy * (double(a.x) - u.x)) + kPortalSlack * length;
        const double rate = turn * (dx * ey - dy * ex);
        // The edge runs parallel to this side, so it is inside or outside as a whole. Setting from
        // to 2 puts it past to, which ends the loop and leaves the edge unclipped.
        if (rate == 0) {
            if (at < 0)
                from = 2;
        } else if (rate > 0) {
            // The edge enters this side's inner half here, so the latest entry counts.
            from = std::max(from, -at / rate);
        } else {
            // The edge leaves the inner half here, so the earliest exit counts.
            to = std::min(to, -at / rate);
        }
    }
    if (from > to)
        return;
    // An end the neighbour falls short of by less than the weld distance stays where it is: the two
    // outlines meet there within the welding, and a point beside a corner would leave the funnel an
    // apex on the next portal's line.
    const double length = std::sqrt(ex * ex + ey * ey);
    if (from * length < PointPool::kWeldDistance)
        from = 0;
    if ((1 - to) * length < PointPool::kWeldDistance)
        to = 1;
    const KSL::VecF start = a;
    auto along = [&](double t) {
        return KSL::VecF{static_cast<float>(start.x + ex * t), static_cast<float>(start.y + ey * t),
                         static_cast<float>(start.z + (double(b.z) - start.z) * t)};
    };
    // Both ends are computed before b is overwritten, because along still reads b.z; start is a
    // copy of a for the same reason.
    const KSL::VecF end = along(to);
    a = along(from);
    b = end;
}

} // namespace

KSL::VecF PortalMidpoint(int32_t w, const NavPolygon& p)
{
    auto edge = p.neighbourEdge.find(w);
    return EdgeMidpoint(p, edge == p.neighbourEdge.end() ? 0 : static_cast<size_t>(edge->second));
}

// Flattens the neighbour links into one array: those of polygon i lie from firstLink[i] up to
// firstLink[i + 1]. Polygons with 2, 0 and 3 links give 0, 2, 2, 5, the extra last entry closing
// the final range. Midpoints and centroids are copies, so the graph must be built again whenever
// polygons or their links change.
void NavSearchGraph::Build(RealmNavMesh& store)
{
    size_t count = store.index.size();
    firstLink.assign(count + 1, 0);
    links.clear();
    centroids.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const NavPolygon& poly = *store.GetPolygonByIndex(static_cast<int32_t>(i));
        firstLink[i] = static_cast<uint32_t>(links.size());
        centroids[i] = poly.centroid;
        for (const auto& [w, edge] : poly.neighbourEdge)
            links.push_back({w, EdgeMidpoint(poly, static_cast<size_t>(edge))});
    }
    firstLink[count] = static_cast<uint32_t>(links.size());
}

// Grows the table but does not shrink it. Growing can move the nodes, so it must not happen while
// a search holds pointers to them.
void NavSearchNodes::Reserve(size_t count)
{
    if (m_entries.size() < count)
        m_entries.resize(count);
}

// Resets an entry the first time the current search touches it, recognised by its stamp, so a new
// search need not wipe the whole table. The index is not checked; Reserve must have covered it.
NavSearchNode& NavSearchNodes::operator[](int32_t polygonIndex)
{
    Entry& entry = m_entries[static_cast<size_t>(polygonIndex)];
    if (entry.touchedBy != m_search)
        entry = {NavSearchNode(), -1, m_search};
    return entry.node;
}

// Appends to the output and then reverses all of it, so the caller passes an empty list. A false
// result can still leave a partial corridor there, leading to the best polygon reached; it is
// untouched when either end lies on no polygon.
bool RealmNavMesh::FindCorridor(const KSL::VecF& start, const KSL::VecF& destination, NavPolygonList& out)
{
    // Comes first because the lookups and the search below rely on polygon indices and links that
    // match the current tiles.
    RebuildNeighbourhood();
    NavPolygon* from = GetContainingPolygon(start.x, start.y, start.z);
    NavPolygon* to = GetContainingPolygon(destination.x, destination.y, destination.z);
    if (from == nullptr || to == nullptr)
        return false;
    nodes.clear();
    // Done before the search starts, since its nodes point to their parents inside this table.
    nodes.Reserve(index.size());
    g_NavSearch = {destination, start, to->index, this};
    bool found = false;
    const NavPolyRef& ref = index[static_cast<size_t>(from->index)];
    // The corridor's copies leave out the per-edge neighbour lists: string pulling crosses from one
    // polygon to the next by the neighbour's edge alone, and copying them cost a quarter of a search.
    for (NavSearchNode* node = SearchCorridor(openEntries, found, from->index, ref.tx, ref.ty, ref.position);
         node != nullptr; node = node->parent) {
        const NavPolygon& poly = *GetPolygonByIndex(node->index);
        out.emplace_back(poly.id, poly.ring);
        NavPolygon& copy = out.back();
        copy.index = poly.index;
        copy.neighbourEdge = poly.neighbourEdge;
        copy.centroid = poly.centroid;
        copy.planeValid = poly.planeValid;
        copy.plane = poly.plane;
        copy.box = poly.box;
    }
    // Parent links lead from the last polygon back to the start.
    std::reverse(out.begin(), out.end());
    return found;
}

// Best-first search over polygons. Cost is the length travelled through the midpoints of shared
// edges, and the heuristic is the distance from a polygon's centroid to the destination. Returns
// the destination's node, or, when the open list or the budget runs out, the expanded node with
// the smallest heuristic.
NavSearchNode* RealmNavMesh::SearchCorridor(std::vector<NavOpenEntry>& openEntries, bool& found, int32_t startIndex,
                                            int32_t tileX, int32_t tileY, int32_t position)
{
    int32_t budget = kExpansionBudget;
    OpenList open(openEntries, nodes);
    NavSearchNode* start = &nodes[startIndex];
    *start = {startIndex, tileX, tileY, position, 0, 0, nullptr};
    start->heuristic = Distance2D(searchGraph.centroids[static_cast<size_t>(startIndex)], g_NavSearch.destination);
    open.Push(*start);
    NavSearchNode* best = start;
    uint32_t bestHeuristic = start->heuristic;
    NavSearchNode* current = nullptr;
    for (;;) {
        current = open.Pop();
        if (current == nullptr)
            break;
        if (budget-- == 0) {
            current = nullptr;
            break;
        }
        // Tested when the node is popped rather than when it is first reached, so a cheaper way in
        // can still replace its parent while it waits.
        if (current->index == g_NavSearch.destinationIndex)
            break;
        const NavSearchGraph::Link* first = searchGraph.Begin(current->index);
        const NavSearchGraph::Link* last = searchGraph.End(current->index);
        // The point where the path enters this polygon: the start itself, or the midpoint of the
        // edge shared with the parent.
        KSL::VecF entry = g_NavSearch.start;
        if (current->parent != nullptr) {
            const NavSearchGraph::Link* back = std::find_if(first, last, [&](const NavSearchGraph::Link& link) {
                return link.neighbour == current->parent->index;
            });
            entry = back != last ? back->midpoint
                                 : PortalMidpoint(current->parent->index, *GetPolygonByIndex(current->index));
        }
        for (const NavSearchGraph::Link* link = first; link != last; ++link) {
            int32_t w = link->neighbour;
            const KSL::VecF& mid = link->midpoint;
            double dx = static_cast<double>(entry.x) - mid.x, dy = static_cast<double>(entry.y) - mid.y;
            float f = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            // The last leg, from the shared edge to the destination point, belongs to the cost
            // too. Entering at (0, 0) with the midpoint at (30, 40) and the destination at (30,
            // 100) adds 50 + 60 = 110.
            if (w == g_NavSearch.destinationIndex) {
                double ex = static_cast<double>(mid.x) - g_NavSearch.destination.x,
                       ey = static_cast<double>(mid.y) - g_NavSearch.destination.y;
                f += static_cast<float>(std::sqrt(ex * ex + ey * ey));
            }
            uint32_t newCost = static_cast<uint32_t>(f) + current->cost;
            NavSearchNode& g = nodes[w];
            // Equal cost is no improvement; skipping it keeps nodes from being reopened in
            // circles.
            if (g.cost <= newCost)
                continue;
            if (g.heuristic != 0 && g.heuristic != NavSearchNode::kClosed) {
                g.cost = newCost;
                g.parent = current;
                open.Raise(g);
                continue;
            }
            // New nodes arrive here, and so do closed ones reached more cheaply: these get their
            // heuristic back in place of the marker and are expanded again.
            const NavPolyRef& ref = index[static_cast<size_t>(w)];
            g.index = w;
            g.tileX = ref.tx;
            g.tileY = ref.ty;
            g.position = ref.position;
            g.cost = newCost;
            g.parent = current;
            g.heuristic = Distance2D(searchGraph.centroids[static_cast<size_t>(w)], g_NavSearch.destination);
            open.Push(g);
        }
        // Has to precede the closing below, which overwrites the heuristic with the marker. Of
        // equal nodes the first one expanded is kept.
        if (current->heuristic < bestHeuristic) {
            best = current;
            bestHeuristic = current->heuristic;
        }
        current->heuristic = NavSearchNode::kClosed;
    }
    // Both an empty open list and a spent budget leave current null.
    found = current != nullptr;
    return found ? current : best;
}

bool GetCorridorPortal(int32_t i, NavPolygonList& corridor, const KSL::VecF& apex, const KSL::VecF& unfoldedEnd,
                       KSL::VecF& first, KSL::VecF& second, const std::vector<plat::Matrix>& matrices,
                       NavPolygonList& debugPolygons)
{
    int32_t n = static_cast<int32_t>(corridor.size());
    if (i > n - 1)
        return false;
    NavPolygon& poly = corridor[static_cast<size_t>(i)];
    // One polygon is added per call, so steps walked again after the apex moves appear repeatedly
    // in the debug list.
    NavPolygon& unfolded = debugPolygons.emplace_back();
    NavGeom::TransformPolygon(poly, matrices[static_cast<size_t>(i)], unfolded);
    if (i == n - 1) {
        // The last portal has no width, so both of its ends get the same classification.
        first = second = unfoldedEnd;
    } else {
        auto edge = poly.neighbourEdge.find(corridor[static_cast<size_t>(i + 1)].index);
        size_t e = edge == poly.neighbourEdge.end() ? 0 : static_cast<size_t>(edge->second);
        const size_t f = (e + 1) % unfolded.ring.size();
        first = unfolded.Corner(f);
        second = unfolded.Corner(e);
        const NavPolygon& next = corridor[static_cast<size_t>(i + 1)];
        // Clipping happens in unfolded space, so the neighbour's corners need the matrix of its
        // own step, i + 1.
        if (!HasCorners(next, poly.ring[e], poly.ring[f]))
            ClipPortalToNeighbour(second, first, next, matrices[static_cast<size_t>(i + 1)]);
        // Sides are decided from the current apex, since the ring's direction alone does not tell
        // which end lies on the left.
        if (!NavGeom::IsNotRightOf(apex, second, first))
            std::swap(first, second);
    }
    g_NavPortalLeft[static_cast<size_t>(i)] = first;
    g_NavPortalRight[static_cast<size_t>(i)] = second;
    return true;
}

void AddPortalCrossings(int32_t from, int32_t to, const KSL::VecF& a, const KSL::VecF& b, std::vector<KSL::VecF>& out,
                        const std::vector<plat::Matrix>& inverses)
{
    // A crossing of portal k lies on polygon k, so that step's inverse takes it back to the world.
    // Portals the segment misses add nothing, and an empty range adds no points.
    for (int32_t k = from; k < to; ++k) {
        KSL::VecF meeting;
        if (NavGeom::SegmentsMeet(a, b, g_NavPortalLeft[static_cast<size_t>(k)],
                                  g_NavPortalRight[static_cast<size_t>(k)], meeting))
            out.push_back(NavGeom::TransformPoint(inverses[static_cast<size_t>(k)], meeting));
    }
}

void PullStringThroughCorridor(const KSL::VecF& start, const KSL::VecF& end, NavPolygonList& corridor,
                               std::vector<KSL::VecF>& out, std::vector<KSL::VecF>& debugPoints,
                               NavPolygonList& debugPolygons)
{
    out.clear();
    if (corridor.empty())
        return;
    int32_t n = static_cast<int32_t>(corridor.size());
    // Moves both ends vertically onto their polygons, which gives points without height a real
    // one.
    KSL::VecF startOnPlane = ProjectOntoPlane(start, corridor.front());
    KSL::VecF endOnPlane = ProjectOntoPlane(end, corridor.back());

    std::vector<plat::Matrix> matrices(static_cast<size_t>(n)), inverses(static_cast<size_t>(n));
    // Unfolded space is the plane of the ground polygon, which must therefore exist before any
    // string is pulled.
    matrices[0] = NavGeom::AlignPlanesMatrix(g_NavGroundPolygon, corridor[0]);
    // Each matrix folds step k onto k - 1 and then follows the chain already built: step 2 goes
    // through step 1, then step 0, then onto the ground plane.
    for (int32_t k = 1; k < n; ++k)
        matrices[static_cast<size_t>(k)] =
            plat::MatrixMultiply(StepMatrix(corridor[static_cast<size_t>(k - 1)], corridor[static_cast<size_t>(k)]),
                                 matrices[static_cast<size_t>(k - 1)]);
    for (int32_t k = 0; k < n; ++k)
        if (NavGeom::IsIdentity(matrices[static_cast<size_t>(k)]) ||
            !plat::MatrixInverse(matrices[static_cast<size_t>(k)], &inverses[static_cast<size_t>(k)]))
            inverses[static_cast<size_t>(k)] = plat::MatrixIdentity();

    KSL::VecF unfoldedStart = NavGeom::TransformPoint(matrices[0], startOnPlane);
    KSL::VecF unfoldedEnd = NavGeom::TransformPoint(matrices[static_cast<size_t>(n - 1)], endOnPlane);
    // GetCorridorPortal writes by step index and does not grow the lists.
    g_NavPortalLeft.assign(static_cast<size_t>(n), KSL::VecF{});
    g_NavPortalRight.assign(static_cast<size_t>(n), KSL::VecF{});

    // A side's step is the polygon entered through the portal it came from: a point taken from
    // portal i carries step i + 1. That step selects the inverse when the point becomes a corner.
    KSL::VecF apex = unfoldedStart, left = apex, right = apex;
    int32_t apexStep = 0, leftStep = 0, rightStep = 0;
    bool emit = true;
    // Each portal either advances the step or moves the apex to a later step, so the walk ends.
    for (int32_t i = 0;;) {
        // The first pass emits the start, and later passes emit each new apex.
        if (emit) {
            out.push_back(NavGeom::TransformPoint(inverses[static_cast<size_t>(apexStep)], apex));
            emit = false;
        }
        KSL::VecF p1, p2;
        if (!GetCorridorPortal(i, corridor, apex, unfoldedEnd, p1, p2, matrices, debugPolygons))
            break;
        // Both ends are classified against the same funnel before either side moves: 0 is inside,
        // -1 past the left side, 1 past the right.
        int c1 = NavGeom::ClassifyAgainstWedge(apex, left, right, p1);
        int c2 = NavGeom::ClassifyAgainstWedge(apex, left, right, p2);
        if (c1 == 0) {
            left = p1;
            leftStep = i + 1;
        }
        if (c2 == 0) {
            right = p2;
            rightStep = i + 1;
        }
        // Both ends lie past the same side, so the string bends at that side's point. The side
        // must come from a later step than the apex, otherwise the walk would return to the same
        // step for ever.
        if (c1 * c2 == 1 && (c1 == -1 ? leftStep : rightStep) > apexStep) {
            KSL::VecF oldApex = apex;
            int32_t oldStep = apexStep;
            apexStep = c1 == -1 ? leftStep : rightStep;
            apex = c1 == -1 ? left : right;
            left = right = apex;
            leftStep = rightStep = apexStep;
            // The new apex lies on portal apexStep - 1 and is emitted itself, so that portal is
            // left out. Moving from step 0 to step 2 tests portal 0 alone.
            AddPortalCrossings(oldStep, apexStep - 1, oldApex, apex, out, inverses);
            // The walk resumes at the apex's own step, so portals already seen are tested again
            // with the new, closed funnel.
            i = apexStep;
            emit = true;
        } else {
            ++i;
        }
        debugPoints.push_back(left);
        debugPoints.push_back(right);
    }
    // Covers the straight run from the last apex to the end; portal n - 1 is the end point itself
    // and is left out.
    AddPortalCrossings(apexStep, n - 1, apex, unfoldedEnd, out, inverses);
    // Already in world space, so it needs no inverse.
    out.push_back(endOnPlane);
    g_NavPortalLeft.clear();
    g_NavPortalRight.clear();
}

} // namespace KGE
