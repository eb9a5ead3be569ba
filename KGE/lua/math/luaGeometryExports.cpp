#include "KGE/lua/math/luaGeometryExports.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaLongWork.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/math/luaBox.h"
#include "KGE/lua/math/luaScriptNumbers.h"
#include "KGE/lua/math/luaSquaredDistance.h"
#include "KGE/lua/math/luaWorldServices.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crPoly2D.h"

namespace KGE {

namespace {

using KSL::Box;
using KSL::Point;
using PointVec = std::vector<Point>;

constexpr int32_t NoHeight = Point::NoHeight;

// Products of coordinate differences pass 64 bits across the whole range.
__extension__ using Wide = __int128;

int ReportInt(lua_State* L, const char* error, int32_t fallback)
{
    LuaReportError(L, error, 1);
    return LuaReturnInt(L, fallback);
}

int ReportFalse(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return LuaReturnBool(L, false);
}

int ReportNothing(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return 0;
}

int ReturnNotAPolygon(lua_State* L)
{
    return ReportNothing(L, "not a polygon");
}

int32_t Count(const PointVec& points)
{
    return static_cast<int32_t>(points.size());
}

Point Flat(Point p)
{
    p.z = NoHeight;
    return p;
}

// One result for one point, two for two different ones.
int ReturnOneOrTwo(lua_State* L, const Point& p1, const Point& p2)
{
    LuaReturnPoint(L, Flat(p1));
    if (Flat(p1) == Flat(p2))
        return 1;
    LuaReturnPoint(L, Flat(p2));
    return 2;
}

// A point, or a game object standing for its visual position.
bool ReadPosition(lua_State* L, int index, Point& out)
{
    if (auto* p = static_cast<Point*>(LuaToUserdataByKey(L, index, kLuaPointMetaKey))) {
        out = *p;
        return true;
    }
    GameObject* object = nullptr;
    if (lua_type(L, index) != LUA_TTABLE || LuaArgs::GetObject(L, index, object) || !object)
        return false;
    out = LuaObjectVisualPos(object);
    return true;
}

// A list of points, or an object list standing for the objects' visual positions.
bool ReadPositions(lua_State* L, int index, PointVec& out)
{
    std::vector<GameObject*> objects;
    if (LuaArgs::ToObjList(L, index, objects)) {
        out.clear();
        for (GameObject* object : objects)
            out.push_back(LuaObjectVisualPos(object));
        return true;
    }
    return LuaArgs::GetPointVector(L, index, out);
}

int DistSegmentToPt2D2(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *p = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Point(L, a, b, p).error)
        return ReportInt(L, error, 0);
    // From the nearest point, exactly: the foundation's 64-bit square stops at its largest value.
    Point nearest;
    KSL::DistSegmentToPt2D(*a, *b, *p, &nearest);
    return LuaReturnInt(L, LuaLow32(LuaSquaredDistance2D(*p, nearest)));
}

int DistSegmentToSegment2D(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Point(L, a, b, c, d).error)
        return ReportFalse(L, error);
    // The foundation reads a distance past the integers as INT32_MAX, which its root never gives
    // otherwise: past 65535 a root is shifted back by at least a bit, so it is even.
    const int32_t distance = KSL::DistSegmentToSegment2D(*a, *b, *c, *d);
    if (distance == INT32_MAX)
        return luaL_error(L, "the distance is beyond the integers");
    return LuaReturnInt(L, distance);
}

// The projection of P on line AB in floats (z taken as a plain number) with its parameter t;
// a segment clamps to its ends. Equal ends give A with t = 0.
Point ClosestPoint(const Point& a, const Point& b, const Point& p, bool clamp, float& t)
{
    float ax = static_cast<float>(a.x), ay = static_cast<float>(a.y), az = static_cast<float>(a.z);
    float dx = static_cast<float>(b.x) - ax, dy = static_cast<float>(b.y) - ay, dz = static_cast<float>(b.z) - az;
    float length2 = dx * dx + dy * dy + dz * dz;
    float dot =
        (static_cast<float>(p.x) - ax) * dx + (static_cast<float>(p.y) - ay) * dy + (static_cast<float>(p.z) - az) * dz;
    t = length2 == 0.0f ? 0.0f : dot / length2;
    if (clamp && t < 0.0f)
        return a;
    if (clamp && t > 1.0f)
        return b;
    return Point(LuaTruncToInt(ax + t * dx), LuaTruncToInt(ay + t * dy), LuaTruncToInt(az + t * dz));
}

