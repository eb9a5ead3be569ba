#include "KSL/math/crPoly2D.h"
#include "KSL/math/crTruncToInt.h"

#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"

#include <algorithm>
#include <cmath>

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

bool SameXY(const Point& a, const Point& b)
{
    return a.x == b.x && a.y == b.y;
}

// A directed line whose points may lie up to 2^33 from the origin: an edge moved outwards from the
// ends of the range still cuts what lies within them.
struct WideLine {
    int64_t fromX, fromY, toX, toY;
};

// Side of p against the line; negative is the right side. Exact: in 32 bits the products wrap
// beyond 32,767 units, which realms exceed, and a polygon grown to the ends of the range has
// differences past 32 bits and products past 64.
int SideOf(const WideLine& line, const Point& p)
{
    const Wide side = (Wide(p.y) - line.fromY) * (line.toX - line.fromX) - (Wide(p.x) - line.fromX) * (line.toY - line.fromY);
    return (side > 0) - (side < 0);
}

int SideOf(const Point& from, const Point& to, const Point& p)
{
    return SideOf(WideLine{from.x, from.y, to.x, to.y}, p);
}

// A point equal in x and y to the one before it adds no corner. A corner lying on the clipping line
// is not kept, and the crossings of both its edges are that corner again: appended twice, every
// clip through a corner doubled it, and a polygon of thousands of corners grew to hundreds of
// thousands of points.
void AppendCorner(const Point& p, std::vector<Point>& out)
{
    if (out.empty() || !SameXY(out.back(), p))
        out.push_back(p);
}

void AppendCrossing(const WideLine& line, const Point& a, const Point& b, std::vector<Point>& out)
{
    Point crossing(0, 0, Point::NoHeight);
    if (IntersectLines2D(line.fromX, line.fromY, line.toX, line.toY, a, b, crossing))
        AppendCorner(crossing, out);
}

void ClipByLine(const WideLine& line, const Point* poly, int32_t count, std::vector<Point>& out)
{
    out.clear();
    if (!poly || count <= 0)
        return;
    auto kept = [&](int32_t i) { return SideOf(line, poly[i]) < 0; };
    if (count >= 3 && kept(0) != kept(count - 1))
        AppendCrossing(line, poly[count - 1], poly[0], out);
    int32_t i = 0;
    while (i < count) {
        while (i < count && !kept(i))
            ++i;
        if (i >= count)
            break;
        if (i > 0)
            AppendCrossing(line, poly[i - 1], poly[i], out);
        while (i < count && kept(i))
            AppendCorner(poly[i++], out);
        if (i < count)
            AppendCrossing(line, poly[i - 1], poly[i], out);
    }
    if (out.size() > 1 && SameXY(out.back(), out.front()))
        out.pop_back();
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

bool IntersectPolyWithPoly2D(const Point* polyA, int32_t countA, const Point* polyB, int32_t countB,
                             const WorkMeter& meter)
{
    if (!polyA || !polyB || countA < 3 || countB < 3)
        return false;
    const Point* prev = &polyA[countA - 1];
    for (int32_t i = 0; i < countA; ++i) {
        if (SegmentIntersectsPoly2D(polyB, countB, polyA[i], *prev))
            return true;
        if (meter)
            meter(countB);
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
        // Placed in 64 bits: a crossing on the edge counts though the line's other one lies past
        // the 32-bit coordinates.
        int64_t v[4];
        if (!LineCircleCrossings(radius, a, b, center, v))
            continue;
        for (int k = 0; k < 4; k += 2)
            if (SegmentBoxContains2D(a, b, v[k], v[k + 1]))
                out.push_back(Point(static_cast<int32_t>(v[k]), static_cast<int32_t>(v[k + 1]), Point::NoHeight));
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

bool TransformPoly2D(Point* poly, int32_t count, const float matrix[4], const Point& offset)
{
    // The products and their sum in extended precision, where a float's product of a float entry and
    // a coordinate is exact: a coordinate near the ends of the range has more bits than a float holds,
    // so in floats even the identity moved (2147483647, 0) to (2^31, 0), past the range.
    const auto moved = [&](int32_t from, float a, int32_t x, float b, int32_t y, int64_t& out) {
        const long double v = std::trunc(static_cast<long double>(a) * x + static_cast<long double>(b) * y);
        if (!(v > -0x1p33L && v < 0x1p33L))
            return false;
        out = int64_t{from} + static_cast<int64_t>(v);
        return out == ClampToInt32(out);
    };
    // Every corner is checked before any is written: a polygon that cannot be held stays as it was.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; poly && i < count; ++i) {
            int64_t x = 0, y = 0;
            if (!moved(offset.x, matrix[0], poly[i].x, matrix[1], poly[i].y, x) ||
                !moved(offset.y, matrix[2], poly[i].x, matrix[3], poly[i].y, y))
                return false;
            if (pass == 1) {
                poly[i].x = static_cast<int32_t>(x);
                poly[i].y = static_cast<int32_t>(y);
            }
        }
    return true;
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
    // Monotone chains over the points sorted by x, then y: n log n, where wrapping costs points times
    // hull corners, which a script picks (64,000 points on a circle took 11.7 s). Of points equal in x
    // and y the first in the list stands for them all, as wrapping kept it.
    std::vector<int32_t> order(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [points](int32_t a, int32_t b) {
        const Point &p = points[a], &q = points[b];
        return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : a < b;
    });
    order.erase(std::unique(order.begin(), order.end(),
                            [points](int32_t a, int32_t b) { return SameXY(points[a], points[b]); }),
                order.end());
    if (order.size() == 1) {
        out.push_back(points[order.front()]);
        return;
    }
    // Counter-clockwise from the leftmost point: the lower chain left to right, the upper one back,
    // each keeping strict left turns only, so that collinear points between corners are left out.
    std::vector<int32_t> chain;
    const auto addTo = [&](size_t floor, int32_t i) {
        while (chain.size() >= floor + 2 &&
               CrossFrom(points[chain[chain.size() - 2]], points[chain.back()], points[i]) <= 0)
            chain.pop_back();
        chain.push_back(i);
    };
    for (int32_t i : order)
        addTo(0, i);
    const size_t lower = chain.size() - 1;
    for (auto i = order.rbegin() + 1; i != order.rend(); ++i)
        addTo(lower, *i);
    chain.pop_back();
    // Clockwise, from the point with the greatest y and of those the least x.
    std::reverse(chain.begin(), chain.end());
    const auto start = std::min_element(chain.begin(), chain.end(), [points](int32_t a, int32_t b) {
        return points[a].y != points[b].y ? points[a].y > points[b].y : points[a].x < points[b].x;
    });
    std::rotate(chain.begin(), start, chain.end());
    for (int32_t i : chain)
        out.push_back(points[i]);
}

void ClipConvexPolyByLine2D(const Point& p, const Point& q, const Point* poly, int32_t count, std::vector<Point>& out)
{
    ClipByLine(WideLine{p.x, p.y, q.x, q.y}, poly, count, out);
}

void OffsetConvexPoly2D(const Point* poly, int32_t count, int32_t distance, std::vector<Point>& out,
                        const WorkMeter& meter)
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
        // Moved from the ends of the range the edge may lie past them, and still cuts the held box.
        const WideLine moved{int64_t(s.x) + nx, int64_t(s.y) + ny, int64_t(e.x) + nx, int64_t(e.y) + ny};
        work.swap(out);
        ClipByLine(moved, work.data(), static_cast<int32_t>(work.size()), out);
        if (out.empty())
            return;
        if (meter)
            meter(static_cast<int64_t>(work.size()));
    }
}

} // namespace KSL
