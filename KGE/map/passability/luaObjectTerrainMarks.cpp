/*
 * Lets scripts write an object's surfaces into the terrain, give the ground under them another
 * terrain type, and undo that. Each method reads its arguments from the Lua stack, reports an
 * error if there is no usable object, and hands the work to the surface and terrain code.
 * Registration adds the methods to an existing table.
 */
#include "KGE/map/passability/luaObjectTerrainMarks.h"

#include "KGE/map/passability/geObjectSurfaces.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/luaObjectCalls.h"

#include <algorithm>

namespace KGE {

namespace {

// An attached object's surfaces are written with its parent's.
int ApplySurfacesMethod(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportBool(L, error, false);
    if (!object->GetParent())
        ApplySurfaces(object, -1);
    return 0;
}

Terrain* CurrentTerrain()
{
    // The cast yields null both without a realm and for one of another class, so callers must
    // check the result.
    Realm* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    return realm ? realm->GetTerrain() : nullptr;
}

// (obj, types, terrain type): the terrain under the object's surfaces of the types takes the type.
int SetSurfacesTerrainType(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t types = 0, terrainType = 0;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj_Int_Int(L, object, types, terrainType), object))
        return ReportNothing(L, error);
    Terrain* terrain = CurrentTerrain();
    // No types selected, or no terrain to write to, ends the call quietly.
    if (types == 0 || !terrain)
        return 0;
    SurfaceLists lists;
    KSL::Box box;
    int32_t counter = 0;
    CollectWorldSurfaces(object, box, lists, static_cast<uint32_t>(types), counter, true);
    for (int type = 0; type < kSurfaceTypes; ++type) {
        if (lists.Count(type) == 0)
            continue;
        // Every collected entry of this type gets the same terrain type before the triangles are
        // written.
        std::fill(lists.attributes[size_t(type)].begin(), lists.attributes[size_t(type)].end(),
                  static_cast<uint8_t>(terrainType));
        terrain->SetTypeInTriangles(lists.Count(type), lists.points[size_t(type)].data(),
                                     lists.attributes[size_t(type)].data(), false);
    }
    return 0;
}

// The terrain types under all the object's surfaces go back to what they were.
int RestoreTerrainTextureMethod(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = ObjectReadError(LuaArgs::Read_Obj(L, object), object))
        return ReportNothing(L, error);
    RestoreTerrainTexture(object);
    return 0;
}

const luaL_Reg kMethods[] = {
    {"ApplySurfaces", ApplySurfacesMethod},
    {"SetSurfacesTerrainType", SetSurfacesTerrainType},
    {"RestoreTerrainTexture", RestoreTerrainTextureMethod},
};

} // namespace

void RegisterObjectTerrainMarksLua(lua_State* L)
{
    // The table must already exist; if it does not, nothing is registered.
    lua_getglobal(L, "g_CObjectFuncs");
    if (lua_istable(L, -1))
        for (const luaL_Reg& method : kMethods) {
            lua_pushcfunction(L, method.func);
            // Takes the function off the stack, leaving the table on top for the next round.
            lua_setfield(L, -2, method.name);
        }
    // Removes the table, or whatever value was found in its place, so the stack ends as it began.
    lua_pop(L, 1);
}

} // namespace KGE
