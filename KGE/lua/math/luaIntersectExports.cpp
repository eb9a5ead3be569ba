/*
 * Answers script calls that test rays, segments, spheres and boxes against one another or evaluate
 * a spline. The ray tests and the point splines scale their arguments down to renderer floats, run
 * a KSL or plat routine and scale any resulting point back to world units. The overlap tests and
 * the number form of the Hermite spline stay in integers, widened where a sum or product could
 * overflow. A wrong call is reported and then answered with false by the tests and with no value
 * by the splines. Nothing is kept between calls.
 */
#include "KGE/lua/math/luaIntersectExports.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/math/luaScriptNumbers.h"
#include "KGE/lua/math/luaSquaredDistance.h"
#include "KSL/math/crVecF.h"
#include "platform/image/imgMatrix.h"

namespace KGE {

namespace {

using KSL::Point;
using KSL::VecF;

// The tests run in renderer units: 1.0 is 100 world units.
float ToFloat(int32_t v)
{
    return static_cast<float>(v) * 0.01f;
}
VecF ToFloat(const Point& p)
{
    return VecF{ToFloat(p.x), ToFloat(p.y), ToFloat(p.z)};
}
KSL::BoxF ToFloat(const KSL::Box& b)
{
    return KSL::BoxF{ToFloat(b.min), ToFloat(b.max)};
}

// Inverse of ToFloat. The 0.1 is added before the fraction is dropped, so a product that lands
// just under a whole unit, such as 249.99998, still gives 250.
int32_t ToWorld(float v)
{
    return LuaTruncToInt(v * 100.0f + 0.1f);
}
Point ToWorld(const VecF& v)
{
    return Point(ToWorld(v.x), ToWorld(v.y), ToWorld(v.z));
}

plat::Vec3 ToVec3(const VecF& v)
{
    return plat::Vec3{v.x, v.y, v.z};
}
VecF ToVecF(const plat::Vec3& v)
{
    return VecF{v.x, v.y, v.z};
}

VecF Minus(const VecF& a, const VecF& b)
{
    return VecF{a.x - b.x, a.y - b.y, a.z - b.z};
}
float Length2(const VecF& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Callers return this result directly, so a script sees false both for a miss and for a wrong
// call; only the report tells them apart.
int Fail(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return LuaReturnBool(L, false);
}

// A miss gives the single value false and never reads `at`. A hit gives true followed by the point
// in world units, hence the count of 2.
int ReturnHit(lua_State* L, bool hit, const VecF& at)
{
    if (!hit)
        return LuaReturnBool(L, false);
    lua_pushboolean(L, 1);
    LuaReturnPoint(L, ToWorld(at));
    return 2;
}

// The second argument is a direction, not a target point as in RayIntersectsSphere, and it is
// scaled without being normalised. The script gets only a boolean, with no hit point.
int TestRaySphere(lua_State* L)
{
    Point *origin = nullptr, *direction = nullptr, *centre = nullptr;
    int32_t radius = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Int(L, origin, direction, centre, radius).error)
        return Fail(L, error);
    KSL::SphereF sphere{ToFloat(*centre), ToFloat(radius)};
    return LuaReturnBool(L, KSL::TestRaySphere(ToFloat(*origin), ToFloat(*direction), sphere) != -1);
}

// The ray runs from `from` toward `to`; a segment hit must lie no farther from `from` than `to`.
template <class Primitive>
int RayOrSegment(lua_State* L, const Point& from, const Point& to, bool segment, Primitive primitive)
{
    VecF start = ToFloat(from);
    VecF end = ToFloat(to);
    VecF direction = ToVecF(plat::Vec3Normalize(ToVec3(Minus(end, start))));
    VecF hitPoint;
    bool hit = primitive(start, direction, hitPoint) != -1;
    // Squared lengths order the same way as lengths, so no root is needed. From (0,0,0) to
    // (1000,0,0) the limit is 10 squared, 100: a hit at x = 1500 gives 225 and is refused for the
    // segment, though the ray form accepts it. A hit exactly on the end point counts.
    if (hit && segment)
        hit = Length2(Minus(hitPoint, start)) <= Length2(Minus(end, start));
    return ReturnHit(L, hit, hitPoint);
}

// The lambda binds the sphere so that RayOrSegment needs to know only origin, direction and hit
// point. Capturing by reference is enough because the lambda is used only during this call.
int SphereForm(lua_State* L, bool segment)
{
    Point *from = nullptr, *to = nullptr, *centre = nullptr;
    int32_t radius = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Int(L, from, to, centre, radius).error)
        return Fail(L, error);
    KSL::SphereF sphere{ToFloat(*centre), ToFloat(radius)};
    return RayOrSegment(L, *from, *to, segment, [&](const VecF& o, const VecF& d, VecF& out) {
        return KSL::RayIntersectsSphere(o, d, out, sphere);
    });
}

int BoxForm(lua_State* L, bool segment)
{
    Point *from = nullptr, *to = nullptr;
    KSL::Box* box = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point_Box(L, from, to, box).error)
        return Fail(L, error);
    KSL::BoxF bounds = ToFloat(*box);
    return RayOrSegment(L, *from, *to, segment, [&](const VecF& o, const VecF& d, VecF& out) {
        return KSL::RayIntersectsAABB(o, d, out, bounds);
    });
}

