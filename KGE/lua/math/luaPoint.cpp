/*
 * Gives script points their methods and operators: a binding reads its arguments from the Lua
 * stack, computes, and pushes a result. None of them writes through the point it is given, so a
 * setter or increment hands back a changed copy and the script must keep that result. Height is
 * optional, with Point::NoHeight in z marking its absence, and several results depend on whether
 * it is there. Lengths and distances go through wide squared sums, which are then either rooted or
 * cut to 32 bits.
 */
#include "KGE/lua/math/luaPoint.h"

#include <cstdio>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/math/luaScriptNumbers.h"
#include "KGE/lua/math/luaSquaredDistance.h"
#include "KGE/lua/math/luaWorldServices.h"

namespace KGE {

namespace {

using KSL::Point;

int ReturnCoordinates(lua_State* L, int32_t x, int32_t y, int32_t z)
{
    return LuaReturnPoint(L, Point(x, y, z));
}

// A missing height reaches the script as nil, so it cannot be mistaken for a real height of 0.
int PushHeight(lua_State* L, int32_t z)
{
    if (z == Point::NoHeight)
        lua_pushnil(L);
    else
        lua_pushinteger(L, z);
    return 1;
}

int X(lua_State* L)
{
    return LuaReturnInt(L, LuaCheckPoint(L, 1)->x);
}
int Y(lua_State* L)
{
    return LuaReturnInt(L, LuaCheckPoint(L, 1)->y);
}
int Z(lua_State* L)
{
    return PushHeight(L, LuaCheckPoint(L, 1)->z);
}

int XY(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    lua_pushinteger(L, p->x);
    lua_pushinteger(L, p->y);
    return 2;
}

// Without height the call gives two values, not a third nil, so the number of results tells the
// two kinds apart.
int XYZ(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    lua_pushinteger(L, p->x);
    lua_pushinteger(L, p->y);
    if (!p->HasHeight())
        return 2;
    lua_pushinteger(L, p->z);
    return 3;
}

// The setters and increments read (point, number) and report a wrong call.
template <class Change>
int ChangeCoordinate(lua_State* L, Change change)
{
    Point* p = nullptr;
    int32_t v = 0;
    if (const char* error = LuaArgs::Read_Point_Int(L, p, v).error) {
        // A wrong call yields no value after the report, so the caller must not count on getting a
        // point back.
        LuaReportError(L, error, 1);
        return 0;
    }
    // The change takes its point by value, which keeps the script's own point intact.
    return LuaReturnPoint(L, change(*p, v));
}

int SetX(lua_State* L)
{
    return ChangeCoordinate(L, [](Point p, int32_t v) { return Point(v, p.y, p.z); });
}
int SetY(lua_State* L)
{
    return ChangeCoordinate(L, [](Point p, int32_t v) { return Point(p.x, v, p.z); });
}
int SetZ(lua_State* L)
{
    // A value equal to Point::NoHeight takes the height away.
    return ChangeCoordinate(L, [](Point p, int32_t v) { return Point(p.x, p.y, v); });
}
// Coordinates wrap as point arithmetic does.
int IncX(lua_State* L)
{
    // INT32_MAX plus 1 becomes INT32_MIN. The z is passed on as stored, so a missing height stays
    // missing.
    return ChangeCoordinate(L, [](Point p, int32_t d) { return Point(KSL::WrapAdd(p.x, d), p.y, p.z); });
}
// Wraps as point arithmetic does.
int IncY(lua_State* L)
{
    return ChangeCoordinate(L, [](Point p, int32_t d) { return Point(p.x, KSL::WrapAdd(p.y, d), p.z); });
}

// A point without height starts from the surface below it; the sum wraps as point arithmetic does.
int IncZ(lua_State* L)
{
    return ChangeCoordinate(L, [](Point p, int32_t d) {
        // NoHeight is a marker and must not enter the sum. Over a surface at 7000, adding 300
        // gives 7300; where no surface height is available the base is 0 and the result 300.
        int32_t h = p.HasHeight() ? p.z : LuaSurfaceHeight(p.x, p.y);
        return Point(p.x, p.y, KSL::WrapAdd(h, d));
    });
}

int IsValidZ(lua_State* L)
{
    return LuaReturnBool(L, LuaCheckPoint(L, 1)->HasHeight());
}

int SetInvalidZ(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    return ReturnCoordinates(L, p->x, p->y, Point::NoHeight);
}

// A length the script's integers cannot hold is refused rather than cut.
int ReturnLength(lua_State* L, KSL::SquaredDistance squared)
{
    // The root can pass INT32_MAX although each coordinate fits: x = -2000000000 and x =
    // 2000000000 lie 4000000000 apart.
    const uint64_t root = KSL::RootOfSquared(squared);
    if (root > INT32_MAX)
        return luaL_error(L, "the length is beyond the integers");
    return LuaReturnInt(L, static_cast<int32_t>(root));
}

// Only the low 32 bits survive, so order is lost for lengths above 46340: 50000 squared is
// 2500000000, which the script sees as -1794967296.
int ReturnSquared(lua_State* L, KSL::SquaredDistance squared)
{
    return LuaReturnInt(L, LuaLow32(squared));
}

int Len(lua_State* L)
{
    return ReturnLength(L, LuaSquaredLength(*LuaCheckPoint(L, 1)));
}
int Len2D(lua_State* L)
{
    const Point* p = LuaCheckPoint(L, 1);
    // The false flag keeps z out of the sum even when the point has a height.
    return ReturnLength(L, LuaSquaredSum(p->x, p->y, 0, false));
}
int Len2(lua_State* L)
{
    return ReturnSquared(L, LuaSquaredLength(*LuaCheckPoint(L, 1)));
}

// The script's 32-bit square, which wraps.
int Len2D2(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    return LuaReturnInt(L, KSL::WrapAdd(KSL::WrapMul(p->x, p->x), KSL::WrapMul(p->y, p->y)));
}

// From (0, 0, 500) to (300, 400) the result is 500, as one missing height drops z from the sum.
int Dist(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return ReturnLength(L, LuaSquaredDistance(*p, *q));
}

int Dist2(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return ReturnSquared(L, LuaSquaredDistance(*p, *q));
}

int Dist2D(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return ReturnLength(L, LuaSquaredDistance2D(*p, *q));
}

// The script's 32-bit squares, which wrap.
int Dist2D2(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    // Wrapping at every step leaves the same low 32 bits as an exact sum: dx = 100000 with dy = 0
    // gives 1410065408.
    int32_t dx = KSL::WrapSub(p->x, q->x);
    int32_t dy = KSL::WrapSub(p->y, q->y);
    return LuaReturnInt(L, KSL::WrapAdd(KSL::WrapMul(dx, dx), KSL::WrapMul(dy, dy)));
}

// A point without height belongs in a 2D box and a point with height in a 3D one.
int InBox(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    KSL::Box* b = LuaCheckBox(L, 2);
    // luaL_argerror does not return, so past these two checks the point and box either both have
    // height or both lack it.
    if (!p->HasHeight() && b->HasHeight())
        luaL_argerror(L, 2, "2D 'box' expected instead of 3D 'box'");
    if (p->HasHeight() && !b->HasHeight())
        luaL_argerror(L, 2, "3D 'box' expected instead of 2D 'box'");
    bool inside = b->Contains2D(*p);
    // The z range is half open: a box from 0 to 100 holds heights 0 and 99 but not 100.
    if (p->HasHeight())
        inside = inside && b->min.z <= p->z && p->z < b->max.z;
    return LuaReturnBool(L, inside);
}

// Heights play no part here, so a 2D point may be tested against a 3D box, which InBox refuses.
int InRect(lua_State* L)
{
    Point* p = nullptr;
    KSL::Box* b = nullptr;
    if (const char* error = LuaArgs::Read_Point_Box(L, p, b).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    return LuaReturnBool(L, b->Contains2D(*p));
}

int Add(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return LuaReturnPoint(L, *p + *q);
}

int Sub(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return LuaReturnPoint(L, *p - *q);
}

// Either operand may be the number.
int Mul(lua_State* L)
{
    // Lua keeps the written operand order, so 3 * p arrives with the number first and the point
    // second.
    bool pointFirst = lua_type(L, 1) == LUA_TUSERDATA;
    Point* p = LuaCheckPoint(L, pointFirst ? 1 : 2);
    int32_t n = LuaCheckInt(L, pointFirst ? 2 : 1);
    return LuaReturnPoint(L, *p * n);
}

// Dividing by 0 gives (0, 0) without height, silently: scripts rely on it.
int Div(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    int32_t n = LuaCheckInt(L, 2);
    return LuaReturnPoint(L, *p / n);
}

int Mod(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    int32_t n = LuaCheckInt(L, 2);
    if (n == 0)
        return ReturnCoordinates(L, 0, 0, Point::NoHeight);
    // The sign follows the dividend, unlike Lua's own %: -7 with 3 gives -1, not 2. NoHeight is
    // passed round the remainder, which would turn it into an ordinary height.
    return ReturnCoordinates(L, LuaRem(p->x, n), LuaRem(p->y, n), p->HasHeight() ? LuaRem(p->z, n) : Point::NoHeight);
}

int Eq(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    Point* q = LuaCheckPoint(L, 2);
    return LuaReturnBool(L, *p == *q);
}

int ToString(lua_State* L)
{
    Point* p = LuaCheckPoint(L, 1);
    // Three numbers of 11 characters with brackets and separators make 39 characters, plus the
    // terminator.
    char text[48];
    if (p->HasHeight())
        std::snprintf(text, sizeof text, "(%d, %d, %d)", p->x, p->y, p->z);
    else
        std::snprintf(text, sizeof text, "(%d, %d)", p->x, p->y);
    return LuaReturnString(L, text);
}

int Unm(lua_State* L)
{
    return LuaReturnPoint(L, LuaCheckPoint(L, 1)->Negate());
}

// One table serves both uses: Lua itself looks up the names with two underscores for operators,
// and scripts call the others as methods. The null pair ends the list for luaL_register and must
// stay last.
const luaL_Reg kMethods[] = {
    {"x", X},
    {"y", Y},
    {"z", Z},
    {"xy", XY},
    {"xyz", XYZ},
    {"SetX", SetX},
    {"SetY", SetY},
    {"SetZ", SetZ},
    {"IncX", IncX},
    {"IncY", IncY},
    {"IncZ", IncZ},
    {"IsValidZ", IsValidZ},
    {"SetInvalidZ", SetInvalidZ},
    {"Len", Len},
    {"Len2D", Len2D},
    {"Len2", Len2},
    {"Len2D2", Len2D2},
    {"Dist", Dist},
    {"Dist2", Dist2},
    {"Dist2D", Dist2D},
    {"Dist2D2", Dist2D2},
    {"InBox", InBox},
    {"InRect", InRect},
    {"__add", Add},
    {"__sub", Sub},
    {"__mul", Mul},
    {"__div", Div},
    {"__mod", Mod},
    {"__eq", Eq},
    {"__tostring", ToString},
    {"__unm", Unm},
    {nullptr, nullptr},
};

} // namespace

void LuaRegisterPoint(lua_State* L)
{
    lua_newtable(L);
    // lua_rawseti pops what it stores, so a copy is pushed to keep the table on top for the steps
    // below.
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, kLuaPointMetaKey);
    lua_pushvalue(L, -1);
    // The metatable is its own __index, which is how p:x() finds its method.
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, kMethods);
    LuaRegisterPointFunctions(L);
    LuaSetConst(L, "InvalidZ", Point::NoHeight);
    lua_pop(L, 1);
}

} // namespace KGE
