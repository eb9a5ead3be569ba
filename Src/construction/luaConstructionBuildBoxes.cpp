// The ground a building needs, for the construction interface: its build box, the corners of its
// octagonal bounds and its centre.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "Src/construction/EntityShape.h"
#include "Src/construction/ObjectShape.h"
#include "Src/construction/luaConstruction.h"

namespace {

// The union of the footprint polygons' boxes, each ending at its largest coordinates.
KSL::Box FootprintBox(const ConstructionShape& shape)
{
    KSL::Box box;
    for (const Polygon& polygon : shape.footprint)
        box.AddBox(OctBounds::OfPolygon(polygon).axis);
    return box;
}

// Grown (or shrunk) in x and y; shrinking past nothing leaves the centre.
KSL::Box Grown(KSL::Box box, int32_t grow)
{
    if (grow == 0)
        return box;
    const KSL::Point centre = box.Center();
    grow = OctBounds::ClampedGrowth(grow);
    box.Inflate(grow, grow, KSL::Point::NoHeight);
    return box.IsValid() ? box : KSL::Box::FromPoint(centre);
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
    return KGE::LuaReturnBox(L, Grown(FootprintBox(BuildObjectShape(object)), grow));
}

int GetBuildBoxEntity(lua_State* L)
{
    const char* name = nullptr;
    int32_t grow = 0;
    if (const char* error = ReadWithGrow(L, name, grow, KGE::LuaArgs::Read_Str, KGE::LuaArgs::Read_Str_Int).error)
        return KGE::LuaReportAndReturn(L, error);
    const KSL::Box box = *name ? FootprintBox(CachedEntityShape(name)) : KSL::Box();
    return KGE::LuaReturnBox(L, Grown(box, grow));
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
    const KSL::Point centre = KSL::Point((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2).Rotate(desc.angle);
    const bool heights = box.HasHeight() && desc.pos.HasHeight();
    return KGE::LuaReturnPoint(L,
                               KSL::Point(centre.x + desc.pos.x, centre.y + desc.pos.y,
                                          heights ? (box.min.z + box.max.z) / 2 + desc.pos.z : KSL::Point::NoHeight));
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
