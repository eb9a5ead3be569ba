// The ground a building needs, for the construction interface: its build box, the corners of its
// octagonal bounds and its centre.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "Src/construction/EntityShape.h"
#include "Src/construction/ObjectShape.h"
#include "Src/construction/luaConstruction.h"
#include "KSL/math/crTruncToInt.h"

namespace {

// The union of the footprint polygons' boxes, each ending at its largest coordinates.
KSL::Box FootprintBox(const ConstructionShape& shape)
{
    KSL::Box box;
    for (const Polygon& polygon : shape.footprint)
        box.AddBox(OctBounds::OfPolygon(polygon).axis);
    return box;
}

constexpr char kBeyondRange[] = "the answer reaches past the 32-bit coordinates";

bool Fits(int64_t v)
{
    return v == KSL::ClampToInt32(v);
}

// Grown (or shrunk) in x and y; shrinking past nothing leaves the one-point box of the centre. The
// sides are moved in 64 bits, and a box that would reach past the coordinates is refused (false):
// wrapped, a large growth turned the box inside out and answered its centre.
bool Grown(KSL::Box& box, int32_t grow)
{
    if (grow == 0)
        return true;
    const int64_t x0 = int64_t(box.min.x) - grow, x1 = int64_t(box.max.x) + grow;
    const int64_t y0 = int64_t(box.min.y) - grow, y1 = int64_t(box.max.y) + grow;
    if (x0 > x1 || y0 > y1) {
        const KSL::Point centre = box.Center();
        const bool heights = centre.HasHeight();
        if (centre.x == INT32_MAX || centre.y == INT32_MAX || (heights && centre.z + int64_t(1) >= KSL::Point::NoHeight))
            return false;
        box = KSL::Box::FromPoint(centre);
        return true;
    }
    if (!Fits(x0) || !Fits(x1) || !Fits(y0) || !Fits(y1))
        return false;
    box.min.x = int32_t(x0);
    box.max.x = int32_t(x1);
    box.min.y = int32_t(y0);
    box.max.y = int32_t(y1);
    return true;
}

int ReturnGrown(lua_State* L, KSL::Box box, int32_t grow)
{
    return Grown(box, grow) ? KGE::LuaReturnBox(L, box) : KGE::LuaReportAndReturn(L, kBeyondRange);
}

// One argument, or the reader of two that reports any other count.
template <class Target>
KGE::LuaArgs::Result ReadWithGrow(lua_State* L, Target& target, int32_t& grow,
                                  KGE::LuaArgs::Result (*one)(lua_State*, Target&),
                                  KGE::LuaArgs::Result (*two)(lua_State*, Target&, int32_t&))
{
    return lua_gettop(L) == 1 ? one(L, target) : two(L, target, grow);
}

int GetBuildBox(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t grow = 0;
    if (const char* error = KGE::LuaArgs::RequireObject(
            ReadWithGrow(L, object, grow, KGE::LuaArgs::Read_Obj, KGE::LuaArgs::Read_Obj_Int), 1, object))
        return KGE::LuaReportAndReturn(L, error);
    return ReturnGrown(L, FootprintBox(BuildObjectShape(object)), grow);
}

int GetBuildBoxEntity(lua_State* L)
{
    const char* name = nullptr;
    int32_t grow = 0;
    if (const char* error = ReadWithGrow(L, name, grow, KGE::LuaArgs::Read_Str, KGE::LuaArgs::Read_Str_Int).error)
        return KGE::LuaReportAndReturn(L, error);
    const KSL::Box box = *name ? FootprintBox(CachedEntityShape(name)) : KSL::Box();
    return ReturnGrown(L, box, grow);
}

int GetBorderBuildPoints(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t grow = 0;
    if (const char* error = KGE::LuaArgs::RequireObject(
            ReadWithGrow(L, object, grow, KGE::LuaArgs::Read_Obj, KGE::LuaArgs::Read_Obj_Int), 1, object))
        return KGE::LuaReportAndReturn(L, error);
    OctBounds bounds = ShapeBounds(BuildObjectShape(object), kFootprintList);
    if (grow != 0) {
        const KSL::Point centre = bounds.axis.Center();
        bounds.Inflate(KSL::Point(grow, grow, 0));
        if (!bounds.IsValid())
            bounds = OctBounds::OfPoint(centre);
    }
    lua_createtable(L, 8, 0);
    int index = 0;
    for (const KSL::Point& corner : bounds.Corners()) {
        *KGE::LuaNewPoint(L) = KSL::Point(corner.x, corner.y);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// The centre of the entity's footprint placed like the object: turned by its angle about its
// position, at the middle of the footprint's heights above it. (Turning the entity-coordinate
// centre about the position itself would give a point that is not on the building.)
int GetBuildCenter(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj(L, object), 1, object))
        return KGE::LuaReportAndReturn(L, error);
    const PlaceDesc desc = MakePlaceDesc(object);
    if (desc.entityFile.empty())
        return KGE::LuaReturnPoint(L, desc.pos);
    const ConstructionShape& shape = CachedEntityShape(desc.entityFile);
    const KSL::Box box = FootprintBox(shape);
    if (shape.footprint.empty() || box.IsEmpty())
        return KGE::LuaReturnPoint(L, desc.pos);
    // Middles and sums in 64 bits: a centre placed past the coordinates is refused, not wrapped.
    const KSL::Point centre = box.Center().Rotate(desc.angle);
    const bool heights = box.HasHeight() && desc.pos.HasHeight();
    const int64_t x = int64_t(centre.x) + desc.pos.x, y = int64_t(centre.y) + desc.pos.y;
    const int64_t z = heights ? int64_t(box.Center().z) + desc.pos.z : int64_t(KSL::Point::NoHeight);
    if (!Fits(x) || !Fits(y) || !Fits(z) || (heights && z == KSL::Point::NoHeight))
        return KGE::LuaReportAndReturn(L, kBeyondRange);
    return KGE::LuaReturnPoint(L, KSL::Point(int32_t(x), int32_t(y), int32_t(z)));
}

const luaL_Reg kGlobals[] = {
    {"GetBorderBuildPoints", GetBorderBuildPoints},
    {"GetBuildBox", GetBuildBox},
    {"GetBuildCenter", GetBuildCenter},
    {"GetBuildBoxEntity", GetBuildBoxEntity},
};

} // namespace

std::span<const luaL_Reg> ConstructionBuildBoxGlobals()
{
    return kGlobals;
}
