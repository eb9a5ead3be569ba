#include <algorithm>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/lua/math/luaBox.h"

namespace KGE {

namespace {

using KSL::Box;
using KSL::Point;

// What the reporting box functions give after a wrong call.
const Box kEmptyBox(Point(0, 0), Point(-1, -1));

// (x1, y1, z1, x2, y2, z2), (p1, p2) or (x1, y1, x2, y2), chosen by the number of arguments.
const char* ReadCorners(lua_State* L, Point& lo, Point& hi)
{
    int count = lua_gettop(L);
    if (count >= 5)
        return LuaArgs::Read_Int_Int_Int_Int_Int_Int(L, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z).error;
    if (count <= 2) {
        Point* p1 = nullptr;
        Point* p2 = nullptr;
        const char* error = LuaArgs::Read_Point_Point(L, p1, p2).error;
        if (!error) {
            lo = *p1;
            hi = *p2;
        }
        return error;
    }
    lo.z = hi.z = Point::NoHeight;
    return LuaArgs::Read_Int_Int_Int_Int(L, lo.x, lo.y, hi.x, hi.y).error;
}

int NewBox(lua_State* L)
{
    Point lo, hi;
    if (const char* error = ReadCorners(L, lo, hi)) {
        LuaReportError(L, error, 1);
        return 0;
    }
    return LuaReturnBox(L, Box(lo, hi));
}

// The smaller stored value becomes min, so a corner without height ends as the max z.
int BoxDiag(lua_State* L)
{
    Point a, b;
    if (const char* error = ReadCorners(L, a, b)) {
        LuaReportError(L, error, 1);
        return 0;
    }
    LuaPushBox(L, std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), std::max(a.x, b.x), std::max(a.y, b.y),
               std::max(a.z, b.z));
    return 1;
}

int SizeBox(lua_State* L)
{
    Point* pos = nullptr;
    Point* size = nullptr;
    if (const char* error = LuaArgs::Read_Point_Point(L, pos, size).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    return LuaReturnBox(L, Box(*pos, *pos + *size));
}

int AddRects(lua_State* L)
{
    Box b = *LuaCheckBox(L, 1);
    b.AddBox(*LuaCheckBox(L, 2));
    return LuaReturnBox(L, b);
}

int IntersectRects(lua_State* L)
{
    Box* a = LuaCheckBox(L, 1);
    Box* b = LuaCheckBox(L, 2);
    Box overlap;
    Box::Intersection(*a, *b, overlap);
    return LuaReturnBox(L, overlap);
}

int IsBox(lua_State* L)
{
    return LuaReturnBool(L, LuaToUserdataByKey(L, 1, kLuaBoxMetaKey) != nullptr);
}

// The (box, point) functions share their reading and their answer to a wrong call.
template <class Make>
int WithBoxAndPoint(lua_State* L, Make make)
{
    Box* b = nullptr;
    Point* p = nullptr;
    if (const char* error = LuaArgs::Read_Box_Point(L, b, p).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBox(L, kEmptyBox);
    }
    return LuaReturnBox(L, make(*b, *p));
}

int Offset(lua_State* L)
{
    return WithBoxAndPoint(L, [](const Box& b, const Point& d) { return b.Offset(d); });
}

int Resize(lua_State* L)
{
    return WithBoxAndPoint(L, [](const Box& b, const Point& size) { return Box(b.min, b.min + size); });
}

int MoveTo(lua_State* L)
{
    return WithBoxAndPoint(L, [](const Box& b, const Point& pos) { return Box(pos, pos + (b.max - b.min)); });
}

int AddPoint(lua_State* L)
{
    return WithBoxAndPoint(L, [L](const Box& b, const Point& p) {
        if (!LuaBoxCanHoldCell(p, b.IsEmpty() ? p.HasHeight() : b.HasHeight() && p.HasHeight()))
            luaL_error(L, "a box cannot hold a point at the top of the range");
        Box grown = b;
        grown.AddPoint(p);
        return grown;
    });
}

// Factors per mille from the min corner: (b, sx, sy, sz), (b, sx, sy) with sz = 1000, (b, s) or
// (b, factors).
int ScaleBox(lua_State* L)
{
    Box* b = nullptr;
    int32_t sx = 0, sy = 0, sz = 1000;
    const char* error = nullptr;
    int count = lua_gettop(L);
    if (count == 4) {
        error = LuaArgs::Read_Box_Int_Int_Int(L, b, sx, sy, sz).error;
    } else if (count == 3) {
        error = LuaArgs::Read_Box_Int_Int(L, b, sx, sy).error;
    } else {
        error = LuaArgs::Read_Box_Int(L, b, sx).error;
        sy = sz = sx;
        if (error) {
            Point* factors = nullptr;
            error = LuaArgs::Read_Box_Point(L, b, factors).error;
            if (!error) {
                sx = factors->x;
                sy = factors->y;
                sz = factors->z;
            }
        }
    }
    if (error) {
        LuaReportError(L, error, 1);
        return LuaReturnBox(L, kEmptyBox);
    }
    Point size = LuaBoxSize(L, *b);
    Point lo = b->min;
    // The product is the script's 32-bit value, which wraps, and so is the corner it moves.
    const auto scaled = [](int32_t from, int32_t extent, int32_t perMille) {
        return KSL::WrapAdd(from, KSL::WrapMul(extent, perMille) / 1000);
    };
    Point hi(scaled(lo.x, size.x, sx), scaled(lo.y, size.y, sy), Point::NoHeight);
    if (b->HasHeight())
        hi.z = scaled(lo.z, size.z, sz);
    else
        lo.z = Point::NoHeight;
    return LuaReturnBox(L, Box(lo, hi));
}

const luaL_Reg kFunctions[] = {
    {"box", NewBox},
    {"boxdiag", BoxDiag},
    {"sizebox", SizeBox},
    {"AddRects", AddRects},
    {"IntersectRects", IntersectRects},
    {"IsBox", IsBox},
    {"Offset", Offset},
    {"Resize", Resize},
    {"ScaleBox", ScaleBox},
    {"MoveTo", MoveTo},
    {"AddPoint", AddPoint},
};

} // namespace

void LuaRegisterBoxFunctions(lua_State* L)
{
    LuaRegisterGlobals(L, kFunctions);
}

} // namespace KGE
