// The unit steering functions called as the behaviour scripts call them.
#include "KGE/obj/ObjectScriptFixture.h"

#include "Src/steering/luaUnitSteering.h"

namespace {

using KSL::Point;

class UnitSteeringTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        LuaRegisterUnitSteering(L);
    }
};

TEST_F(UnitSteeringTest, FlockAveragesAndVelocitySteps)
{
    ExpectCalls({
        {"CalculateOtherBoidsAverage(point(30, 60, 90), point(10, 20, 30), 3)", "(10, 20, 30)"},
        {"CalculateOtherBoidsAverage(point(30, 60, 90), point(10, 20), 3)", "(10, 20)"},
        {"CalculateOtherBoidsAverage(point(30, 60, 90), point(10, 20, 30), 1)", "(0, 0)"},
        {"CalculateOtherBoidsAverage(point(-7, 7), point(0, 0), 3)", "(-3, 3)"},
        // The one quotient that does not fit wraps as the arithmetic does instead of trapping.
        {"CalculateOtherBoidsAverage(point(-2147483647 - 1, 0), point(0, 0), 0)", "(-2147483648, 0)"},
        {"CalculateOtherBoidsAverage(point(-2147483647 - 1, 0, -2147483647 - 1), point(0, 0, 0), 0)",
         "(-2147483648, 0, -2147483648)"},
        // The least count has more others than any integer: less than one unit each.
        {"CalculateOtherBoidsAverage(point(-2147483647 - 1, 10), point(0, 0), -2147483647 - 1)", "(0, 0)"},
    });
    ExpectCalls({
        {"(function() local v = point(1, 2) UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 0, 5) return v "
         "end)()",
         "(1, 2)"},
        // A step of 50 is cut to the limit of 10.
        {"(function() local v = point(1, 2) UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 2, 10) return v "
         "end)()",
         "(11, 2)"},
        {"(function() local v = point(1, 2) UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 20, 10) return "
         "v end)()",
         "(6, 2)"},
        {"(function() local v = point(1, 2, 3) UpdateVelocityTowardsTarget(v, point(0, 0, 40), point(0, 0, 0), 4, 100) "
         "return v end)()",
         "(1, 2, 13)"},
        {"(function() local v = point(1, 2) UpdateVelocityTowardsTarget(v, point(-2147483647 - 1, 0), point(0, 0), "
         "-1, 100) return v end)()",
         "(-99, 2)"},
        // A limit whose square passes 32 bits leaves a shorter step as it is.
        {"(function() local v = point(1, 2) UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 1, 65536) "
         "return v end)()",
         "(101, 2)"},
        {"(function() local v = point(1, 2) UpdateVelocityTowardsTarget(v, point(100, 0), point(0, 0), 1, 2147483647) "
         "return v end)()",
         "(101, 2)"},
        // The velocity is a point: its components wrap as point arithmetic does.
        {"(function() local v = point(2147483647, 2) UpdateVelocityTowardsTarget(v, point(1, 0), point(0, 0), 1, 10) "
         "return v end)()",
         "(-2147483648, 2)"},
    });
}

class BestTargetTest : public UnitSteeringTest {
protected:
    void SetUp() override
    {
        UnitSteeringTest::SetUp();
        Named("attacker", "Scripted", Point(1000, 1000));
        Named("group", "Scripted", Point(2000, 2000));
        Named("u1", "Scripted", Point(1000, 1000));
        Named("u2", "Scripted", Point(1000, 1000));
        Run(R"(
          attacker.sim_pos = point(1000, 1000)
          for _, u in ipairs{u1, u2} do u.dead = false u.holder = false end
          group.units = {u1, u2}
          u1.name = "u1" u2.name = "u2"
          function Best(ranged, reach)
            local unit, d = CalcBestTarget(attacker, group, ranged, reach)
            return unit and (unit.name .. " " .. d) or "none"
          end
        )");
    }
};

TEST_F(BestTargetTest, RangedAttackersWeighAttackersAgainstDistance)
{
    // Two ranged attackers at distance 0 cost 1000000; none at 999 costs 998001.
    Run("u1.sim_pos = point(1000, 1000) u1.num_ranged_attackers = 2 "
        "u2.sim_pos = point(1999, 1000) u2.num_ranged_attackers = 0");
    EXPECT_EQ(Call("Best(true, 0)"), "u2 999");
    Run("group.units = {u2, u1}");
    EXPECT_EQ(Call("Best(true, 0)"), "u2 999");
    Run("u2.dead = nil");
    EXPECT_EQ(Call("Best(true, 0)"), "u1 0");
    Run("u1.holder = true");
    EXPECT_EQ(Call("Best(true, 0)"), "none");
    // Across the whole coordinate range and with any count of attackers the costs keep their order,
    // and a distance beyond the integers reads as the largest.
    Run("u1.holder = false u1.sim_pos = point(-2147483647 - 1, -2147483647 - 1) u1.num_ranged_attackers = 0 "
        "u2.dead = false u2.sim_pos = point(1000, 1000) u2.num_ranged_attackers = 2147483647");
    EXPECT_EQ(Call("Best(true, 0)"), "u1 2147483647");
}

