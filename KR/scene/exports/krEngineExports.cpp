// The renderer's script globals: statistics, device facts, high-quality screenshots, debug drawing,
// cubic splines and the road network; the value-graph table "DSG"; and the per-object functions
// added to "g_CObjectFuncs".
#include "KR/scene/exports/krEngineExports.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krDeviceInfo.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/dev/textures/krTextureLocks.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/entity/krEntity.h"
#include "KR/scene/overlays/krDebugRenderables.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/overlays/krValueGraphs.h"
#include "KR/terrain/trTerrain.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/world/particles/parParticles.h"
#include "KSL/core/crDebug.h"
#include "KSL/math/crSpline.h"
#include "KSL/term/crTerminal.h"
#include "platform/image/imgMatrix.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace KR {

namespace {

namespace LuaArgs = KGE::LuaArgs;
namespace Token = KGE::LuaArgs::Token;
using KGE::LuaReportAndReturn;
using KGE::LuaReturnBool;
using KGE::LuaReturnInt;

// The value compared with a looked-up object member to tell "no such member" from a real number;
// IsObjInsideCylinder depends on it for the radius.
constexpr int32_t kMissingInt = KGE::kLuaMissingInt;
// Modes are numbered from 0, so the valid ones are 0 to 3. The count told to scripts and the range
// test in IsAntialiasingModeSupported both use this constant and must agree.
constexpr int kAntialiasingModes = 4;
// Reported to the script log as it stands, both for a debug spline and for the spline functions
// when the array does not hold four points.
constexpr const char* kSplineSizeError = "spline.size() == 4";
// This one is not logged: SplinePoints hands it to the script as the function's return value, next
// to the logged kSplineSizeError.
constexpr const char* kSplineSizeResult = "table with 4 points expected";
constexpr const char* kNotARoad = "pObj->GetVisualClass() == KGE::GameObject::evcRoad";

// Lua copies the text while pushing it, so the buffer need not outlive the call. A null pointer is
// pushed as nil.
int ReturnString(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return 1;
}

// Rendering and device.

int GetRenderStatistics(lua_State* L)
{
    // The zeros stand when there is no engine or no device yet, so a script gets three numbers in
    // either case.
    int calls = 0, kiloPrimitives = 0, kiloVertices = 0;
    if (g_pEngine && g_pEngine->GetDevice())
        g_pEngine->GetDevice()->GetFrameStats(calls, kiloPrimitives, kiloVertices);
    lua_pushnumber(L, calls);
    lua_pushnumber(L, kiloPrimitives);
    lua_pushnumber(L, kiloVertices);
    return 3;
}

int DoResourceFailed(lua_State* L)
{
    // Reads the flag without resetting it; it stays as it is until ClearResourceFailureStatus
    // lowers it, so a script clears first and asks after the work it wants to check.
    return LuaReturnBool(L, g_bResourceFailure.load());
}

int ClearResourceFailureStatus(lua_State*)
{
    g_bResourceFailure = false;
    return 0;
}

int DepthTextureType(lua_State* L)
{
    return LuaReturnInt(L, GetDepthTextureType());
}

int DepthTexturePermitsAA(lua_State* L)
{
    // The answer is derived from the vendor method alone: zero means no, and any other value means
    // yes.
    return LuaReturnBool(L, GetGpuVendorMethod() != 0);
}

int GetGpuDescription(lua_State* L)
{
    return ReturnString(L, g_pEngine && g_pEngine->GetDevice() ? g_pEngine->GetDevice()->GetAdapterDescription() : "");
}

int GetGpuDriverVersion(lua_State* L)
{
    return LuaReturnInt(L, GetGpuVendorValue());
}

int GetNumAntialiasingModes(lua_State* L)
{
    return LuaReturnInt(L, kAntialiasingModes);
}

int IsAntialiasingModeSupported(lua_State* L)
{
    int32_t mode = -1;
    // A bad argument is not reported here but answered with false, as are a mode out of range and
    // a missing device. Mode 3 reaches the device; mode 4 is refused before it.
    if (LuaArgs::Read_Int(L, mode).error || mode < 0 || mode >= kAntialiasingModes || !g_pEngine ||
        !g_pEngine->GetDevice())
        return LuaReturnBool(L, false);
    return LuaReturnBool(L, g_pEngine->GetDevice()->IsAntialiasingModeSupported(mode));
}

int DumpDXLeaks(lua_State*)
{
    // Takes nothing and returns nothing, but the global must stay registered: a script calling a
    // name that is not defined would stop with an error.
    return 0;
}

int ForceHiResTextures(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    bool on = false;
    if (const char* error = LuaArgs::Read_Obj_Bool(L, object, on).error)
        return LuaReportAndReturn(L, error);
    // Without a texture manager or an object the request is dropped silently; only a wrong
    // argument is reported.
    if (!g_pTextureManager || !object)
        return 0;
    if (on) {
        // The test of the switch and the add are made under one hold of the texture lock, so they
        // act on the same state. When the switch is off, the object is not added and the script is
        // not told.
        KSL::ScopedLock lock(g_TextureLock);
        if (g_pTextureManager->IsDtmEnabled())
            g_pTextureManager->AddHiResObject(object);
    } else {
        // Removal does not ask whether the manager's switch is on, so an object added earlier can
        // still be taken out after it was turned off.
        g_pTextureManager->RemoveHiResObject(object);
    }
    return 0;
}

int ParticlesDoExist(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return LuaReportAndReturn(L, error);
    return LuaReturnBool(L, Particles::HasParticleSystem(KSL::StrID(name)));
}

// The entity of an object argument or an entity name; null with the error reported.
KGE::Entity* EntityArgument(lua_State* L)
{
    // The count is checked by hand because the single argument may be of two kinds, which the
    // typed readers used elsewhere do not cover here.
    if (lua_gettop(L) != 1) {
        LuaReportAndReturn(L, LuaArgs::CountError(1, lua_gettop(L)));
        return nullptr;
    }
    // The exact type is tested instead of using lua_isstring, which also accepts numbers; a number
    // therefore goes on to the object check and is not looked up as a name.
    if (lua_type(L, 1) == LUA_TSTRING)
        return KGE::FindEntity(KSL::StrID(lua_tostring(L, 1)));
    KGE::GameObject* object = nullptr;
    if (const char* error = LuaArgs::GetObject(L, 1, object)) {
        LuaReportAndReturn(L, error);
        return nullptr;
    }
    // A null object that raised no error gives a null entity, which GetEntityFiles answers with
    // nil just as it does an unknown name.
    return object ? object->GetEntity() : nullptr;
}

// Pushes one array table numbered from 1. The names come from a set, so the script gets them
// sorted and without duplicates however many states share a file.
void PushNames(lua_State* L, const std::set<std::string>& names)
{
    lua_createtable(L, int(names.size()), 0);
    int i = 0;
    for (const std::string& name : names) {
        lua_pushstring(L, name.c_str());
        // The name just pushed lies on top with the table below it at -2; the call pops the name,
        // so the table is on top again for the next round.
        lua_rawseti(L, -2, ++i);
    }
}

int GetEntityFiles(lua_State* L)
{
    KGE::Entity* entity = EntityArgument(L);
    if (!entity) {
        lua_pushnil(L);
        return 1;
    }
    std::set<std::string> textures, meshes, animations;
    // The walk starts from -1 and ends at the first negative index. State indices may have gaps,
    // so counting upwards by one would not be a substitute for asking for the next.
    for (int32_t index = entity->NextStateIndex(-1); index >= 0; index = entity->NextStateIndex(index)) {
        // Collected before the test for levels of detail, so a state that has an animation but no
        // level still contributes its animation file.
        if (const char* anim = entity->GetAnimFile(index); anim && *anim)
            animations.insert(anim);
        if (entity->GetLODCount(index) == 0)
            continue;
        // Only level 0 is looked at, here and for the materials below, so files used solely by the
        // coarser levels are not in the lists.
        if (const char* mesh = entity->GetLODMeshName(index, 0); *mesh)
            meshes.insert(mesh);
        for (int32_t pair = 0; pair < entity->GetLODMaterialCount(index, 0); ++pair) {
            const char* file = entity->GetLODMaterialName(index, 0, pair);
            // A material the manager does not know, or a missing manager, gives null, and the
            // loops below then add no textures for it.
            const Material* material = g_pMaterialManager ? g_pMaterialManager->FindMaterial(file) : nullptr;
            // Walks the sub-materials and takes the textures of each; an index without a
            // sub-material falls back to the textures of the material itself. Repeated names cost
            // nothing, because the set keeps one of each.
            for (int level = 0; material && level < material->GetMaterialCount(); ++level)
                for (TextureId id :
                     material->GetSubMaterial(level) ? material->GetSubMaterial(level)->textures : material->textures)
                    if (id != kNoTexture && g_pTextureManager)
                        if (const char* name = g_pTextureManager->GetTextureName(id); name && *name)
                            textures.insert(name);
        }
    }
    // The order of these three calls is the order of the script's results: textures, meshes,
    // animations. An entity without files gives three empty tables, while a missing entity gives a
    // single nil.
    PushNames(L, textures);
    PushNames(L, meshes);
    PushNames(L, animations);
    return 3;
}

int KRTest(lua_State* L)
{
    int32_t global = 0;
    if (const char* error = LuaArgs::Read_Int(L, global).error)
        return LuaReportAndReturn(L, error);
    // The realm's terrain keeps no grass records yet: the report has no cell to count.
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    const KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    // Counts squares of 3200 units, rounding each side up so that a partly covered square counts
    // too. A side of 6400 gives (6400 + 3199) / 3200 = 2, and one of 6401 gives 3; a 6401 by 6400
    // terrain has 6 cells.
    const int cells = terrain ? ((terrain->Width() + 3199) / 3200) * ((terrain->Height() + 3199) / 3200) : 0;
    KSL_PRINTF(KSL::g_catDebug, "%s", std::string(67, '*').c_str());
    KSL_PRINTF(KSL::g_catDebug, "Grass summary");
    KSL_PRINTF(KSL::g_catDebug, "  grass patches:  %d of %d", 0, cells);
    KSL_PRINTF(KSL::g_catDebug, "  total grasses: %d", 0);
    return 0;
}

// Screenshots.

int BeginUpsampledScreenshot(lua_State* L)
{
    int32_t factor = 1;
    if (const char* error = LuaArgs::Read_Int(L, factor).error)
        return LuaReportAndReturn(L, error);
    if (g_pEngine && g_pEngine->GetDevice())
        g_pEngine->GetDevice()->BeginUpsampledScreenshot(factor);
    return 0;
}

int AddUpsampledScreenshotSample(lua_State* L)
{
    int32_t x = 0, y = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, x, y).error)
        return LuaReportAndReturn(L, error);
    // The sample goes through the engine, whereas the calls that begin and end the screenshot go
    // straight to the device.
    if (g_pEngine)
        g_pEngine->RequestScreenshotSample(x, y);
    return 0;
}

