/*
 * Works out areas, centres, extreme corners, convexity, containment and bounding boxes of mesh
 * polygons, and thins out corner rings. A polygon's corners are indices into the shared point
 * pool, so the measures look up coordinates through At, while the two ring cleaners take bare
 * index lists and change them in place. Boxes are built from the bottom up: polygon boxes merge
 * into a volume's cached box, and those merge into the bounds of a group of volumes.
 */
#include "KGE/pf/navmesh/pfNavMeasures.h"

#include <algorithm>

#include "KGE/pf/navmesh/pfNavPredicates.h"
#include "KGE/pf/navmesh/pfPointPool.h"

namespace KGE::NavGeom {

namespace {

const KSL::VecF& At(const NavPolygon& poly, size_t position)
{
    return poly.Corner(position);
}

NavBox Union(const NavBox& a, const NavBox& b)
{
    return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::min(a.minZ, b.minZ),
            std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY), std::max(a.maxZ, b.maxZ)};
}

} // namespace

double SignedArea2DTwice(const NavPolygon& poly)
{
    size_t n = poly.ring.size();
    double sum = 0;
    if (n < 3)
        return sum;
    const KSL::VecF& p0 = At(poly, 0);
    // Fans the ring into triangles from corner 0 and sums their signed areas, so the parts a
    // concave ring counts too much cancel out. For (0,0), (10,0), (10,10), (0,10) the two
    // triangles give 100 + 100 = 200, twice the area; the reverse order gives -200.
    for (size_t i = 1; i + 1 < n; ++i) {
        const KSL::VecF& pi = At(poly, i);
        const KSL::VecF& pn = At(poly, i + 1);
        sum += (static_cast<double>(p0.x) - pn.x) * (static_cast<double>(pi.y) - pn.y) -
               (static_cast<double>(pi.x) - pn.x) * (static_cast<double>(p0.y) - pn.y);
    }
    return sum;
}

double Area2D(const NavPolygon& poly)
{
    return SignedArea2DTwice(poly) * 0.5;
}

bool IsCounterClockwise(const NavPolygon& poly)
{
    return SignedArea2DTwice(poly) > 0;
}

KSL::VecF Centroid(const NavPolygon& poly)
{
    if (poly.ring.empty())
        return {};
    double x = 0, y = 0, z = 0;
    for (size_t i = 0; i < poly.ring.size(); ++i) {
        const KSL::VecF& p = At(poly, i);
        x += p.x;
        y += p.y;
        z += p.z;
    }
    double n = static_cast<double>(poly.ring.size());
    return {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n)};
}

// An empty ring also gives 0, so a caller must know the ring has corners before using the result
// as a position.
int32_t LowestVertex(const NavPolygon& poly)
{
    int32_t best = 0;
    for (size_t i = 1; i < poly.ring.size(); ++i) {
        const KSL::VecF& p = At(poly, i);
        const KSL::VecF& b = At(poly, static_cast<size_t>(best));
        if (p.y < b.y || (p.y == b.y && p.x < b.x))
            best = static_cast<int32_t>(i);
    }
    return best;
}

int32_t LeftmostVertex(const NavPolygon& poly)
{
    int32_t best = 0;
    for (size_t i = 1; i < poly.ring.size(); ++i)
        if (At(poly, i).x < At(poly, static_cast<size_t>(best)).x)
            best = static_cast<int32_t>(i);
    return best;
}

void FarthestVertexPair(const NavPolygon& poly, int32_t& i, int32_t& j)
{
    // Starts below zero so that the first pair is taken even when all corners coincide and every
    // distance is 0.
    double best = -1;
    for (size_t a = 0; a < poly.ring.size(); ++a) {
        for (size_t b = a + 1; b < poly.ring.size(); ++b) {
            double d = PointDistSquared(At(poly, a), At(poly, b));
            if (d > best) {
                best = d;
                i = static_cast<int32_t>(a);
                j = static_cast<int32_t>(b);
            }
        }
    }
}

// Tests each edge, from prev to e, against all other corners, so the work grows with the square of
// the corner count. The ring must be counter-clockwise: a clockwise triangle has its third corner
// on the right of an edge and fails. One or two corners leave nothing to test and pass.
bool IsConvex(const NavPolygon& poly)
{
    int32_t n = static_cast<int32_t>(poly.ring.size());
    for (int32_t e = 0; e < n; ++e) {
        int32_t prev = RingPrev(e, n);
        for (int32_t k = 0; k < n; ++k) {
            if (k == e || k == prev)
                continue;
            if (Orient2D(At(poly, static_cast<size_t>(prev)), At(poly, static_cast<size_t>(e)),
                         At(poly, static_cast<size_t>(k))) < 0)
                return false;
        }
    }
    return true;
}

