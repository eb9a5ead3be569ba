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

#include <algorithm>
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

// The integers one coordinate of an answer can lie between, from the motion it was swept along.
struct Reach {
    int64_t lo = 0, hi = 0;
};

Reach Around(int64_t from, int64_t to, int64_t margin)
{
    return {std::min(from, to) - margin, std::max(from, to) + margin};
}

// A few float steps near 2^31, where floats are 128 units apart.
constexpr double kFloatSlack = 1024.0;

// trunc(v) of a swept coordinate. Float rounding near the ends of the 32-bit range can carry a
// coordinate the motion keeps within it past 2^31, which a plain conversion wraps to the far end: the
// answer is then the end of the motion's reach on that side, held to the range. A coordinate farther
// out than rounding explains lies beyond the range and is refused (false).
bool ToCoordinate(float v, const Reach& reach, int32_t& out)
{
    const double t = std::trunc(double(v));
    if (std::isnan(t))
        return false;
    if (t >= double(INT32_MIN) && t <= double(INT32_MAX)) {
        out = static_cast<int32_t>(t);
        return true;
    }
    const int32_t end = KSL::ClampToInt32(t > 0 ? reach.hi : reach.lo);
    if (std::fabs(t - double(end)) > kFloatSlack)
        return false;
    out = end;
    return true;
}

bool Truncated2D(const Vec2& v, const Reach& x, const Reach& y, KSL::Point& out)
{
    out = KSL::Point(0, 0, KSL::Point::NoHeight);
    return ToCoordinate(v.x, x, out.x) && ToCoordinate(v.y, y, out.y);
}

KSL::Point Flat(int64_t x, int64_t y)
{
    return KSL::Point(static_cast<int32_t>(x), static_cast<int32_t>(y), KSL::Point::NoHeight);
}

constexpr char kBeyondRange[] = "the answer lies beyond the 32-bit range";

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
    const bool fromContainer =
        container && Length(Vec2{container[0] - start.x, container[1] - start.y}) < 3.0f * static_cast<float>(scale);
    if (fromContainer)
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
    bool reachedTarget = !sweep.hit;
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
            // The slide's length is measured along the tangent turned forward, whose cosine with the
            // motion is |cosine|: taken with the backward cosine the slide would end 2 |cosine| x travelled
            // farther from the start than the whole motion.
            const float along = -std::fabs(cosine) * travelled + std::sqrt(under);
            if (cosine < 0)
                tangent = {-tangent.x, -tangent.y};
            Vec2 slideEnd{end.x + along * tangent.x / tangentLength, end.y + along * tangent.y / tangentLength};
            SweepDisc(end, slideEnd, discRadius, obstacles);
            result = slideEnd;
        }
    } else if (!IsClearOfTriangles(end, static_cast<float>(radius), obstacles.triangles)) {
        Vec2 again = target;
        const SweepResult repeat = SweepDisc(start, again, static_cast<float>(radius), obstacles);
        circleIndex = repeat.circle;
        reachedTarget = !repeat.hit;
        result = again;
    }

    // Unhindered from pos, the answer is pos + delta, which floats past 2^24 no longer hold exactly.
    KSL::Point answer = Flat(int64_t(pos->x) + delta->x, int64_t(pos->y) + delta->y);
    if (!reachedTarget || fromContainer) {
        // A slide ends as far from the start as the whole motion; the start is within 3 x scale of pos.
        const int64_t margin = 3 * int64_t(scale) + 1;
        const int64_t way = slide ? int64_t(std::ceil(MotionLength(*delta))) : 0;
        const Reach x = slide ? Around(pos->x, pos->x, way + margin) : Around(pos->x, answer.x, margin);
        const Reach y = slide ? Around(pos->y, pos->y, way + margin) : Around(pos->y, answer.y, margin);
        if (!Truncated2D(result, x, y, answer))
            return ReportPoint(L, kBeyondRange, kOrigin);
    }
    LuaReturnPoint(L, answer);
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
    if (const char* error = read.error ? read.error : MotionError(*pos, 0, *delta, 1))
        return ReportNothing(L, error);
    // The walk's end keeps its height: one past the range would wrap to the far end, and one on the
    // no-height value would lose it.
    const int64_t endZ = int64_t(pos->z) + delta->z;
    if (pos->HasHeight() && delta->HasHeight() && (endZ != KSL::ClampToInt32(endZ) || endZ == KSL::Point::NoHeight))
        return ReportNothing(L, kBeyondRange);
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
        // Carried in 64 bits: a unit more than 2^31 tenths away wrapped onto the mover, or level with it.
        const int64_t x = int64_t(at.x) * 10, y = int64_t(at.y) * 10, z = int64_t(at.z) * 10;
        if (x == pos->x && y == pos->y && (at.HasHeight() ? z == pos->z : !pos->HasHeight()))
            continue;
        if (pos->HasHeight() && at.HasHeight()) {
            const int64_t rise = int64_t(pos->z) - z;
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
    if (!sweep.hit)
        return LuaReturnPoint(L, Flat(int64_t(pos->x) + delta->x, int64_t(pos->y) + delta->y));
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
    // A slide ends as far from pos as the whole motion, give or take its rounding.
    const int64_t way = slide ? int64_t(std::ceil(MotionLength(*delta))) + 1 : 0;
    const Reach x = slide ? Around(pos->x, pos->x, way) : Around(pos->x, int64_t(pos->x) + delta->x, 1);
    const Reach y = slide ? Around(pos->y, pos->y, way) : Around(pos->y, int64_t(pos->y) + delta->y, 1);
    KSL::Point answer;
    if (!Truncated2D(end, x, y, answer))
        return ReportNothing(L, kBeyondRange);
    return LuaReturnPoint(L, answer);
}

