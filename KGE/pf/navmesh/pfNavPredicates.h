#pragma once
#include <cmath>
#include <cstdint>
#include <utility>

#include "KSL/math/crVecF.h"

// Orientation, segment and line tests of the navigation mesh in x/y (z only where a test says so).
// Points are stored as floats; every product is formed in double, so the fixed dead bands (0.0001
// for orientations, 3 units between segments and points, 0.01 for spans) mean what they say at
// realm-sized coordinates.
namespace KGE::NavGeom {

inline int32_t RingPrev(int32_t i, int32_t n)
{
    return (i + n - 1) % n;
}
inline int32_t RingNext(int32_t i, int32_t n)
{
    return (i + 1) % n;
}

// The orientation and span tests are defined here, inline: the mesh's geometry runs them in its
// innermost loops.
namespace detail {

inline constexpr double kDeadBand = 0.0001;

// (a.x - c.x)(b.y - c.y) - (a.y - c.y)(b.x - c.x), twice the signed area of a, b, c.
inline double Turn(const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& c)
{
    double ax = static_cast<double>(a.x) - c.x, ay = static_cast<double>(a.y) - c.y;
    double bx = static_cast<double>(b.x) - c.x, by = static_cast<double>(b.y) - c.y;
    return ax * by - ay * bx;
}

inline int SignWithin(double v, double band)
{
    return v > band ? 1 : (v < -band ? -1 : 0);
}

} // namespace detail

// (b.y - a.y)(c.x - a.x) - (c.y - a.y)(b.x - a.x): positive when b lies clockwise of c seen from a.
inline double Cross2D(const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& c)
{
    return (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x) -
           (static_cast<double>(c.y) - a.y) * (static_cast<double>(b.x) - a.x);
}
// 1 when a, b, c run counter-clockwise, -1 clockwise, 0 within the dead band.
inline int Orient2D(const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& c)
{
    return detail::SignWithin(detail::Turn(a, b, c), detail::kDeadBand);
}
// False only when c lies clearly right of a->b.
inline bool IsNotRightOf(const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& c)
{
    return !(detail::Turn(a, b, c) < -detail::kDeadBand);
}
// o lies clearly right of a->b (o, a, b turn clockwise).
inline bool IsLeftOf(const KSL::VecF& o, const KSL::VecF& a, const KSL::VecF& b)
{
    return Cross2D(o, a, b) > detail::kDeadBand;
}
inline bool Differ(bool f, bool g)
{
    return f != g;
}

// Crossing of the infinite lines ab and cd at height 0; false when nearly parallel.
bool IntersectLines2D(const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& c, const KSL::VecF& d, KSL::VecF& p);
// p lies within ab's extent on ab's dominant axis, widened by tol.
inline bool WithinSpan(const KSL::VecF& a, const KSL::VecF& p, const KSL::VecF& b, double tol)
{
    bool alongX = std::fabs(static_cast<double>(b.x) - a.x) > std::fabs(static_cast<double>(b.y) - a.y);
    double lo = alongX ? a.x : a.y, hi = alongX ? b.x : b.y, v = alongX ? p.x : p.y;
    if (lo > hi)
        std::swap(lo, hi);
    return lo - tol <= v && v <= hi + tol;
}
// WithinSpan with no tolerance, and between the ends' heights when they differ.
bool WithinSpan3D(const KSL::VecF& a, const KSL::VecF& p, const KSL::VecF& b);
// Half of p's 2D distance from line ab, over ab's 3D length, is below tol; false for a point ab.
bool NearLine(const KSL::VecF& a, const KSL::VecF& p, const KSL::VecF& b, double tol);
bool PointOnSegment(const KSL::VecF& p, const KSL::VecF& a, const KSL::VecF& b, double tol);
// The lines meet within both segments' spans (0.01); p is the meeting point at height 0.
bool SegmentsMeet(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1, KSL::VecF& p);
// A proper crossing with no end within 3 units of the other segment's line.
bool SegmentsIntersect(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1);
// SegmentsIntersect, or an end of one lying on the other (3 units).
bool SegmentsTouch(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1);
// A proper crossing more than 3 units from all four ends, where the segments also meet within 3
// units in height; ta and tb are the crossing's parameters along a and b.
bool SegmentsCross(const KSL::VecF& a0, const KSL::VecF& a1, const KSL::VecF& b0, const KSL::VecF& b1, double& ta,
                   double& tb);
// Where q lies against the wedge at apex p between the rays toward a and b: 0 inside, 1 or 2 beyond
// one ray, -1 beyond the other (the funnel of the string pulling reads these).
int ClassifyAgainstWedge(const KSL::VecF& p, const KSL::VecF& a, const KSL::VecF& b, const KSL::VecF& q);

} // namespace KGE::NavGeom