int EndUpsampledScreenshot(lua_State* L)
{
    const char* file = nullptr;
    int32_t samples = 1, divisor = 1;
    // The number of arguments picks the reader: the file alone, the file and samples, or all
    // three. Values not passed stay 1. Any other count, zero included, goes to the three-argument
    // reader, and its error is the one reported.
    const int count = lua_gettop(L);
    const char* error = count == 1   ? LuaArgs::Read_Str(L, file).error
                        : count == 2 ? LuaArgs::Read_Str_Int(L, file, samples).error
                                     : LuaArgs::Read_Str_Int_Int(L, file, samples, divisor).error;
    if (error)
        return LuaReportAndReturn(L, error);
    if (g_pEngine && g_pEngine->GetDevice())
        g_pEngine->GetDevice()->EndUpsampledScreenshot(file, samples, divisor);
    return 0;
}

int EndAAMotionBlurScreenshot(lua_State* L)
{
    const char* file = nullptr;
    int32_t samples = 1;
    if (const char* error = LuaArgs::Read_Str_Int(L, file, samples).error)
        return LuaReportAndReturn(L, error);
    if (g_pEngine && g_pEngine->GetDevice())
        g_pEngine->GetDevice()->EndAAMotionBlurScreenshot(file, samples);
    return 0;
}

