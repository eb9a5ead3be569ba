#include "KGE/pf/navmesh/pfPieceCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The corner after i of n: a compare, where a remainder would divide in the innermost loops.
size_t Next(size_t i, size_t n)
{
    return i + 1 == n ? 0 : i + 1;
}

double Area(const Ring& ring)
{
    double twice = 0;
    for (size_t i = 0, n = ring.size(); i < n; ++i) {
        const P2 p = ring[i], q = ring[Next(i, n)];
        twice += p.x * q.y - q.x * p.y;
    }
    return twice / 2;
}

// A polygon's corners in double with what every overlap test of it needs, worked out once: the
// checks test each piece against every other and against both polygons.
struct Shape {
    Ring points;
    double area = 0;
    P2 lo{}, hi{};
};

void Load(const NavPolygon& poly, Shape& out)
{
    const size_t n = poly.ring.size();
    out.points.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const KSL::VecF& c = poly.Corner(i);
        out.points[i] = {c.x, c.y};
    }
    out.area = Area(out.points);
    if (n == 0)
        return;
    out.lo = out.hi = out.points.front();
    for (const P2& point : out.points) {
        out.lo = {std::min(out.lo.x, point.x), std::min(out.lo.y, point.y)};
        out.hi = {std::max(out.hi.x, point.x), std::max(out.hi.y, point.y)};
    }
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
        const P2 a = q[e], b = q[Next(e, n)];
        bool outside = true;
        for (size_t k = 0; k < p.size() && (outside || inside); ++k) {
            const double side = Side(a, b, p[k]);
            outside = outside && side <= 0;
            inside = inside && side >= 0;
        }
        if (outside)
            return Placement::kApart;
    }
    return inside ? Placement::kInside : Placement::kCrossing;
}