bool PointInConvexPolygon(const NavPolygon& poly, const KSL::VecF& p)
{
    int32_t n = static_cast<int32_t>(poly.ring.size());
    if (n < 3)
        return false;
    const KSL::VecF& q0 = At(poly, 0);
    // mid stays between 1 and n - 1 and the loop ends with lo and hi adjacent; hi may still be n,
    // which is no corner, so that case returns before hi is used as a position.
    int32_t lo = 0, hi = n;
    // Selects rather than branches: which way the search goes is unpredictable.
    while (lo + 1 < hi) {
        const int32_t mid = (lo + hi) / 2;
        const bool left = IsLeftOf(p, At(poly, static_cast<size_t>(mid)), q0);
        lo = left ? mid : lo;
        hi = left ? hi : mid;
    }
    if (hi == n)
        return false;
    // Not left of the first edge: inside only on it, as on every other edge, so that a point on an
    // edge two polygons share belongs to them even where it is the first edge of both.
    if (lo == 0)
        return !IsLeftOf(p, q0, At(poly, 1)) && WithinSpan(q0, p, At(poly, 1), 0.0);
    return IsNotRightOf(At(poly, static_cast<size_t>(lo)), At(poly, static_cast<size_t>(hi)), p);
}

// The first entry is compared with the last, so a repeat across the ring's end goes too, and the
// start may shift: {5, 5, 7, 7, 5} becomes {7, 5}.
void RemoveRepeatedIndices(std::vector<int32_t>& ring)
{
    size_t n = ring.size();
    if (n < 2)
        return;
    // In place: each corner is compared with the one before it as it was, read before any is
    // overwritten.
    int32_t previous = ring[n - 1];
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const int32_t corner = ring[i];
        if (corner != previous)
            ring[kept++] = corner;
        previous = corner;
    }
    // When all entries are equal none is kept by the loop; the size of at least 1 then leaves that
    // one index in place.
    ring.resize(std::max<size_t>(kept, 1));
}

void RemoveCollinearVertices(std::vector<int32_t>& ring)
{
    size_t n = ring.size();
    if (n == 0)
        return;
    const PointPool& pool = g_PointPool;
    size_t w = 0;
    for (size_t idx = 0; idx < n; ++idx) {
        // The ring is compacted as it is read, so the neighbour before is the last kept corner,
        // not a dropped one. While nothing has been kept, ring[0] still holds the original first
        // corner.
        int32_t prev = idx == 0 ? ring[n - 1] : (w > 0 ? ring[w - 1] : ring[0]);
        int32_t next = ring[(idx + 1) % n];
        const KSL::VecF& a = pool[prev];
        const KSL::VecF& c = pool[ring[idx]];
        const KSL::VecF& b = pool[next];
        // The span test keeps the tip of a spike, which is near the line but beyond its
        // neighbours. Heights are compared exactly, so a corner where the slope changes stays.
        bool drop = NearLine(a, c, b, 1.0) && WithinSpan(a, c, b, 0.01) && a.z == c.z && c.z == b.z;
        if (!drop)
            ring[w++] = ring[idx];
    }
    ring.resize(w);
}

bool BoxesOverlap2D(const NavBox& a, const NavBox& b)
{
    return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

NavBox BoundsOfPolygons(NavPolygonList& list)
{
    NavBox box = list.front().GetBox();
    for (NavPolygon& poly : list)
        box = Union(box, poly.GetBox());
    return box;
}

// Computes the box once and then returns the cached one, so code that changes the polygons must
// mark the box as not computed. A volume without polygons gets its box back as it stands.
const NavBox& EnsureBounds(NavVolume& volume)
{
    if (!volume.box.IsComputed() && !volume.polygons.empty())
        volume.box = BoundsOfPolygons(volume.polygons);
    return volume.box;
}

NavBox BoundsOfGroups(std::vector<NavVolume>& volumes)
{
    NavBox box = EnsureBounds(volumes.front());
    for (NavVolume& volume : volumes)
        box = Union(box, EnsureBounds(volume));
    return box;
}

bool SetContains(const std::set<int32_t>& set, int32_t value)
{
    return set.count(value) != 0;
}

} // namespace KGE::NavGeom
