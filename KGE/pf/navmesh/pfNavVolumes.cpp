// Volumes, surfaces and wings: the edits of the navigation mesh's working tiles after generation.
#include "KGE/pf/navmesh/pfNavVolumes.h"

#include <algorithm>
#include <cmath>

#include "KGE/pf/navmesh/pfNavGenerate.h"
#include "KGE/pf/navmesh/pfNavGround.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavPlanes.h"
#include "KGE/pf/navmesh/pfNavShape.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

namespace KGE {

namespace {

// Distance a wing quad reaches from the cut line; MakeWingQuad scales its unit direction by it,
// before any flattening.
constexpr float kWingWidth = 100.0f;
constexpr int32_t kWingId = -1;
constexpr int32_t kGroundWingId = 0;

// P is taken by value so that flattening leaves the caller's point alone. Corners are pushed as
// they come, so the ring may hold repeats until it is tidied.
void AddCorner(NavPolygon& section, KSL::VecF p, bool flatten)
{
    if (flatten)
        p.z = 0;
    section.ring.push_back(g_PointPool.AddPoint(p));
}

// Corners where the volume's polygons meet `other`: all corners of a coplanar polygon, both ends of
// a cut.
void CollectMeetings(NavVolume& volume, NavPolygon& other, NavPolygon& section, bool flatten)
{
    for (NavPolygon& v : volume.polygons) {
        // A coplanar polygon has no single cut line with `other`, so its whole outline counts,
        // including corners that lie beyond `other`.
        if (NavGeom::AreCoplanar(v, other)) {
            for (size_t i = 0; i < v.ring.size(); ++i)
                AddCorner(section, v.Corner(i), flatten);
            continue;
        }
        KSL::VecF p, q;
        if (NavGeom::IntersectPolygons(v, other, p, q)) {
            AddCorner(section, p, flatten);
            AddCorner(section, q, flatten);
        }
    }
}

// Corners arrive in the order the meetings were found, not around an outline. Sorting comes first
// because dropping a collinear corner only makes sense between its true ring neighbours.
void TidyRing(NavPolygon& section)
{
    NavGeom::SortRingByAngle(section);
    NavGeom::RemoveRepeatedIndices(section.ring);
    NavGeom::RemoveCollinearVertices(section.ring);
}

// Right-handed a x b: (1,0,0) x (0,1,0) gives (0,0,1), and swapping the arguments flips the sign.
// Products are formed in double and narrowed once at the end.
KSL::VecF Cross(const KSL::VecF& a, const KSL::VecF& b)
{
    return {static_cast<float>(static_cast<double>(a.y) * b.z - static_cast<double>(a.z) * b.y),
            static_cast<float>(static_cast<double>(a.z) * b.x - static_cast<double>(a.x) * b.z),
            static_cast<float>(static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x)};
}

KSL::VecF Unit(const KSL::VecF& v)
{
    double length =
        std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
    // A zero vector has no direction; returning early avoids dividing by zero.
    if (length == 0)
        return {};
    return {static_cast<float>(v.x / length), static_cast<float>(v.y / length), static_cast<float>(v.z / length)};
}

KSL::VecF Add(const KSL::VecF& a, const KSL::VecF& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

} // namespace

// Gathers the meetings of the volume with all nearby triangles into one ring and takes its hull,
// so the result is convex even where the terrain is not. With fewer than three collected corners
// it returns false but still hands them over in `out`: InsertSurfaces ignores the result and works
// from two contact points.
bool VolumeTerrainSection(NavPolygonList& triangles, NavVolume& volume, NavPolygon& out, bool flatten)
{
    const NavBox box = NavGeom::EnsureBounds(volume);
    NavPolygon section;
    for (NavPolygon& triangle : triangles)
        if (NavGeom::BoxesOverlap2D(triangle.GetBox(), box))
            CollectMeetings(volume, triangle, section, flatten);
    if (section.ring.size() < 3) {
        out = section;
        return false;
    }
    TidyRing(section);
    NavGeom::ConvexHull2D(section, out);
    return true;
}

// Finds the volume's outline in P's plane, measured against the ground polygon carried there and
// not against P's own ring, so it may reach past P; the subtraction that follows limits it. A
// volume never cuts the polygon whose id it names as owner. `out` is untouched when the owner or
// box test fails.
bool VolumePolygonSection(NavPolygon& p, NavVolume& volume, NavPolygon& out)
{
    if (volume.ownerId == p.id || !NavGeom::BoxesOverlap2D(NavGeom::EnsureBounds(volume), p.GetBox()))
        return false;
    NavPolygon reference;
    NavGeom::ReferenceInPlaneOf(p, reference);
    out = NavPolygon();
    CollectMeetings(volume, reference, out, false);
    if (out.ring.size() < 3)
        return false;
    TidyRing(out);
    return true;
}

void TerrainSectionOfArea(const NavBox& area, NavVolume& volume, NavPolygon& out, bool& found, bool flatten)
{
    // Cleared first, so that without a current ground the caller reads "no section"; `out` then
    // keeps what it held.
    found = false;
    const INavGround* ground = GetCurrentNavGround();
    if (ground == nullptr)
        return;
    NavPolygonList triangles;
    TerrainTriangles(*ground, 1, area, triangles, nullptr);
    found = VolumeTerrainSection(triangles, volume, out, flatten);
}

void CutVolumeFromPolygon(NavPolygon& p, NavVolume& volume, NavPolygonList& out)
{
    NavPolygon section;
    if (VolumePolygonSection(p, volume, section)) {
        NavGeom::SubtractCoplanar(p, section, out);
        return;
    }
    // No section means no cut. The polygon is passed on without its neighbour links, since the
    // list around it is being rewritten.
    p.ClearNeighbours();
    out.push_back(p);
}

// Volumes apply one after another: each works on the merged pieces the previous one left, written
// back into the same list.
void CutVolumesFromList(NavPolygonList& list, std::vector<NavVolume>& volumes)
{
    for (NavVolume& volume : volumes) {
        NavPolygonList cut;
        for (NavPolygon& poly : list)
            CutVolumeFromPolygon(poly, volume, cut);
        NavGeom::MergeAdjacent(cut, list);
    }
}

// Each cutter acts only on polygons in its own plane, as SubtractCoplanar passes the others
// through unchanged. A quad cutter leaves up to four pieces of a polygon, one per edge, so merging
// after each cutter keeps the pieces from multiplying.
void SubtractListFromList(NavPolygonList& list, NavPolygonList& cutters)
{
    for (NavPolygon& cutter : cutters) {
        NavPolygonList pieces;
        for (NavPolygon& poly : list)
            NavGeom::SubtractCoplanar(poly, cutter, pieces);
        NavGeom::MergeAdjacent(pieces, list);
    }
}

// Builds a quad on segment p0-p1 that lies in plane A and reaches behind plane B. With p0 (0,0,0),
// p1 (10,0,0), A's normal (0,0,1) and B the plane y = 0 facing -y, the first direction is
// (0,-100,0); that is in front of B, so it turns to (0,100,0). The ends must differ, or there is
// no direction to build on.
void MakeWingQuad(const NavPlane& a, const NavPlane& b, const KSL::VecF& p0, const KSL::VecF& p1, NavPolygon& out,
                  bool flat)
{
    KSL::VecF s = Unit({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z});
    KSL::VecF w = Unit(Cross(s, {a.nx, a.ny, a.nz}));
    w = {w.x * kWingWidth, w.y * kWingWidth, w.z * kWingWidth};
    if (NavGeom::PlaneSide(b, Add(p0, w)) == 1)
        w = {-w.x, -w.y, -w.z};
    KSL::VecF start = p0, end = p1;
    // Flattening follows the side test, which needs the real heights. Only z is dropped, so a
    // sloping wing gets narrower: (80,0,-60) becomes (80,0,0), 80 wide instead of 100.
    if (flat) {
        w.z = 0;
        start.z = 0;
        end.z = 0;
    }
    out = NavPolygon();
    out.ring = {g_PointPool.AddPoint(start), g_PointPool.AddPoint(Add(start, w)), g_PointPool.AddPoint(Add(end, w)),
                g_PointPool.AddPoint(end)};
    // Turning the direction round also reverses the winding; sorting restores the
    // counter-clockwise ring without which SubtractConvex2D leaves its polygon whole.
    NavGeom::SortRingByAngle(out);
}

void RealmNavMesh::ApplyAllObjects()
{
    g_NavSurfacePoints.clear();
    g_NavSurfacePolygons.clear();
    // Surfaces go in before the volumes, so that ApplyVolumes cuts them along with the rest of the
    // tiles; cutting volumes here as well would repeat that work. The empty filter is not
    // consulted, so all tiles are visited.
    for (NavVolume& volume : g_NavSurfaceVolumes)
        InsertSurfaces(volume.polygons, {}, false, false);
    ApplyVolumes(volumes, NavBox(), false);
}

// Cuts each volume out of the tiles its box overlaps. The terrain area is the given box, else the
// box of the volume's area key; with neither, the volume cuts raised polygons only and leaves the
// ground as it is.
void RealmNavMesh::ApplyVolumes(std::vector<NavVolume>& volumeList, const NavBox& area, bool useGivenArea)
{
    for (NavVolume& volume : volumeList) {
        const NavBox box = NavGeom::EnsureBounds(volume);
        NavPolygon section;
        bool hasSection = false;
        const NavBox* areaBox = nullptr;
        if (useGivenArea)
            areaBox = &area;
        else if (volume.areaKey != 0)
            areaBox = &g_NavAreaBoxes[volume.areaKey];
        bool first = true;
        for (int32_t t = 0; t < kTileCount && static_cast<size_t>(t) < g_NavTileRects.size(); ++t) {
            if (!NavGeom::BoxesOverlap2D(g_NavTileRects[static_cast<size_t>(t)].GetBox(), box))
                continue;
            // The terrain section depends on the volume and not on the tile, so it is worked out
            // at the first overlapping tile and reused for the rest. It is flattened because
            // ground is subtracted in x/y.
            if (first && areaBox != nullptr)
                TerrainSectionOfArea(*areaBox, volume, section, hasSection, true);
            first = false;
            ApplyVolumeToTile(volume, areaBox, hasSection, section, t);
        }
    }
    g_NavNeighbourhoodDirty = true;
    // Compaction waits until the loop is over, when its section rings, which hold pool indices,
    // are out of scope.
    CompactPoints(false);
}

// Works in two passes. Ground is first cut along the grown area box, because a subtraction's cuts
// run right across the polygon they are applied to and would otherwise splinter ground far from
// the volume. Then ground loses the shared flat section, while raised polygons are cut by a
// section found in their own plane. Merging joins what was split needlessly.
void RealmNavMesh::ApplyVolumeToTile(NavVolume& volume, const NavBox* areaBox, bool hasSection, NavPolygon& section,
                                     int32_t tile)
{
    bool cutsGround = hasSection && areaBox != nullptr;
    NavPolygonList first;
    for (NavPolygon& poly : tiles[tile]) {
        if (poly.IsGround() && cutsGround) {
            NavGeom::CutByBoxWithMargin(first, poly, *areaBox);
            continue;
        }
        poly.ClearNeighbours();
        first.push_back(poly);
    }
    NavPolygonList second;
    for (NavPolygon& poly : first) {
        if (!poly.IsGround()) {
            CutVolumeFromPolygon(poly, volume, second);
        } else if (cutsGround) {
            footprints.push_back(section);
            NavGeom::SubtractConvex2D(poly, section, second);
        } else {
            poly.ClearNeighbours();
            second.push_back(poly);
        }
    }
    NavGeom::MergeAdjacent(second, tiles[tile]);
}

// Fits surfaces into each chosen tile: clips them to the tile, splits them at raised polygons,
// ends them at the ground, opens room for them in the tile, and appends them last so that this
// call's cutters for the tile do not cut them there. With restrictToFilter set, an empty filter
// selects no tile.
void RealmNavMesh::InsertSurfaces(const NavPolygonList& surfaces, const std::vector<int32_t>& filter,
                                  bool restrictToFilter, bool cutVolumes)
{
    for (int32_t t = 0; t < kTileCount && static_cast<size_t>(t) < g_NavTileRects.size(); ++t) {
        if (restrictToFilter && std::find(filter.begin(), filter.end(), t) == filter.end())
            continue;
        NavPolygon& rect = g_NavTileRects[static_cast<size_t>(t)];
        rect.box.MarkNotComputed();
        NavPolygonList q;
        NavGeom::CutByBox(surfaces, rect.GetBox(), true, q);

        // Raised tile polygons split the surfaces that cross them; the wing on the tile's side cuts
        // the tile, the one on the surface's side cuts the surface.
        NavPolygonList cutters, farWings;
        for (NavPolygon& u : tiles[t]) {
            // Called for its effect: the plane is computed here because u.plane is read directly
            // below.
            NavGeom::GetPlane(u);
            NavPolygonList next;
            for (NavPolygon& v : q) {
                NavGeom::GetPlane(v);
                KSL::VecF p0, p1;
                if (!u.IsGround() && NavGeom::IntersectPolygons(u, v, p0, p1)) {
                    NavPolygon front, back;
                    // The split follows U's whole plane, even beyond U's outline, and both parts
                    // stay in the list for the next tile polygon. What lies behind U is removed
                    // later, by the far wing.
                    NavGeom::SplitByPlane(v, u.plane, front, back);
                    if (!front.ring.empty()) {
                        NavPolygon nearWing, farWing;
                        // The near wing lies in U's plane behind V and cuts the tile; the far wing
                        // lies in V's plane behind U and cuts the surface.
                        MakeWingQuad(u.plane, NavGeom::GetPlane(v), p0, p1, nearWing, false);
                        MakeWingQuad(NavGeom::GetPlane(v), u.plane, p0, p1, farWing, false);
                        nearWing.id = kWingId;
                        farWing.id = kWingId;
                        cutters.push_back(std::move(nearWing));
                        farWings.push_back(std::move(farWing));
                        next.push_back(std::move(front));
                    }
                    if (!back.ring.empty())
                        next.push_back(std::move(back));
                    continue;
                }
                // A surface lying in a tile polygon's plane is itself the cutter, so the two do
                // not cover the same area twice.
                if (!u.IsGround() && NavGeom::AreCoplanar(u, v))
                    cutters.push_back(v);
                next.push_back(v);
            }
            q.swap(next);
        }
        // Applied only after the loop, since this rewrites the tile list the loop was walking.
        SubtractListFromList(tiles[t], cutters);
        footprints.insert(footprints.end(), cutters.begin(), cutters.end());

        // Where a surface reaches the ground it ends at the ground line, joined by a flat wing.
        NavPolygonList onward, groundWings;
        for (NavPolygon& r : q) {
            // The surface is wrapped as a one-polygon volume to reuse the terrain section. Heights
            // are kept, as the slope of the contact line is needed below.
            NavVolume alone;
            alone.polygons = {r};
            NavPolygon contact;
            bool found = false;
            TerrainSectionOfArea(r.GetBox(), alone, contact, found, false);
            if (contact.ring.size() < 2) {
                onward.push_back(r);
                continue;
            }
            int32_t ia = 0, ib = 1;
            // The contact is reduced to one straight line between its two farthest points, however
            // uneven the terrain in between.
            NavGeom::FarthestVertexPair(contact, ia, ib);
            KSL::VecF a = contact.Corner(static_cast<size_t>(ia)), b = contact.Corner(static_cast<size_t>(ib));
            NavPolygon level, reference;
            // Stands in for the ground as a plane: the tile's rectangle at the line's mean height,
            // tilted to its slope. Ends at 10 and 20 put it at 15 before tilting. Only the
            // surface's part in front of this plane goes on.
            NavGeom::ProjectToHeight(rect, (a.z + b.z) * 0.5f, level);
            NavGeom::TiltToSegment(a, b, level, reference);
            const NavPlane& plane = NavGeom::GetPlane(reference);
            NavPolygon front, back;
            NavGeom::SplitByPlane(r, plane, front, back);
            if (front.ring.empty())
                continue;
            KSL::VecF p0, p1;
            if (NavGeom::IntersectPolygons(r, reference, p0, p1)) {
                NavPolygon wing;
                MakeWingQuad(plane, NavGeom::GetPlane(r), p0, p1, wing, true);
                wing.id = kGroundWingId;
                groundWings.push_back(std::move(wing));
            }
            onward.push_back(std::move(front));
        }
        q.swap(onward);

        for (NavPolygon& wing : groundWings) {
            NavPolygonList pieces;
            for (NavPolygon& poly : tiles[t]) {
                // Ground wings were flattened, so they are subtracted in x/y from ground alone;
                // raised polygons pass through.
                if (poly.IsGround())
                    NavGeom::SubtractConvex2D(poly, wing, pieces);
                else
                    pieces.push_back(poly);
            }
            NavGeom::MergeAdjacent(pieces, tiles[t]);
        }
        footprints.insert(footprints.end(), groundWings.begin(), groundWings.end());

        SubtractListFromList(q, farWings);
        footprints.insert(footprints.end(), farWings.begin(), farWings.end());
        // Needed when the volumes have been applied already: new surfaces would otherwise cover
        // the openings they made.
        if (cutVolumes)
            CutVolumesFromList(q, volumes);
        tiles[t].insert(tiles[t].end(), q.begin(), q.end());
    }
    g_NavNeighbourhoodDirty = true;
}

// Grows wings from each tile in turn and inserts them there and in the tiles sharing a side with
// it. Tiles change as the loop runs, so a later tile builds its wings on a list that may already
// hold earlier ones.
void RealmNavMesh::TryWings()
{
    for (int32_t t = 0; t < kTileCount; ++t) {
        int32_t tx = t / kTilesPerSide, ty = t % kTilesPerSide;
        NavPolygonList wings;
        NavGeom::BuildEdgeWings(tiles[t], 2 * radius, wings);
        std::vector<int32_t> filter{t};
        // The index is tx * kTilesPerSide + ty. With four tiles a side, tile 6 has tx 1 and ty 2,
        // and its neighbours are 2, 5, 10 and 7; the checks stop the index from wrapping into
        // another row at the border.
        if (tx > 0)
            filter.push_back(t - kTilesPerSide);
        if (ty > 0)
            filter.push_back(t - 1);
        if (tx < kTilesPerSide - 1)
            filter.push_back(t + kTilesPerSide);
        if (ty < kTilesPerSide - 1)
            filter.push_back(t + 1);
        InsertSurfaces(wings, filter, true, true);
    }
    // InsertSurfaces only marks the neighbourhood as dirty, so one rebuild after the loop serves
    // all tiles.
    RebuildNeighbourhood();
}

} // namespace KGE
