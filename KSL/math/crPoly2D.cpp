#include "KSL/math/crPoly2D.h"
#include "KSL/math/crTruncToInt.h"

#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"

#include <algorithm>

namespace KSL {

namespace {

int64_t Mul(int32_t a, int32_t b)
{
    return static_cast<int64_t>(a) * b;
}

__extension__ using Wide = __int128;

// cross(u - from, v - from), exactly: the differences need 33 bits, their products 66.
Wide CrossFrom(const Point& from, const Point& u, const Point& v)
{
    return Wide(int64_t(u.x) - from.x) * (int64_t(v.y) - from.y) - Wide(int64_t(u.y) - from.y) * (int64_t(v.x) - from.x);
}

// Squared distance without the 64-bit result's cap, for comparisons.
unsigned __int128 Dist2DSquaredExact(const Point& p, const Point& q)
{
    return static_cast<unsigned __int128>(Point::SqOfDifference(p.x, q.x)) + Point::SqOfDifference(p.y, q.y);
}

bool SameXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// Side of p against the directed line from `from` to `to`; negative is the right side. Exact: in
// 32 bits the products wrap beyond 32,767 units, which realms exceed, and a polygon grown to the
// ends of the range has differences past 32 bits and products past 64.
int SideOf(const Point& from, const Point& to, const Point& p)
{
    const Wide side = (Wide(p.y) - from.y) * (int64_t(to.x) - from.x) - (Wide(p.x) - from.x) * (int64_t(to.y) - from.y);
    return (side > 0) - (side < 0);
}

void AppendCrossing(const Point& p, const Point& q, const Point& a, const Point& b, std::vector<Point>& out)
{
    Point crossing(0, 0, Point::NoHeight);
    if (IntersectLines2D(p, q, a, b, crossing))
        out.push_back(crossing);
}

} // namespace

bool IsPointInsidePoly2D(int32_t count, const Point* poly, const Point& p)
{
    if (!poly || count < 3)
        return false;
    bool allNonNegative = true, allNegative = true;
    const Point* prev = &poly[count - 1];
    for (int32_t i = 0; i < count; ++i) {
        const Point& cur = poly[i];
        if (SideOf(*prev, cur, p) >= 0)
            allNegative = false;
        else
            allNonNegative = false;
        prev = &cur;
    }
    return allNonNegative || allNegative;
}

bool SegmentIntersectsPoly2D(const Point* poly, int32_t count, const Point& a, const Point& b)
{
    if (!poly || count < 3)
        return false;
    const Point* prev = &poly[count - 1];
    for (int32_t i = 0; i < count; ++i) {
        if (SegmentsCross2D(b, a, *prev, poly[i]))
            return true;
        prev = &poly[i];
    }
    return false;
}

bool IntersectPolyWithPoly2D(const Point* polyA, int32_t countA, const Point* polyB, int32_t countB)
{
    if (!polyA || !polyB || countA < 3 || countB < 3)
        return false;
    const Point* prev = &polyA[countA - 1];
    for (int32_t i = 0; i < countA; ++i) {
        if (SegmentIntersectsPoly2D(polyB, countB, polyA[i], *prev))
            return true;
        prev = &polyA[i];
    }
    if (IsPointInsidePoly2D(countB, polyB, polyA[0]))
        return true;
    Point meanB;
    PointsMean(polyB, meanB, countB);
    return IsPointInsidePoly2D(countA, polyA, meanB);
}

bool IntersectPolyWithCircle2D(int32_t count, const Point* poly, const Point& center, int32_t radius,
                               std::vector<Point>& out)
{
    out.clear();
    if (!poly)
        return false;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const Point& a = poly[i];
        const Point& b = poly[i + 1];
        Point first, second;
        if (!IntersectLineWithCircle2D(radius, first, second, a, b, center))
            continue;
        for (const Point& c : {first, second})
            if (SegmentBoxContains2D(a, b, c))
                out.push_back(c);
    }
    return !out.empty();
}

void Poly2DGetCenter(Point& out, const Point* poly, int32_t count)
{
    if (!poly || count <= 0) {
        out = Point(0, 0, Point::NoHeight);
        return;
    }
    int64_t sx = 0, sy = 0;
    for (int32_t i = 0; i < count; ++i) {
        sx += poly[i].x;
        sy += poly[i].y;
    }
    out = Point(static_cast<int32_t>(sx / count), static_cast<int32_t>(sy / count), Point::NoHeight);
}

