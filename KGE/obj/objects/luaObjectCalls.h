#pragma once
// What every object script function shares: an object argument must name an object (false is no
// object here), a failed read is reported as a script error that does not raise, and the function
// then returns its error result.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/obj/objects/objGameObject.h"

#include <span>

namespace KGE {

inline constexpr char kNoObjectError[] = "an object was expected, got none";

// The reader's error, else the type error of argument 1 when false stood for the object.
inline const char* ObjectReadError(const LuaArgs::Result& result, GameObject* const& object)
{
    return LuaArgs::RequireObject(result, 1, object);
}

inline int ReportNothing(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return 0;
}

inline int ReportInt(lua_State* L, const char* error, int32_t result)
{
    LuaReportError(L, error, 1);
    return LuaReturnInt(L, result);
}

inline int ReportBool(lua_State* L, const char* error, bool result)
{
    LuaReportError(L, error, 1);
    return LuaReturnBool(L, result);
}

inline int ReportPoint(lua_State* L, const char* error, const KSL::Point& result)
{
    LuaReportError(L, error, 1);
    return LuaReturnPoint(L, result);
}

// The global functions of objects' lifetime: __PlaceObject, __DestroyObject, IsValid and the placements.
void RegisterObjectLifetimeGlobals(lua_State* L);
// The global functions of object groups, the permanent objects' dump and the duplicates' removal.
void RegisterObjectGroupGlobals(lua_State* L);
// FindNearestObject.
void RegisterObjectDistanceGlobals(lua_State* L);

// The entity queries of states, spots and surfaces, both global functions and object methods; the globals
// include IsEntityAnimLooping, GetEntityStepVector and GetEntitySpotPos, which take an entity name
// only.
void RegisterEntityQueryGlobals(lua_State* L);
std::span<const luaL_Reg> EntityQueryMethods();
void RegisterEntitySpotQueryGlobals(lua_State* L);
std::span<const luaL_Reg> EntitySpotQueryMethods();
void RegisterEntitySurfaceQueryGlobals(lua_State* L);
std::span<const luaL_Reg> EntitySurfaceQueryMethods();

// The object methods of each family, registered into g_CObjectFuncs.
std::span<const luaL_Reg> ObjectLifetimeMethods();
std::span<const luaL_Reg> ObjectPositionMethods();
std::span<const luaL_Reg> ObjectAppearanceMethods();
std::span<const luaL_Reg> ObjectUserDataMethods();
std::span<const luaL_Reg> ObjectStateMethods();
std::span<const luaL_Reg> ObjectAttachMethods();
std::span<const luaL_Reg> ObjectSpotMethods();
std::span<const luaL_Reg> ObjectSurfaceMethods();
std::span<const luaL_Reg> ObjectSoundMethods();
std::span<const luaL_Reg> ObjectGroupMethods();
std::span<const luaL_Reg> ObjectDistanceMethods();

} // namespace KGE
