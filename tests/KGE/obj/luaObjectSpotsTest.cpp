// The object methods of spots in the world: orientations, the nearest and random spots of a type,
// and objects placed at another's spots.
#include "ObjectScriptFixture.h"

#include "KSL/math/crRandom.h"

#include <memory>

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

class ObjectSpotsTest : public ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        previous = std::exchange(KSL::g_pRandom, random.get());
        Run(R"(
          walk, idle = GetStateIdx('walk'), GetStateIdx('idle')
          hand, top, origin = const.spHand, const.spTop, const.spOrigin
        )");
    }
    void TearDown() override
    {
        KSL::g_pRandom = previous;
        ObjectScriptTest::TearDown();
    }

    std::unique_ptr<KSL::IRandomGenerator> random{KSL::CreateMersenneTwister()};
    KSL::IRandomGenerator* previous = nullptr;
};

TEST_F(ObjectSpotsTest, SpotOrientationsFollowTheObject)
{
    Named("t", "Tower", Point(2000, 2000));
    ExpectCalls({
        {"t:GetSpotRotation(1)", "90, (0, 0, 4096)"},
        {"t:GetSpotRotation(-1)", "0, (0, 0, 4096)"},
        {"t:SetAngle(30)", ""},
        {"t:GetSpotRotation(1)", "120, (0, 0, 4096)"},
        // Without a render object the visual forms give the computed spot.
        {"t:GetSpotVisualRotation(1)", "120, (0, 0, 4096)"},
        {"t:GetSpotVisualPos(1)", "(2000, 2000, 600)"},
        {"g_CObjectFuncs.GetSpotRotation(false, 1)", "0"},
        {"g_CObjectFuncs.GetSpotVisualRotation(false, 1)", "(0, 0, 0)"},
    });
}

// The spot an object is attached at is kept in 16 bits: a wider one is refused, never wrapped round
// onto another spot, and the object stays where it was.
TEST_F(ObjectSpotsTest, AttachSpotsPastSixteenBitsAreRefused)
{
    Named("t", "Tower", Point(2000, 2000));
    Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"t:Attach(a, 65536)", ""},
        {"t:Attach(a, -2)", ""},
        {"t:Attach(a, -2147483647 - 1)", ""},
        {"t:GetNumAttaches(), a:GetParent()", "0, nil"},
        {"t:Attach(a, 1)", ""},
        {"t:Attach(a, 65537)", ""},
        {"t:GetNumAttaches(), a:GetAttachSpot()", "1, 1"},
    });
}

TEST_F(ObjectSpotsTest, NearestAndRandomSpotsOfAType)
{
    // Walking, the hands are spots 3 (0, 20) and 4 (0, -20); idle, 0 (10, 0) and 1 (-10, 0); the
    // origin spot of the walk is 5.
    Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"a:SetState(walk)", ""},
        {"a:GetNearestSpot(hand, point(1000, 1030)), a:GetNearestSpot(hand, point(1000, 970))", "3, 4"},
        {"a:GetNearestSpot(idle, hand, point(1030, 1000)), a:GetNearestSpot(idle, hand, point(970, 1000))", "0, 1"},
        {"a:GetNearestSpot(top, point(970, 1000))", "5"},
        // Turned round, the spots swap sides.
        {"a:SetAngle(180)", ""},
        {"a:GetNearestSpot(hand, point(1000, 1030))", "4"},
        {"a:GetRandomSpotPos(hand)", "(1000, 1020, 200)"},
        {"a:GetRandomSpotPosSync(idle, hand)", "(1010, 1000, 200)"},
        // A type the state lacks falls back to the origin spot.
        {"a:GetRandomSpotPos(top)", "(1000, 1000, 100)"},
        {"g_CObjectFuncs.GetRandomSpotPos(false, 1)", "-1"},
        {"g_CObjectFuncs.GetNearestSpot(false, 1, point(0, 0))", "-1"},
    });
}

TEST_F(ObjectSpotsTest, ObjectsArePlacedAtAnothersSpots)
{
    Named("t", "Tower", Point(2000, 2000));
    Named("a", "Soldier", Point(1000, 1000));
    Named("edge", "Soldier", Point(5, 5));
    ExpectCalls({
        {"t:SetAngle(30)", ""},
        {"a:SetLocationToObjSpot(t, 1)", ""},
        {"a:GetPos(), a:GetAngle(), a:GetAxis()", "(2000, 2000, 600), 120, (0, 0, 4096)"},
        {"a:SetLocationToRandomObjSpot(t, top, 1000)", ""},
        {"a:TimeToPosInterpolationEnd()", "1000"},
        // The tower has no hands: its origin, turned as the tower is.
        {"a:SetLocationToRandomObjSpot(t, hand)", ""},
        {"a:GetPos(), a:GetAngle()", "(2000, 2000, 100), 30"},
        {"a:SetLocationToRandomObjStateSpot(t, GetStateIdx('ruin'), top)", ""},
        {"a:GetPos()", "(2000, 2000, 300)"},
        // A spot off the terrain leaves the object where it was.
        {"a:SetLocationToObjSpot(edge, 1)", ""},
        {"a:GetPos()", "(2000, 2000, 300)"},
        {"a:SetLocationToObjSpot(nil, 1)", ""},
        {"a:GetPos()", "(2000, 2000, 300)"},
    });
}

} // namespace