// Sutherland and Hodgman: the part of `ring` left of each edge of the counter-clockwise `clip`, in
// `ring`; `spare` and `sides` are its working space. All keep their storage from call to call.
void ClipConvex(Ring& ring, const Ring& clip, Ring& spare, std::vector<double>& sides)
{
    for (size_t e = 0, n = clip.size(); e < n && !ring.empty(); ++e) {
        const P2 a = clip[e], b = clip[Next(e, n)];
        const size_t m = ring.size();
        sides.resize(m);
        bool within = true;
        for (size_t i = 0; i < m; ++i) {
            sides[i] = Side(a, b, ring[i]);
            within = within && sides[i] >= 0;
        }
        // A ring wholly on the edge's inner side comes through it unchanged.
        if (within)
            continue;
        spare.clear();
        for (size_t i = 0; i < m; ++i) {
            const size_t j = Next(i, m);
            const P2 p = ring[i], q = ring[j];
            const double sp = sides[i], sq = sides[j];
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
double Overlap(const Shape& p, const Shape& q)
{
    if (q.area <= 0)
        return 0;
    // The check runs once per pair of pieces on the mesh thread; its rings keep their storage.
    thread_local Ring reversed, ring, spare;
    thread_local std::vector<double> sides;
    const Ring* points = &p.points;
    double area = p.area;
    if (area < 0) {
        reversed.assign(p.points.rbegin(), p.points.rend());
        points = &reversed;
        area = Area(reversed);
    }
    // Clipping keeps a ring inside q as it is and leaves nothing of one apart from it.
    if (p.hi.x < q.lo.x || q.hi.x < p.lo.x || p.hi.y < q.lo.y || q.hi.y < p.lo.y)
        return 0;
    switch (Place(*points, q.points)) {
    case Placement::kApart: return 0;
    case Placement::kInside: return std::fabs(area);
    case Placement::kCrossing: break;
    }
    if (Place(q.points, *points) == Placement::kApart)
        return 0;
    ring.assign(points->begin(), points->end());
    ClipConvex(ring, q.points, spare, sides);
    return std::fabs(Area(ring));
}

double Perimeter(const NavPolygon& poly)
{
    double sum = 0;
    for (size_t i = 0, n = poly.ring.size(); i < n; ++i)
        sum += std::sqrt(PointDist2DSquared(poly.Corner(i), poly.Corner((i + 1) % n)));
    return sum;
}

// Bit for bit the same corners, which give bit for bit the same measures.
bool SameBits(const Ring& p, const Ring& q)
{
    return p.size() == q.size() && std::memcmp(p.data(), q.data(), p.size() * sizeof(P2)) == 0;
}

// The checks of sets of pieces on the mesh thread, the last one kept with its storage: a subtraction
// checks the pieces of a traced ring as they tile the ring and then, bit for bit the same, as they
// make up A minus B, and what the first check found answers most of the second.
class PieceChecks {
public:
    static PieceChecks& OfThread()
    {
        thread_local PieceChecks checks;
        return checks;
    }

    // Loads the pieces' shapes; true when every piece is convex and counter-clockwise and they lie
    // apart from one another within the tolerance.
    bool ConvexAndApart(const NavPolygonList& pieces, double tolerance)
    {
        m_current = 1 - m_current;
        Check& check = m_checks[m_current];
        const Check& last = m_checks[1 - m_current];
        check.count = pieces.size();
        if (check.shapes.size() < check.count)
            check.shapes.resize(check.count);
        bool same = last.count == check.count;
        for (size_t i = 0; i < check.count; ++i) {
            Load(pieces[i], check.shapes[i]);
            same = same && SameBits(check.shapes[i].points, last.shapes[i].points);
        }
        if (same) {
            check.convex = last.convex;
            check.summed = last.summed;
            check.overlap = last.overlap;
        } else {
            check.convex = std::all_of(pieces.begin(), pieces.end(), [](const NavPolygon& piece) {
                return IsConvex(piece) && IsCounterClockwise(piece);
            });
            check.summed = false;
        }
        if (!check.convex)
            return false;
        // Overlaps are never negative: once past the tolerance, the sum stays past it, and a whole sum
        // answers any tolerance as the sum cut short there would.
        if (!check.summed) {
            double overlap = 0;
            size_t added = 0;
            for (size_t i = 0; i < check.count && !(overlap > tolerance); ++i)
                for (size_t j = i + 1; j < check.count && !(overlap > tolerance); ++j, ++added)
                    overlap += Overlap(check.shapes[i], check.shapes[j]);
            check.overlap = overlap;
            check.summed = added == (check.count < 2 ? 0 : check.count * (check.count - 1) / 2);
        }
        return check.overlap <= tolerance;
    }

    const std::vector<Shape>& Shapes() const { return m_checks[m_current].shapes; }

private:
    // Starts as the check of no pieces.
    struct Check {
        std::vector<Shape> shapes;
        size_t count = 0;
        // Every piece convex and counter-clockwise.
        bool convex = true;
        // overlap is the sum over every pair, not one cut short past a tolerance.
        bool summed = true;
        double overlap = 0;
    };

    Check m_checks[2];
    int m_current = 0;
};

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
    return PieceChecks::OfThread().ConvexAndApart(pieces, tolerance) &&
           std::fabs(TotalArea(pieces) - whole) <= tolerance;
}

double StrayFromDifference(const NavPolygonList& pieces, const NavPolygon& a, const NavPolygon& b, double tolerance)
{
    PieceChecks& checks = PieceChecks::OfThread();
    if (!checks.ConvexAndApart(pieces, tolerance))
        return std::numeric_limits<double>::infinity();
    const std::vector<Shape>& shapes = checks.Shapes();
    thread_local Shape sa, sb;
    Load(a, sa);
    Load(b, sb);
    // A minus B's area, kept for the same pair: a subtraction whose pieces stray measures the cut's
    // pieces against it next. The same corners give the same area.
    thread_local Ring measuredA, measuredB;
    thread_local double expected = 0;
    if (!SameBits(sa.points, measuredA) || !SameBits(sb.points, measuredB)) {
        expected = Area2D(a) - Overlap(sa, sb);
        measuredA = sa.points;
        measuredB = sb.points;
    }
    double outsideA = 0, insideB = 0, total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const double area = Area2D(pieces[i]);
        total += area;
        outsideA += area - Overlap(shapes[i], sa);
        insideB += Overlap(shapes[i], sb);
    }
    return std::max({outsideA, insideB, std::fabs(total - expected)});
}

} // namespace KGE::NavGeom