int ClosestPtPointSegment(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *p = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Point(L, a, b, p).error)
        return ReportInt(L, error, 0);
    float t = 0.0f;
    LuaReturnPoint(L, ClosestPoint(*a, *b, *p, true, t));
    lua_pushinteger(L, LuaTruncToInt(t * 4096.0f));
    return 2;
}

int ClosestPtPointRay(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *p = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Point(L, a, b, p).error)
        return ReportInt(L, error, 0);
    float t = 0.0f;
    return LuaReturnPoint(L, ClosestPoint(*a, *b, *p, false, t));
}

int CompDistances(lua_State* L)
{
    Point *p = nullptr, *a = nullptr, *b = nullptr;
    int32_t k = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Int(L, p, a, b, k).error)
        return ReportNothing(L, error);
    // Exact squares of 33-bit differences, k times one of them still well inside 128 bits.
    return LuaReturnBool(L, Wide(LuaSquaredDistance2D(*p, *a)) < k * Wide(LuaSquaredDistance2D(*a, *b)));
}

int IntersectLineWithLine2D(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Point(L, a, b, c, d).error)
        return ReportNothing(L, error);
    Point crossing(0, 0);
    if (!KSL::IntersectLines2D(*a, *b, *c, *d, crossing))
        return LuaReturnBool(L, false);
    return LuaReturnPoint(L, crossing);
}

int ReturnMiss(lua_State* L, const Point& where)
{
    lua_pushboolean(L, 0);
    LuaReturnPoint(L, where);
    return 2;
}

int IntersectSegmentWithSegment2D(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Point(L, a, b, c, d).error)
        return ReportFalse(L, error);
    Point crossing(0, 0);
    if (KSL::IntersectSegments2D(*a, *b, *c, *d, crossing))
        return LuaReturnPoint(L, crossing);
    return ReturnMiss(L, crossing);
}

// The crossing of the ray's line with line AB, truncated toward zero as the foundation's line
// crossing is; none for parallel lines or a crossing beyond the integers. The ray's second point
// P + D may lie beyond the integers, so its line is taken from P and D themselves.
bool RayLineCrossing(const Point& p, const Point& d, const Point& a, const Point& b, Point& out)
{
    const Wide vx = Wide(b.x) - a.x, vy = Wide(b.y) - a.y;
    const Wide den = Wide(d.x) * vy - Wide(d.y) * vx;
    if (den == 0)
        return false;
    const Wide t = (Wide(a.x) - p.x) * vy - (Wide(a.y) - p.y) * vx;
    const Wide x = (Wide(p.x) * den + Wide(d.x) * t) / den, y = (Wide(p.y) * den + Wide(d.y) * t) / den;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return false;
    out = Point(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return true;
}

// A crossing less than one length of D behind P still counts: the quotient truncates to 0.
int IntersectRayWithSegment2D(lua_State* L)
{
    Point *p = nullptr, *d = nullptr, *a = nullptr, *b = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Point(L, p, d, a, b).error)
        return ReportFalse(L, error);
    Point crossing(0, 0);
    if (!RayLineCrossing(*p, *d, *a, *b, crossing))
        return LuaReturnBool(L, false);
    const Wide along = Wide(d->x) * (Wide(crossing.x) - p->x) + Wide(d->y) * (Wide(crossing.y) - p->y);
    const Wide ahead = along / (Wide(d->x) * d->x + Wide(d->y) * d->y);
    if (ahead >= 0 && KSL::SegmentBoxContains2D(*a, *b, crossing))
        return LuaReturnPoint(L, crossing);
    return ReturnMiss(L, crossing);
}

int IntersectLineWithCircle2D(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr;
    int32_t r = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Int(L, a, b, c, r).error)
        return ReportNothing(L, error);
    Point p1(0, 0), p2(0, 0);
    if (!KSL::IntersectLineWithCircle2D(r, p1, p2, *a, *b, *c))
        return LuaReturnBool(L, false);
    return ReturnOneOrTwo(L, p1, p2);
}

