// The adjacency rebuild of the navigation mesh: conforming tile borders, global numbering, links
// across shared edges, the height check of each link and the removal of corners inside shared
// boundaries.
#include <algorithm>
#include <cmath>
#include <set>

#include "KGE/pf/navmesh/pfNavGround.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

namespace KGE {

namespace {

constexpr float kBorderMargin = 100.0f;
constexpr double kEdgeTolerance = 2.0;
constexpr double kMinEdgeLength = 0.0001;
constexpr double kMaxStepHeight = 100.0;

bool Holds(const std::vector<int32_t>& list, int32_t value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<int32_t> Near(int32_t point)
{
    std::vector<int32_t> near;
    const KSL::VecF& p = g_PointPool[point];
    g_PointPool.CollectNear2D(near, p.x, p.y);
    return near;
}

// Steps from position `from` forward around the ring until a corner lies in `near`; the ring's
// length when none does.
int32_t StepsUntilNear(const NavPolygon& poly, int32_t from, const std::vector<int32_t>& near)
{
    int32_t n = static_cast<int32_t>(poly.ring.size());
    for (int32_t s = 0; s < n; ++s)
        if (Holds(near, poly.ring[static_cast<size_t>((from + s) % n)]))
            return s;
    return n;
}

void Unlink(NavPolygon& p, int32_t edge, size_t slot, NavPolygon& g, int32_t gEdge)
{
    std::vector<int32_t>& list = p.edgeNeighbours[edge];
    int32_t other = list[slot];
    list[slot] = list.back();
    list.pop_back();
    p.neighbourEdge.erase(other);
    auto across = g.edgeNeighbours.find(gEdge);
    if (across != g.edgeNeighbours.end())
        across->second.erase(std::remove(across->second.begin(), across->second.end(), p.index), across->second.end());
    g.neighbourEdge.erase(p.index);
}

// Drops the marked corners and moves each kept edge's neighbours along with it. The edge from a
// dropped corner becomes part of the kept edge before it, and so do its neighbours: a third polygon
// beside it keeps its link both ways. A polygon that would keep fewer than three corners keeps its
// ring.
void CompactRing(NavPolygon& poly, const std::set<int32_t>& removed)
{
    poly.neighbourEdge.clear();
    int32_t n = static_cast<int32_t>(poly.ring.size());
    bool cut = !removed.empty() && n - static_cast<int32_t>(removed.size()) >= 3;
    std::map<int32_t, std::vector<int32_t>> edges;
    std::vector<int32_t> ring;
    // Edges from dropped corners before the first kept one belong to the ring's last edge.
    std::vector<int32_t> wrapped;
    const auto join = [](std::vector<int32_t>& list, const std::vector<int32_t>& more) {
        for (int32_t q : more)
            if (std::find(list.begin(), list.end(), q) == list.end())
                list.push_back(q);
    };
    for (int32_t o = 0; o < n; ++o) {
        auto across = poly.edgeNeighbours.find(o);
        if (cut && NavGeom::SetContains(removed, o)) {
            if (across != poly.edgeNeighbours.end())
                join(ring.empty() ? wrapped : edges[static_cast<int32_t>(ring.size()) - 1], across->second);
            continue;
        }
        int32_t w = static_cast<int32_t>(ring.size());
        ring.push_back(poly.ring[static_cast<size_t>(o)]);
        std::vector<int32_t>& list = edges[w];
        if (across != poly.edgeNeighbours.end())
            list = std::move(across->second);
    }
    join(edges[static_cast<int32_t>(ring.size()) - 1], wrapped);
    for (const auto& [w, list] : edges)
        for (int32_t q : list)
            if (!poly.neighbourEdge.count(q))
                poly.neighbourEdge[q] = w;
    poly.ring.swap(ring);
    poly.edgeNeighbours.swap(edges);
}

// The edges whose line passes near p within their span, nearest first (ring order among equals). Near
// a corner p can be near the lines of both edges that meet there; inserted into the farther one, it
// would sit out of place beside the corner and fold the ring back over itself.
std::vector<size_t> EdgesNearestFirst(const NavPolygon& poly, const KSL::VecF& p)
{
    std::vector<std::pair<double, size_t>> near;
    const size_t n = poly.ring.size();
    for (size_t e = 0; e < n; ++e) {
        const KSL::VecF a = poly.Corner(e), b = poly.Corner((e + 1) % n);
        const double length = std::sqrt(PointDist2DSquared(a, b));
        if (length <= kMinEdgeLength || !NavGeom::NearLine(a, p, b, kEdgeTolerance) ||
            !NavGeom::WithinSpan(a, p, b, 0.01))
            continue;
        const double off = (double(b.x) - a.x) * (double(p.y) - a.y) - (double(b.y) - a.y) * (double(p.x) - a.x);
        near.emplace_back(std::fabs(off) / length, e);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<size_t> edges;
    for (const auto& [distance, e] : near)
        edges.push_back(e);
    return edges;
}

} // namespace

void RealmNavMesh::CollectBorderPolygons(int32_t a, int32_t b, NavPolygonList& out)
{
    size_t t = static_cast<size_t>(a * kTilesPerSide + b);
    if (t >= g_NavTileRects.size())
        return;
    NavBox box = g_NavTileRects[t].GetBox().Grown2D(kBorderMargin);
    if (a > 0)
        NavGeom::CollectInBox(box, tiles[(a - 1) * kTilesPerSide + b], out);
    if (a < kTilesPerSide - 1)
        NavGeom::CollectInBox(box, tiles[(a + 1) * kTilesPerSide + b], out);
    if (b > 0)
        NavGeom::CollectInBox(box, tiles[a * kTilesPerSide + b - 1], out);
    if (b < kTilesPerSide - 1)
        NavGeom::CollectInBox(box, tiles[a * kTilesPerSide + b + 1], out);
}

void RealmNavMesh::InsertEdgeVertices(NavPolygonList& tile, NavPolygonList& border)
{
    std::set<int32_t> points;
    for (const NavPolygonList* list : {&tile, &border})
        for (const NavPolygon& poly : *list)
            points.insert(poly.ring.begin(), poly.ring.end());
    for (int32_t v : points) {
        for (NavPolygon& poly : tile) {
            const KSL::VecF pv = g_PointPool[v];
            NavBox box = poly.GetBox().Grown2D(static_cast<float>(kEdgeTolerance));
            if (pv.x < box.minX || pv.x > box.maxX || pv.y < box.minY || pv.y > box.maxY)
                continue;
            if (Holds(poly.ring, v))
                continue;
            for (const size_t e : EdgesNearestFirst(poly, pv)) {
                const KSL::VecF a = poly.Corner(e), b = poly.Corner((e + 1) % poly.ring.size());
                double length = std::sqrt(PointDist2DSquared(a, b));
                double k = std::sqrt(PointDist2DSquared(a, pv)) / length;
                KSL::VecF onEdge{static_cast<float>(a.x + (static_cast<double>(b.x) - a.x) * k),
                                 static_cast<float>(a.y + (static_cast<double>(b.y) - a.y) * k),
                                 static_cast<float>(a.z + (static_cast<double>(b.z) - a.z) * k)};
                int32_t inserted = g_PointPool.AddPoint(onEdge);
                if (Holds(poly.ring, inserted))
                    continue;
                poly.ring.insert(poly.ring.begin() + static_cast<std::ptrdiff_t>(e + 1), inserted);
                poly.box.MarkNotComputed();
                break;
            }
        }
    }
}

void RealmNavMesh::RebuildNeighbourhood()
{
    if (!g_NavNeighbourhoodDirty)
        return;
    CompactPoints(true);
    g_NavNeighbourhoodDirty = false;
    index.clear();

    for (int32_t t = 0; t < kTileCount; ++t) {
        NavPolygonList border;
        CollectBorderPolygons(t / kTilesPerSide, t % kTilesPerSide, border);
        InsertEdgeVertices(tiles[t], border);
    }

    // Numbering, and for every pool point the polygons with a corner near it.
    std::vector<std::vector<int32_t>> pointPolygons(static_cast<size_t>(g_PointPool.Count()));
    std::vector<int32_t> near;
    int32_t running = 0;
    for (int32_t t = 0; t < kTileCount; ++t) {
        for (size_t j = 0; j < tiles[t].size(); ++j) {
            NavPolygon& poly = tiles[t][j];
            poly.index = running++;
            index.push_back({static_cast<int32_t>(j), t / kTilesPerSide, t % kTilesPerSide});
            poly.centroid = NavGeom::Centroid(poly);
            poly.ClearNeighbours();
            for (int32_t corner : poly.ring) {
                const KSL::VecF& p = g_PointPool[corner];
                g_PointPool.CollectNear2D(near, p.x, p.y);
                for (int32_t q : near)
                    pointPolygons[static_cast<size_t>(q)].push_back(poly.index);
            }
        }
    }

    // Linking: a neighbour joins at the first edge where it is near both ends.
    for (NavPolyRef& ref : index) {
        NavPolygon& poly = tiles[ref.tx * kTilesPerSide + ref.ty][static_cast<size_t>(ref.position)];
        size_t n = poly.ring.size();
        for (size_t e = 0; e < n; ++e) {
            std::vector<int32_t>& across = poly.edgeNeighbours[static_cast<int32_t>(e)];
            const std::vector<int32_t>& atA = pointPolygons[static_cast<size_t>(poly.ring[e])];
            const std::vector<int32_t>& atB = pointPolygons[static_cast<size_t>(poly.ring[(e + 1) % n])];
            for (int32_t q : atA) {
                if (q == poly.index || !Holds(atB, q) || poly.neighbourEdge.count(q))
                    continue;
                across.push_back(q);
                poly.neighbourEdge[q] = static_cast<int32_t>(e);
            }
        }
    }

    // Checking each link: the two polygons must meet in height, and a boundary shared over more
    // than one corner loses its inner corners.
    std::vector<std::set<int32_t>> removal(index.size());
    for (int32_t pi = 0; pi < static_cast<int32_t>(index.size()); ++pi) {
        NavPolygon& p = *GetPolygonByIndex(pi);
        int32_t n = static_cast<int32_t>(p.ring.size());
        for (int32_t k = 0; k < n; ++k) {
            std::vector<int32_t>& across = p.edgeNeighbours[k];
            for (size_t slot = 0; slot < across.size();) {
                NavPolygon& g = *GetPolygonByIndex(across[slot]);
                int32_t ng = static_cast<int32_t>(g.ring.size());
                auto back = g.neighbourEdge.find(p.index);
                int32_t gEdge = back == g.neighbourEdge.end() ? 0 : back->second;
                std::vector<int32_t> nearG = ng > 0 ? Near(g.ring[static_cast<size_t>(gEdge)]) : std::vector<int32_t>{};
                std::vector<int32_t> nearP = Near(p.ring[static_cast<size_t>(k)]);
                int32_t s = StepsUntilNear(p, NavGeom::RingNext(k, n), nearG);
                int32_t t = ng > 0 ? StepsUntilNear(g, NavGeom::RingNext(gEdge, ng), nearP) : 0;
                int32_t j = ng > 0 ? g.ring[static_cast<size_t>((gEdge + 1 + t) % ng)] : -1;
                const KSL::VecF& pk = g_PointPool[p.ring[static_cast<size_t>(k)]];
                bool good = false;
                if (j < 0) {
                    good = false;
                } else if (p.IsGround() && g.IsGround()) {
                    good = true;
                } else if (p.IsGround()) {
                    good = std::fabs(g_PointPool[j].z - CurrentGroundHeight(pk.x, pk.y)) < kMaxStepHeight;
                } else if (g.IsGround()) {
                    const KSL::VecF& pj = g_PointPool[j];
                    good = std::fabs(pk.z - CurrentGroundHeight(pj.x, pj.y)) < kMaxStepHeight;
                } else {
                    good = j == p.ring[static_cast<size_t>(k)];
                }
                if (s != t)
                    good = false;
                // A link G does not return is no shared edge: G's boundary bends through a corner P's edge
                // lacks. Counting G's steps from an edge that does not face P would strip corners
                // from both while their links stay.
                if (back == g.neighbourEdge.end())
                    good = false;
                if (Holds(nearG, p.ring[static_cast<size_t>(k)]) || !good) {
                    Unlink(p, k, slot, g, gEdge);
                    continue;
                }
                for (int32_t q = 0; q < s; ++q) {
                    removal[static_cast<size_t>(pi)].insert((k + 1 + q) % n);
                    removal[static_cast<size_t>(g.index)].insert((gEdge + 1 + q) % ng);
                }
                ++slot;
            }
        }
    }

    for (int32_t pi = 0; pi < static_cast<int32_t>(index.size()); ++pi)
        CompactRing(*GetPolygonByIndex(pi), removal[static_cast<size_t>(pi)]);
    searchGraph.Build(*this);
}

} // namespace KGE