int BeginAAMotionBlurMovie(lua_State*)
{
    if (g_pEngine && g_pEngine->GetDevice())
        g_pEngine->GetDevice()->BeginAAMotionBlurMovie();
    return 0;
}

int EndAAMotionBlurMovie(lua_State*)
{
    if (g_pEngine && g_pEngine->GetDevice())
        g_pEngine->GetDevice()->EndAAMotionBlurMovie();
    return 0;
}

// Debug drawing.

int DbgClearVectorsExport(lua_State*)
{
    DbgClearVectors();
    return 0;
}

int DbgAddVectorExport(lua_State* L)
{
    KSL::Point start, vector;
    int32_t colour = 0;
    if (const char* error = LuaArgs::Read_PointVal_PointVal_Int(L, start, vector, colour).error)
        return LuaReportAndReturn(L, error);
    // Script integers are signed, so the colour is reinterpreted bit for bit: -1 arrives as
    // 0xFFFFFFFF. The other debug drawing functions do the same.
    DbgAddVector(start, vector, uint32_t(colour));
    return 0;
}

int DbgAddSplineVectorExport(lua_State* L)
{
    std::vector<KSL::Point> points;
    int32_t colour = 0;
    if (const char* error = LuaArgs::Read_PointVec_Int(L, points, colour).error)
        return LuaReportAndReturn(L, error);
    // The drawing call gets a bare pointer without a count, so exactly four points must be ensured
    // here; with fewer it would read past the end of the vector.
    if (points.size() != 4)
        return LuaReportAndReturn(L, kSplineSizeError);
    DbgAddSplineVector(points.data(), uint32_t(colour));
    return 0;
}

int DbgAddTerrainRectExport(lua_State* L)
{
    KSL::Box* box = nullptr;
    int32_t colour = 0;
    if (const char* error = LuaArgs::Read_Box_Int(L, box, colour).error)
        return LuaReportAndReturn(L, error);
    DbgAddTerrainRect(*box, uint32_t(colour));
    return 0;
}

// Splines: the four control points come as an array (argument 1) or as four points; `rest` is
// where the arguments after them start. False with the error reported when neither fits; `result`
// is then the count of results pushed (a bad point gives 0 as the result when `zeroOnError`).
bool SplinePoints(lua_State* L, KSL::Point points[4], int& rest, int& result, bool zeroOnError = true)
{
    if (lua_istable(L, 1)) {
        std::vector<KSL::Point> list;
        // A list that cannot be read as points and one of the wrong length are treated alike: the
        // condition is logged and the script receives a message string as its result.
        if (!LuaArgs::GetPointVector(L, 1, list) || list.size() != 4) {
            KGE::LuaReportError(L, kSplineSizeError, 1);
            result = ReturnString(L, kSplineSizeResult);
            return false;
        }
        std::copy(list.begin(), list.end(), points);
        // In the array form the points take up argument 1 only, so a curve parameter that follows
        // them is argument 2; in the form with four points it is argument 5.
        rest = 2;
        return true;
    }
    // The point reader returns an error text on failure and null on success, so a true condition
    // here means argument i + 1 is not a point.
    for (int i = 0; i < 4; ++i)
        if (LuaArgs::GetPointValue(L, i + 1, points[i])) {
            KGE::LuaReportError(L, LuaArgs::TypeError(L, i + 1, "point"), 1);
            // Callers return this count to Lua unchanged, so it must match what was pushed: 1 for
            // the pushed zero, or 0 when the function prefers to give no result.
            result = zeroOnError ? LuaReturnInt(L, 0) : 0;
            return false;
        }
    rest = 5;
    return true;
}

int BS3_GetSplineLength(lua_State* L)
{
    KSL::Point points[4];
    int rest = 0, result = 0;
    if (!SplinePoints(L, points, rest, result))
        return result;
    // The length is computed in 64 bits and checked before it is narrowed. A longer spline raises
    // a Lua error, since a plain cast would hand the script a wrong and possibly negative length.
    const int64_t length = KSL::CubicSpline::GetLength64(points);
    if (length > INT32_MAX)
        return luaL_error(L, "the spline's length is beyond the 32-bit range");
    return LuaReturnInt(L, static_cast<int32_t>(length));
}

int BS3_GetSplineClosestPoint(lua_State* L)
{
    KSL::Point points[4];
    int rest = 0, result = 0;
    // Passes false so that a bad point yields no results; this function normally returns a point
    // first, and a 0 in its place could be mistaken for one.
    if (!SplinePoints(L, points, rest, result, false))
        return result;
    KSL::Point target;
    if (LuaArgs::GetPointValue(L, rest, target)) {
        KGE::LuaReportError(L, LuaArgs::TypeError(L, rest, "point"), 1);
        return 0;
    }
    // The three optional arguments follow the target by position: first parameter, last parameter,
    // steps. With the array form rest is 2, so three arguments in all set only the first
    // parameter, leaving the last at kParamOne and the steps at 5. To pass steps a script must
    // pass both others.
    const int32_t first = lua_gettop(L) > rest ? int32_t(lua_tonumber(L, rest + 1)) : 0;
    const int32_t last = lua_gettop(L) > rest + 1 ? int32_t(lua_tonumber(L, rest + 2)) : KSL::CubicSpline::kParamOne;
    const int32_t steps = lua_gettop(L) > rest + 2 ? int32_t(lua_tonumber(L, rest + 3)) : 5;
    KSL::Point closest;
    int32_t parameter = 0;
    KSL::CubicSpline::GetClosestPoint(points, closest, target, first, last, parameter, steps);
    KGE::LuaReturnPoint(L, closest);
    lua_pushnumber(L, parameter);
    return 2;
}

