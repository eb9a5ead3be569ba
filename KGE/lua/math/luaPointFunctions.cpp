#include <cmath>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/math/luaPoint.h"
#include "KGE/lua/math/luaScriptNumbers.h"
#include "KGE/lua/math/luaSquaredDistance.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crDirection.h"

namespace KGE {

namespace {

using KSL::Point;

int ReportAndReturn(lua_State* L, const char* error, const Point& fallback)
{
    LuaReportError(L, error, 1);
    return LuaReturnPoint(L, fallback);
}

int NewPoint(lua_State* L)
{
    int32_t x = LuaCheckInt(L, 1);
    int32_t y = LuaCheckInt(L, 2);
    int32_t z = lua_gettop(L) >= 3 ? LuaCheckInt(L, 3) : Point::NoHeight;
    return LuaReturnPoint(L, Point(x, y, z));
}

int ReturnWithLength(lua_State* L, const Point& p, int32_t length)
{
    Point scaled = p;
    scaled.SetLen(length);
    return LuaReturnPoint(L, scaled);
}

// Shorten and Lengthen: a length the integers cannot hold is refused rather than wrapped round.
int ReturnWithChangedLength(lua_State* L, const Point& p, int64_t length)
{
    if (length < INT32_MIN || length > INT32_MAX)
        return luaL_error(L, "the new length is beyond the integers");
    return ReturnWithLength(L, p, static_cast<int32_t>(length));
}

int SetLen(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    return ReturnWithLength(L, *p, LuaCheckInt(L, 2));
}

// The current length may itself pass the largest integer.
int64_t LengthOf(const Point& p)
{
    return static_cast<int64_t>(KSL::RootOfSquared(LuaSquaredLength(p)));
}

int Shorten(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    return ReturnWithChangedLength(L, *p, LengthOf(*p) - LuaCheckInt(L, 2));
}

int Lengthen(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    return ReturnWithChangedLength(L, *p, LengthOf(*p) + LuaCheckInt(L, 2));
}

// A point that is short enough comes back as the very same value.
int LimitLen(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    int32_t n = LuaCheckInt(L, 2);
    if (p->Len2() <= static_cast<int64_t>(n) * n) {
        lua_pushvalue(L, 1);
        return 1;
    }
    return ReturnWithLength(L, *p, n);
}

// Factors per mille: (p, sx, sy, sz), (p, sx, sy) with sz = 1000, (p, s) or (p, factors).
int ScalePoint(lua_State* L)
{
    Point* p = nullptr;
    int32_t sx = 0, sy = 0, sz = 1000;
    const char* error = nullptr;
    int count = lua_gettop(L);
    if (count == 4) {
        error = LuaArgs::Read_Point_Int_Int_Int(L, p, sx, sy, sz).error;
    } else if (count == 3) {
        error = LuaArgs::Read_Point_Int_Int(L, p, sx, sy).error;
    } else {
        error = LuaArgs::Read_Point_Int(L, p, sx).error;
        sy = sz = sx;
        if (error) {
            Point* factors = nullptr;
            error = LuaArgs::Read_Point_Point(L, p, factors).error;
            if (!error) {
                sx = factors->x;
                sy = factors->y;
                sz = factors->z;
            }
        }
    }
    if (error)
        return ReportAndReturn(L, error, Point(-1, -1, -1));
    // The products are the script's 32-bit values, which wrap.
    return LuaReturnPoint(L, Point(KSL::WrapMul(p->x, sx) / 1000, KSL::WrapMul(p->y, sy) / 1000,
                                   p->HasHeight() ? KSL::WrapMul(p->z, sz) / 1000 : Point::NoHeight));
}

int Rotate(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point turned;
    if (!p->RotateWithinRange(LuaCheckInt(L, 2), turned))
        return luaL_error(L, "the turned point lies beyond the integers");
    return LuaReturnPoint(L, turned);
}

// The angle in arc-minutes, computed in extended precision; twice the angle is formed in 64 bits,
// as in 32 it wrapped to another angle from a quarter of the range on. A point the turn carries past
// the integers is refused: stopped at their end it would lie elsewhere.
int RotatePrecise(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    const int64_t twice = 2 * int64_t{LuaCheckInt(L, 2)};
    long double radians = static_cast<long double>(twice) * 0.0001454441043328608L;
    long double c = std::cos(radians);
    long double s = std::sin(radians);
    long double x = p->x;
    long double y = p->y;
    Point turned(0, 0, p->z);
    if (!KSL::TruncFitsInt32(static_cast<double>(x * c - y * s), turned.x) ||
        !KSL::TruncFitsInt32(static_cast<double>(x * s + y * c), turned.y))
        return luaL_error(L, "the turned point is beyond the 32-bit range");
    return LuaReturnPoint(L, turned);
}

// A point the turn carries past the integers is refused.
Point RotatedAboutAxis(lua_State* L, const Point& p, const Point& axis, int32_t degrees)
{
    Point out;
    if (!KSL::RotateAroundAxis(axis, KSL::SinDegF(degrees), KSL::CosDegF(degrees), out, p))
        luaL_error(L, "the turned point is beyond the 32-bit range");
    return out;
}

int RotateAxis(lua_State* L)
{
    Point* p = nullptr;
    Point* axis = nullptr;
    int32_t degrees = 0;
    if (const char* error = LuaArgs::Read_Point_Point_Int(L, p, axis, degrees).error)
        return ReportAndReturn(L, error, Point(0, 0, 0));
    return LuaReturnPoint(L, RotatedAboutAxis(L, *p, *axis, degrees));
}

// Rotates about x, then y, then z; the given point takes every step's result.
int RotateXYZ(lua_State* L)
{
    Point* p = nullptr;
    int32_t ax = 0, ay = 0, az = 0;
    if (const char* error = LuaArgs::Read_Point_Int_Int_Int(L, p, ax, ay, az).error)
        return ReportAndReturn(L, error, Point(0, 0, 0));
    // The point changes only once every step has turned it within the integers.
    Point turned = RotatedAboutAxis(L, *p, Point(1, 0, 0), ax);
    turned = RotatedAboutAxis(L, turned, Point(0, 1, 0), ay);
    *p = RotatedAboutAxis(L, turned, Point(0, 0, 1), az);
    return LuaReturnPoint(L, *p);
}

// Whole degrees 0..360 of the direction of p, or from p to q.
int CalcOrientation(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    const char* error = lua_gettop(L) == 2 ? LuaArgs::Read_Point_Point(L, p, q).error : LuaArgs::Read_Point(L, p).error;
    if (error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    int32_t minutes = q ? KSL::DirectionOf(int64_t{q->y} - p->y, int64_t{q->x} - p->x) : KSL::IntAtan2(p->y, p->x);
    if (minutes < 0)
        minutes += KSL::kArcMinutesPerTurn;
    return LuaReturnInt(L, (minutes + 30) / 60);
}

int CalcSignedAngleBetween(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return LuaReturnInt(L, KSL::AngleDiff(*p, *q));
}

int CalcAngleBetween(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    int32_t angle = KSL::AngleDiff(*p, *q);
    return LuaReturnInt(L, angle < 0 ? -angle : angle);
}

int IsPoint(lua_State* L)
{
    return LuaReturnBool(L, LuaToUserdataByKey(L, 1, kLuaPointMetaKey) != nullptr);
}

int Dot(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point(L, p, q).error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    // The script's 32-bit dot product, which wraps.
    int32_t dot = KSL::WrapAdd(KSL::WrapMul(p->x, q->x), KSL::WrapMul(p->y, q->y));
    if (p->HasHeight() && q->HasHeight())
        dot = KSL::WrapAdd(dot, KSL::WrapMul(p->z, q->z));
    return LuaReturnInt(L, dot);
}

// In hundredths, as the renderer's units; the stored z is taken even without height.
Point CrossHundredths(const Point& p, const Point& q)
{
    float px = p.x * 0.01f, py = p.y * 0.01f, pz = p.z * 0.01f;
    float qx = q.x * 0.01f, qy = q.y * 0.01f, qz = q.z * 0.01f;
    auto world = [](float v) { return LuaTruncToInt(v * 100.0f + 0.1f); };
    return Point(world(py * qz - pz * qy), world(pz * qx - px * qz), world(px * qy - py * qx));
}

int Cross(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point(L, p, q).error)
        return ReportAndReturn(L, error, Point(0, 0, 0));
    return LuaReturnPoint(L, CrossHundredths(*p, *q));
}

enum class MulDivKind { Trunc, Round, Add };

// (p, m, d[, c]), (m, p, d[, c]) or (a, b, d[, c]); 64-bit products and quotients.
int MulDiv(lua_State* L, MulDivKind kind)
{
    Point* p = nullptr;
    int32_t a = 0, m = 0;
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        p = LuaCheckPoint(L, 1);
        m = LuaCheckInt(L, 2);
    } else if (lua_type(L, 2) == LUA_TUSERDATA) {
        m = LuaCheckInt(L, 1);
        p = LuaCheckPoint(L, 2);
    } else {
        a = LuaCheckInt(L, 1);
        m = LuaCheckInt(L, 2);
    }
    int32_t d = LuaCheckInt(L, 3);
    int32_t c = kind == MulDivKind::Add ? LuaCheckInt(L, 4) : 0;
    if (d == 0) {
        LuaReportError(L, "division by zero in MulDiv", 1);
        return LuaReturnInt(L, 0);
    }
    auto apply = [&](int32_t v, bool pointForm) {
        int64_t product = static_cast<int64_t>(v) * m;
        if (kind == MulDivKind::Add)
            product += c;
        else if (kind == MulDivKind::Round)
            product += (pointForm || v >= 0) ? d / 2 : -(d / 2);
        return static_cast<int32_t>(product / d);
    };
    if (!p)
        return LuaReturnInt(L, apply(a, false));
    return LuaReturnPoint(
        L, Point(apply(p->x, true), apply(p->y, true), p->HasHeight() ? apply(p->z, true) : Point::NoHeight));
}

int MulDivTrunc(lua_State* L)
{
    return MulDiv(L, MulDivKind::Trunc);
}
int MulDivRound(lua_State* L)
{
    return MulDiv(L, MulDivKind::Round);
}
int MulDivAdd(lua_State* L)
{
    return MulDiv(L, MulDivKind::Add);
}

int Atan2Seconds(lua_State* L)
{
    int32_t y = 0, x = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, y, x).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    return LuaReturnInt(L, LuaTruncToInt(KSL::Atan2(y, x) * 3437.7467707849432));
}

