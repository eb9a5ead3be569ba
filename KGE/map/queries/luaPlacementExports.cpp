#include "KGE/map/queries/luaPlacementExports.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/lua/luaLongWork.h"
#include "KGE/map/queries/geBestDirToRectEdges.h"
#include "KGE/map/collision/geBounceController.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/queries/geMapEnumerators.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrainRendering.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/map/terrain/luaTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/math/crDirection.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace KGE {

namespace {

constexpr char kWorkerMeta[] = "KGE.BestDirToRectEdges";
constexpr uint32_t kSkippedObjectFlag = 0x80000;
// The widths of the line areas the rays search for objects, given to the area as the bounce
// controller gives its own: as the reach on either side of the line.
constexpr int32_t kObstacleSearchWidth = 1100;
constexpr int32_t kScaffoldSearchWidth = 9000;

BestDirToRectEdges** WorkerSlot(lua_State* L)
{
    auto** slot = static_cast<BestDirToRectEdges**>(LuaToUserdataByName(L, 1, kWorkerMeta));
    if (!slot)
        luaL_argerror(L, 1, "'best dir' worker expected");
    return slot;
}

int NewWorker(lua_State* L)
{
    KSL::Point start;
    KSL::Box* box = nullptr;
    std::vector<KSL::Point> targets;
    int32_t weight = 0, budget = 0;
    if (const char* error = LuaArgs::Read_PointVal_Box_PointVec_Int_Int(L, start, box, targets, weight, budget).error)
        return LuaReportAndReturn(L, error);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return LuaReportAndReturn(L, kNoTerrain);
    auto** slot = static_cast<BestDirToRectEdges**>(LuaNewUserdataByName(L, sizeof(BestDirToRectEdges*), kWorkerMeta));
    *slot = new BestDirToRectEdges(*terrain, start, *box, targets, weight, budget);
    return 1;
}

int WorkerProcess(lua_State* L)
{
    BestDirToRectEdges* worker = *WorkerSlot(L);
    if (!worker)
        luaL_argerror(L, 1, "data is empty");
    lua_pushboolean(L, worker->Process());
    LuaReturnPointVec(L, worker->Results());
    return 2;
}

int WorkerCollect(lua_State* L)
{
    auto** slot = static_cast<BestDirToRectEdges**>(LuaToUserdataByName(L, 1, kWorkerMeta));
    if (!slot)
        return 0;
    delete *slot;
    *slot = nullptr;
    return 0;
}

int GetMetaOfDirToRectEdges(lua_State* L)
{
    luaL_getmetatable(L, kWorkerMeta);
    return 1;
}

bool Inside(const Terrain& terrain, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < terrain.Width() && y < terrain.Height();
}

// The walk's coordinates along one axis: from + step, stepping by step while below to - step, kept
// to those below `size` and not below 0, where a point can be passable: a box far larger than the
// map walks only the map, and no coordinate wraps. `first` > `last` when none is left.
struct Walk {
    int64_t first, last;
};
Walk ClipWalk(int64_t from, int64_t to, int32_t step, int32_t size)
{
    int64_t first = from + step;
    if (first < 0)
        first += (-first + step - 1) / step * step;
    const int64_t end = std::min<int64_t>(to - step, size);
    return {first, end - 1};
}

int PassabilityConvexHull(lua_State* L)
{
    KSL::Box* box = nullptr;
    std::vector<KSL::Point> extra;
    int32_t step = 0, movementClass = 0;
    if (const char* error = LuaArgs::Read_Box_PointVec_Int_Int(L, box, extra, step, movementClass).error) {
        LuaReportError(L, error, 1);
        return LuaReturnPointVec(L, {});
    }
    Terrain* terrain = CurrentTerrain();
    auto* realm = dynamic_cast<Realm*>(GameObject::GetRealm());
    uint32_t flags = 0;
    if (realm && realm->GetPathfinders())
        realm->GetPathfinders()->GetPassFlags(movementClass, flags);
    std::vector<KSL::Point> edge;
    if (terrain && step > 0) {
        const auto passable = [&](int64_t x, int64_t y) {
            return Inside(*terrain, x, y) && terrain->IsPassable(KSL::Point(int32_t(x), int32_t(y)), flags & 0xff);
        };
        const Walk across = ClipWalk(box->min.x, box->max.x, step, terrain->Width());
        const Walk down = ClipWalk(box->min.y, box->max.y, step, terrain->Height());
        // A whole map at step 1 is billions of points: the script's time limit may end the walk.
        LuaLongWork work(L);
        for (int64_t x = across.first; x <= across.last; x += step)
            for (int64_t y = down.first; y <= down.last; y += step) {
                work.Done(1);
                if (!passable(x, y))
                    continue;
                // A neighbour past the map's far side is tested only after the one as far before it,
                // which lies on the map: every collected point fits the 32-bit coordinates.
                for (const auto& [nx, ny] :
                     {std::pair{x - step, y}, std::pair{x + step, y}, std::pair{x, y - step}, std::pair{x, y + step}})
                    if (!passable(nx, ny)) {
                        edge.push_back(KSL::Point(int32_t(nx), int32_t(ny)));
                        break;
                    }
            }
    }
    edge.insert(edge.end(), extra.begin(), extra.end());
    std::vector<KSL::Point> hull;
    KSL::ConvexHull2D(edge.data(), static_cast<int32_t>(edge.size()), hull);
    return LuaReturnPointVec(L, hull);
}

// Past this many draws per distinct candidate, a candidate that was never drawn is as good as
// impossible (e^-32): more tries can only find what the first ones found.
constexpr int64_t kDrawsPerCandidate = 32;

int GetSummonPt(lua_State* L)
{
    std::vector<GameObject*> objects;
    KSL::Point* centre = nullptr;
    int32_t radius = 0, clearance = 0, tries = 0;
    const char* name = nullptr;
    if (const char* error =
            LuaArgs::Read_ObjList_Point_Int_Str_Int_Int(L, objects, centre, radius, name, clearance, tries).error)
        return LuaReportAndReturn(L, error);
    Terrain* terrain = CurrentTerrain();
    const KSL::HierarchicalBitGrid64* land = terrain ? terrain->GetGrid(Terrain::kLandPassable) : nullptr;
    if (!land || !g_pGameSession || radius <= 0)
        return 0;
    // Only candidates on the terrain can be accepted: the tries are bounded by how many distinct
    // ones the realm holds.
    const auto onTerrain = [](int64_t from, int32_t radius, int64_t size) {
        return std::max<int64_t>(0, std::min<int64_t>(from + radius, size) - std::max<int64_t>(from, 0));
    };
    const int64_t candidates = onTerrain(centre->x, radius, int64_t{land->Width()} * Terrain::kPassCell) *
                               onTerrain(centre->y, radius, int64_t{land->Height()} * Terrain::kPassCell);
    if (candidates == 0)
        return 0;
    tries = int32_t(std::min<int64_t>(tries, candidates * kDrawsPerCandidate));
    struct Blocker {
        KSL::Point pos;
        int64_t reach2;
    };
    std::vector<Blocker> blockers;
    for (GameObject* object : objects)
        if (object) {
            // A clearance that swallows the radius keeps nothing away; squared, it would keep away
            // as much as its magnitude.
            const int64_t reach = int64_t{object->GetRadius()} + clearance;
            if (reach > 0)
                blockers.push_back({object->GetVisualPos(), reach * reach});
        }
    KSL::IRandomGenerator& random = g_pGameSession->Random();
    // Many tries over a wide realm take seconds: the script's time limit may end them.
    LuaLongWork work(L);
    for (int32_t i = 0; i < tries; ++i) {
        work.Done(1 + int64_t(blockers.size()));
        const int32_t dx = random.Below(radius);
        const int32_t dy = random.Below(radius);
        if (int64_t{dx} * dx + int64_t{dy} * dy >= int64_t{radius} * radius)
            continue;
        // Summed in 64 bits: a candidate past the coordinates lies off the terrain, not at the far end.
        const int64_t x = int64_t{centre->x} + dx, y = int64_t{centre->y} + dy;
        const int64_t cx = x / Terrain::kPassCell, cy = y / Terrain::kPassCell;
        if (x < 0 || y < 0 || cx >= int64_t{land->Width()} || cy >= int64_t{land->Height()} ||
            !land->Get(uint32_t(cy), uint32_t(cx)))
            continue;
        const KSL::Point candidate{int32_t(x), int32_t(y)};
        bool clear = true;
        for (const Blocker& b : blockers)
            if (KSL::Point::Dist2DSquared(candidate, b.pos) < b.reach2)
                clear = false;
        if (clear)
            return LuaReturnPoint(L, candidate);
    }
    return 0;
}

int GetWalkableZInRadius(lua_State* L)
{
    KSL::Point p;
    int32_t radius = 0;
    if (const char* error = LuaArgs::Read_PointVal_Int(L, p, radius).error)
        return LuaReportAndReturn(L, error);
    int32_t high = 0, low = 0;
    GameObject *highOwner = nullptr, *lowOwner = nullptr;
    bool first = true;
    for (int32_t j = -1; j <= 1; ++j)
        for (int32_t i = -1; i <= 1; ++i) {
            KSL::Point offset(i * 100, j * 100);
            if (i != 0 || j != 0)
                offset.SetLen(radius);
            GameObject* owner = nullptr;
            // Near the integer limits the ring stops at them rather than wrapping to the far side.
            const KSL::Point at(KSL::ClampToInt32(int64_t{p.x} + offset.x), KSL::ClampToInt32(int64_t{p.y} + offset.y));
            const int32_t h = WalkableSurfaces::GetHeight(at, false, &owner);
            if (first || h > high) {
                high = h;
                highOwner = owner;
            }
            if (first || h < low) {
                low = h;
                lowOwner = owner;
            }
            first = false;
        }
    lua_pushinteger(L, high);
    lua_pushinteger(L, low);
    LuaPushObject(L, highOwner);
    LuaPushObject(L, lowOwner);
    return 4;
}

int GetWalkableObject(lua_State* L)
{
    KSL::Point p;
    if (const char* error = LuaArgs::Read_PointVal(L, p).error)
        return LuaReportAndReturn(L, error);
    GameObject* owner = nullptr;
    lua_pushinteger(L, WalkableSurfaces::GetHeight(p, false, &owner));
    if (!owner)
        return 1;
    LuaPushObject(L, owner);
    return 2;
}

KSL::VecF ToVec(const KSL::Point& p)
{
    return KSL::VecF{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.HasHeight() ? p.z : 0)};
}

