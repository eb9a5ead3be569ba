/*
 * Computes steering averages and velocity steps for units, picks a target from a group, and lists
 * the points from which a target can be attacked, all as Lua globals. Most answers are pushed as
 * results, but the velocity step is written into the point the script passed in. Target choice
 * reads each unit's Lua table, while the attack points come from the target's own spots or,
 * failing those, from a half circle around it. LuaRegisterUnitSteering has to run on a Lua state
 * before its scripts can call these.
 */
#include "Src/steering/luaUnitSteering.h"

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/pf/grid/pfDestinationFree.h"
#include "KSL/core/crWrapInt.h"
#include "KSL/math/crDirection.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crSquaredDistance.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kNoHeight = KSL::Point::NoHeight;

// Truncating, and wrapping like the rest of the integer arithmetic: the one quotient that does not
// fit, the least integer divided by -1, is the least integer again rather than a trap. The divisor
// is wide enough for a count less one.
int32_t Quotient(int32_t value, int64_t divisor)
{
    // The divisor must not be zero; both users of Divided rule that out first.
    return static_cast<int32_t>(static_cast<uint32_t>(int64_t{value} / divisor));
}

// A point without a height keeps its marker, since dividing the marker would turn it into an
// ordinary height.
KSL::Point Divided(const KSL::Point& p, int64_t divisor)
{
    return {Quotient(p.x, divisor), Quotient(p.y, divisor), p.HasHeight() ? Quotient(p.z, divisor) : kNoHeight};
}

// Takes the unit's own share out of the sum and averages over the rest. A sum of (90, 30), an own
// value of (30, 0) and n = 4 give (60, 30) / 3 = (20, 10). A lone unit has no others, so n = 1
// gives (0, 0) instead of a division by zero.
int CalculateOtherBoidsAverage(lua_State* L)
{
    KSL::Point* sum = nullptr;
    KSL::Point* own = nullptr;
    int32_t n = 0;
    KGE::LuaArgs::Read_Point_Point_Int(L, sum, own, n);
    if (!sum || !own)
        return KGE::LuaReturnPoint(L, KSL::Point(0, 0));
    return KGE::LuaReturnPoint(L, n == 1 ? KSL::Point(0, 0) : Divided(*sum - *own, int64_t{n} - 1));
}

// Adds (a - b) / divisor to the velocity in place, cut to the limit's length. With a - b = (100,
// 0), a divisor of 10 and a limit of 5, the step (10, 0) is shortened to (5, 0). A divisor of 0
// gives no step.
int UpdateVelocityTowardsTarget(lua_State* L)
{
    KSL::Point *velocity = nullptr, *a = nullptr, *b = nullptr;
    int32_t divisor = 0, limit = 0;
    KGE::LuaArgs::Read_Point_Point_Point_Int_Int(L, velocity, a, b, divisor, limit);
    if (!velocity || !a || !b)
        return 0;
    KSL::Point step = divisor == 0 ? KSL::Point(0, 0) : Divided(*a - *b, divisor);
    // The limit is squared in 64 bits: from 46341 on its square leaves 32 bits, and a wrapped one
    // would stretch every step to the limit's length.
    if (step.Len2() > KSL::Point::Sq(limit))
        step.SetLen(limit);
    velocity->x = KSL::WrapAdd(velocity->x, step.x);
    velocity->y = KSL::WrapAdd(velocity->y, step.y);
    // The height changes only when both points have one; otherwise the marker would enter the sum.
    if (velocity->HasHeight() && step.HasHeight())
        velocity->z = KSL::WrapAdd(velocity->z, step.z);
    return 0;
}

// The table's field is exactly false.
bool IsFalse(lua_State* L, int table, const char* field)
{
    lua_getfield(L, table, field);
    // A missing field reads as nil and does not pass, so a unit has to state false explicitly.
    const bool result = lua_type(L, -1) == LUA_TBOOLEAN && !lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
}

// A field that is missing or not a number counts as 0, as lua_tointeger returns.
int64_t NumberField(lua_State* L, int table, const char* field)
{
    lua_getfield(L, table, field);
    const int64_t value = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
}

