// The object methods that put an object's surfaces to work: whether a point lies under something
// walkable of the object.
#include "KGE/obj/objects/luaObjectCalls.h"

namespace KGE {

namespace {

// A ray straight up from the point against the object's walk surfaces.
int IsPointOverObject(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point* point = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Point(L, object, point), object))
        return ReportNothing(L, error);
    KSL::Point hit;
    return LuaReturnBool(L, object->IntersectRay(*point, KSL::Point(0, 0, 1000), hit, true));
}

const luaL_Reg kMethods[] = {
    {"IsPointOverObject", IsPointOverObject},
};

} // namespace

std::span<const luaL_Reg> ObjectSurfaceMethods()
{
    return kMethods;
}

} // namespace KGE