int IntersectSegmentWithCircle2D(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr;
    int32_t r = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Int(L, a, b, c, r).error)
        return ReportNothing(L, error);
    Point p1(0, 0), p2(0, 0);
    if (!KSL::IntersectSegmentWithCircle2D(p1, p2, *a, *b, *c, r))
        return LuaReturnBool(L, false);
    return ReturnOneOrTwo(L, p1, p2);
}

int IntersectPolyWithCircle2D(lua_State* L)
{
    PointVec poly;
    Point* c = nullptr;
    int32_t r = 0;
    if (const char* error = LuaArgs::Read_PointVec_Point_Int(L, poly, c, r).error)
        return ReportNothing(L, error);
    if (poly.empty())
        return ReturnNotAPolygon(L);
    PointVec crossings;
    bool any = KSL::IntersectPolyWithCircle2D(Count(poly), poly.data(), *c, r, crossings);
    lua_pushboolean(L, any);
    LuaReturnPointVec(L, crossings);
    return 2;
}

int IntersectPolyWithPoly2D(lua_State* L)
{
    PointVec a, b;
    if (const char* error = LuaArgs::Read_PointVec_PointVec(L, a, b).error)
        return ReportNothing(L, error);
    if (a.empty() || b.empty())
        return ReturnNotAPolygon(L);
    // Edges times edges: the script's time limit is looked at as it goes.
    LuaLongWork work(L);
    const bool overlap = KSL::IntersectPolyWithPoly2D(a.data(), Count(a), b.data(), Count(b),
                                                      [&work](int64_t steps) { work.Done(steps); });
    return LuaReturnBool(L, overlap);
}

int IsPointInsidePoly2D(lua_State* L)
{
    Point p;
    if (!ReadPosition(L, 1, p))
        return ReportFalse(L, LuaArgs::TypeError(L, 1, "point"));
    PointVec poly;
    if (!ReadPositions(L, 2, poly) || poly.size() < 3)
        return LuaReturnBool(L, false);
    return LuaReturnBool(L, KSL::IsPointInsidePoly2D(Count(poly), poly.data(), p));
}

int ConvexHull2D(lua_State* L)
{
    PointVec points;
    if (!ReadPositions(L, 1, points))
        return LuaReturnBool(L, false);
    if (points.empty())
        return ReportNothing(L, "no points for convex hull");
    PointVec hull;
    KSL::ConvexHull2D(points.data(), Count(points), hull);
    return LuaReturnPointVec(L, hull);
}

int OffsetConvexPoly2D(lua_State* L)
{
    PointVec poly;
    int32_t d = 0;
    if (const char* error = LuaArgs::Read_PointVec_Int(L, poly, d).error)
        return ReportNothing(L, error);
    if (poly.empty())
        return ReturnNotAPolygon(L);
    // Grown past the ends of the range the polygon would be cut there instead: refused.
    if (d > 0) {
        const auto [lowX, highX] =
            std::minmax_element(poly.begin(), poly.end(), [](auto& p, auto& q) { return p.x < q.x; });
        const auto [lowY, highY] =
            std::minmax_element(poly.begin(), poly.end(), [](auto& p, auto& q) { return p.y < q.y; });
        if (int64_t{lowX->x} - d < INT32_MIN || int64_t{lowY->y} - d < INT32_MIN ||
            int64_t{highX->x} + d >= INT32_MAX || int64_t{highY->y} + d >= INT32_MAX)
            return luaL_error(L, "the grown polygon is beyond the 32-bit range");
    }
    // Edges times corners: the script's time limit is looked at as it goes.
    LuaLongWork work(L);
    PointVec grown;
    KSL::OffsetConvexPoly2D(poly.data(), Count(poly), d, grown, [&work](int64_t steps) { work.Done(steps); });
    return LuaReturnPointVec(L, grown);
}

// The polygon functions of one list: nothing after a reported error or for an empty list. With
// further arguments the count is left to the function.
template <bool CheckCount = true, class Work>
int WithPolygon(lua_State* L, Work work)
{
    PointVec poly;
    if (const char* error = LuaArgs::Read<CheckCount, LuaArgs::Token::PointVec>(L, poly).error)
        return ReportNothing(L, error);
    if (poly.empty())
        return ReturnNotAPolygon(L);
    return work(poly);
}

