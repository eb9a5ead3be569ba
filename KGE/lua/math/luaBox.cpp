/*
 * Gives scripts the methods of a box value: its corners, sizes, growth, validity, comparison and
 * text. Methods read their box from the stack, through LuaCheckBox or the LuaArgs readers, and
 * push a result. Side lengths all come from Extent, so the size methods and LuaBoxSize share its
 * clamp and its error. LuaRegisterBox ties the methods to the metatable kept in the registry.
 */
#include "KGE/lua/math/luaBox.h"

#include <cstdio>

#include "KGE/lua/luaArgs.h"

namespace KGE {

namespace {

using KSL::Box;
using KSL::Point;

// A coordinate of a 2D box's z reads as nil.
int PushZ(lua_State* L, const Box& b, int32_t z)
{
    // The box as a whole decides, not the z passed in.
    if (!b.HasHeight())
        lua_pushnil(L);
    else
        lua_pushinteger(L, z);
    return 1;
}

int Min(lua_State* L)
{
    return LuaReturnPoint(L, LuaCheckBox(L, 1)->min);
}
int Max(lua_State* L)
{
    return LuaReturnPoint(L, LuaCheckBox(L, 1)->max);
}
int MinX(lua_State* L)
{
    return LuaReturnInt(L, LuaCheckBox(L, 1)->min.x);
}
int MinY(lua_State* L)
{
    return LuaReturnInt(L, LuaCheckBox(L, 1)->min.y);
}
int MaxX(lua_State* L)
{
    return LuaReturnInt(L, LuaCheckBox(L, 1)->max.x);
}
int MaxY(lua_State* L)
{
    return LuaReturnInt(L, LuaCheckBox(L, 1)->max.y);
}

int MinZ(lua_State* L)
{
    Box* b = LuaCheckBox(L, 1);
    return PushZ(L, *b, b->min.z);
}

int MaxZ(lua_State* L)
{
    Box* b = LuaCheckBox(L, 1);
    return PushZ(L, *b, b->max.z);
}

int32_t Extent(lua_State* L, int32_t lo, int32_t hi)
{
    // Taken in 64 bits: -2000000000 to 2000000000 gives 4000000000 and raises the error, while 5
    // to 2 gives -3 and returns 0.
    const int64_t extent = int64_t{hi} - lo;
    if (extent > INT32_MAX)
        luaL_error(L, "the box's size is beyond the integers");
    return extent < 0 ? 0 : static_cast<int32_t>(extent);
}

int SizeX(lua_State* L)
{
    Box* b = LuaCheckBox(L, 1);
    return LuaReturnInt(L, Extent(L, b->min.x, b->max.x));
}
int SizeY(lua_State* L)
{
    Box* b = LuaCheckBox(L, 1);
    return LuaReturnInt(L, Extent(L, b->min.y, b->max.y));
}

int SizeZ(lua_State* L)
{
    Box* b = LuaCheckBox(L, 1);
    // The height test keeps a 2D box's stored z values out of Extent, where they could raise the
    // size error; PushZ ignores the 0.
    return PushZ(L, *b, b->HasHeight() ? Extent(L, b->min.z, b->max.z) : 0);
}

int Size(lua_State* L)
{
    Box* b = nullptr;
    if (const char* error = LuaArgs::Read_Box(L, b).error) {
        LuaReportError(L, error, 1);
        return 0;
    }
    return LuaReturnPoint(L, LuaBoxSize(L, *b));
}

int Grow(lua_State* L)
{
    Box* b = nullptr;
    int32_t n = 0;
    // A wrong call still returns a box, a default one, whereas size returns no value.
    if (const char* error = LuaArgs::Read_Box_Int(L, b, n).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBox(L, Box());
    }
    // Inflate reads a dz of 0x7fffffff as leaving z alone; grow moves every z that has a height, and
    // like all box arithmetic the sums wrap.
    Box grown = *b;
    grown.Inflate(n, n, 0);
    // Each end is tested alone, as moving a NoHeight z would turn it into a real height. With n =
    // 2, z from 10 to 20 becomes 8 to 22.
    if (grown.min.HasHeight())
        grown.min.z = KSL::WrapSub(grown.min.z, n);
    if (grown.max.HasHeight())
        grown.max.z = KSL::WrapAdd(grown.max.z, n);
    return LuaReturnBox(L, grown);
}

int IsValidZ(lua_State* L)
{
    return LuaReturnBool(L, LuaCheckBox(L, 1)->HasHeight());
}
int IsValid(lua_State* L)
{
    return LuaReturnBool(L, LuaCheckBox(L, 1)->IsValid());
}
int Center(lua_State* L)
{
    return LuaReturnPoint(L, LuaCheckBox(L, 1)->Center());
}

int Eq(lua_State* L)
{
    Box* a = LuaCheckBox(L, 1);
    Box* b = LuaCheckBox(L, 2);
    return LuaReturnBool(L, *a == *b);
}

int ToString(lua_State* L)
{
    Box* b = LuaCheckBox(L, 1);
    // Six numbers of up to 11 characters, 13 of punctuation and the terminator make 80 at most.
    char text[96];
    if (b->HasHeight())
        std::snprintf(text, sizeof text, "(%d, %d, %d)-(%d, %d, %d)", b->min.x, b->min.y, b->min.z, b->max.x, b->max.y,
                      b->max.z);
    else
        std::snprintf(text, sizeof text, "(%d, %d)-(%d, %d)", b->min.x, b->min.y, b->max.x, b->max.y);
    return LuaReturnString(L, text);
}

// Operators and methods share one table; the null pair ends it for luaL_register.
const luaL_Reg kMethods[] = {
    {"min", Min},       {"max", Max},   {"minx", MinX},           {"miny", MinY},         {"minz", MinZ},
    {"maxx", MaxX},     {"maxy", MaxY}, {"maxz", MaxZ},           {"sizex", SizeX},       {"sizey", SizeY},
    {"sizez", SizeZ},   {"size", Size}, {"grow", Grow},           {"IsValidZ", IsValidZ}, {"IsValid", IsValid},
    {"Center", Center}, {"__eq", Eq},   {"__tostring", ToString}, {nullptr, nullptr},
};

} // namespace

Point LuaBoxSize(lua_State* L, const Box& b)
{
    return Point(Extent(L, b.min.x, b.max.x), Extent(L, b.min.y, b.max.y),
                 b.HasHeight() ? Extent(L, b.min.z, b.max.z) : Point::NoHeight);
}

bool LuaBoxCanHoldCell(const Point& p, bool withZ)
{
    // At z = NoHeight - 1 the far side would be NoHeight itself, so NoHeight - 2 is the highest z
    // accepted.
    return p.x != INT32_MAX && p.y != INT32_MAX && (!withZ || p.z < Point::NoHeight - 1);
}

void LuaRegisterBox(lua_State* L)
{
    lua_newtable(L);
    // The registry store pops this copy; the original stays on top to be filled.
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, kLuaBoxMetaKey);
    // As its own __index, the metatable also answers method lookups such as b:minx().
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    // With a null name luaL_register fills the table on top of the stack.
    luaL_register(L, nullptr, kMethods);
    LuaRegisterBoxFunctions(L);
    lua_pop(L, 1);
}

} // namespace KGE
