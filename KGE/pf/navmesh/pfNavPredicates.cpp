/*
 * Decides in x/y how points, lines and segments lie to each other, with height used in a few
 * places. The segment tests combine the orientation of the ends against a line with WithinSpan and
 * NearLine, which bound a point along and across a segment. SegmentsIntersect and SegmentsCross
 * refuse a crossing too close to an end, while SegmentsTouch accepts such contacts.
 */
#include "KGE/pf/navmesh/pfNavPredicates.h"

#include <cmath>
#include <utility>

namespace KGE::NavGeom {

namespace {

using detail::kDeadBand;
using detail::SignWithin;
using detail::Turn;
constexpr double kSpanTolerance = 0.01;
constexpr double kClearance = 3.0;

double Length3D(const KSL::VecF& a, const KSL::VecF& b)
{
    double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
           dz = static_cast<double>(b.z) - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool BetweenInclusive(double v, double a, double b)
{
    return a <= b ? (a <= v && v <= b) : (b <= v && v <= a);
}

} // namespace

bool IntersectLines2D(const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& c, const KSL::VecF& d, KSL::VecF& p)
{
    double a1 = static_cast<double>(b.y) - a.y, b1 = static_cast<double>(a.x) - b.x;
    double a2 = static_cast<double>(d.y) - c.y, b2 = static_cast<double>(c.x) - d.x;
    // Each line is written as a * x + b * y = c and the pair is solved by Cramer's rule. det grows
    // with both lengths, so very short segments count as parallel sooner.
    double det = b2 * a1 - a2 * b1;
    if (std::fabs(det) < kDeadBand)
        return false;
    double c1 = a1 * a.x + b1 * a.y, c2 = a2 * c.x + b2 * c.y;
    p = {static_cast<float>((b2 * c1 - b1 * c2) / det), static_cast<float>((a1 * c2 - a2 * c1) / det), 0.0f};
    return true;
}

bool WithinSpan3D(const KSL::VecF& a, const KSL::VecF& p, const KSL::VecF& b)
{
    if (!WithinSpan(a, p, b, 0.0))
        return false;
    return a.z == b.z || BetweenInclusive(p.z, a.z, b.z);
}

bool NearLine(const KSL::VecF& a, const KSL::VecF& p, const KSL::VecF& b, double tol)
{
    double length = Length3D(a, b);
    if (length == 0.0)
        return false;
    // Twice the signed area of the triangle a, b, p. For a level ab from (0,0) to (10,0) and p at
    // (5,4) its size is 40, and 40 / 20 = 2 passes a tolerance of 3.
    double cross = (static_cast<double>(a.y) - p.y) * (static_cast<double>(b.x) - p.x) -
                   (static_cast<double>(b.y) - p.y) * (static_cast<double>(a.x) - p.x);
    return std::fabs(cross) / (2.0 * length) < tol;
}

bool PointOnSegment(const KSL::VecF& p, const KSL::VecF& a, const KSL::VecF& b, double tol)
{
    // The span is the cheaper test.
    return WithinSpan(b, p, a, kSpanTolerance) && NearLine(b, p, a, tol);
}

bool SegmentsMeet(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1, KSL::VecF& p)
{
    // p is written as soon as the lines cross, even if a span test then fails, so it has meaning
    // only on true.
    return IntersectLines2D(a0, a1, b0, b1, p) && WithinSpan(a0, p, a1, kSpanTolerance) &&
           WithinSpan(b0, p, b1, kSpanTolerance);
}

bool SegmentsIntersect(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1)
{
    // The orientations first: they are the cheaper, and most segments tested do not cross.
    if (!Differ(IsLeftOf(a0, b0, b1), IsLeftOf(a1, b0, b1)) || !Differ(IsLeftOf(b0, a0, a1), IsLeftOf(b1, a0, a1)))
        return false;
    return !(NearLine(b0, a0, b1, kClearance) || NearLine(b0, a1, b1, kClearance) || NearLine(a0, b0, a1, kClearance) ||
             NearLine(a0, b1, a1, kClearance));
}

bool SegmentsTouch(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1)
{
    if (SegmentsIntersect(a0, a1, b0, b1))
        return true;
    // Picks up the T-shaped contacts that the clearance in SegmentsIntersect refuses, first b's
    // ends on a, then a's ends on b.
    for (const KSL::VecF* b : {&b0, &b1})
        if (WithinSpan(a0, *b, a1, kSpanTolerance) && NearLine(a0, *b, a1, kClearance))
            return true;
    return PointOnSegment(a0, b0, b1, kClearance) || PointOnSegment(a1, b0, b1, kClearance);
}

bool SegmentsCross(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1, double& ta,
                   double& tb)
{
    double sb0 = Turn(a0, a1, b0), sb1 = Turn(a0, a1, b1);
    double sa0 = Turn(b0, b1, a0), sa1 = Turn(b0, b1, a1);
    if (!(sb0 * sb1 < 0) || !(sa0 * sa1 < 0))
        return false;
    // sa0 and sa1 have opposite signs here, so the divisor cannot be 0: 30 and -10 give ta = 0.75.
    // On a 10-unit segment that leaves 2.5 to the far end, which the clearance below refuses. ta
    // and tb are set even then.
    ta = sa0 / (sa0 - sa1);
    tb = sb0 / (sb0 - sb1);
    double la = Length3D(a0, a1), lb = Length3D(b0, b1);
    if (!(ta * la > kClearance && (1 - ta) * la > kClearance && tb * lb > kClearance && (1 - tb) * lb > kClearance))
        return false;
    double dx = (a0.x + ta * (static_cast<double>(a1.x) - a0.x)) - (b0.x + tb * (static_cast<double>(b1.x) - b0.x));
    double dy = (a0.y + ta * (static_cast<double>(a1.y) - a0.y)) - (b0.y + tb * (static_cast<double>(b1.y) - b0.y));
    double dz = (a0.z + ta * (static_cast<double>(a1.z) - a0.z)) - (b0.z + tb * (static_cast<double>(b1.z) - b0.z));
    return dx * dx + dy * dy + dz * dz <= kClearance * kClearance;
}

int ClassifyAgainstWedge(const KSL::VecF& p, const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& q)
{
    const KSL::VecF* left = &a;
    const KSL::VecF* right = &b;
    if (Turn(a, p, b) < -kDeadBand)
        std::swap(left, right);
    // With p at the origin, a = (-1,1) and b = (1,1), q = (0,1) gives 0, (2,1) gives 1, (-2,1)
    // gives -1, and (0,-1), which is outside both rays, gives 2. A q on one of the wedge's rays
    // counts as inside.
    int sA = SignWithin(Turn(*left, p, q), kDeadBand);
    int sB = SignWithin(Turn(*right, p, q), kDeadBand);
    if (sA >= 0)
        return sB > 0 ? 1 : 0;
    return sB > 0 ? 2 : -1;
}

} // namespace KGE::NavGeom
