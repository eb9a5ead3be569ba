/*
 * Gives Lua scripts their basic control of game objects: making and destroying them, linking them
 * as parent and child, and setting their animation state. Each C function takes its arguments from
 * the Lua stack, acts on the GameObject and returns the number of values it pushed. Creation,
 * destruction and the validity test look at the stack themselves, while the methods read through
 * LuaArgs and report a bad argument as a script error. RegisterGameObjectLua ties it together:
 * lifetime functions become globals, methods go into the g_CObjectFuncs table beside those of
 * other method families, and flag constants are set last.
 */
#include "KGE/obj/luaGameObject.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/luaObjectCalls.h"
#include "KGE/obj/objAnimChannel.h"
#include "KGE/obj/objClassInfo.h"
#include "KGE/obj/objEntity.h"
#include "KGE/obj/objGameObject.h"
#include "KGE/obj/objMap.h"
#include "KGE/obj/objRealm.h"
#include "KSL/core/crDebug.h"

#include <string>

namespace KGE {

namespace {

// The 0 is the count of Lua results, so a method can return this call directly and its script
// receives no value.
int ReportAndReturn(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return 0;
}

// The object of a table argument, read raw; null for anything else.
GameObject* RawObject(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return nullptr;
    // The raw read runs no __index metamethod, so only a __cobject stored in this very table
    // counts. A missing field reads as nil, for which lua_touserdata gives null.
    lua_pushstring(L, "__cobject");
    lua_rawget(L, index);
    auto* object = static_cast<GameObject*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return object;
}

// (class name, table) -> the new object as light userdata. A number passes as a class name because
// lua_tostring converts it to text.
int PlaceObject(lua_State* L)
{
    const int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        luaL_typerror(L, 1, "string");
    luaL_checktype(L, 2, LUA_TTABLE);
    const KSL::StrID className(lua_tostring(L, 1));
    // An object of a class the engine has no record of would have no class to answer for it.
    ClassInfo* info = FindClassInfo(className);
    // luaL_error does not return: it unwinds to the enclosing protected call, so anything made
    // before it has to be released first.
    if (!info)
        return luaL_error(L, "__PlaceObject: unknown class '%s'", className.c_str());
    auto* object = new GameObject(info, false, ptInvalidPos);
    // Handle 0 is what the handle table gives when its range is exhausted. Nothing could refer to
    // such an object, so it is destroyed before the error leaves this function.
    if (!object || object->handle == 0) {
        if (object)
            GameObject::Destroy(object, false);
        return luaL_error(L, "__PlaceObject: no room for another object");
    }
    lua_pushlightuserdata(L, object);
    return 1;
}

// A table that holds no object is passed over without an error.
int DestroyObject(lua_State* L)
{
    if (GameObject* object = RawObject(L, 1))
        GameObject::Destroy(object);
    return 0;
}

// An object waiting for garbage collection can still be reached from its table, but it already
// answers false. The raw read lets a script ask about any value without raising an argument error.
int IsValid(lua_State* L)
{
    const GameObject* object = RawObject(L, 1);
    return LuaReturnBool(L, object && !(object->flags & gofWaitingGC));
}

int Attach(lua_State* L)
{
    GameObject* object = nullptr;
    GameObject* child = nullptr;
    int32_t spot = -1;
    if (const char* error = LuaArgs::Read_Obj_Obj_Int(L, object, child, spot).error)
        return ReportAndReturn(L, error);
    GameObject::Attach(object, child, spot);
    return 0;
}

// The script names only the child; the parent is looked up. Detaching an object that has no parent
// does nothing.
int Detach(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = LuaArgs::Read_Obj(L, object).error)
        return ReportAndReturn(L, error);
    if (GameObject* parent = object->GetParent())
        GameObject::Detach(parent, object);
    return 0;
}

// A bad argument is reported, and the script still gets the integer 0 to count with.
int GetNumAttaches(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = LuaArgs::Read_Obj(L, object).error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, 0);
    }
    return LuaReturnInt(L, object->GetAttachCount());
}