// Picks the unit with the lowest cost, the squared distance plus 250000 for the square of its
// attacker count, so one attacker weighs like 500 units of distance. A free unit at 600 costs
// 360000 and beats one at 400 with one attacker, at 410000. A melee attacker instead takes at once
// a unit within reach that has fewer than 6 attackers. The results are the unit and its distance,
// or nothing.
int CalcBestTarget(lua_State* L)
{
    KGE::GameObject *attacker = nullptr, *group = nullptr;
    bool ranged = false;
    int32_t reach = 0;
    KGE::LuaArgs::Read_Obj_Obj_Bool_Int(L, attacker, group, ranged, reach);
    if (!attacker || !group)
        return 0;
    static const KSL::StrID simPos("sim_pos");
    const KSL::Point a = KGE::GetLuaMemberPoint(simPos, attacker);
    // Every exit after this returns the stack to this height, so that nothing but the results is
    // left above it.
    const int top = lua_gettop(L);
    KGE::PushLuaTable(group);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    lua_getfield(L, -1, "units");
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    const int units = lua_gettop(L);
    // Squares and costs in 128 bits: units across the whole coordinate range and any attacker count
    // from a script fit, so no cost wraps below another.
    KSL::SquaredDistance bestCost = ~KSL::SquaredDistance{0}, bestDistance2 = 0;
    KGE::GameObject* best = nullptr;
    int count = 0;
    if (!KGE::LuaArgs::ListLength(L, units, count))
        KGE::LuaReportError(L, KGE::LuaArgs::kListLengthCountsHoles, 1);
    for (int i = 1; i <= count; ++i) {
        // Clears what the previous round left behind, as the `continue` paths do not pop; without
        // it the stack would grow with the list.
        lua_settop(L, units);
        lua_rawgeti(L, units, i);
        KGE::GameObject* unit = KGE::LuaToObject(L, -1);
        if (!unit)
            continue;
        KGE::PushLuaTable(unit);
        const int table = lua_gettop(L);
        if (!lua_istable(L, table) || !IsFalse(L, table, "dead") || !IsFalse(L, table, "holder"))
            continue;
        lua_getfield(L, table, "sim_pos");
        KSL::Point* p = nullptr;
        if (KGE::LuaArgs::GetPoint(L, lua_gettop(L), p) || !p)
            continue;
        const KSL::SquaredDistance d2 = KSL::SquareOf(int64_t{a.x} - p->x) + KSL::SquareOf(int64_t{a.y} - p->y);
        // The cost is never below the squared distance, so this unit cannot win and its attacker
        // count need not be read. The test also comes before the melee shortcut.
        if (d2 >= bestCost)
            continue;
        int64_t attackers = 0;
        if (ranged) {
            attackers = NumberField(L, table, "num_ranged_attackers");
        } else {
            attackers = NumberField(L, table, "num_melee_attackers");
            // With a radius of 50 and a reach of 100, the unit must be closer than 150, so its
            // squared distance must be below 22500.
            const int64_t within = int64_t{unit->GetRadius()} + reach;
            if (attackers < 6 && d2 < KSL::SquareOf(within)) {
                lua_settop(L, top);
                KGE::LuaPushObject(L, unit);
                lua_pushinteger(L, KSL::DistanceOfSquare(d2));
                return 2;
            }
        }
        const KSL::SquaredDistance cost = KSL::SquareOf(attackers) * 250000 + d2;
        if (cost < bestCost) {
            bestCost = cost;
            bestDistance2 = d2;
            best = unit;
        }
    }
    lua_settop(L, top);
    if (!best)
        return 0;
    KGE::LuaPushObject(L, best);
    lua_pushinteger(L, KSL::DistanceOfSquare(bestDistance2));
    return 2;
}

bool Free(const KSL::Point& p, KGE::GameObject* attacker, bool testFree)
{
    return !testFree || KGE::IsDestinationFreeFor(p, attacker);
}