int Poly2DGetCenter(lua_State* L)
{
    return WithPolygon(L, [L](PointVec& poly) {
        Point centre;
        KSL::Poly2DGetCenter(centre, poly.data(), Count(poly));
        return LuaReturnPoint(L, centre);
    });
}

int Poly2DBoundingCircle(lua_State* L)
{
    return WithPolygon(L, [L](PointVec& poly) {
        Point circle;
        KSL::Poly2DBoundingCircle(Count(poly), poly.data(), circle);
        // The foundation reads a radius past the integers as INT32_MAX, which its root never gives
        // otherwise, and which in z would read as no height.
        if (circle.z == INT32_MAX)
            return luaL_error(L, "the polygon's radius is beyond the integers");
        return LuaReturnPoint(L, circle);
    });
}

int Poly2DBoundingBox(lua_State* L)
{
    return WithPolygon(L, [L](PointVec& poly) {
        for (const Point& p : poly)
            if (!LuaBoxCanHoldCell(p, false))
                return luaL_error(L, "a box cannot hold a point at the top of the range");
        Box bounds;
        KSL::Poly2DBoundingBox(bounds, poly.data(), Count(poly));
        return LuaReturnBox(L, bounds);
    });
}

int Poly2DCenter(lua_State* L)
{
    return WithPolygon(L, [L](PointVec& poly) {
        // The foundation stops a point that would move past the integers at their end; the script is
        // refused it.
        Point centre;
        KSL::Poly2DGetCenter(centre, poly.data(), Count(poly));
        const auto fits = [](int64_t v) { return KSL::ClampToInt32(v) == v; };
        for (const Point& p : poly)
            if (!fits(int64_t{p.x} - centre.x) || !fits(int64_t{p.y} - centre.y))
                return luaL_error(L, "the polygon spans more than the integers about its centre");
        KSL::Poly2DCenter(Count(poly), poly.data(), centre);
        LuaReturnPointVec(L, poly);
        LuaReturnPoint(L, centre);
        return 2;
    });
}

// x' = tx + int(x * a/b + y * c/d), y' = ty + int(x * e/f + y * g/h); missing or non-number
// arguments keep the defaults 0, 1, 0, 1, 0, 1, 0, 1, 0, 0. A zero denominator is refused rather
// than turned into an infinite ratio.
int Poly2DTransform(lua_State* L)
{
    return WithPolygon<false>(L, [L](PointVec& poly) {
        int32_t v[10] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 0};
        for (int i = 0; i < 10; ++i)
            if (lua_type(L, i + 2) == LUA_TNUMBER)
                LuaArgs::GetInt(L, i + 2, v[i]);
        if (v[1] == 0 || v[3] == 0 || v[5] == 0 || v[7] == 0)
            return ReportNothing(L, "division by zero in Poly2DTransform");
        auto ratio = [](int32_t n, int32_t d) { return static_cast<float>(n) / static_cast<float>(d); };
        const float matrix[4] = {ratio(v[0], v[1]), ratio(v[2], v[3]), ratio(v[4], v[5]), ratio(v[6], v[7])};
        if (!KSL::TransformPoly2D(poly.data(), Count(poly), matrix, Point(v[8], v[9])))
            return luaL_error(L, "the transformed polygon is beyond the 32-bit range");
        return LuaReturnPointVec(L, poly);
    });
}

bool InsideBox(const Box& b, const Point& p)
{
    return b.min.x <= p.x && p.x < b.max.x && b.min.y <= p.y && p.y < b.max.y && b.min.z <= p.z && p.z < b.max.z;
}

// The fraction (in 1024ths) of the way from the inside point to the outside one at which the
// segment leaves the box along one axis, from exact differences.
int64_t ExitFraction(int64_t inside, int64_t outside, int64_t lo, int64_t hi, int64_t fraction)
{
    int64_t side;
    if (outside < lo)
        side = lo;
    else if (hi < outside)
        side = hi;
    else
        return fraction;
    return std::min(fraction, (side - inside) * 1024 / (outside - inside));
}