int RayIntersectsSphere(lua_State* L)
{
    return SphereForm(L, false);
}
int SegmentIntersectsSphere(lua_State* L)
{
    return SphereForm(L, true);
}
int RayIntersectsAABB(lua_State* L)
{
    return BoxForm(L, false);
}
int SegmentIntersectsAABB(lua_State* L)
{
    return BoxForm(L, true);
}

// The overlap tests compare world units exactly: the renderer's scale of 1/100 keeps every order, but
// its floats do not tell apart coordinates a hundred million units out. The spheres' tolerance of
// 0.001 at that scale is 10 square world units.
int SphereTestSphere(lua_State* L)
{
    Point *c1 = nullptr, *c2 = nullptr;
    int32_t r1 = 0, r2 = 0;
    if (const char* error = LuaArgs::Read_Point_Int_Point_Int(L, c1, r1, c2, r2).error)
        return Fail(L, error);
    // Two radii can add up to nearly 2^32 and coordinate differences can be as large, so their
    // squares do not fit in 64 signed bits.
    __extension__ using Wide = __int128;
    const Wide reach = Wide(r1) + r2;
    const Wide squared =
        Wide(LuaSquaredSum(int64_t{c1->x} - c2->x, int64_t{c1->y} - c2->y, int64_t{c1->z} - c2->z, true));
    return LuaReturnBool(L, squared <= reach * reach + 10);
}

int AABBTestAABB(lua_State* L)
{
    KSL::Box *p = nullptr, *q = nullptr;
    if (const char* error = LuaArgs::Read_Box_Box(L, p, q).error)
        return Fail(L, error);
    // Boxes are apart as soon as one axis separates them. The comparisons are strict, so boxes
    // that share only a face, an edge or a corner still overlap. Each min must not exceed its max,
    // since the corners are not reordered here.
    bool apart = p->min.x > q->max.x || q->min.x > p->max.x || p->min.y > q->max.y || q->min.y > p->max.y ||
                 p->min.z > q->max.z || q->min.z > p->max.z;
    return LuaReturnBool(L, !apart);
}

