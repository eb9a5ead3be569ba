// Bodies thrown from the scripts: flight, bounces off the ground, settling and the saved state.
#include "KGE/obj/ObjectScriptFixture.h"

#include "KGE/map/collision/luaBounceController.h"

namespace {

using KSL::Point;

class BounceTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        KGE::RegisterBounceControllerLua(L);
    }
};

TEST_F(BounceTest, BodiesFlyFallBounceAndSettle)
{
    Named("high", "Soldier", Point(1000, 1000, 1000));
    Named("low", "Soldier", Point(1000, 1000, 150));
    ExpectCalls({
        // Clear of the ground a step moves by velocity x step time; then damping and gravity apply.
        {"CreateBounceController(high, point(100, 0, 0), 0, 0, 0, 100):Simulate()", "false, (1010, 1000, 1000), 100"},
        {"CreateBounceController(high, point(1000, 0, 0), 10, 500, 0, 100):Simulate()",
         "false, (1100, 1000, 1000), 100"},
        {"CreateBounceController(high, point(10, 0, 0), 0, 0, 0, 100):Simulate()", "true, (1001, 1000, 1000), 100"},
        // Half way down to the ground at 100 the body bounces back up with half its speed.
        {"CreateBounceController(low, point(0, 0, -1000), 0, 0, 500, 100):Simulate()", "false, (1000, 1000, 100), 50"},
        // Thrown at the end of the script's range for as long as it allows, the body ends there.
        {"CreateBounceController(high, point(2147483647, 0, 0), 0, 0, 0, 2147483647):Simulate()",
         "false, (2147483647, 1000, 1000), 2147483647"},
    });
    Run("c = CreateBounceController(low, point(0, 0, -1000), 0, 0, 500, 100) c:Simulate()");
    ExpectCalls({{"c:GetVelocity()", "(0, 0, 500)"}});
}

TEST_F(BounceTest, TheSavedStateComesBackAndOnlyControllersSimulate)
{
    Named("a", "Soldier", Point(1000, 1000, 1000));
    Run("c = CreateBounceController(a, point(300, 200, 0), 0, 0, 0, 100) c:Simulate()"
        "owner, saved = c:GetPersistInfo()");
    ExpectCalls({
        {"owner == a, #saved", "true, 56"},
        {"saved:byte(18), saved:byte(19), saved:byte(20)", "0, 0, 0"},
        {"UnpersistBounceController(a, saved):GetVelocity()", "(300, 200, 0)"},
        {"UnpersistBounceController(a, saved):Simulate()", "false, (1060, 1040, 1000), 100"},
        {"UnpersistBounceController(a, 'short')", ""},
        {"UnpersistBounceController(false, saved)", ""},
        {"getmetatable(c) == GetBounceControllerMeta()", "true"},
    });
    EXPECT_NE(Call("GetBounceControllerMeta().Simulate({})").find("BounceController' expected"), std::string::npos);
}

} // namespace
