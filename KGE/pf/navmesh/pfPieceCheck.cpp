#include "KGE/pf/navmesh/pfPieceCheck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfPointPool.h"

namespace KGE::NavGeom {

namespace {

struct P2 {
    double x, y;
};

using Ring = std::vector<P2>;

void Points(const NavPolygon& poly, Ring& out)
{
    out.resize(poly.ring.size());
    for (size_t i = 0; i < poly.ring.size(); ++i)
        out[i] = {poly.Corner(i).x, poly.Corner(i).y};
}

Ring Points(const NavPolygon& poly)
{
    Ring out;
    Points(poly, out);
    return out;
}

double Area(const Ring& ring)
{
    double twice = 0;
    for (size_t i = 0, n = ring.size(); i < n; ++i)
        twice += ring[i].x * ring[(i + 1) % n].y - ring[(i + 1) % n].x * ring[i].y;
    return twice / 2;
}

// Where p lies from the line a-b: positive on its left.
double Side(const P2& a, const P2& b, const P2& p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Where the convex p lies against the counter-clockwise q's edges: apart when one edge has every
// point of p on or right of its line (pieces cut apart along one edge meet that way, corner for
// corner), inside when every point of p is on or left of every edge.
enum class Placement { kApart, kInside, kCrossing };

Placement Place(const Ring& p, const Ring& q)
{
    bool inside = true;
    for (size_t e = 0, n = q.size(); e < n; ++e) {
        const P2 a = q[e], b = q[(e + 1) % n];
        bool outside = true;
        for (const P2& point : p) {
            const double side = Side(a, b, point);
            outside = outside && side <= 0;
            inside = inside && side >= 0;
        }
        if (outside)
            return Placement::kApart;
    }
    return inside ? Placement::kInside : Placement::kCrossing;
}

// Whether the rings' boxes are apart, which leaves them no shared area.
bool BoxesApart(const Ring& p, const Ring& q)
{
    auto box = [](const Ring& ring) {
        P2 lo = ring.front(), hi = ring.front();
        for (const P2& point : ring) {
            lo = {std::min(lo.x, point.x), std::min(lo.y, point.y)};
            hi = {std::max(hi.x, point.x), std::max(hi.y, point.y)};
        }
        return std::make_pair(lo, hi);
    };
    const auto [pLo, pHi] = box(p);
    const auto [qLo, qHi] = box(q);
    return pHi.x < qLo.x || qHi.x < pLo.x || pHi.y < qLo.y || qHi.y < pLo.y;
}

// Sutherland and Hodgman: the part of `ring` left of each edge of the counter-clockwise `clip`, in
// `ring`; `spare` is its working space. Both keep their storage from call to call.
void ClipConvex(Ring& ring, const Ring& clip, Ring& spare)
{
    for (size_t e = 0, n = clip.size(); e < n && !ring.empty(); ++e) {
        const P2 a = clip[e], b = clip[(e + 1) % n];
        spare.clear();
        for (size_t i = 0, m = ring.size(); i < m; ++i) {
            const P2 p = ring[i], q = ring[(i + 1) % m];
            const double sp = Side(a, b, p), sq = Side(a, b, q);
            if (sp >= 0)
                spare.push_back(p);
            if ((sp > 0 && sq < 0) || (sp < 0 && sq > 0)) {
                const double t = sp / (sp - sq);
                spare.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        ring.swap(spare);
    }
}

// The area two convex polygons share; q counter-clockwise, p either way round.
double Overlap(const Ring& p, const Ring& q)
{
    if (Area(q) <= 0)
        return 0;
    // The check runs once per pair of pieces on the mesh thread; its rings keep their storage.
    thread_local Ring ring, spare;
    ring.assign(p.begin(), p.end());
    if (Area(ring) < 0)
        std::reverse(ring.begin(), ring.end());
    // Clipping keeps a ring inside q as it is and leaves nothing of one apart from it.
    if (BoxesApart(ring, q))
        return 0;
    switch (Place(ring, q)) {
    case Placement::kApart: return 0;
    case Placement::kInside: return std::fabs(Area(ring));
    case Placement::kCrossing: break;
    }
    if (Place(q, ring) == Placement::kApart)
        return 0;
    ClipConvex(ring, q, spare);
    return std::fabs(Area(ring));
}

double Perimeter(const NavPolygon& poly)
{
    double sum = 0;
    for (size_t i = 0, n = poly.ring.size(); i < n; ++i)
        sum += std::sqrt(PointDist2DSquared(poly.Corner(i), poly.Corner((i + 1) % n)));
    return sum;
}

// Convex, counter-clockwise and apart from one another within the tolerance.
bool ConvexAndApart(const NavPolygonList& pieces, double tolerance)
{
    std::vector<Ring> rings(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (!IsConvex(pieces[i]) || !IsCounterClockwise(pieces[i]))
            return false;
        Points(pieces[i], rings[i]);
    }
    double overlap = 0;
    for (size_t i = 0; i < rings.size(); ++i)
        for (size_t j = i + 1; j < rings.size(); ++j)
            overlap += Overlap(rings[i], rings[j]);
    return overlap <= tolerance;
}

double TotalArea(const NavPolygonList& pieces)
{
    double sum = 0;
    for (const NavPolygon& piece : pieces)
        sum += Area2D(piece);
    return sum;
}

} // namespace

double DifferenceTolerance(const NavPolygon& a, const NavPolygon& b)
{
    // A crossing welded onto a corner within 3 units moves the cut by that much at most.
    return 1.0 + 0.5 * (Perimeter(a) + Perimeter(b));
}

bool PiecesTileRing(const NavPolygonList& pieces, const NavPolygon& ring)
{
    // The pieces' corners are the ring's own: only rounding separates their areas.
    const double whole = std::fabs(Area2D(ring));
    const double tolerance = 1e-6 * whole + 0.01;
    return ConvexAndApart(pieces, tolerance) && std::fabs(TotalArea(pieces) - whole) <= tolerance;
}

double StrayFromDifference(const NavPolygonList& pieces, const NavPolygon& a, const NavPolygon& b)
{
    if (!ConvexAndApart(pieces, DifferenceTolerance(a, b)))
        return std::numeric_limits<double>::infinity();
    const Ring pa = Points(a), pb = Points(b);
    double outsideA = 0, insideB = 0;
    Ring pp;
    for (const NavPolygon& piece : pieces) {
        Points(piece, pp);
        outsideA += Area2D(piece) - Overlap(pp, pa);
        insideB += Overlap(pp, pb);
    }
    const double expected = Area2D(a) - Overlap(pa, pb);
    return std::max({outsideA, insideB, std::fabs(TotalArea(pieces) - expected)});
}

} // namespace KGE::NavGeom