int GetAttach(lua_State* L)
{
    GameObject* object = nullptr;
    int32_t index = 0;
    if (const char* error = LuaArgs::Read_Obj_Int(L, object, index).error)
        return ReportAndReturn(L, error);
    // Held until the function returns, so the attachment is looked up and pushed under the same
    // lock.
    KSL::ScopedLock lock(g_MapLock);
    return LuaReturnObject(L, object->GetAttach(index));
}

int GetParent(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = LuaArgs::Read_Obj(L, object).error)
        return ReportAndReturn(L, error);
    return LuaReturnObject(L, object->GetParent());
}

// (obj, state [, flags [, speed [, sound]]]); what is left out keeps the values set here: flags 0,
// speed 100 and no sound name.
int SetState(lua_State* L)
{
    const int count = lua_gettop(L);
    GameObject* object = nullptr;
    int32_t state = 0, flags = 0, speed = 100;
    const char* sound = "";
    // The count includes the object itself, so 2 to 5 means one to four arguments in the script's
    // method call.
    if (count < 2 || count > 5) {
        KSL_ERROR(KSL::g_catDebug, "object:SetState - wrong number of parameters, must be object:SetState( state [, "
                                   "flags=0 [, speed=100 [, sound = '' ]]] )!\n");
        return 0;
    }
    // The first failed read stops the later ones, and the object is touched only after all given
    // arguments were read. A bad fifth argument therefore leaves the state unchanged.
    const char* error = LuaArgs::Read_Obj_Int(L, object, state).error;
    if (!error && count >= 3)
        error = LuaArgs::GetInt(L, 3, flags);
    if (!error && count >= 4)
        error = LuaArgs::GetInt(L, 4, speed);
    if (!error && count >= 5)
        error = LuaArgs::GetString(L, 5, sound);
    if (error)
        return ReportAndReturn(L, error);
    object->SetState(state, flags, speed, KSL::StrID(sound));
    return 0;
}

// -1 is the answer for an argument that could not be read.
int GetState(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = LuaArgs::Read_Obj(L, object).error) {
        LuaReportError(L, error, 1);
        return LuaReturnInt(L, -1);
    }
    return LuaReturnInt(L, object->state);
}

const luaL_Reg kLifetime[] = {
    {"__PlaceObject", PlaceObject},
    {"__DestroyObject", DestroyObject},
    {"IsValid", IsValid},
};

// There is no closing null row: registration walks the array by its size and would take such a row
// for a method.
const luaL_Reg kMethods[] = {
    {"SetState", SetState},     {"GetState", GetState},           {"Attach", Attach},
    {"Detach", Detach},         {"GetNumAttaches", GetNumAttaches}, {"GetAttach", GetAttach},
    {"GetParent", GetParent},
};

// Values are signed 32-bit, so a mask with every bit set is written as -1 and the top bit needs a
// cast.
struct Constant {
    const char* name;
    int32_t value;
};