void PointsMean(const Point* points, Point& out, int32_t count)
{
    if (!points || count <= 0) {
        out = Point(0, 0, Point::NoHeight);
        return;
    }
    // 64-bit sums: the mean of points far apart lies within the range though their sum does not.
    int64_t sx = 0, sy = 0;
    const bool hasHeight = points[0].HasHeight();
    int64_t sz = points[0].z;
    for (int32_t i = 0; i < count; ++i) {
        sx += points[i].x;
        sy += points[i].y;
        if (i > 0 && hasHeight && points[i].HasHeight())
            sz += points[i].z;
    }
    out = Point(int32_t(sx / count), int32_t(sy / count), hasHeight ? int32_t(sz / count) : Point::NoHeight);
}

void Poly2DCenter(int32_t count, Point* poly, Point& out)
{
    Poly2DGetCenter(out, poly, count);
    if (!poly || count <= 0)
        return;
    // A point farther from the mean than the coordinate range reaches stops at its end.
    for (int32_t i = 0; i < count; ++i) {
        poly[i].x = ClampToInt32(int64_t(poly[i].x) - out.x);
        poly[i].y = ClampToInt32(int64_t(poly[i].y) - out.y);
    }
}

void Poly2DBoundingBox(Box& out, const Point* poly, int32_t count)
{
    Box box;
    for (int32_t i = 0; poly && i < count; ++i)
        box.AddPoint(Point(poly[i].x, poly[i].y, Point::NoHeight));
    out = box;
}

void Poly2DBoundingCircle(int32_t count, const Point* poly, Point& out)
{
    Point center;
    Poly2DGetCenter(center, poly, count);
    int64_t farthest = 0;
    for (int32_t i = 0; poly && i < count; ++i) {
        int64_t d = Point::Dist2DSquared(center, poly[i]);
        if (d > farthest)
            farthest = d;
    }
    out = Point(center.x, center.y, Point::DistanceOf(farthest));
}

void TransformPoly2D(Point* poly, int32_t count, const float matrix[4], const Point& offset)
{
    for (int32_t i = 0; poly && i < count; ++i) {
        float x = static_cast<float>(poly[i].x);
        float y = static_cast<float>(poly[i].y);
        // A corner moved past the coordinate range stops at its end.
        poly[i].x = ClampToInt32(int64_t(offset.x) + TruncToInt32(matrix[0] * x + matrix[1] * y));
        poly[i].y = ClampToInt32(int64_t(offset.y) + TruncToInt32(matrix[2] * x + matrix[3] * y));
    }
}

void ConvexHull2D(const Point* points, int32_t count, std::vector<Point>& out)
{
    out.clear();
    if (!points || count <= 0)
        return;
    if (count < 3) {
        out.push_back(points[0]);
        if (count == 2 && !SameXY(points[0], points[1]))
            out.push_back(points[1]);
        return;
    }
    int32_t start = 0;
    for (int32_t i = 1; i < count; ++i)
        if (points[i].y > points[start].y || (points[i].y == points[start].y && points[i].x < points[start].x))
            start = i;
    out.push_back(points[start]);
    Point cur = points[start];
    // A hull has at most count vertices.
    while (static_cast<int32_t>(out.size()) < count) {
        const Point* cand = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const Point& p = points[i];
            if (SameXY(p, cur))
                continue;
            if (!cand) {
                cand = &p;
                continue;
            }
            const Wide c = CrossFrom(cur, *cand, p);
            if (c > 0 || (c == 0 && Dist2DSquaredExact(cur, p) > Dist2DSquaredExact(cur, *cand)))
                cand = &p;
        }
        if (!cand || SameXY(*cand, out.front()))
            return;
        out.push_back(*cand);
        cur = *cand;
    }
}

void ClipConvexPolyByLine2D(const Point& p, const Point& q, const Point* poly, int32_t count, std::vector<Point>& out)
{
    out.clear();
    if (!poly || count <= 0)
        return;
    auto kept = [&](int32_t i) { return SideOf(p, q, poly[i]) < 0; };
    if (count >= 3 && kept(0) != kept(count - 1))
        AppendCrossing(p, q, poly[count - 1], poly[0], out);
    int32_t i = 0;
    while (i < count) {
        while (i < count && !kept(i))
            ++i;
        if (i >= count)
            break;
        if (i > 0)
            AppendCrossing(p, q, poly[i - 1], poly[i], out);
        while (i < count && kept(i))
            out.push_back(poly[i++]);
        if (i < count)
            AppendCrossing(p, q, poly[i - 1], poly[i], out);
    }
}

