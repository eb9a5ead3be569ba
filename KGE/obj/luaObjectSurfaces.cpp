// The object methods that put an object's surfaces to work: on the realm's terrain, and to tell
// whether a point lies under something walkable of the object.
#include "KGE/obj/luaObjectCalls.h"

namespace KGE {

namespace {

// An attached object's surfaces are written with its parent's.
int ApplySurfaces(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    if (!object->GetParent())
        object->ApplySurfaces(-1);
    return 0;
}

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
    {"ApplySurfaces", ApplySurfaces},
    {"IsPointOverObject", IsPointOverObject},
};

} // namespace

std::span<const luaL_Reg> ObjectSurfaceMethods()
{
    return kMethods;
}

} // namespace KGE