int BS3_GetSplineDirection(lua_State* L)
{
    KSL::Point points[4];
    int rest = 0, result = 0;
    if (!SplinePoints(L, points, rest, result))
        return result;
    // lua_tonumber gives 0 for a missing argument or one that is not a number, so such a call is
    // answered for parameter 0 and reports no error. Fractions are cut off.
    const int32_t t = int32_t(lua_tonumber(L, rest));
    KSL::Point direction, before, after;
    KSL::CubicSpline::GetDirection(points, direction, t, &before, &after);
    // Three results in a fixed order: the direction, then the two extra points the spline code
    // filled in beside it.
    KGE::LuaReturnPoint(L, direction);
    KGE::LuaReturnPoint(L, before);
    KGE::LuaReturnPoint(L, after);
    return 3;
}

int BS3_GetSplineCurvature(lua_State* L)
{
    KSL::Point points[4];
    int rest = 0, result = 0;
    if (!SplinePoints(L, points, rest, result))
        return result;
    KSL::Point curvature;
    KSL::CubicSpline::GetCurvature(points, curvature, int32_t(lua_tonumber(L, rest)));
    // Only x and z of the computed point are handed over, as two plain numbers and not as a point.
    lua_pushnumber(L, curvature.x);
    lua_pushnumber(L, curvature.z);
    return 2;
}

int BS3_GetSplineCoefForLength(lua_State* L)
{
    KSL::Point points[4];
    int rest = 0, result = 0;
    if (!SplinePoints(L, points, rest, result))
        return result;
    // Stands when the script leaves the last argument out, so the search runs forward by default.
    bool forward = true;
    if (lua_gettop(L) > rest) {
        // The type is checked strictly because Lua counts every value except nil and false as
        // true: a script passing 0 to mean "not forward" would otherwise get the opposite.
        if (!lua_isboolean(L, rest + 1)) {
            KGE::LuaReportError(L, "lua_isboolean(L, 3)", 1);
            return ReturnString(L, "boolean expected");
        }
        forward = lua_toboolean(L, rest + 1) != 0;
    }
    return LuaReturnInt(L, KSL::CubicSpline::GetCoefForLength(points, int32_t(lua_tonumber(L, rest)), forward));
}

int BS3_BBox(lua_State* L)
{
    KSL::Point points[4];
    int rest = 0, result = 0;
    if (!SplinePoints(L, points, rest, result))
        return result;
    return KGE::LuaReturnBox(L, KSL::Box::FromSplinePoints(points));
}

// The road network.

KGE::IRoadSystem* Roads()
{
    // The current road system is looked up for each call and not kept, and it may be null, so
    // every function below tests it before use.
    return KGE::GetCurrentRoadSystem();
}

int UpdateRoadSystem(lua_State*)
{
    if (KGE::IRoadSystem* roads = Roads())
        roads->Update();
    return 0;
}

int LockRoadSystem(lua_State* L)
{
    bool lock = false;
    if (const char* error = LuaArgs::Read_Bool(L, lock).error)
        return LuaReportAndReturn(L, error);
    if (KGE::IRoadSystem* roads = Roads())
        roads->Lock(lock);
    return 0;
}

int ReturnObjects(lua_State* L, const std::vector<KGE::GameObject*>& objects)
{
    // A search that found nothing still comes here with an empty list; only a missing road system
    // makes the callers return no result at all.
    KGE::LuaPushObjList(L, objects);
    return 1;
}

int Road_GetRoads(lua_State* L)
{
    KSL::Point point;
    KGE::GameObject* excluded = nullptr;
    int32_t bits = 0;
    if (const char* error = LuaArgs::Read_PointVal_Obj_Int(L, point, excluded, bits).error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads)
        return 0;
    std::vector<KGE::GameObject*> found;
    // Required by the call, which reports a crossroad separately from the roads; it is not passed
    // on to the script.
    KGE::GameObject* crossroad = nullptr;
    roads->FindRoadsAtPoint(point, crossroad, found, excluded, bits);
    return ReturnObjects(L, found);
}

int Road_GetCrossroads(lua_State* L)
{
    KSL::Point point;
    int32_t flags = 0;
    if (const char* error = LuaArgs::Read_PointVal_Int(L, point, flags).error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads)
        return 0;
    std::vector<KGE::GameObject*> found;
    roads->FindRoadObjectsAt(point, flags, found);
    return ReturnObjects(L, found);
}

// One body serves two script functions; the template argument fixes at compile time which search
// is run, because a plain Lua function pointer has no room for an extra parameter.
template <bool Crossroads>
int RoadsNear(lua_State* L)
{
    KSL::Point point;
    int32_t distance = 0, bits = 0;
    if (const char* error = LuaArgs::Read_PointVal_Int_Int(L, point, distance, bits).error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads)
        return 0;
    std::vector<KGE::GameObject*> found;
    if (Crossroads)
        roads->FindCrossroadsNear(point, distance, bits, found);
    else
        roads->FindRoadsNear(point, distance, bits, found);
    return ReturnObjects(L, found);
}