void OffsetConvexPoly2D(const Point* poly, int32_t count, int32_t distance, std::vector<Point>& out)
{
    out.clear();
    // The bounding box (exclusive max) is formed and grown in 64 bits and held to the 32-bit range:
    // a corner at the top of the range or a distance near the limit must give the largest polygon
    // there is, not wrap round to an empty one.
    int64_t loX = 0, loY = 0, hiX = 0, hiY = 0;
    for (int32_t i = 0; poly && i < count; ++i) {
        loX = i == 0 ? poly[i].x : std::min<int64_t>(loX, poly[i].x);
        loY = i == 0 ? poly[i].y : std::min<int64_t>(loY, poly[i].y);
        hiX = i == 0 ? int64_t(poly[i].x) + 1 : std::max<int64_t>(hiX, int64_t(poly[i].x) + 1);
        hiY = i == 0 ? int64_t(poly[i].y) + 1 : std::max<int64_t>(hiY, int64_t(poly[i].y) + 1);
    }
    const Box box(Point(ClampToInt32(loX - distance), ClampToInt32(loY - distance)),
                  Point(ClampToInt32(hiX + distance), ClampToInt32(hiY + distance)));
    if (!box.IsValid())
        return;
    out = {Point(box.min.x, box.min.y), Point(box.min.x, box.max.y), Point(box.max.x, box.max.y),
           Point(box.max.x, box.min.y)};
    // The squared distance in 64 bits (a 32-bit product wraps beyond 46,340 and turns the normals
    // to noise); its products with the squared edge lengths need 128.
    const unsigned __int128 distance2 = static_cast<unsigned __int128>(Mul(distance, distance));
    // Each edge is moved to its right, which is outwards for a polygon wound like the box above; a
    // polygon wound the other way is walked backwards, so that it grows rather than vanishes.
    // Each term needs 64 bits and a sign, the sum of them more.
    Wide twiceArea = 0;
    for (int32_t i = 0; poly && i < count; ++i) {
        const Point& s = poly[i == 0 ? count - 1 : i - 1];
        twiceArea += Wide(Mul(s.x, poly[i].y)) - Mul(poly[i].x, s.y);
    }
    const bool backwards = twiceArea > 0;
    const auto corner = [&](int32_t i) -> const Point& { return poly[backwards ? count - 1 - i : i]; };
    std::vector<Point> work;
    for (int32_t i = 0; poly && i < count; ++i) {
        const Point& s = corner(i == 0 ? count - 1 : i - 1);
        const Point& e = corner(i);
        if (SameXY(s, e))
            continue;
        // The edge's differences need 33 bits, each square up to 64 unsigned and their sum 65.
        const uint64_t dx2 = Point::SqOfDifference(e.x, s.x), dy2 = Point::SqOfDifference(e.y, s.y);
        const unsigned __int128 len2 = static_cast<unsigned __int128>(dx2) + dy2;
        const auto scaledSquare = [&](uint64_t side2) {
            return static_cast<uint64_t>((distance2 * side2 + len2 / 2) / len2);
        };
        int32_t nx = static_cast<int32_t>(std::min<uint32_t>(ISqrt64(scaledSquare(dy2)), INT32_MAX));
        int32_t ny = static_cast<int32_t>(std::min<uint32_t>(ISqrt64(scaledSquare(dx2)), INT32_MAX));
        // The signs of -distance * dy and of distance * dx.
        const int towardX = (e.x > s.x) - (e.x < s.x), towardY = (e.y > s.y) - (e.y < s.y);
        const int sign = (distance > 0) - (distance < 0);
        if (-sign * towardY < 0)
            nx = -nx;
        if (sign * towardX < 0)
            ny = -ny;
        // An edge moved past the 32-bit range leaves the held box on its inner side: it cuts nothing.
        const int64_t sx = int64_t(s.x) + nx, sy = int64_t(s.y) + ny, ex = int64_t(e.x) + nx, ey = int64_t(e.y) + ny;
        if (sx != ClampToInt32(sx) || sy != ClampToInt32(sy) || ex != ClampToInt32(ex) || ey != ClampToInt32(ey))
            continue;
        const Point n(nx, ny, Point::NoHeight);
        work.swap(out);
        ClipConvexPolyByLine2D(s + n, e + n, work.data(), static_cast<int32_t>(work.size()), out);
        if (out.empty())
            return;
    }
}

} // namespace KSL
