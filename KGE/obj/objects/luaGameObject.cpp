/*
 * Builds the script interface of game objects: global functions, the method table g_CObjectFuncs
 * and the flag constants. The globals go in first, because the method loop looks each name up
 * among them to share one function value. The methods come as lists from the families' own
 * functions and are merged into a single table. The constants are listed here and set one by one
 * at the end.
 */
#include "KGE/obj/objects/luaGameObject.h"

#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KR/dev/materials/krAnimChannel.h"

namespace KGE {

namespace {

struct Constant {
    const char* name;
    int32_t value;
};

// Scripts get these as signed integers, so asAll at -1 has every bit set, and 0x80000000 becomes
// -2147483648 with its bit pattern intact. asAllPass is the union of asGate, asBlockPass, asWalk,
// asSail and asRoad: 0x20 + 0x2000 + 0x4000 + 0x8000 + 0x10000 = 0x1e020. The last group takes its
// values from the named animation flags; the others are literals, which do not follow a change to
// the engine's own flags.
const Constant kConstants[] = {
    {"asTerrain", 0x1},
    {"asCollision", 0x2},
    {"asBuild", 0x4},
    {"asClearRoad", 0x8},
    {"asHeight", 0x10},
    {"asGate", 0x20},
    {"asSelection", 0x100},
    {"asScafHeight", 0x800},
    {"asBlockPass", 0x2000},
    {"asWalk", 0x4000},
    {"asSail", 0x8000},
    {"asRoad", 0x10000},
    {"asAllPass", 0x1e020},
    {"asAll", -1},
    {"gofEditorSelection", 0x1},
    {"gofEditorCursorObj", 0x2},
    {"gofPermanent", 0x4},
    {"gofAlwaysRenderable", 0x8},
    {"gofRealTimeAnim", 0x20},
    {"gofRedColored", 0x80},
    {"gofNoShadowCast", 0x200},
    {"gofSyncState", 0x400},
    {"gofOnGround", 0x800},
    {"gofOnWater", 0x1000},
    {"gofKeepRender", 0x4000},
    {"gofKeepRenderAnimated", 0x8000},
    {"gofAttachedToCamera", 0x10000},
    {"gofPauseAnim", 0x20000},
    {"gofUserRadius", 0x40000},
    {"gofFreeFlag", 0x80000},
    {"gofLockedOrientation", 0x200000},
    {"gofCDTChanged", 0x1000000},
    {"gofTerrainOrient", 0x40000000},
    {"gofGameSpecificFlag0", static_cast<int32_t>(0x80000000u)},
    {"efVisibleAfterFCR", 0x2},
    {"efAudible", 0x4},
    {"efVisible", 0x8},
    {"efSurfaces", 0x10},
    {"efEditorSnappable", 0x20},
    {"efVisibleOnMinimap", 0x40},
    {"efResting", 0x80},
    {"efBuilding", 0x100},
    {"efUnit", 0x200},
    {"efDestlock", 0x800},
    {"efVisibleInRefl", 0x1000},
    {"efMapArea", 0x2000},
    {"efWalkable", 0x4000},
    {"efHasBillboard", 0x8000},
    {"efDontMakeTransparent", 0x10000},
    {"efSelectable", 0x40000},
    {"efTemplate", 0x80000},
    {"efCollision", 0x100000},
    {"efRoad", 0x200000},
    {"cfLuaObject", 0x1},
    {"cfBakeInGrass", 0x2},
    {"cfHasBillboard", 0x4},
    {"cfNoHeightSurfs", 0x8},
    {"cfNoCulling", 0x10},
    {"cfImportantNM", 0x20},
    {"cfShapeshifter", 0x40},
    {"cfTrail", 0x80},
    {"cfCodeRenderable", 0x100},
    {"cfPointLight", 0x200},
    {"cfFadeWithParent", 0x400},
    {"cfOutsider", 0x1000},
    {"cfCrossroad", 0x2000},
    {"cfEditorCallback", 0x4000},
    {"cfTerrainNormalOnPlace", 0x8000},
    {"cf3DBlockPass", 0x10000},
    {"eReverse", eReverse},
    {"eDontCrossfade", eDontCrossfade},
    {"eIgnoreMask", eIgnoreMask},
    {"eIgnoreSyncState", eIgnoreSyncState},
    {"eKeepPhase", eKeepPhase},
    {"eKeepSpeed", eKeepSpeed},
    {"eKeepWeight", eKeepWeight},
};

} // namespace

int RegisterGameObjectLua(lua_State* L)
{
    RegisterObjectLifetimeGlobals(L);
    RegisterObjectGroupGlobals(L);
    RegisterObjectDistanceGlobals(L);
    RegisterEntityQueryGlobals(L);
    RegisterEntitySpotQueryGlobals(L);
    RegisterEntitySurfaceQueryGlobals(L);
    lua_getglobal(L, "g_CObjectFuncs");
    // An existing table is kept and added to, so entries under other names survive.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops its value; the copy keeps the table on the stack for the loop below.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "g_CObjectFuncs");
    }
    for (std::span<const luaL_Reg> family :
         {ObjectLifetimeMethods(), ObjectPositionMethods(), ObjectStateMethods(), ObjectAttachMethods(),
          ObjectSpotMethods(), ObjectSurfaceMethods(), ObjectSoundMethods(), ObjectAppearanceMethods(),
          ObjectUserDataMethods(), ObjectGroupMethods(), ObjectDistanceMethods(), EntityQueryMethods(),
          EntitySpotQueryMethods(), EntitySurfaceQueryMethods()}) {
        for (const luaL_Reg& method : family) {
            // A query registered as a global as well is one function value under both names.
            lua_getglobal(L, method.name);
            // A missing global, or one written in Lua, gives null here, so the method gets a fresh
            // C function.
            if (lua_tocfunction(L, -1) != method.func) {
                lua_pop(L, 1);
                lua_pushcfunction(L, method.func);
            }
            // A name found in two families ends up with the later one's function.
            lua_setfield(L, -2, method.name);
        }
    }
    lua_pop(L, 1);
    for (const Constant& constant : kConstants)
        LuaSetConst(L, constant.name, constant.value);
    return 1;
}

} // namespace KGE