int BoundSegmentInBox(lua_State* L)
{
    Point *a = nullptr, *b = nullptr;
    Box* box = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Box(L, a, b, box).error)
        return ReportNothing(L, error);
    bool aInside = InsideBox(*box, *a);
    if (aInside == InsideBox(*box, *b)) {
        LuaReturnPoint(L, *a);
        LuaReturnPoint(L, *b);
        return 2;
    }
    const Point& in = aInside ? *a : *b;
    const Point& out = aInside ? *b : *a;
    int64_t s = 1024;
    s = ExitFraction(in.x, out.x, box->min.x, box->max.x, s);
    s = ExitFraction(in.y, out.y, box->min.y, box->max.y, s);
    s = ExitFraction(in.z, out.z, box->min.z, box->max.z, s);
    // The clipped point lies between the two ends, so it fits wherever they do.
    const auto along = [s](int64_t from, int64_t to) { return static_cast<int32_t>(from + (to - from) * s / 1024); };
    Point clipped(along(in.x, out.x), along(in.y, out.y), NoHeight);
    if (out.HasHeight() && in.HasHeight() && int64_t{out.z} - in.z != NoHeight)
        clipped.z = along(in.z, out.z);
    LuaReturnPoint(L, in);
    LuaReturnPoint(L, clipped);
    return 2;
}

// Moves B onto the first box side that segment AB crosses. A step whose divisor an earlier step
// has made 0 is skipped.
int IntersectRayWithBox(lua_State* L)
{
    Point *a = nullptr, *bArg = nullptr;
    Box* box = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Box(L, a, bArg, box).error)
        return ReportNothing(L, error);
    Point b = *bArg;
    // A crossing off the box's side is not taken, so one taken fits the coordinates.
    auto acrossX = [&](int32_t sideX) {
        if (b.x == a->x)
            return;
        const Wide y = a->y + (Wide(sideX) - a->x) * (Wide(b.y) - a->y) / (Wide(b.x) - a->x);
        if (box->min.y < y && y < box->max.y) {
            b.x = sideX;
            b.y = static_cast<int32_t>(y);
        }
    };
    auto acrossY = [&](int32_t sideY) {
        if (b.y == a->y)
            return;
        const Wide x = a->x + (Wide(b.x) - a->x) * (Wide(sideY) - a->y) / (Wide(b.y) - a->y);
        if (box->min.x < x && x < box->max.x) {
            b.x = static_cast<int32_t>(x);
            b.y = sideY;
        }
    };
    if (b.x != a->x) {
        acrossX(box->min.x);
        acrossX(box->max.x);
    }
    if (b.y != a->y) {
        acrossY(box->min.y);
        acrossY(box->max.y);
    }
    return LuaReturnPoint(L, b);
}

int ReturnCylinderHit(lua_State* L, const Point& entry, const Point& exit)
{
    lua_pushboolean(L, 1);
    LuaReturnPoint(L, entry);
    LuaReturnPoint(L, exit);
    return 3;
}

