// The object methods that put an object's surfaces to work on the realm's terrain.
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

const luaL_Reg kMethods[] = {
    {"ApplySurfaces", ApplySurfaces},
};

} // namespace

std::span<const luaL_Reg> ObjectSurfaceMethods()
{
    return kMethods;
}

} // namespace KGE
