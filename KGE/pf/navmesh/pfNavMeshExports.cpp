/*
 * Lets Lua scripts generate and edit the realm's navigation mesh, query it, and set debugging
 * state. The mesh functions pass their work on to g_RealmNavMesh, while the debug functions read
 * and write the g_NavDebug globals defined here. As Lua requires, each function returns the number
 * of results it left on the stack, so 0 means that the script receives nothing. The two tables at
 * the end pair the functions with their script names.
 */
#include "KGE/pf/navmesh/pfNavMeshExports.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/pf/navmesh/pfNavGround.h"
#include "KGE/pf/navmesh/pfNavPolygon.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"
#include "KSL/core/crText.h"
#include "KSL/settings/crConfigVar.h"

namespace KGE {

// Set by SetDebugNavMesh to an element of g_RealmNavMeshes, so it must not be deleted.
RealmNavMesh* g_NavDebugMesh = nullptr;
std::vector<KSL::VecF> g_NavDebugVerts;
KSL::VecF g_NavDebugPointA, g_NavDebugPointB;
int32_t g_NavDebugPointC[3] = {0, 0, 0};
int32_t g_NavDebugValues[3] = {-1, 0, 0};
// Each entry needs a non-null pointer to a flag that outlives it, since both draw mode functions
// dereference it.
std::map<KSL::StrID, bool*, StrIDOrder> g_NavDebugDrawModes;

namespace {

constexpr int32_t kClassRadius = 70;
constexpr int32_t kClassHeight = 200;

// Read by nothing; scripts may set it.
LuaInt g_FallFromEdges("const.FallFromEdges", nullptr, 1, kOnOff);

KSL::VecF ToFloats(const KSL::Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Lets a function report an error and leave in one return statement, with no results for the
// script.
int ReportNothing(lua_State* L, const char* error)
{
    LuaReportError(L, error, 1);
    return 0;
}

int GenerateRealmMeshes(lua_State*)
{
    // Without a ground there are no heights to build from, and the call ends with the meshes
    // untouched.
    if (const INavGround* ground = GetCurrentNavGround())
        g_RealmNavMesh.GenerateMeshes(*ground, ground->GetSubtractTerrainSlope());
    return 0;
}

int RestoreRealmBaseMeshes(lua_State*)
{
    g_RealmNavMesh.RestoreBaseMeshes();
    return 0;
}

int ApplyAllObjects(lua_State*)
{
    g_RealmNavMesh.ApplyAllObjects();
    return 0;
}

int TryWings(lua_State*)
{
    g_RealmNavMesh.TryWings();
    return 0;
}

// RebuildNeighbourhood returns at once unless g_NavNeighbourhoodDirty is set, so repeated calls
// cost little.
int RebuildGlobalNeighbourhoodInformation(lua_State*)
{
    g_RealmNavMesh.RebuildNeighbourhood();
    return 0;
}

// Returns no value when no polygon is found. The index comes from the numbering that
// RebuildNeighbourhood renews, so one that a script has stored may name another polygon after a
// rebuild.
int GetContainingPolygon(lua_State* L)
{
    KSL::VecF p = ToFloats(*LuaCheckPoint(L, 1));
    NavPolygon* poly = g_RealmNavMesh.GetContainingPolygon(p.x, p.y, p.z);
    return poly != nullptr ? LuaReturnInt(L, poly->index) : 0;
}

int IsPFGeometric(lua_State* L)
{
    return LuaReturnBool(L, false);
}

int GetNumPFClasses(lua_State* L)
{
    return LuaReturnInt(L, 1);
}

// The class number is read only so that a bad argument is reported; its value does not matter, as
// GetNumPFClasses gives a single class.
int ClassConstant(lua_State* L, int32_t value)
{
    int32_t pfClass = 0;
    LuaArgs::Result args = LuaArgs::Read_Int(L, pfClass);
    if (args.error)
        return ReportNothing(L, args.error);
    return LuaReturnInt(L, value);
}

int GetPFClassRadius(lua_State* L)
{
    return ClassConstant(L, kClassRadius);
}

int GetPFClassHeight(lua_State* L)
{
    return ClassConstant(L, kClassHeight);
}

int SetDebugDrawMode(lua_State* L)
{
    const char* name = nullptr;
    bool on = false;
    LuaArgs::Result args = LuaArgs::Read_Str_Bool(L, name, on);
    if (args.error)
        return ReportNothing(L, args.error);
    auto mode = g_NavDebugDrawModes.find(KSL::StrID(name));
    // A name that was never entered is ignored without an error.
    if (mode != g_NavDebugDrawModes.end())
        *mode->second = on;
    return 0;
}

int GetDebugDrawMode(lua_State* L)
{
    if (lua_gettop(L) != 1)
        return ReportNothing(L, LuaArgs::CountError(1, lua_gettop(L)));
    const char* name = nullptr;
    if (const char* error = LuaArgs::GetString(L, 1, name))
        return ReportNothing(L, error);
    auto mode = g_NavDebugDrawModes.find(KSL::StrID(name));
    if (mode == g_NavDebugDrawModes.end()) {
        // An unknown mode gives nil, which a script can tell apart from a known mode that is off.
        lua_pushnil(L);
        return 1;
    }
    return LuaReturnBool(L, *mode->second);
}

int SetDebugVerts(lua_State* L)
{
    // Cleared before the argument is looked at, so a call without a table, or with an empty one,
    // serves to remove the vertices.
    g_NavDebugVerts.clear();
    if (!lua_istable(L, 1) || lua_objlen(L, 1) == 0)
        return 0;
    lua_pushnil(L);
    // lua_next pushes a key and its value, so the point is at the top of the stack; popping only
    // the value leaves the key for the next step. Lua promises no order for this walk, so the
    // vertices need not follow the table's numbering.
    while (lua_next(L, 1) != 0) {
        g_NavDebugVerts.push_back(ToFloats(*LuaCheckPoint(L, lua_gettop(L))));
        lua_pop(L, 1);
    }
    return 0;
}

int SetDebugNavMesh(lua_State* L)
{
    int32_t store = 0;
    LuaArgs::Read_Int(L, store);
    // Only the seven stores exist.
    if (store < 0 || store >= kNavMeshStoreCount)
        return ReportNothing(
            L, KSL::FormatString("SetDebugNavMesh: no store %d (0..%d)", store, kNavMeshStoreCount - 1).c_str());
    // Reached only with a store in range, so a refused number leaves the earlier selection in
    // place.
    g_NavDebugMesh = &g_RealmNavMeshes[store];
    return 0;
}

// Takes two points, three integers in arguments 3 to 5, and an optional point as the sixth.
int SetDebugParams(lua_State* L)
{
    KSL::Point* a = nullptr;
    KSL::Point* b = nullptr;
    if (const char* error = LuaArgs::GetPoint(L, 1, a))
        return ReportNothing(L, error);
    if (const char* error = LuaArgs::GetPoint(L, 2, b))
        return ReportNothing(L, error);
    for (int k = 0; k < 3; ++k) {
        int32_t value = 0;
        if (const char* error = LuaArgs::GetInt(L, 3 + k, value))
            return ReportNothing(L, error);
        g_NavDebugValues[k] = value;
    }
    // The sixth argument gives three integers only from a point: raw memory of any other userdata
    // is not read.
    if (lua_gettop(L) == 6) {
        if (const auto* c = static_cast<const KSL::Point*>(LuaToUserdataByKey(L, 6, kLuaPointMetaKey))) {
            g_NavDebugPointC[0] = c->x;
            g_NavDebugPointC[1] = c->y;
            g_NavDebugPointC[2] = c->z;
        }
    }
    // Written last, so an error in any argument leaves both points as they were.
    g_NavDebugPointA = ToFloats(*a);
    g_NavDebugPointB = ToFloats(*b);
    return 0;
}

} // namespace

// The array's size is the only mark of its end: there is no closing null entry as luaL_register
// expects. A new function also needs the count raised here and in the header.
const std::array<luaL_Reg, 10> g_NavMeshFunctions{{
    {"GenerateRealmMeshes", GenerateRealmMeshes},
    {"RestoreRealmBaseMeshes", RestoreRealmBaseMeshes},
    {"ApplyAllObjects", ApplyAllObjects},
    {"TryWings", TryWings},
    {"RebuildGlobalNeighbourhoodInformation", RebuildGlobalNeighbourhoodInformation},
    {"GetContainingPolygon", GetContainingPolygon},
    {"IsPFGeometric", IsPFGeometric},
    {"GetNumPFClasses", GetNumPFClasses},
    {"GetPFClassRadius", GetPFClassRadius},
    {"GetPFClassHeight", GetPFClassHeight},
}};

const std::array<luaL_Reg, 5> g_NavMeshDebugFunctions{{
    {"SetDebugDrawMode", SetDebugDrawMode},
    {"GetDebugDrawMode", GetDebugDrawMode},
    {"SetDebugVerts", SetDebugVerts},
    {"SetDebugNavMesh", SetDebugNavMesh},
    {"SetDebugParams", SetDebugParams},
}};

} // namespace KGE