// Segment AB against the upright cylinder on base centre C with radius r and height h.
int IntersectSegmentCylinder(lua_State* L)
{
    Point *a = nullptr, *b = nullptr, *c = nullptr;
    int32_t r = 0, h = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Int_Int(L, a, b, c, r, h).error)
        return ReportNothing(L, error);
    const Point& lo = b->z < a->z ? *b : *a;
    const Point& up = b->z < a->z ? *a : *b;
    // The top may lie beyond the coordinates; every height the answers carry lies between the
    // segment's ends.
    const int64_t top = int64_t{c->z} + h;
    if (up.z < c->z || lo.z > top)
        return LuaReturnBool(L, false);
    // Distances from the axis of the exact differences, rooted as the foundation roots.
    const auto fromAxis = [c](const Point& p) { return KSL::RootOfSquared(LuaSquaredDistance2D(p, *c)); };
    if (lo.z >= c->z && up.z <= top && int64_t(fromAxis(lo)) < r && int64_t(fromAxis(up)) < r) {
        lua_pushboolean(L, 0);
        lua_pushboolean(L, 1);
        return 2;
    }
    const int32_t upper = static_cast<int32_t>(std::min<int64_t>(up.z, top));
    if (lo.x == up.x && lo.y == up.y) {
        if (fromAxis(lo) > static_cast<uint32_t>(r))
            return LuaReturnBool(L, false);
        return ReturnCylinderHit(L, Point(lo.x, lo.y, std::max(lo.z, c->z)), Point(up.x, up.y, upper));
    }
    // A cylinder without height has no axis for a slanted or level segment to approach.
    if (h == 0)
        return LuaReturnBool(L, false);
    if (lo.z == up.z) {
        // Level segment: the circle crossings that lie on it.
        Point p1(0, 0), p2(0, 0);
        if (!KSL::IntersectSegmentWithCircle2D(p1, p2, lo, up, *c, r))
            return LuaReturnBool(L, false);
        return ReturnCylinderHit(L, Point(p1.x, p1.y, lo.z), Point(p2.x, p2.y, lo.z));
    }
    // The segment's line meets the axis's upright line nearer than r exactly when its ground line
    // passes the centre nearer than r: cross^2 < r^2 |d|^2. Its chord then runs along the parameters
    // t = (dot -+ sqrt(disc)) / |d|^2, and every height and place on it is decided exactly. Taken
    // from clamped closest points in 32 bits, a line 2.15e9 from the axis counted as a hit and an
    // exit stopped at (0, 0, 0).
    const int64_t dx = int64_t{up.x} - lo.x, dy = int64_t{up.y} - lo.y, dz = int64_t{up.z} - lo.z;
    const int64_t cx = int64_t{c->x} - lo.x, cy = int64_t{c->y} - lo.y;
    const Wide cross = Wide(dx) * cy - Wide(dy) * cx, dot = Wide(dx) * cx + Wide(dy) * cy;
    const KSL::SquaredDistance len2 = KSL::SquareOf(dx) + KSL::SquareOf(dy);
    const KSL::SquaredDistance reach = KSL::SquareOf(r) * len2; // below 2^127
    const auto crossSize = static_cast<KSL::SquaredDistance>(cross < 0 ? -cross : cross);
    // No radius reaches past the axis itself: the nearest distance is never below it.
    if (r <= 0 || crossSize >> 64 || crossSize * crossSize >= reach)
        return LuaReturnBool(L, false);
    const KSL::SquaredDistance disc = reach - crossSize * crossSize;
    const Wide length2 = static_cast<Wide>(len2);
    // A coordinate at the chord's ends is (from |d|^2 + delta dot -+ delta sqrt(disc)) / |d|^2.
    const auto atChordEnd = [&](int64_t sign) {
        const auto along = [&](int32_t from, int64_t delta) {
            return static_cast<int32_t>(
                KSL::TruncOfRoot(Wide(from) * length2 + Wide(delta) * dot, sign * delta, disc, len2));
        };
        return Point(along(lo.x, dx), along(lo.y, dy), along(lo.z, dz));
    };
    // The place at a whole height between the ends.
    const auto atHeight = [&](int64_t height) {
        const auto along = [&](int32_t from, int64_t delta) {
            return static_cast<int32_t>((Wide(from) * dz + Wide(height - lo.z) * delta) / dz);
        };
        return Point(along(lo.x, dx), along(lo.y, dy), static_cast<int32_t>(height));
    };
    const Wide heightA = Wide(lo.z) * length2 + Wide(dz) * dot;
    const int64_t bottom = std::max(lo.z, c->z);
    const bool entersAbove = KSL::CompareRootQuotient(heightA, -dz, disc, len2, bottom) > 0;
    const bool leavesBelow = KSL::CompareRootQuotient(heightA, dz, disc, len2, upper) < 0;
    bool miss = bottom > upper;
    if (entersAbove && !leavesBelow)
        miss = KSL::CompareRootQuotient(heightA, -dz, disc, len2, upper) > 0;
    else if (leavesBelow && !entersAbove)
        miss = KSL::CompareRootQuotient(heightA, dz, disc, len2, bottom) < 0;
    else if (entersAbove && leavesBelow)
        miss = false;
    if (miss)
        return LuaReturnBool(L, false);
    return ReturnCylinderHit(L, entersAbove ? atChordEnd(-1) : atHeight(bottom),
                             leavesBelow ? atChordEnd(1) : atHeight(upper));
}