// asAllPass is the union of asGate, asBlockPass, asWalk, asSail and asRoad: 0x20 + 0x2000 + 0x4000
// + 0x8000 + 0x10000 = 0x1e020. A new pass bit has to be added to it by hand. The last rows take
// their values from the C++ constants; the others are plain numbers and do not follow a change
// made elsewhere.
const Constant kConstants[] = {
    {"asTerrain", 0x1},        {"asCollision", 0x2},      {"asBuild", 0x4},          {"asClearRoad", 0x8},
    {"asHeight", 0x10},        {"asGate", 0x20},          {"asSelection", 0x100},    {"asScafHeight", 0x800},
    {"asBlockPass", 0x2000},   {"asWalk", 0x4000},        {"asSail", 0x8000},        {"asRoad", 0x10000},
    {"asAllPass", 0x1e020},    {"asAll", -1},
    {"gofEditorSelection", 0x1}, {"gofEditorCursorObj", 0x2}, {"gofPermanent", 0x4}, {"gofAlwaysRenderable", 0x8},
    {"gofRealTimeAnim", 0x20}, {"gofRedColored", 0x80},   {"gofNoShadowCast", 0x200}, {"gofSyncState", 0x400},
    {"gofOnGround", 0x800},    {"gofOnWater", 0x1000},    {"gofKeepRender", 0x4000}, {"gofKeepRenderAnimated", 0x8000},
    {"gofAttachedToCamera", 0x10000}, {"gofPauseAnim", 0x20000}, {"gofUserRadius", 0x40000},
    {"gofFreeFlag", 0x80000},  {"gofLockedOrientation", 0x200000}, {"gofCDTChanged", 0x1000000},
    {"gofTerrainOrient", 0x40000000}, {"gofGameSpecificFlag0", static_cast<int32_t>(0x80000000u)},
    {"efVisibleAfterFCR", 0x2}, {"efAudible", 0x4},       {"efVisible", 0x8},        {"efSurfaces", 0x10},
    {"efEditorSnappable", 0x20}, {"efVisibleOnMinimap", 0x40}, {"efResting", 0x80},   {"efBuilding", 0x100},
    {"efUnit", 0x200},         {"efDestlock", 0x800},     {"efVisibleInRefl", 0x1000}, {"efMapArea", 0x2000},
    {"efWalkable", 0x4000},    {"efHasBillboard", 0x8000}, {"efDontMakeTransparent", 0x10000},
    {"efSelectable", 0x40000}, {"efTemplate", 0x80000},   {"efCollision", 0x100000}, {"efRoad", 0x200000},
    {"cfLuaObject", 0x1},      {"cfBakeInGrass", 0x2},    {"cfHasBillboard", 0x4},   {"cfNoHeightSurfs", 0x8},
    {"cfNoCulling", 0x10},     {"cfImportantNM", 0x20},   {"cfShapeshifter", 0x40},  {"cfTrail", 0x80},
    {"cfCodeRenderable", 0x100}, {"cfPointLight", 0x200}, {"cfFadeWithParent", 0x400}, {"cfOutsider", 0x1000},
    {"cfCrossroad", 0x2000},   {"cfEditorCallback", 0x4000}, {"cfTerrainNormalOnPlace", 0x8000},
    {"cf3DBlockPass", 0x10000},
    {"eReverse", eReverse},    {"eDontCrossfade", eDontCrossfade}, {"eIgnoreMask", eIgnoreMask},
    {"eIgnoreSyncState", eIgnoreSyncState}, {"eKeepPhase", eKeepPhase}, {"eKeepSpeed", eKeepSpeed},
    {"eKeepWeight", eKeepWeight},
};

} // namespace

int RegisterGameObjectLua(lua_State* L)
{
    LuaRegisterGlobals(L, kLifetime);
    lua_getglobal(L, "g_CObjectFuncs");
    // An existing method table is kept and added to, so methods placed in it earlier survive.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops the value it stores; the copy leaves the table on the stack for the
        // loop below.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "g_CObjectFuncs");
    }
    // Families are written in this order into one table, so a method name found in two of them
    // ends up with the later family's function.
    for (std::span<const luaL_Reg> family : {std::span<const luaL_Reg>(kMethods), ObjectPositionMethods(),
                                             ObjectAppearanceMethods(), ObjectUserDataMethods()}) {
        for (const luaL_Reg& method : family) {
            lua_pushcfunction(L, method.func);
            // With the function on top, the table is at -2; lua_setfield pops the function and
            // brings the table back to the top for the next method.
            lua_setfield(L, -2, method.name);
        }
    }
    lua_pop(L, 1);
    for (const Constant& constant : kConstants)
        LuaSetConst(L, constant.name, constant.value);
    return 1;
}

} // namespace KGE
