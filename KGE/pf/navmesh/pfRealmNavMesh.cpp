/*
 * Finds navigation polygons by position or by global number and keeps the shared point pool from
 * growing without end. A position is resolved first to a tile and then to the polygon in it that
 * lies nearest in height. Rings hold point numbers rather than coordinates, so a compaction marks
 * the points in use, then renumbers the rings and rewrites the pool together. The number table
 * comes from the last rebuild, which is why restoring the base meshes marks the mesh dirty.
 */
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KGE/pf/navmesh/pfNavGround.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfPointPool.h"

namespace KGE {

RealmNavMesh g_RealmNavMeshes[kNavMeshStoreCount];
RealmNavMesh& g_RealmNavMesh = g_RealmNavMeshes[0];

NavPolygon g_NavGroundPolygon;
NavPolygonList g_NavTileRects;
std::map<int32_t, NavBox> g_NavAreaBoxes;
std::vector<NavVolume> g_NavSurfaceVolumes;
std::vector<KSL::VecF> g_NavSurfacePoints;
NavPolygonList g_NavSurfacePolygons;
NavPolygonList g_NavSlopeOutlines;
NavPolygonList g_NavGrownOutlines;
uint32_t g_NavCompactedCount = 0;
bool g_NavNeighbourhoodDirty = false;

namespace {

constexpr int32_t kCompactGrowth = 2000;

// Every polygon list whose rings a compaction must keep and renumber.
template <typename Visit>
void ForEachKeptList(RealmNavMesh& store, Visit visit)
{
    // Marking and renumbering both walk these lists. A list left out would lose its points and
    // keep numbers that name other points after the compaction.
    visit(g_NavTileRects);
    for (NavPolygonList& tile : store.tiles)
        visit(tile);
    for (NavPolygonList& tile : store.baseTiles)
        visit(tile);
    visit(store.footprints);
    for (NavVolume& volume : store.volumes)
        visit(volume.polygons);
    for (NavVolume& volume : g_NavSurfaceVolumes)
        visit(volume.polygons);
    visit(g_NavSurfacePolygons);
}

// Marks the pool points of the polygon's ring as in use.
void CollectRingPoints(const NavPolygon& poly, std::vector<char>& used)
{
    for (int32_t point : poly.ring)
        used[static_cast<size_t>(point)] = 1;
}

// Renumbers the ring's points to their places in the compacted pool.
void RemapRingPoints(NavPolygon& poly, const std::vector<int32_t>& remap)
{
    for (int32_t& point : poly.ring)
        point = remap[static_cast<size_t>(point)];
}

} // namespace

bool RealmNavMesh::FindTileOfPoint(float x, float y, int32_t& tile) const
{
    // Neighbouring rectangles share their borders, so a point on one goes to the lower tile
    // number. The output keeps its old value when nothing matches.
    for (size_t t = 0; t < g_NavTileRects.size(); ++t) {
        const NavBox& box = g_NavTileRects[t].box;
        if (box.minX <= x && x <= box.maxX && box.minY <= y && y <= box.maxY) {
            tile = static_cast<int32_t>(t);
            return true;
        }
    }
    return false;
}

NavPolygon* RealmNavMesh::FindPolygonInTile(float x, float y, float z, NavPolygonList& list)
{
    float ground = CurrentGroundHeight(x, y);
    double best = std::numeric_limits<float>::max();
    NavPolygon* found = nullptr;
    KSL::VecF p{x, y, z};
    for (NavPolygon& poly : list) {
        if (!NavGeom::PointInConvexPolygon(poly, p))
            continue;
        // At z 500 over ground at 480 a ground polygon scores 20, and a raised one whose plane is
        // 5 away beats it.
        double distance = poly.IsGround() ? std::fabs(static_cast<double>(ground) - z)
                                          : std::fabs(NavGeom::PlaneDistance(NavGeom::GetPlane(poly), p));
        if (distance < best) {
            best = distance;
            found = &poly;
        }
    }
    return found;
}

NavPolygon* RealmNavMesh::GetContainingPolygon(float x, float y, float z)
{
    int32_t tile = 0;
    if (!FindTileOfPoint(x, y, tile))
        return nullptr;
    return FindPolygonInTile(x, y, z, tiles[tile]);
}

NavPolygon* RealmNavMesh::GetPolygonByIndex(int32_t polygonIndex)
{
    // Column 2, row 5 is tile 2 * 16 + 5 = 37.
    const NavPolyRef& ref = index[static_cast<size_t>(polygonIndex)];
    return &tiles[ref.tx * kTilesPerSide + ref.ty][static_cast<size_t>(ref.position)];
}

void RealmNavMesh::CompactPoints(bool force)
{
    int64_t n = g_PointPool.Count(), c = g_NavCompactedCount;
    if (n <= c)
        return;
    // Both limits must be reached: after a compaction to 1000 points the next waits for 3000,
    // after one to 10000 it waits for 15000.
    if (!force && (n < c + kCompactGrowth || n < static_cast<int64_t>(static_cast<double>(c) * 1.5)))
        return;

    std::vector<char> used(static_cast<size_t>(n), 0);
    CollectRingPoints(g_NavGroundPolygon, used);
    ForEachKeptList(*this, [&](NavPolygonList& list) {
        for (const NavPolygon& poly : list)
            CollectRingPoints(poly, used);
    });

    // If points 0, 2 and 5 are in use they become 0, 1 and 2. The others stay -1, which no visited
    // ring can pick up because the same lists were marked.
    std::vector<int32_t> remap(static_cast<size_t>(n), -1);
    std::vector<KSL::VecF> kept;
    for (int32_t i = 0; i < n; ++i) {
        if (!used[static_cast<size_t>(i)])
            continue;
        remap[static_cast<size_t>(i)] = static_cast<int32_t>(kept.size());
        kept.push_back(g_PointPool[i]);
    }
    RemapRingPoints(g_NavGroundPolygon, remap);
    ForEachKeptList(*this, [&](NavPolygonList& list) {
        for (NavPolygon& poly : list)
            RemapRingPoints(poly, remap);
    });

    // Appending each point at its own bucket keeps the numbers in order and every point apart: a
    // crossing cut on an edge may lie within the weld distance of a point off that edge, and the two
    // must not merge now.
    g_PointPool.Clear();
    g_PointPool.Reserve(kept.size());
    for (const KSL::VecF& p : kept)
        g_PointPool.AppendToBucket(p, PointPool::HashCell(PointPool::CellOf(p.x), PointPool::CellOf(p.y)));
    g_NavCompactedCount = static_cast<uint32_t>(kept.size());
}

void RealmNavMesh::RestoreBaseMeshes()
{
    // Copied, not moved, so that the base tiles can be restored again. The store's volumes stay,
    // while the footprints go because the cuts they record are undone.
    for (int32_t t = 0; t < kTileCount; ++t)
        tiles[t] = baseTiles[t];
    footprints.clear();
    g_NavNeighbourhoodDirty = true;
}

} // namespace KGE
