/*
 * Gives scripts an object method that checks its argument and writes the object's surfaces into
 * the terrain.
 */
#include "KGE/map/luaObjectTerrainMarks.h"

#include "KGE/map/geObjectSurfaces.h"
#include "KGE/obj/luaObjectCalls.h"

namespace KGE {

namespace {

// An attached object's surfaces are written with its parent's.
int ApplySurfacesMethod(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    // -1 has every bit set, so no surface type is left out.
    if (!object->GetParent())
        ApplySurfaces(object, -1);
    return 0;
}

} // namespace

void RegisterObjectTerrainMarksLua(lua_State* L)
{
    lua_getglobal(L, "g_CObjectFuncs");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, ApplySurfacesMethod);
        lua_setfield(L, -2, "ApplySurfaces");
    }
    // Pops whatever lua_getglobal pushed, table or nil, to keep the stack balanced.
    lua_pop(L, 1);
}

} // namespace KGE