// Uses the target's "Attackspot" spots when its current state has any, and otherwise points on a
// circle around it. The spot list keeps its length, while the circle gives only accepted points,
// or false when there are none.
int GetAttackPointsAround(lua_State* L)
{
    KGE::GameObject *target = nullptr, *attacker = nullptr;
    int32_t reach = 0;
    bool testFree = false, simulated = true;
    // The form with four arguments is tried first and leaves `simulated` true; only if it fails is
    // the fifth argument read.
    KGE::LuaArgs::Result read = KGE::LuaArgs::Read_Obj_Obj_Int_Bool(L, target, attacker, reach, testFree);
    if (read.error)
        read = KGE::LuaArgs::Read_Obj_Obj_Int_Bool_Bool(L, target, attacker, reach, testFree, simulated);
    const char* error = KGE::LuaArgs::RequireObject(read, 1, target);
    if (!error)
        error = KGE::LuaArgs::RequireObject(read, 2, attacker);
    if (error) {
        KGE::LuaReportError(L, error, 1);
        return KGE::LuaReturnBool(L, false);
    }
    static const KSL::StrID attackSpot("Attackspot");
    const int32_t spotType = KGE::Entity::SpotTypeId(attackSpot);
    if (const KGE::Entity* entity = target->GetEntity(); entity && spotType != -1) {
        int32_t first = -1, end = -1;
        entity->GetSpotRange(target->state, spotType, first, end);
        if (first >= 0 && end > first) {
            std::vector<KSL::Point> spots;
            for (int32_t i = first; i < end; ++i) {
                const KSL::Point p = target->GetSpotPos(i);
                // A taken spot becomes (0, 0) instead of being dropped, so positions in the list
                // still match the order of the spots.
                spots.push_back(Free(p, attacker, testFree) ? p : KSL::Point(0, 0));
            }
            return KGE::LuaReturnPointVec(L, spots);
        }
    }
    // Only seven tenths of the reach is used: radii of 50 and 30 with a reach of 100 give 150.
    const int32_t radius = target->GetRadius() + attacker->GetRadius() + reach * 7 / 10;
    static const KSL::StrID simPos("sim_pos");
    const KSL::Point c = simulated ? KGE::GetLuaMemberPoint(simPos, target) : target->pos;
    const KSL::Point t = simulated ? KGE::GetLuaMemberPoint(simPos, attacker) : attacker->pos;
    int32_t heading = KSL::DirectionOf(int64_t(t.y) - c.y, int64_t(t.x) - c.x);
    if (heading < 0)
        heading += 21600;
    // Rounds sixtieths of a degree to whole degrees, so 5430 becomes 91. The heading is made
    // positive first because integer division truncates towards zero and would round negative
    // values differently.
    heading = (heading + 30) / 60;
    std::vector<KSL::Point> points;
    // Seven points, 30 degrees apart, cover the half facing the attacker. The far half is tried
    // only when none of them is accepted.
    for (int32_t side : {0, 180}) {
        for (int32_t turn = -90; turn <= 90; turn += 30) {
            const KSL::Point offset = KSL::Point(radius, 0).Rotate(heading + turn + side);
            const KSL::Point p(c.x + offset.x, c.y + offset.y);
            if (Free(p, attacker, testFree))
                points.push_back(p);
        }
        if (!points.empty())
            break;
    }
    if (points.empty())
        return KGE::LuaReturnBool(L, false);
    return KGE::LuaReturnPointVec(L, points);
}

// luaL_register reads up to the null entry, so it must stay last.
const luaL_Reg kGlobals[] = {
    {"CalculateOtherBoidsAverage", CalculateOtherBoidsAverage},
    {"UpdateVelocityTowardsTarget", UpdateVelocityTowardsTarget},
    {"GetAttackPointsAround", GetAttackPointsAround},
    {"CalcBestTarget", CalcBestTarget},
    {nullptr, nullptr},
};

} // namespace

void LuaRegisterUnitSteering(lua_State* L)
{
    // With a null library name, luaL_register fills the table on top of the stack, which is why
    // the globals table is pushed first and popped afterwards.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_register(L, nullptr, kGlobals);
    lua_pop(L, 1);
}