// Angles in whole degrees outside, arc-minutes inside.
int ComposeRotation(lua_State* L)
{
    Point *axis1 = nullptr, *axis2 = nullptr;
    int32_t angle1 = 0, angle2 = 0;
    if (const char* error = LuaArgs::Read_Point_Int_Point_Int(L, axis1, angle1, axis2, angle2).error)
        return ReportNothing(L, error);
    for (const Point* given : {axis1, axis2})
        if (given->x == 0 && given->y == 0 && given->z == 0)
            return luaL_error(L, "a rotation's axis has no direction");
    Point axis;
    int32_t minutes = 0;
    // Whole turns are taken off first: the foundation turns arc-minutes into single-precision half
    // angles, which from some ten thousand turns on are off by a degree and more.
    KSL::CombineAxisAngle(*axis1, *axis2, axis, minutes, KSL::DegreesToArcMinutes(angle1 % 360),
                          KSL::DegreesToArcMinutes(angle2 % 360));
    LuaReturnPoint(L, axis);
    lua_pushinteger(L, LuaTruncToInt(static_cast<float>(minutes) * (1.0f / 60.0f)));
    return 2;
}

int Xor(lua_State* L)
{
    int32_t a = 0, b = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, a, b).error)
        return ReportInt(L, error, 0);
    return LuaReturnInt(L, a ^ b);
}

// A stateless generator: the caller passes the first result back as the next seed.
int BraidRandom(lua_State* L)
{
    int32_t seed = 0;
    if (const char* error = LuaArgs::GetInt(L, 1, seed))
        return ReportInt(L, error, 0);
    uint32_t x = static_cast<uint32_t>(seed) * 2147001325u + 715136305u;
    uint32_t next = ((x << 16) | (x >> 16)) ^ 0x31415926u;
    int32_t value = static_cast<int32_t>(next & 0x7fffffffu);
    // A range of 0 asks for no range: the value stays whole.
    if (lua_gettop(L) == 2 && lua_type(L, 2) == LUA_TNUMBER)
        if (const int32_t n = static_cast<int32_t>(lua_tointeger(L, 2)); n != 0)
            value = LuaRem(value, n);
    lua_pushinteger(L, static_cast<int32_t>(next));
    lua_pushinteger(L, value);
    return 2;
}

const luaL_Reg kFunctions[] = {
    {"DistSegmentToPt2D2", DistSegmentToPt2D2},
    {"DistSegmentToSegment2D", DistSegmentToSegment2D},
    {"ClosestPtPointSegment", ClosestPtPointSegment},
    {"ClosestPtPointRay", ClosestPtPointRay},
    {"CompDistances", CompDistances},
    {"IntersectLineWithLine2D", IntersectLineWithLine2D},
    {"IntersectSegmentWithSegment2D", IntersectSegmentWithSegment2D},
    {"IntersectRayWithSegment2D", IntersectRayWithSegment2D},
    {"IntersectLineWithCircle2D", IntersectLineWithCircle2D},
    {"IntersectSegmentWithCircle2D", IntersectSegmentWithCircle2D},
    {"IntersectPolyWithCircle2D", IntersectPolyWithCircle2D},
    {"IntersectPolyWithPoly2D", IntersectPolyWithPoly2D},
    {"IsPointInsidePoly2D", IsPointInsidePoly2D},
    {"ConvexHull2D", ConvexHull2D},
    {"OffsetConvexPoly2D", OffsetConvexPoly2D},
    {"Poly2DGetCenter", Poly2DGetCenter},
    {"Poly2DBoundingCircle", Poly2DBoundingCircle},
    {"Poly2DBoundingBox", Poly2DBoundingBox},
    {"Poly2DCenter", Poly2DCenter},
    {"Poly2DTransform", Poly2DTransform},
    {"BoundSegmentInBox", BoundSegmentInBox},
    {"IntersectRayWithBox", IntersectRayWithBox},
    {"IntersectSegmentCylinder", IntersectSegmentCylinder},
    {"ComposeRotation", ComposeRotation},
    {"xor", Xor},
    {"BraidRandom", BraidRandom},
};

} // namespace

void LuaRegisterGeometryFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
