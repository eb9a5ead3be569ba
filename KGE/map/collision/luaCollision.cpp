#include "KGE/map/collision/luaCollision.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaRegisterGlobals.h"
#include "KGE/map/collision/geCollidePassable.h"
#include "KGE/map/collision/geCollisionNormals.h"
#include "KGE/map/collision/geCollisionSweep.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/luaObjectCalls.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>
#include <cstdio>

namespace KGE {

namespace {

constexpr char kContainerMeta[] = "KGE.RealPosContainer";
constexpr char kNoRealm[] = "no realm is running";
constexpr int32_t kNormalSearch = 10000;
constexpr int32_t kUnitHeightReach = 25;

const KSL::Point kOrigin(0, 0, 0);

IRealm* Realm()
{
    return g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
}

// Only containers made here: any other userdata would be written through as twelve bytes.
float* ToContainer(lua_State* L, int index)
{
    return static_cast<float*>(LuaToUserdataByName(L, index, kContainerMeta));
}

float* PushContainer(lua_State* L)
{
    return static_cast<float*>(LuaNewUserdataByName(L, 3 * sizeof(float), kContainerMeta));
}

// The unit switch or the name of the units' ancestor class, read at `index`.
struct UnitsArg {
    bool units = false;
    KSL::StrID unitClass;
};

KSL::Point Truncated2D(const Vec2& v)
{
    return KSL::Point(static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), KSL::Point::NoHeight);
}

float Length(const Vec2& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// A motion that collision space cannot hold is refused rather than wrapped: a negative radius or
// scale would turn the sweep inside out and let the disc through walls, and an end or a disc past
// the 32-bit range would wrap round to the other side of the world.
const char* MotionError(const KSL::Point& pos, int32_t radius, const KSL::Point& delta, int32_t scale)
{
    if (scale <= 0)
        return "the scale must be above 0";
    if (radius < 0)
        return "the radius must not be negative";
    if (int64_t(radius) * scale > INT32_MAX)
        return "radius x scale is beyond the 32-bit range";
    const int64_t endX = int64_t(pos.x) + delta.x, endY = int64_t(pos.y) + delta.y;
    if (endX != KSL::ClampToInt32(endX) || endY != KSL::ClampToInt32(endY))
        return "pos + delta is beyond the 32-bit range";
    return nullptr;
}

// Puts the filter function given at `index` on top of the stack; false when there is none.
bool FilterOnTop(lua_State* L, int index)
{
    if (!lua_isfunction(L, index))
        return false;
    lua_pushvalue(L, index);
    return true;
}

int Collide(lua_State* L)
{
    KSL::Point *pos = nullptr, *delta = nullptr;
    int32_t radius = 0, scale = 0;
    bool slide = false;
    UnitsArg units;
    LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Point, LuaArgs::Token::Int,
                      LuaArgs::Token::Bool, LuaArgs::Token::Bool>(L, pos, radius, delta, scale, units.units, slide);
    if (read.error) {
        units.units = false;
        read = LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Point,
                             LuaArgs::Token::Int, LuaArgs::Token::StrId, LuaArgs::Token::Bool>(
            L, pos, radius, delta, scale, units.unitClass, slide);
    }
    if (read.error)
        return ReportPoint(L, read.error, kOrigin);
    if (const char* error = MotionError(*pos, radius, *delta, scale))
        return ReportPoint(L, error, kOrigin);
    if (!Realm())
        return ReportPoint(L, kNoRealm, kOrigin);
    float* container = ToContainer(L, 7);

    Vec2 start{static_cast<float>(pos->x), static_cast<float>(pos->y)};
    if (container && Length(Vec2{container[0] - start.x, container[1] - start.y}) < 3.0f * static_cast<float>(scale))
        start = {container[0], container[1]};

    Obstacles obstacles;
    const bool filter = FilterOnTop(L, 8);
    CollectCollideObstacles(scale, *pos, *delta, radius, obstacles, units.units, units.unitClass, filter ? L : nullptr);
    if (filter)
        lua_pop(L, 1);

    ShrinkCirclesAround(start, static_cast<float>(radius), obstacles.circles);
    const Vec2 target{start.x + static_cast<float>(delta->x), start.y + static_cast<float>(delta->y)};
    const float discRadius = static_cast<float>(radius) * static_cast<float>(scale);
    Vec2 end = target;
    SweepResult sweep = SweepDisc(start, end, discRadius, obstacles);
    GameObject* hitObject = sweep.circle >= 0     ? obstacles.circles[size_t(sweep.circle)].object
                            : sweep.triangle >= 0 ? obstacles.triangles[size_t(sweep.triangle)].object
                                                  : nullptr;
    int circleIndex = sweep.circle;

    Vec2 result = end;
    if (sweep.hit && slide) {
        const Vec2 motion{static_cast<float>(delta->x), static_cast<float>(delta->y)};
        const float full = Length(motion), travelled = Length(Vec2{end.x - start.x, end.y - start.y});
        Vec2 tangent = sweep.tangent;
        const float tangentLength = Length(tangent);
        const float cosine = full > 0 && tangentLength > 0
                                 ? (tangent.x * motion.x + tangent.y * motion.y) / (full * tangentLength)
                                 : 0.0f;
        const float under = cosine * cosine * travelled * travelled - travelled * travelled + full * full;
        if (under >= 0 && tangentLength > 0) {
            const float along = -cosine * travelled + std::sqrt(under);
            if (cosine < 0)
                tangent = {-tangent.x, -tangent.y};
            Vec2 slideEnd{end.x + along * tangent.x / tangentLength, end.y + along * tangent.y / tangentLength};
            SweepDisc(end, slideEnd, discRadius, obstacles);
            result = slideEnd;
        }
    } else if (!IsClearOfTriangles(end, static_cast<float>(radius), obstacles.triangles)) {
        Vec2 again = target;
        circleIndex = SweepDisc(start, again, static_cast<float>(radius), obstacles).circle;
        result = again;
    }

    LuaReturnPoint(L, Truncated2D(result));
    if (container) {
        container[0] = result.x;
        container[1] = result.y;
        container[2] = 0;
    }
    if (!hitObject)
        return 1;
    lua_pushboolean(L, circleIndex == -1);
    LuaPushObject(L, hitObject);
    return 3;
}

int CollidePF(lua_State* L)
{
    KSL::Point *pos = nullptr, *delta = nullptr;
    const LuaArgs::Result read = LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Point>(L, pos, delta);
    if (read.error)
        return ReportNothing(L, read.error);
    IRealm* realm = Realm();
    if (!realm || !realm->GetTerrain())
        return ReportNothing(L, kNoRealm);
    return LuaReturnPoint(L, CollidePassable(*realm->GetTerrain(), *pos, *delta));
}

// Positions, radius and delta are tenths of a world unit, like the circles; the listed objects' world
// positions are carried there to recognise the mover and compare heights.
int CollideUnits(lua_State* L)
{
    std::vector<GameObject*> units;
    KSL::Point *pos = nullptr, *delta = nullptr;
    int32_t radius = 0;
    bool slide = false;
    const LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::ObjList, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Point,
                      LuaArgs::Token::Bool>(L, units, pos, radius, delta, slide);
    if (const char* error = read.error ? read.error : MotionError(*pos, radius, *delta, 1))
        return ReportNothing(L, error);

    static const KSL::StrID kCollisionHeight("collision_height");
    Obstacles obstacles;
    for (GameObject* object : units) {
        if (!object || (object->enumFlags & efTemplate) || !(object->enumFlags & efCollision) || !object->GetEntity())
            return 0;
        const KSL::Point at = object->GetVisualPos(object->GetTime());
        const KSL::Point scaled(at.x * 10, at.y * 10, at.HasHeight() ? at.z * 10 : KSL::Point::NoHeight);
        if (scaled == *pos)
            continue;
        if (pos->HasHeight() && at.HasHeight()) {
            const int64_t rise = int64_t(pos->z) - scaled.z;
            const int64_t top = rise - int64_t(GetLuaMemberInt(kCollisionHeight, object)) * 10;
            if (std::llabs(rise) >= kUnitHeightReach * 10 && std::llabs(top) >= kUnitHeightReach * 10)
                continue;
        }
        obstacles.circles.push_back({at.x * kCollisionScale, at.y * kCollisionScale,
                                     static_cast<float>(object->GetRadius()) * kCollisionScale, object});
    }

    const Vec2 start{static_cast<float>(pos->x), static_cast<float>(pos->y)};
    const float r = static_cast<float>(radius);
    ShrinkCirclesAround(start, r, obstacles.circles);
    SweepRules rules;
    rules.boxMargin = 1;
    rules.testTriangles = false;
    rules.circlePullBack = false;
    Vec2 end{start.x + static_cast<float>(delta->x), start.y + static_cast<float>(delta->y)};
    const SweepResult sweep = SweepDisc(start, end, r, obstacles, rules);
    if (sweep.hit && slide) {
        const Vec2 motion{static_cast<float>(delta->x), static_cast<float>(delta->y)};
        const float along = MotionLength(*delta) - Length(Vec2{end.x - start.x, end.y - start.y});
        Vec2 tangent = sweep.tangent;
        const float tangentLength = Length(tangent);
        if (tangentLength > 0) {
            if (tangent.x * motion.x + tangent.y * motion.y < 0)
                tangent = {-tangent.x, -tangent.y};
            Vec2 slideEnd{std::floor(end.x + along * tangent.x / tangentLength + 0.5f),
                          std::floor(end.y + along * tangent.y / tangentLength + 0.5f)};
            SweepDisc(end, slideEnd, r, obstacles, rules);
            end = slideEnd;
        }
    }
    return LuaReturnPoint(L, Truncated2D(end));
}

// The arguments are world units; the candidates are tested in collision space, where the obstacles are.
int GetTeleportPoint(lua_State* L)
{
    KSL::Point *pos = nullptr, *delta = nullptr;
    int32_t radius = 0;
    UnitsArg units;
    LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Point, LuaArgs::Token::Bool>(
            L, pos, radius, delta, units.units);
    if (read.error) {
        units.units = false;
        read = LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Point,
                             LuaArgs::Token::StrId>(L, pos, radius, delta, units.unitClass);
    }
    if (const char* error = read.error ? read.error : MotionError(*pos, radius, *delta, 1))
        return ReportPoint(L, error, kOrigin);
    IRealm* realm = Realm();
    if (!realm || !realm->GetTerrain())
        return ReportPoint(L, kNoRealm, kOrigin);

    const KSL::Point flatPos(pos->x, pos->y, KSL::Point::NoHeight);
    const KSL::Point flatEnd(pos->x + delta->x, pos->y + delta->y, KSL::Point::NoHeight);
    const float length = MotionLength(*delta);
    const CMapAreaLine area(flatPos, flatEnd, KSL::ClampToInt32(int64_t(length) + radius + 1000));
    Obstacles obstacles;
    EnumCollectObstacles collector(obstacles, *pos, area, units.units, units.unitClass, realm->GetTerrain());
    realm->GetMap()->EnumArea(area, collector);
    const bool filter = FilterOnTop(L, 6);
    collector.ApplyUnitFilter(filter ? L : nullptr);
    if (filter)
        lua_pop(L, 1);

    const float r = static_cast<float>(radius) * kCollisionScale;
    ShrinkCirclesAround(Vec2{pos->x * kCollisionScale, pos->y * kCollisionScale}, r, obstacles.circles);
    const Vec2 from{static_cast<float>(pos->x), static_cast<float>(pos->y)};
    const Vec2 way{static_cast<float>(delta->x), static_cast<float>(delta->y)};
    const float full = Length(way);
    Vec2 answer = from;
    const Terrain& terrain = *realm->GetTerrain();
    if (full >= 0.001f)
        for (float d = full; d >= 0; d -= 500.0f) {
            answer = {from.x + way.x * d / full, from.y + way.y * d / full};
            const bool inside = answer.x >= 0 && answer.x < static_cast<float>(terrain.Width()) && answer.y >= 0 &&
                                answer.y < static_cast<float>(terrain.Height());
            if (inside && IsClearOfTriangles(Vec2{answer.x * kCollisionScale, answer.y * kCollisionScale}, r,
                                             obstacles.triangles))
                break;
        }
    return LuaReturnPoint(L, Truncated2D(Vec2{answer.x - from.x, answer.y - from.y}));
}

int ReturnNormal(lua_State* L, const EnumCollectCollisionNorm& normals)
{
    KSL::Point result;
    return normals.GetResult(result) ? LuaReturnPoint(L, result) : 0;
}

int CollideSphere(lua_State* L)
{
    KSL::Point *centre = nullptr, *motion = nullptr;
    int32_t radius = 0;
    const LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Point>(L, centre, radius,
                                                                                                motion);
    if (read.error)
        return ReportInt(L, read.error, 0);
    IRealm* realm = Realm();
    if (!realm)
        return ReportInt(L, kNoRealm, 0);
    EnumCollectCollisionNorm normals(*centre, *motion, radius, radius, false);
    realm->GetMap()->EnumArea(CMapAreaCircle(*centre, KSL::ClampToInt32(int64_t(radius) + kNormalSearch)), normals);
    return ReturnNormal(L, normals);
}

int CollideEllipsoid(lua_State* L)
{
    KSL::Point *centre = nullptr, *motion = nullptr;
    int32_t a = 0, b = 0;
    const LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Int, LuaArgs::Token::Point>(
            L, centre, a, b, motion);
    if (read.error)
        return ReportInt(L, read.error, 0);
    if (b <= 0)
        return ReportInt(L, "an ellipsoid needs a vertical radius above 0", 0);
    IRealm* realm = Realm();
    if (!realm)
        return ReportInt(L, kNoRealm, 0);
    EnumCollectCollisionNorm normals(*centre, *motion, a, b, false);
    realm->GetMap()->EnumArea(CMapAreaCircle(*centre, KSL::ClampToInt32(int64_t(a) + kNormalSearch)), normals);
    return ReturnNormal(L, normals);
}

int CollideSphereAndObject(lua_State* L)
{
    KSL::Point *centre = nullptr, *motion = nullptr;
    int32_t radius = 0;
    bool reverse = false;
    GameObject* object = nullptr;
    const LuaArgs::Result read =
        LuaArgs::Read<false, LuaArgs::Token::Point, LuaArgs::Token::Int, LuaArgs::Token::Point, LuaArgs::Token::Bool,
                      LuaArgs::Token::Obj>(L, centre, radius, motion, reverse, object);
    if (const char* error = ObjectReadError(read, object))
        return ReportInt(L, error, 0);
    EnumCollectCollisionNorm normals(*centre, *motion, radius, radius, reverse);
    normals.OnObject(object);
    return ReturnNormal(L, normals);
}

int CollideRealPosContainer(lua_State* L)
{
    PushContainer(L);
    return 1;
}

int CloneRealPosContainer(lua_State* L)
{
    const float* source = lua_gettop(L) == 1 ? ToContainer(L, 1) : nullptr;
    if (!source)
        return 0;
    float* copy = PushContainer(L);
    copy[0] = source[0];
    copy[1] = source[1];
    copy[2] = source[2];
    return 1;
}

int RealPosContainerToString(lua_State* L)
{
    const float* values = lua_gettop(L) == 1 ? ToContainer(L, 1) : nullptr;
    if (!values)
        return LuaReturnString(L, "");
    char text[128];
    std::snprintf(text, sizeof text, "%.4f, %.4f, %.4f", values[0], values[1], values[2]);
    return LuaReturnString(L, text);
}

const luaL_Reg kGlobals[] = {
    {"Collide", Collide},
    {"CollidePF", CollidePF},
    {"CollideUnits", CollideUnits},
    {"CollideEllipsoid", CollideEllipsoid},
    {"CollideSphere", CollideSphere},
    {"CollideSphereAndObject", CollideSphereAndObject},
    {"CollideRealPosContainer", CollideRealPosContainer},
    {"CloneRealPosContainer", CloneRealPosContainer},
    {"RealPosContainerToString", RealPosContainerToString},
    {"GetTeleportPoint", GetTeleportPoint},
};

} // namespace

void RegisterCollisionLua(lua_State* L)
{
    luaL_newmetatable(L, kContainerMeta);
    lua_pop(L, 1);
    LuaRegisterGlobals(L, kGlobals);
}

} // namespace KGE