// The sphere counts as the cube of half-size radius around its centre.
int AABBTestSphere(lua_State* L)
{
    KSL::Box* b = nullptr;
    Point* c = nullptr;
    int32_t radius = 0;
    if (const char* error = LuaArgs::Read_Box_Point_Int(L, b, c, radius).error)
        return Fail(L, error);
    // The 64-bit parameters keep centre plus or minus radius from overflowing. With a box whose
    // greatest corner is (0,0,0), centre (90,90,90) and radius 100, each axis reaches down to -10,
    // so the answer is true although the corner is about 156 units away.
    const auto apart = [radius](int64_t lo, int64_t hi, int64_t centre) {
        return lo > centre + radius || hi < centre - radius;
    };
    return LuaReturnBool(
        L, !(apart(b->min.x, b->max.x, c->x) || apart(b->min.y, b->max.y, c->y) || apart(b->min.z, b->max.z, c->z)));
}

// Spline parameters are 16.16 fixed point.
float Parameter(int32_t s)
{
    return static_cast<float>(s) / 65536.0f;
}

// 128 bits: with extreme integers the products overflow the 64 bits the rule names, whose answers
// they keep wherever those do not overflow.
__extension__ using Wide = __int128;

// r(v) = (v + 32768) / 65536.
Wide RoundFixed(Wide v)
{
    return (v + 32768) / 65536;
}

int HermiteOfNumbers(lua_State* L)
{
    int32_t a1 = 0, a2 = 0, a3 = 0, a4 = 0, s = 0;
    if (const char* error = LuaArgs::Read_Int_Int_Int_Int_Int(L, a1, a2, a3, a4, s).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    const Wide s2 = RoundFixed(Wide(s) * s);
    const Wide x1 = Wide(a2) + 5 * (Wide(a1) - a3) + a4;
    const Wide x2 = Wide(a4) + 3 * (Wide(a1) - a3);
    // The sum holds twice the result until the final division. At s = 0 it leaves a1. With a1 = a2
    // = a4 = 0, a3 = 100 and s = 65536, x1 is -500 and x2 is -300, so it is (-299 + 499) / 2 =
    // 100.
    const Wide half = (2 * Wide(a1) + RoundFixed(Wide(a2) * s) + RoundFixed(x2 * s2) - RoundFixed(x1 * s2)) / 2;
    // A curve driven past the integers by its parameter stops at their ends.
    return LuaReturnInt(L, half >= INT32_MAX ? INT32_MAX : half <= INT32_MIN ? INT32_MIN : int32_t(half));
}

template <class Curve>
int SplineOfPoints(lua_State* L, Curve curve)
{
    Point *p1 = nullptr, *p2 = nullptr, *p3 = nullptr, *p4 = nullptr;
    int32_t s = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Point_Point_Int(L, p1, p2, p3, p4, s).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    plat::Vec3 v =
        curve(ToVec3(ToFloat(*p1)), ToVec3(ToFloat(*p2)), ToVec3(ToFloat(*p3)), ToVec3(ToFloat(*p4)), Parameter(s));
    return LuaReturnPoint(L, ToWorld(ToVecF(v)));
}

// Points (start, start tangent, end, end tangent, s), or five numbers.
int HermiteSpline(lua_State* L)
{
    // Only the first argument picks the form, so a call whose first argument is not userdata is
    // checked, and reported, as five numbers.
    if (!lua_isuserdata(L, 1))
        return HermiteOfNumbers(L);
    return SplineOfPoints(L, plat::Vec3Hermite);
}

int CatmullRomSpline(lua_State* L)
{
    return SplineOfPoints(L, plat::Vec3CatmullRom);
}

const luaL_Reg kFunctions[] = {
    {"TestRaySphere", TestRaySphere},
    {"RayIntersectsSphere", RayIntersectsSphere},
    {"SegmentIntersectsSphere", SegmentIntersectsSphere},
    {"SphereTestSphere", SphereTestSphere},
    {"RayIntersectsAABB", RayIntersectsAABB},
    {"SegmentIntersectsAABB", SegmentIntersectsAABB},
    {"AABBTestAABB", AABBTestAABB},
    {"AABBTestSphere", AABBTestSphere},
    {"HermiteSpline", HermiteSpline},
    {"CatmullRomSpline", CatmullRomSpline},
};

} // namespace

void LuaRegisterIntersectionFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