TEST_F(BestTargetTest, MeleeAttackersTakeAUnitWithinReachWithFewerThanSixAttackers)
{
    Run("u1.sim_pos = point(1500, 1000) u1.num_melee_attackers = 0 "
        "u2.sim_pos = point(1001, 1000) u2.num_melee_attackers = 5");
    EXPECT_EQ(Call("Best(false, 0)"), "u2 1");
    Run("u2.num_melee_attackers = 6");
    // Six attackers: weighed, 36 * 250000 + 1 against 250000.
    EXPECT_EQ(Call("Best(false, 0)"), "u1 500");
    Run("group.units = nil");
    EXPECT_EQ(Call("Best(false, 0)"), "none");
}

TEST_F(UnitSteeringTest, AttackPointsRingTheTargetFacingTheAttacker)
{
    KGE::GameObject* target = Named("target", "Soldier", Point(1600, 1600));
    KGE::GameObject* attacker = Named("attacker", "Soldier", Point(2600, 1600));
    const int32_t radius = target->GetRadius() + attacker->GetRadius() + 70;
    Run("target.sim_pos = point(1600, 1600) attacker.sim_pos = point(2600, 1600) "
        "ring = GetAttackPointsAround(target, attacker, 100, false)");
    EXPECT_EQ(Call("#ring"), "7");
    // The middle point lies towards the attacker, the first a quarter turn clockwise of it.
    EXPECT_EQ(Call("ring[4]"), "(" + std::to_string(1600 + radius) + ", 1600)");
    EXPECT_EQ(Call("ring[1]"), "(1600, " + std::to_string(1600 - radius) + ")");
    ExpectCalls({
        {"#GetAttackPointsAround(target, attacker, 100, false, false)", "7"},
        {"GetAttackPointsAround(target, attacker)", "false"},
    });
}

// The free test: a ring point where a resting object stands is passed over; with the near side all
// taken the far side is offered, and with both taken nothing.
TEST_F(UnitSteeringTest, RingPointsThatAreTakenArePassedOver)
{
    Named("target", "Soldier", Point(1600, 1600));
    Named("attacker", "Soldier", Point(2600, 1600));
    Run("target.sim_pos = point(1600, 1600) attacker.sim_pos = point(2600, 1600) "
        "near = GetAttackPointsAround(target, attacker, 100, false) "
        "function Rest(points) for _, p in ipairs(points) do "
        "  local o = setmetatable({}, {__index = g_CObjectFuncs}) o.__cobject = __PlaceObject('Scripted', o) "
        "  o:SetPos(p) o:SetEnumFlags(const.efResting) end end "
        "function AllWest(points) for _, p in ipairs(points) do if p:x() >= 1600 then return false end end "
        "  return #points end");
    ExpectCalls({{"#GetAttackPointsAround(target, attacker, 100, true)", "7"}});
    Run("Rest(near)");
    // The quarter turns either side are on both halves of the ring: five points of the far side remain.
    ExpectCalls({{"AllWest(GetAttackPointsAround(target, attacker, 100, true))", "5"},
                 {"#GetAttackPointsAround(target, attacker, 100, false)", "7"}});
    Run("Rest(GetAttackPointsAround(target, attacker, 100, true))");
    ExpectCalls({{"GetAttackPointsAround(target, attacker, 100, true)", "false"}});
}

inline const char kKeep[] = R"(<entity path="Buildings/Keep"><state id="idle">
  <attach name="Attackspot" spot_pos="300,0,0"/><attach name="Attackspot" spot_pos="0,300,0"/>
  <attach name="Attackspot" spot_pos="-300,0,0"/></state></entity>)";

// A target with attack spots offers them in place of the ring, a taken one as (0, 0) so that the
// entries stay aligned with the spots.
TEST_F(UnitSteeringTest, AttackSpotsStandInForTheRing)
{
    CompileEntities({{"Soldier", objtest::kSoldier}, {"Tower", objtest::kTower}, {"Keep", kKeep}});
    Run("g_Classes.Keep = setmetatable({__parents = {'CObject'}, __ancestors = {CObject = true}, "
        "__enumflags = 0x100, entity = 'Keep', __gameflags = 0, __classflags = 0, new = g_Classes.Scripted.new, "
        "delete = g_Classes.Scripted.delete}, {__index = g_CObjectFuncs}) "
        "local descendants = ClassDescendants "
        "function ClassDescendants(name) local d = descendants(name) if name == 'CObject' then d.Keep = true end "
        "return d end");
    delete KGE::g_pClassManager;
    KGE::g_pClassManager = nullptr;
    KGE::ReloadStaticClasses();
    Named("keep", "Keep", Point(1600, 1600, 0));
    Named("attacker", "Soldier", Point(2600, 1600));
    Run("spots = GetAttackPointsAround(keep, attacker, 100, false)");
    ExpectCalls({{"#spots", "3"}, {"spots[1]:x(), spots[1]:y()", "1900, 1600"}, {"spots[3]:x(), spots[3]:y()", "1300, 1600"}});
    Run("local o = setmetatable({}, {__index = g_CObjectFuncs}) o.__cobject = __PlaceObject('Scripted', o) "
        "o:SetPos(spots[2]) o:SetEnumFlags(const.efResting)");
    ExpectCalls({{"(function() local s = GetAttackPointsAround(keep, attacker, 100, true) "
                  "return #s, s[2]:x(), s[2]:y(), s[1]:x() end)()",
                  "3, 0, 0, 1900"}});
}

} // namespace
