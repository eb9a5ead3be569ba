#pragma once
#include <cstdint>

#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

// Integer geometry of lines, segments, circles and capsules in the ground plane. Unless an
// operation says otherwise it reads only x and y. Answers are exact over the whole coordinate range:
// differences of positions are taken in 64 bits, their products as wide as they need; divisions
// truncate toward zero. Outputs go to caller storage.
namespace KSL {

struct Circle {
    Point center;
    int32_t radius = 0;

    // Boundary included.
    static bool ContainsPoint2D(const Point& p, const Circle& circle);
};

// The points within radius of the segment a-b.
struct Capsule {
    Point a;
    Point b;
    int32_t radius = 0;

    // Boundary included.
    static bool ContainsPoint2D(const Capsule& capsule, const Point& p);
};

// Crossing of line P1P2 with line P3P4 into out.x, out.y (out.z untouched); false for parallel or
// degenerate lines.
bool IntersectLines2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out);
// The same for a first line through (x1, y1) and (x2, y2), which may lie up to 2^33 from the origin
// (an edge moved outwards from the ends of the range).
bool IntersectLines2D(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const Point& p3, const Point& p4, Point& out);
// P lies in the bounding rectangle of P1 and P2, bounds included.
bool SegmentBoxContains2D(const Point& p1, const Point& p2, const Point& p);
// The same for a place (x, y) that may lie past the 32-bit coordinates.
bool SegmentBoxContains2D(const Point& p1, const Point& p2, int64_t x, int64_t y);
// The line crossing, true only when it lies in the rectangles of both segments; out receives the
// crossing whenever the lines cross.
bool IntersectSegments2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out);
// Crossing of the ray P1->P2 with segment P3P4 and its (unbounded) parameter t on the ray.
bool IntersectSegments2DParam(const Point& p1, const Point& p2, const Point& p3, const Point& p4, float& t);
// The two crossings of line P1P2 with the circle (centre c, radius r), each coordinate rounded away
// from the centre; a tangent counts as a miss, and so does a crossing past the 32-bit coordinates.
bool IntersectLineWithCircle2D(int32_t r, Point& out1, Point& out2, const Point& p1, const Point& p2, const Point& c);
// The same crossings as (x1, y1, x2, y2) in 64 bits, for callers that keep those on a segment: one
// may lie past the 32-bit coordinates while the other lies on the segment.
bool LineCircleCrossings(int32_t r, const Point& p1, const Point& p2, const Point& c, int64_t (&out)[4]);
// The crossings that lie in the segment's rectangle; a single one is written to both outputs. A
// crossing of the line past the 32-bit coordinates lies off the segment and takes nothing away.
bool IntersectSegmentWithCircle2D(Point& out1, Point& out2, const Point& p1, const Point& p2, const Point& c,
                                  int32_t r);
// The second segment straddles the first one's line strictly, while the first may touch the
// second's line.
bool SegmentsCross2D(const Point& p1, const Point& p2, const Point& p3, const Point& p4);
// Coefficients (A, B, C) of A*x + B*y + C = 0 through p with direction d, in out's x, y, z.
void Line2DFromPointDir(const Point& p, const Point& d, Point& out);
// Foot of the perpendicular from p on line AB (z without height), held to the 32-bit range; B
// itself when A equals B.
void ProjectPointOnLine2D(const Point& a, const Point& b, Point& out, const Point& p);
// Distance from p to segment AB (INT32_MAX for one past the 32-bit range) and, when closest is
// given, the nearest point.
int32_t DistSegmentToPt2D(const Point& a, const Point& b, const Point& p, Point* closest = nullptr);
// Squared distance from p to segment AB (64-bit, so that realm-wide distances stay exact; one past
// int64 reads as INT64_MAX).
int64_t DistSegmentToPt2D2(const Point& a, const Point& b, const Point& p);
int32_t DistSegmentToSegment2D(const Point& s1, const Point& s2, const Point& t1, const Point& t2);
// Closest points of the 3D lines P1P2 and P3P4 with their (unclamped) parameters; false for a
// degenerate or parallel pair, and for a closest point past the 32-bit coordinates.
bool ClosestPointsOfSegments3D(const Point& p1, const Point& p2, const Point& p3, const Point& p4, Point& out1,
                               Point& out2, double& s, double& t);

// The sign of (a + b * sqrt(disc)) / len2 - n, exactly, for disc >= 0, len2 > 0, |a| < 2^100,
// |b| < 2^34 and |n| < 2^34.
__extension__ int CompareRootQuotient(__int128 a, int64_t b, unsigned __int128 disc, unsigned __int128 len2, int64_t n);
// (a + b * sqrt(disc)) / len2 truncated toward zero, exactly, within the same bounds.
__extension__ int64_t TruncOfRoot(__int128 a, int64_t b, unsigned __int128 disc, unsigned __int128 len2);

// Steps over the integer points of a 2D segment. The first Next yields the point one step after
// `from`; the walk ends on the end point's major coordinate (the minor one may lag a step). A walk
// whose ends are equal in x and y yields nothing.
class LineWalker {
public:
    LineWalker(const Point& from, const Point& to);
    bool Next(Point& out);

private:
    Point m_from;
    Point m_to;
    Point m_current;
    // 64-bit: the distance between two 32-bit coordinates needs 33 bits.
    int64_t m_error = 0;
    int64_t m_dx = 0;
    int64_t m_dy = 0;
    int32_t m_stepX = 0;
    int32_t m_stepY = 0;
    bool m_done = false;
};

} // namespace KSL
