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

} // namespace