int Road_GetTransitingRoads(lua_State* L)
{
    KSL::Point point;
    // Read only to keep the script's argument order, so that the bits are found in third place.
    KGE::GameObject* unused = nullptr;
    int32_t bits = 0;
    if (const char* error = LuaArgs::Read_PointVal_Obj_Int(L, point, unused, bits).error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads)
        return 0;
    int32_t parameter = 0;
    // The search fills the parameter while the road is being pushed, so the road must come first;
    // it is also the first of the two results.
    KGE::LuaReturnObject(L, roads->FindRoadThroughPoint(point, bits, parameter));
    lua_pushnumber(L, parameter);
    return 2;
}

int Road_FindPath(lua_State* L)
{
    int32_t mark = 0; // read for the argument order; see below
    KGE::GameObject *start = nullptr, *goal = nullptr, *excluded = nullptr;
    std::vector<KGE::GameObject*> excludedList;
    bool wantPath = false;
    if (const char* error =
            LuaArgs::Read_Int_Obj_Obj_Obj_ObjList_Bool(L, mark, start, goal, excluded, excludedList, wantPath).error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    // No road system or no start gives the script no result, which it can tell from the false of a
    // search that ran and failed.
    if (!roads || !start)
        return 0;
    // The caller's mark is new for every search, so the roads met in this search are the marked
    // ones: the excluded ones count as met. Each met road keeps the road it was reached from.
    std::unordered_map<KGE::GameObject*, KGE::GameObject*> parents;
    // The single excluded road joins the list so that one loop handles both; it may be null, which
    // the test in that loop skips.
    excludedList.push_back(excluded);
    for (KGE::GameObject* object : excludedList)
        if (object)
            parents.emplace(object, nullptr);
    // Assigned rather than emplaced, after the exclusions, so the start is searched even if it was
    // also excluded, and its null parent ends the walk back. An excluded goal is never reached,
    // unless it is the start itself.
    parents[start] = nullptr;
    // The breadth-first search keeps as many roads pending as the network needs.
    std::deque<KGE::GameObject*> queue{start};
    while (!queue.empty()) {
        KGE::GameObject* road = queue.front();
        queue.pop_front();
        // Roads leave the queue in order of their distance from the start, so the first arrival at
        // the goal has the fewest roads. When start and goal are the same, the path holds that one
        // road.
        if (road == goal) {
            if (!wantPath)
                return LuaReturnBool(L, true);
            std::vector<KGE::GameObject*> path;
            // Follows the parents back to the start, whose parent is null. If B was reached from A
            // and C from B, this collects C, B, A, and the reversal below gives A, B, C.
            for (KGE::GameObject* at = road; at; at = parents[at])
                path.push_back(at);
            std::reverse(path.begin(), path.end());
            lua_createtable(L, int(path.size()), 0);
            for (size_t i = 0; i < path.size(); ++i) {
                KGE::LuaReturnObject(L, path[i]);
                // Lua arrays begin at 1, hence the shift by one.
                lua_rawseti(L, -2, int(i + 1));
            }
            return 1;
        }
        KGE::GameObject* next[4] = {};
        // The array has four places, so a larger count from the road system is cut to 4 before the
        // loop reads it.
        const int count = std::min(roads->GetConnectedRoads(road, next), 4);
        // emplace succeeds only for a road not met before, so each road is queued at most once.
        // That keeps the first and shortest way to it, and ends the search on networks with loops.
        for (int i = 0; i < count; ++i)
            if (next[i] && parents.emplace(next[i], road).second)
                queue.push_back(next[i]);
    }
    // Reached when the queue runs dry, also for a null goal. The answer is false even when a path
    // was asked for, so the script must test for it before using the result as a table.
    return LuaReturnBool(L, false);
}

// Value graphs.

// A graph operation that takes only the graph's name; what it answers is not passed on.
template <auto Call>
int GraphCall(lua_State* L)
{
    KSL::StrID name;
    if (const char* error = LuaArgs::Read_StrId(L, name).error)
        return LuaReportAndReturn(L, error);
    // The operation is a template argument, so each graph function gets its own plain Lua function
    // without a hand-written wrapper.
    Call(name);
    return 0;
}

int DSGPushValue(lua_State* L)
{
    KSL::StrID name;
    int32_t value = 0;
    if (const char* error = LuaArgs::Read_StrId_Int(L, name, value).error)
        return LuaReportAndReturn(L, error);
    // Graphs keep floats, which hold whole numbers exactly only up to 16777216; larger script
    // values may be rounded.
    PushGraphValue(name, float(value));
    return 0;
}

int DSGSetValueRange(lua_State* L)
{
    KSL::StrID name;
    int32_t minimum = 0, maximum = 0;
    if (const char* error = LuaArgs::Read_StrId_Int_Int(L, name, minimum, maximum).error)
        return LuaReportAndReturn(L, error);
    SetGraphValueRange(name, float(minimum), float(maximum));
    return 0;
}

int DSGSetWindow(lua_State* L)
{
    KSL::StrID name;
    KSL::Box* box = nullptr;
    if (const char* error = LuaArgs::Read<true, Token::StrId, Token::Box>(L, name, box).error)
        return LuaReportAndReturn(L, error);
    // The width and height are formed in 64 bits: a box from -2000000000 to 2000000000 is
    // 4000000000 wide, which a 32-bit difference could not hold, and it could then pass the size
    // test as a small or negative number.
    if (!SetGraphWindow(name, box->min.x, box->min.y, int64_t(box->max.x) - box->min.x,
                        int64_t(box->max.y) - box->min.y)) {
        // Built on the first refusal and kept from then on, so the text passed as a plain pointer
        // stays alive after this function returns.
        static const std::string refusal = "DSG.SetWindow: a window wider than " + std::to_string(kMostGraphValues) +
                                           " pixels is refused (a graph keeps a value a pixel); the graph is unchanged";
        return LuaReportAndReturn(L, refusal.c_str());
    }
    return 0;
}

int DSGSetColors(lua_State* L)
{
    KSL::StrID name;
    int32_t first = 0, second = 0, third = 0;
    if (const char* error =
            LuaArgs::Read<true, Token::StrId, Token::Int, Token::Int, Token::Int>(L, name, first, second, third).error)
        return LuaReportAndReturn(L, error);
    // The three script colours go to slots 0, 1 and 2 in the order of the arguments; all three
    // must be given to change one.
    SetGraphColor(name, 0, uint32_t(first));
    SetGraphColor(name, 1, uint32_t(second));
    SetGraphColor(name, 2, uint32_t(third));
    return 0;
}

// Per-object functions.

KGE::GameObject* ObjectArgument(lua_State* L, const char*& error)
{
    KGE::GameObject* object = nullptr;
    // The error and the object are handed back separately, because a null object need not come
    // with an error; callers test the error first and the object after it.
    error = LuaArgs::Read_Obj(L, object).error;
    return object;
}

// A road call on one object; what the call answers is not passed on.
template <auto Call>
int RoadCall(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    if (error)
        return LuaReportAndReturn(L, error);
    // Calls the member function given as the template argument. Without a road system or an object
    // nothing happens and nothing is reported.
    if (KGE::IRoadSystem* roads = Roads(); roads && object)
        (roads->*Call)(object);
    return 0;
}

int Road_GetLength(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    if (error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    // A length of 0 also stands for "no road system" or "no object", so the script gets a number
    // for any valid call.
    return LuaReturnInt(L, roads && object ? roads->GetLength(object) : 0);
}

int Road_GetClosestPoint(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    KSL::Point point;
    if (const char* error = LuaArgs::Read_Obj_PointVal(L, object, point).error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads || !object)
        return 0;
    int32_t parameter = 0;
    KGE::LuaReturnPoint(L, roads->GetClosestPoint(object, point, parameter, 5));
    lua_pushnumber(L, parameter);
    return 2;
}

int Road_GetSegIndex(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    if (error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    // -1 marks a missing object or road system, since 0 could be a real index.
    return LuaReturnInt(L, object && roads ? roads->GetSegmentIndex(object) : -1);
}

int Road_GetNeighbours(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    if (error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads || !object)
        return 0;
    KGE::GameObject* next[4] = {};
    // Kept between 0 and 4 because it serves twice: as the bound for reading the four-place array
    // and as the number of results told to Lua, which must equal the number of pushes.
    const int count = std::clamp(roads->GetConnectedRoads(object, next), 0, 4);
    // The neighbours are returned as separate results and not as a table, so a road with two of
    // them gives the script two values.
    for (int i = 0; i < count; ++i)
        KGE::LuaReturnObject(L, next[i]);
    return count;
}

int Road_GetPoints(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    if (error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads || !object)
        return 0;
    KSL::Point points[4];
    roads->GetSplinePoints(object, points);
    return KGE::LuaReturnPointVec(L, std::vector<KSL::Point>(points, points + 4));
}

int Road_GetRoadNeighbours(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    if (error)
        return LuaReportAndReturn(L, error);
    KGE::IRoadSystem* roads = Roads();
    if (!roads || !object)
        return 0;
    KGE::GameObject *a = nullptr, *b = nullptr;
    // Both ends are pushed whatever the call left in them, so the script receives two results in a
    // fixed order.
    roads->GetRoadEnds(object, a, b);
    KGE::LuaReturnObject(L, a);
    KGE::LuaReturnObject(L, b);
    return 2;
}

bool IsRoad(const KGE::GameObject* object)
{
    // The order of the tests matters: a null object and one without its ex part are turned away
    // before IsRoad is asked.
    return object && object->ex && object->IsRoad();
}

int Road_SetMasks(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t bits = 0, value = 0;
    if (const char* error = LuaArgs::Read_Obj_Int_Int(L, object, bits, value).error)
        return LuaReportAndReturn(L, error);
    // Checked before the road system is touched, so a call on another kind of object is reported
    // even when there is no road system.
    if (!IsRoad(object))
        return LuaReportAndReturn(L, kNotARoad);
    if (KGE::IRoadSystem* roads = Roads())
        roads->SetRoadTypeMask(object, bits, value);
    return 0;
}

int Road_SetSortKey(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t key = 0;
    if (const char* error = LuaArgs::Read_Obj_Int(L, object, key).error)
        return LuaReportAndReturn(L, error);
    if (!IsRoad(object))
        return LuaReportAndReturn(L, kNotARoad);
    if (KGE::IRoadSystem* roads = Roads())
        roads->SetSortKey(object, key);
    return 0;
}

int IsObjInsideCylinder(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    KSL::Point point;
    if (const char* error = LuaArgs::Read_Obj_PointVal(L, object, point).error)
        return LuaReportAndReturn(L, error);
    const int32_t radiusMember = object ? KGE::GetLuaMemberInt(KSL::StrID("radius"), object) : kMissingInt;
    // Without a radius there is no cylinder to be inside.
    if (!object || radiusMember == kMissingInt)
        return LuaReturnBool(L, false);
    // Objects animated in real time are placed by the animation clock and the others by scene
    // time, so the test uses the position the object has at the present moment of its own clock.
    const int32_t time = g_pEngine ? (object->flags & KGE::gofRealTimeAnim ? g_pEngine->m_nAnimClock.load()
                                                                           : g_pEngine->m_nSceneTime.load())
                                   : 0;
    // Lengths are scaled by a hundredth here and below, so a radius member of 150 becomes 1.5 and
    // is compared with offsets on the same scale.
    const float r = float(radiusMember) * 0.01f;
    const KSL::Point position = object->GetVisualPos(time);
    const float z = float(position.HasHeight() ? position.z : 0);
    // The point is taken relative to the object. A point without a height borrows the object's
    // height, giving a local height of 0, which counts as inside. If neither has one, both are
    // taken as 0.
    const float local[3] = {float(point.x - position.x) * 0.01f, float(point.y - position.y) * 0.01f,
                            (float(point.HasHeight() ? point.z : (position.HasHeight() ? position.z : 0)) - z) * 0.01f};
    // The angle is held in sixtieths of a degree and cut to whole degrees by the integer division:
    // 5400 gives 90, and so does 5430. The last factor turns degrees into radians.
    const plat::Matrix rotation = plat::MatrixRotationAxis(
        {float(object->axis[0]) * 0.01f, float(object->axis[1]) * 0.01f, float(object->axis[2]) * 0.01f},
        float(object->angle / 60) * 0.017453292519943278f);
    plat::Matrix inverse;
    // A rotation that cannot be inverted gives no object space to test in, so the answer is false.
    if (!plat::MatrixInverse(rotation, &inverse, nullptr))
        return LuaReturnBool(L, false);
    const plat::Vec4 p = plat::Vec3Transform({local[0], local[1], local[2]}, inverse);
    // With the inverse rotation applied, the cylinder stands upright along the object's own z
    // axis, from 0 up to but not including 20, which is 2000 units before scaling. The side is
    // excluded as well: with r = 1.5, the point (1, 1) gives 2 < 2.25 and is inside.
    return LuaReturnBool(L, p.x * p.x + p.y * p.y < r * r && p.z >= 0.0f && p.z < 20.0f);
}

int GetBSphere(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    if (error || !object)
        return LuaReportAndReturn(L, error ? error : "object expected");
    // The sphere is copied out under the lock and handed to Lua after it is released, so the lock
    // is not held during Lua work. The array has values only if drawn was set.
    float s[4];
    bool drawn = false;
    {
        // The frame builder moves the sphere while it visits the object, under the map lock.
        KSL::ScopedLock lock(KGE::g_MapLock);
        if (auto* render = static_cast<IRenderObj*>(object->renderObj.load())) {
            std::copy_n(render->m_vWorldSphere, 4, s);
            drawn = true;
        }
    }
    if (drawn) {
        KGE::LuaReturnPoint(L, KSL::Point(MetresToWorld(s[0]), MetresToWorld(s[1]), MetresToWorld(s[2])));
        // The radius goes back to script units by the factor 100; a value beyond the 32-bit range
        // is held at its limit, since converting it directly would be undefined.
        lua_pushnumber(L, KSL::SaturateToInt32(s[3] * 100.0f));
        return 2;
    }
    // An object without a render object answers from its own position and radius, in the same
    // form: a point and a number.
    KGE::LuaReturnPoint(L, object->pos);
    lua_pushnumber(L, object->GetRadius());
    return 2;
}

template <bool Triangles>
int ObjectMeshCount(lua_State* L)
{
    const char* error = nullptr;
    KGE::GameObject* object = ObjectArgument(L, error);
    // Bad arguments are answered with 0 and not reported, like an object that has no mesh to
    // count.
    if (error || !object || !g_pEngine)
        return LuaReturnInt(L, 0);
    return LuaReturnInt(L, Triangles ? g_pEngine->GetObjectTriangleCount(object)
                                     : g_pEngine->GetObjectVertexCount(object));
}

int IsErrorState(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t state = 0;
    // A bad argument or a null object counts as an error state and gives true, while a valid
    // object without an entity gives false.
    if (LuaArgs::Read_Obj_Int(L, object, state).error || !object)
        return LuaReturnBool(L, true);
    KGE::Entity* entity = object->GetEntity();
    return LuaReturnBool(L, entity && IsErrorStateRenderData(state, entity));
}

// RequestPixel(x, y): the back buffer's pixel there is read after the next drawn frame. The
// position is stored before the request is raised, so the render thread never reads a half-set one.
int RequestPixel(lua_State* L)
{
    int32_t x = 0, y = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, x, y).error)
        return LuaReportAndReturn(L, error);
    g_PixelRequest.x = x;
    g_PixelRequest.y = y;
    g_PixelRequest.pending = true;
    return 0;
}

// ReturnPixel(): nothing while a request waits, else the raw 32-bit pixel read last.
int ReturnPixel(lua_State* L)
{
    // The script polls this: no result means the pixel has not been read yet, so a pixel of value
    // 0 is not mistaken for waiting.
    if (g_PixelRequest.pending)
        return 0;
    // The raw bits are returned as a signed number, so a pixel with its top bit set comes out
    // negative: 0xFF000000 arrives as -16777216.
    return LuaReturnInt(L, int32_t(g_PixelRequest.result.load()));
}

// SetCameraOffset(x, y): shifts the game camera's projection by a pixel offset, in 512ths of the
// screen size, from the next built frame on (the builder and the drawing read the offset).
int SetCameraOffset(lua_State* L)
{
    int32_t x = 0, y = 0;
    if (const char* error = LuaArgs::Read_Int_Int(L, x, y).error)
        return LuaReportAndReturn(L, error);
    if (!g_pEngine)
        return 0;
    // An offset of 512 amounts to one pixel: on a screen 1024 wide, 512 / (1024 * 512) is 1/1024
    // of the width. Dividing as floats keeps the smaller steps, which integers would cut to 0.
    const float offsetX = float(x) / (float(KSL::Terminal::GetScreenWidth()) * 512.0f);
    const float offsetY = float(y) / (float(KSL::Terminal::GetScreenHeight()) * 512.0f);
    // The change runs later, so the offsets are captured by value, and the engine and its camera
    // are looked up again at that time, when either may be missing.
    g_pEngine->QueueSettingChange([offsetX, offsetY] {
        if (Camera* camera = g_pEngine ? g_pEngine->GetGameCamera() : nullptr) {
            camera->projOffset[0] = offsetX;
            camera->projOffset[1] = offsetY;
        }
    });
    return 0;
}

// Scripts find these functions by the exact spelling on the left, so changing a name here breaks
// the scripts that use it, whatever the C++ function is called.
const luaL_Reg kGlobals[] = {
    {"RequestPixel", RequestPixel},
    {"ReturnPixel", ReturnPixel},
    {"SetCameraOffset", SetCameraOffset},
    {"GetRenderStatistics", GetRenderStatistics},
    {"DoResourceFailed", DoResourceFailed},
    {"ClearResourceFailureStatus", ClearResourceFailureStatus},
    {"DepthTextureType", DepthTextureType},
    {"DepthTexturePermitsAA", DepthTexturePermitsAA},
    {"GetGpuDescription", GetGpuDescription},
    {"GetGpuDriverVersion", GetGpuDriverVersion},
    {"GetNumAntialiasingModes", GetNumAntialiasingModes},
    {"IsAntialiasingModeSupported", IsAntialiasingModeSupported},
    {"DumpDXLeaks", DumpDXLeaks},
    {"ForceHiResTextures", ForceHiResTextures},
    {"ParticlesDoExist", ParticlesDoExist},
    {"GetEntityFiles", GetEntityFiles},
    {"KR_Test", KRTest},
    {"BeginUpsampledScreenshot", BeginUpsampledScreenshot},
    {"AddUpsampledScreenshotSample", AddUpsampledScreenshotSample},
    {"EndUpsampledScreenshot", EndUpsampledScreenshot},
    {"EndAAMotionBlurScreenshot", EndAAMotionBlurScreenshot},
    {"BeginAAMotionBlurMovie", BeginAAMotionBlurMovie},
    {"EndAAMotionBlurMovie", EndAAMotionBlurMovie},
    {"DbgClearVectors", DbgClearVectorsExport},
    {"DbgAddVector", DbgAddVectorExport},
    {"DbgAddSplineVector", DbgAddSplineVectorExport},
    {"DbgAddTerrainRect", DbgAddTerrainRectExport},
    {"BS3_GetSplineLength", BS3_GetSplineLength},
    {"BS3_GetSplineClosestPoint", BS3_GetSplineClosestPoint},
    {"BS3_GetSplineDirection", BS3_GetSplineDirection},
    {"BS3_GetSplineCurvature", BS3_GetSplineCurvature},
    {"BS3_GetSplineCoefForLength", BS3_GetSplineCoefForLength},
    {"BS3_BBox", BS3_BBox},
    {"UpdateRoadSystem", UpdateRoadSystem},
    {"LockRoadSystem", LockRoadSystem},
    {"Road_GetRoads", Road_GetRoads},
    {"Road_GetCrossroads", Road_GetCrossroads},
    {"Road_GetNaerbyCrossroads", RoadsNear<true>},
    {"Road_GetNaerbyRoads", RoadsNear<false>},
    {"Road_GetTransitingRoads", Road_GetTransitingRoads},
    {"Road_FindPath", Road_FindPath},
};

// Neither this list nor the next ends with a null entry, as Lua's own registration functions
// expect; SetFunctions is given the end of the array instead.
const luaL_Reg kValueGraphs[] = {
    {"Create", GraphCall<CreateValueGraph>}, {"Delete", GraphCall<DeleteValueGraph>},
    {"PushValue", DSGPushValue}, {"SetValueRange", DSGSetValueRange},
    {"SetWindow", DSGSetWindow}, {"SetColors", DSGSetColors},
};

// Each function here reads the object as its first argument, and any further arguments follow it.
const luaL_Reg kObjectFunctions[] = {
    {"Road_MarkForUpdate", RoadCall<&KGE::IRoadSystem::InvalidateRoad>},
    {"Road_UpdateShape", RoadCall<&KGE::IRoadSystem::RebuildRoad>},
    {"Road_GetLength", Road_GetLength},
    {"Road_GetClosestPoint", Road_GetClosestPoint},
    {"Road_GetSegIndex", Road_GetSegIndex},
    {"Road_GetNeighbours", Road_GetNeighbours},
    {"Road_GetPoints", Road_GetPoints},
    {"Road_GetRoadNeighbours", Road_GetRoadNeighbours},
    {"Road_SetMasks", Road_SetMasks},
    {"Road_SetSortKey", Road_SetSortKey},
    {"IsObjInsideCylinder", IsObjInsideCylinder},
    {"GetBSphere", GetBSphere},
    {"GetNumVertices", ObjectMeshCount<false>},
    {"GetNumTris", ObjectMeshCount<true>},
    {"IsErrorState", IsErrorState},
};

// Adds functions to a global table, creating the table if there is none. Entries already there are
// kept unless they have the same name, so the table may have been filled by others before this
// call.
void SetFunctions(lua_State* L, const char* table, const luaL_Reg* begin, const luaL_Reg* end)
{
    lua_getglobal(L, table);
    // A global of that name that is not a table is dropped from the stack and replaced by a new
    // table.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // Setting the global pops the value, so a second reference is pushed first; the table must
        // stay on top for the loop.
        lua_pushvalue(L, -1);
        lua_setglobal(L, table);
    }
    for (const luaL_Reg* f = begin; f != end; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    // Removes the table, leaving the stack as it was found, so the calls can follow one another
    // without it growing.
    lua_pop(L, 1);
}

} // namespace

// Makes everything above visible to the given Lua state. Running it again on the same state writes
// the same entries anew.
void RegisterKREngineLua(lua_State* L)
{
    KGE::LuaRegisterGlobals(L, kGlobals);
    SetFunctions(L, "DSG", std::begin(kValueGraphs), std::end(kValueGraphs));
    SetFunctions(L, "g_CObjectFuncs", std::begin(kObjectFunctions), std::end(kObjectFunctions));
}

} // namespace KR
