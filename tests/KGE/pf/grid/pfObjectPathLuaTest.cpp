// An object walked along a new path for a time at once, and the destination lock of its path.
#include "GridFixture.h"
#include "KGE/obj/ObjectScriptFixture.h"
#include "KGE/pf/grid/pfObjectPathLua.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"

namespace {

using KSL::Point;

class ObjectPathTest : public objtest::ObjectScriptTest {
protected:
    void SetUp() override
    {
        KGE::InstallGridPathfinding();
        ObjectScriptTest::SetUp();
        KGE::RegisterObjectPathLua(L);
        KGE::GetRealmPathfinding(realm)->Settings() = pftest::OpenSettings();
    }
};

TEST_F(ObjectPathTest, FastForwardWalksPartOfTheWayOrNoneWithoutTime)
{
    KGE::GameObject* walker = Named("a", "Soldier", Point(500, 500));
    // The walk's step length is that of the movement state in the high half of the user data.
    Run("a:SetUserData(GetStateIdx('walk') * 65536)");
    ExpectCalls({
        {"a:GetDestlock()", "nil"},
        {"a:GotoFastForward(point(2500, 500), 0)", "1"},
        {"a:GetPos()", "(500, 500)"},
        {"g_CObjectFuncs.GotoFastForward(false, point(0, 0), 10)", "4"},
    });
    const std::string status = Call("a:GotoFastForward(point(2500, 500), 2000)");
    EXPECT_TRUE(status == "1" || status == "2") << status;
    EXPECT_GT(walker->pos.x, 500);
    EXPECT_LE(walker->pos.x, 2500);
    EXPECT_EQ(Call("a:GotoFastForward(point(2500, 500), 1000000)"), "2");
}

} // namespace