// Rounded to the nearest unit; a float at the end of the range (2147483647 is 2^31 as a float) stays
// at that end rather than wrapping round to the other.
KSL::Point ToPoint(const KSL::VecF& v)
{
    const auto unit = [](float c) { return KSL::SaturateToInt32(std::round(static_cast<double>(c))); };
    return KSL::Point(unit(v.x), unit(v.y), unit(v.z));
}

int IntersectRayWithObstacles(lua_State* L)
{
    KSL::Point a, b;
    int32_t excluded = 0;
    if (const char* error = LuaArgs::Read_PointVal_PointVal_Int(L, a, b, excluded).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    KSL::VecF to = ToVec(b);
    bool terrainHit = false;
    if (Terrain* terrain = CurrentTerrain()) {
        KSL::VecF hit;
        if (BounceController::TerrainCrossing(ToVec(a), to, *terrain, hit)) {
            to = hit;
            terrainHit = true;
        }
    }
    IMap* map = GameObject::GetMap();
    const KSL::Point end = ToPoint(to);
    if (map) {
        CMapAreaLine area(a, end, kObstacleSearchWidth);
        EnumIntersectSurfaces enumer(ToVec(a), to, area, kSurfCollision, excluded | kSkippedObjectFlag);
        map->EnumArea(area, enumer);
        if (enumer.hitObject) {
            lua_pushboolean(L, true);
            LuaPushObject(L, enumer.hitObject);
            LuaReturnPoint(L, ToPoint(enumer.hitPoint));
            return 3;
        }
    }
    if (!terrainHit)
        return LuaReturnBool(L, false);
    lua_pushboolean(L, true);
    lua_pushboolean(L, false);
    LuaReturnPoint(L, end);
    return 3;
}

int IntersectRayWithScafHeight(lua_State* L)
{
    KSL::Point a, b;
    int32_t excluded = 0;
    if (const char* error = LuaArgs::Read_PointVal_PointVal_Int(L, a, b, excluded).error) {
        LuaReportError(L, error, 1);
        return LuaReturnBool(L, false);
    }
    IMap* map = GameObject::GetMap();
    if (!map)
        return LuaReturnBool(L, false);
    CMapAreaLine area(a, b, kScaffoldSearchWidth);
    EnumIntersectBuildingScafHeight enumer(ToVec(a), ToVec(b), excluded | kSkippedObjectFlag);
    map->EnumArea(area, enumer);
    if (!enumer.hitObject)
        return LuaReturnBool(L, false);
    lua_pushboolean(L, true);
    LuaPushObject(L, enumer.hitObject);
    LuaReturnPoint(L, ToPoint(enumer.hitPoint));
    return 3;
}

int GetSurfaces(lua_State* L)
{
    KSL::Box* box = nullptr;
    int32_t types = 0;
    if (const char* error = LuaArgs::Read_Box_Int(L, box, types).error) {
        LuaReportError(L, error, 1);
        lua_newtable(L);
        return 1;
    }
    const KSL::Box area = *box;
    lua_newtable(L);
    if (IMap* map = GameObject::GetMap()) {
        // The search reaches 1000 units past the box for surfaces that overhang it, held to the
        // world's range so that a box at its edge does not wrap round to nothing.
        const KSL::Box grown(
            {KSL::ClampToInt32(int64_t(area.min.x) - 1000), KSL::ClampToInt32(int64_t(area.min.y) - 1000), area.min.z},
            {KSL::ClampToInt32(int64_t(area.max.x) + 1000), KSL::ClampToInt32(int64_t(area.max.y) + 1000), area.max.z});
        // The enumerator collects one surface type at a time.
        int32_t next = 1;
        for (int32_t type = 0; type < kSurfaceTypes; ++type) {
            if (!(types & (1 << type)))
                continue;
            EnumAddSurfacesToTable enumer(type, next, area, L);
            map->EnumBox(grown, enumer);
            next = enumer.index;
        }
    }
    return 1;
}

int SetOrientaionTo(lua_State* L)
{
    GameObject* object = nullptr;
    KSL::Point target;
    if (const char* error = LuaArgs::RequireObject(LuaArgs::Read_Obj_PointVal(L, object, target), 1, object))
        return LuaReportAndReturn(L, error);
    const KSL::Point p = object->GetVisualPos();
    if (KSL::Point::Dist2DSquared(p, target) <= 100)
        return 0;
    const int32_t a = KSL::DirectionOf(int64_t(target.y) - p.y, int64_t(target.x) - p.x);
    const int32_t goal = ((a < 0 ? a + 21600 : a) + 30) / 60;
    int32_t difference = goal - object->GetVisualAngle() / 60;
    difference = (difference % 360 + 360) % 360;
    if (difference > 180)
        difference -= 360;
    object->SetAngle(goal * 60, object->GetTime(), 4 * std::abs(difference));
    return 0;
}

// The walk state an object keeps is the movement state in the high half of its user data word.
int CheckSetWalkState(lua_State* L)
{
    GameObject* object = nullptr;
    if (const char* error = LuaArgs::Read_Obj(L, object).error)
        return LuaReportAndReturn(L, error);
    if (!object)
        return 0;
    const int32_t walk = static_cast<int32_t>(object->userData >> 16);
    if (object->state != walk)
        object->SetState(walk, 0, 100);
    object->ClearEnumFlags(efResting);
    return 0;
}

class AllObjects : public IMapEnum {
public:
    int OnObject(GameObject* object) override
    {
        objects.push_back(object);
        return kContinue;
    }
    std::vector<GameObject*> objects;
};

int LowerTerrain(lua_State* L)
{
    int32_t d = 0;
    if (const char* error = LuaArgs::Read_Int(L, d).error)
        return LuaReportAndReturn(L, error);
    Terrain* terrain = CurrentTerrain();
    if (!terrain)
        return 0;
    AllObjects all;
    if (IMap* map = GameObject::GetMap())
        map->EnumAll(all);
    // Every object's new height is checked before anything is lowered: one pushed past the
    // coordinates, or onto the no-height value, would leave the call half done.
    for (GameObject* object : all.objects)
        if (object->pos.HasHeight()) {
            const int64_t z = int64_t{object->pos.z} - d;
            if (z != KSL::ClampToInt32(z) || z == KSL::Point::NoHeight)
                return LuaReportAndReturn(L, "an object's height would pass the 32-bit range");
        }
    {
        HeightWriteLocks locks;
        for (uint16_t* heights : {terrain->Heights(), terrain->VisibleHeights()})
            for (size_t i = 0; i < terrain->HeightCount(); ++i)
                heights[i] = static_cast<uint16_t>(heights[i] - d);
    }
    for (GameObject* object : all.objects) {
        if (!object->pos.HasHeight())
            object->SetFlags(kGofPositionChanged);
        else
            object->SetPos(KSL::Point(object->pos.x, object->pos.y, object->pos.z - d), object->GetTime(), 0);
    }
    terrain->InvalidateHeightRect(KSL::Box(KSL::Point(0, 0), KSL::Point(terrain->Width(), terrain->Height())));
    return 0;
}

int SetSurfacesTerrainRemapLua(lua_State* L)
{
    const char* name = nullptr;
    if (const char* error = LuaArgs::Read_Str(L, name).error)
        return LuaReportAndReturn(L, error);
    SetSurfacesTerrainRemap(name);
    MarkTerrainLayersChanged();
    return 0;
}

int AddSurfacesTerrainRemapLua(lua_State* L)
{
    const char* name = nullptr;
    std::map<int32_t, int32_t> pairs;
    if (const char* error = LuaArgs::Read_Str_MapIntInt(L, name, pairs).error)
        return LuaReportAndReturn(L, error);
    TerrainTypeRemap table;
    for (const auto& [from, to] : pairs) {
        // Terrain types are bytes: a pair past them is refused, not cut down to some other type.
        if (from < 0 || from > UINT8_MAX || to < 0 || to > UINT8_MAX)
            return LuaReportAndReturn(L, "a surface terrain remap maps terrain types 0..255");
        table[static_cast<uint8_t>(from)] = static_cast<uint8_t>(to);
    }
    AddSurfacesTerrainRemap(table, name);
    MarkTerrainLayersChanged();
    return 0;
}

const luaL_Reg kWorkerMethods[] = {
    {"__gc", WorkerCollect},
    {"Process", WorkerProcess},
};

const luaL_Reg kGlobals[] = {
    {"BestDirToRectEdges", NewWorker},
    {"GetMetaOfDirToRectEdges", GetMetaOfDirToRectEdges},
    {"PassabilityConvexHull", PassabilityConvexHull},
    {"GetSummonPt", GetSummonPt},
    {"GetWalkableZInRadius", GetWalkableZInRadius},
    {"GetWalkableObject", GetWalkableObject},
    {"IntersectRayWithObstacles", IntersectRayWithObstacles},
    {"IntersectRayWithScafHeight", IntersectRayWithScafHeight},
    {"GetSurfaces", GetSurfaces},
    {"SetOrientaionTo", SetOrientaionTo},
    {"CheckSetWalkState", CheckSetWalkState},
    {"LowerTerrain", LowerTerrain},
    {"SetSurfacesTerrainRemap", SetSurfacesTerrainRemapLua},
    {"AddSurfacesTerrainRemap", AddSurfacesTerrainRemapLua},
};

} // namespace

void LuaRegisterPlacementExports(lua_State* L)
{
    luaL_newmetatable(L, kWorkerMeta);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    for (const luaL_Reg& method : kWorkerMethods) {
        lua_pushcfunction(L, method.func);
        lua_setfield(L, -2, method.name);
    }
    lua_pop(L, 1);
    for (const luaL_Reg& global : kGlobals)
        lua_register(L, global.name, global.func);
}

} // namespace KGE
