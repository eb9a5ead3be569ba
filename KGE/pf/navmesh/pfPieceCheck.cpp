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

std::vector<P2> Points(const NavPolygon& poly)
{
    std::vector<P2> out;
    for (size_t i = 0; i < poly.ring.size(); ++i)
        out.push_back({poly.Corner(i).x, poly.Corner(i).y});
    return out;
}

double Area(const std::vector<P2>& ring)
{
    double twice = 0;
    for (size_t i = 0, n = ring.size(); i < n; ++i)
        twice += ring[i].x * ring[(i + 1) % n].y - ring[(i + 1) % n].x * ring[i].y;
    return twice / 2;
}

// Sutherland and Hodgman: the part of `ring` left of each edge of the counter-clockwise `clip`.
std::vector<P2> ClipConvex(std::vector<P2> ring, const std::vector<P2>& clip)
{
    for (size_t e = 0, n = clip.size(); e < n && !ring.empty(); ++e) {
        const P2 a = clip[e], b = clip[(e + 1) % n];
        auto side = [&](const P2& p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
        std::vector<P2> kept;
        for (size_t i = 0, m = ring.size(); i < m; ++i) {
            const P2 p = ring[i], q = ring[(i + 1) % m];
            const double sp = side(p), sq = side(q);
            if (sp >= 0)
                kept.push_back(p);
            if ((sp > 0 && sq < 0) || (sp < 0 && sq > 0)) {
                const double t = sp / (sp - sq);
                kept.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
        ring = std::move(kept);
    }
    return ring;
}

// The area two convex polygons share; q counter-clockwise, p either way round.
double Overlap(std::vector<P2> p, const std::vector<P2>& q)
{
    if (Area(q) <= 0)
        return 0;
    if (Area(p) < 0)
        std::reverse(p.begin(), p.end());
    return std::fabs(Area(ClipConvex(std::move(p), q)));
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
    std::vector<std::vector<P2>> rings;
    for (const NavPolygon& piece : pieces) {
        if (!IsConvex(piece) || !IsCounterClockwise(piece))
            return false;
        rings.push_back(Points(piece));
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
    const std::vector<P2> pa = Points(a), pb = Points(b);
    double outsideA = 0, insideB = 0;
    for (const NavPolygon& piece : pieces) {
        const std::vector<P2> pp = Points(piece);
        outsideA += Area2D(piece) - Overlap(pp, pa);
        insideB += Overlap(pp, pb);
    }
    const double expected = Area2D(a) - Overlap(pa, pb);
    return std::max({outsideA, insideB, std::fabs(TotalArea(pieces) - expected)});
}

} // namespace KGE::NavGeom