int GetAxisAngle(lua_State* L)
{
    Point* p = nullptr;
    Point* q = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point(L, p, q).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    LuaReturnPoint(L, CrossHundredths(*p, *q));
    lua_pushinteger(L, KSL::AngleBetween(*p, *q, false));
    return 2;
}

int GetAngle(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return LuaReturnInt(L, KSL::AngleBetween(*p, *q, false));
}

int InvalidPos(lua_State* L)
{
    return LuaReturnPoint(L, Point(INT32_MIN, INT32_MIN, INT32_MIN));
}

const luaL_Reg kFunctions[] = {
    {"point", NewPoint},
    {"SetLen", SetLen},
    {"ScalePoint", ScalePoint},
    {"Shorten", Shorten},
    {"Lengthen", Lengthen},
    {"LimitLen", LimitLen},
    {"Rotate", Rotate},
    {"RotatePrecise", RotatePrecise},
    {"RotateAxis", RotateAxis},
    {"RotateXYZ", RotateXYZ},
    {"CalcOrientation", CalcOrientation},
    {"CalcSignedAngleBetween", CalcSignedAngleBetween},
    {"CalcAngleBetween", CalcAngleBetween},
    {"IsPoint", IsPoint},
    {"Dot", Dot},
    {"Cross", Cross},
    {"MulDivTrunc", MulDivTrunc},
    {"MulDivRound", MulDivRound},
    {"MulDivAdd", MulDivAdd},
    {"atan2seconds", Atan2Seconds},
    {"GetAxisAngle", GetAxisAngle},
    {"GetAngle", GetAngle},
    {"InvalidPos", InvalidPos},
};

} // namespace

void LuaRegisterPointFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