constexpr double kTeleportStep = 500.0;

// The first and last step k (of 0 .. last) whose candidate, at distance full - k x 500 along the unit
// direction (ux, uy) from (x, y), can lie within 0 .. width by 0 .. height; first > last when none.
std::pair<int64_t, int64_t> StepsOver(double x, double ux, double width, double y, double uy, double height,
                                      double full, int64_t last)
{
    double lo = 0, hi = full;
    const auto clip = [&](double at, double u, double size) {
        if (u == 0) {
            if (at < 0 || at >= size)
                hi = -1;
            return;
        }
        const double a = (0 - at) / u, b = (size - at) / u;
        lo = std::max(lo, std::min(a, b));
        hi = std::min(hi, std::max(a, b));
    };
    clip(x, ux, width);
    clip(y, uy, height);
    if (lo > hi)
        return {1, 0};
    // One step of slack on each side: the candidates themselves are tested.
    const int64_t first = std::max<int64_t>(0, int64_t(std::floor((full - hi) / kTeleportStep)) - 1);
    const int64_t end = std::min<int64_t>(last, int64_t(std::ceil((full - lo) / kTeleportStep)) + 1);
    return {first, end};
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
    // Candidates are taken as offsets from pos, in doubles: a float position beyond 2^24 loses the
    // offset's units, and a float way of more than 2^24 units counts down by its rounding, not by 500.
    // Only the candidates over the terrain are tried, so a way across the whole range costs no more
    // than one across the map; with none clear the answer is the last candidate, nearest pos.
    const double wayX = delta->x, wayY = delta->y, full = std::sqrt(wayX * wayX + wayY * wayY);
    double offsetX = 0, offsetY = 0;
    if (full >= 0.001) {
        const Terrain& terrain = *realm->GetTerrain();
        const int64_t last = int64_t(full / kTeleportStep);
        const auto place = [&](int64_t k) {
            offsetX = k == 0 ? wayX : wayX * (full - double(k) * kTeleportStep) / full;
            offsetY = k == 0 ? wayY : wayY * (full - double(k) * kTeleportStep) / full;
        };
        const auto [first, end] = StepsOver(pos->x, wayX / full, terrain.Width(), pos->y, wayY / full,
                                            terrain.Height(), full, last);
        bool found = false;
        for (int64_t k = first; k <= end && !found; ++k) {
            place(k);
            const double x = pos->x + offsetX, y = pos->y + offsetY;
            found = x >= 0 && x < terrain.Width() && y >= 0 && y < terrain.Height() &&
                    IsClearOfTriangles(Vec2{float(x) * kCollisionScale, float(y) * kCollisionScale}, r,
                                       obstacles.triangles);
        }
        if (!found)
            place(last);
    }
    // The free point lies on the way from pos to pos + delta, so its offset fits as delta does.
    return LuaReturnPoint(L, Flat(int64_t(std::trunc(offsetX)), int64_t(std::trunc(offsetY))));
}

// A negative radius would reach every object whose distance is below its size: it is refused.
const char* RadiusError(int32_t radius)
{
    return radius < 0 ? "the radius must not be negative" : nullptr;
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
    if (const char* error = read.error ? read.error : RadiusError(radius))
        return ReportInt(L, error, 0);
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
    if (const char* error = read.error ? read.error : RadiusError(a))
        return ReportInt(L, error, 0);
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
    const char* error = ObjectReadError(read, object);
    if (const char* refused = error ? error : RadiusError(radius))
        return ReportInt(L, refused, 0);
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
    // The widest float has 39 digits before the point: with its sign and four decimals 45 characters.
    char text[3 * 48];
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
