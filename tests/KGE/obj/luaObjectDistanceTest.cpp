// Distances and directions between objects and points, and the nearest object of a list, called as
// the scripts call them.
#include "ObjectScriptFixture.h"

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

class ObjectDistanceTest : public ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        Run(R"(
          objlist = {userdatatype__ = "objlist"}
          function List(...) return setmetatable({...}, {__index = objlist}) end
        )");
    }
};

TEST_F(ObjectDistanceTest, DistancesMeasureEdgesBetweenObjectsAndCentresToPoints)
{
    KGE::GameObject* a = Named("a", "Soldier", Point(1000, 1000, 0));
    KGE::GameObject* b = Named("b", "Soldier", Point(1600, 1800, 0));
    Named("near", "Soldier", Point(1010, 1000, 0));
    const int32_t radii = a->GetRadius() + b->GetRadius();
    ExpectCalls({
        {"a:GetDist(point(1300, 1400, 0))", "500"},
        {"a:GetDist2D(point(1300, 1400, 1200))", "500"},
        {"a:GetDist(point(1000, 1000, 1000))", "1000"},
        // Overlapping objects are 0 apart, never less.
        {"a:GetDist(near), a:GetDist2D(near)", "0, 0"},
        {"a:GetVisualDist(point(1000, 1300, 400))", "500"},
        {"a:VectorTo(b), a:VectorTo2D(b)", "(600, 800, 0), (600, 800)"},
        {"a:GetVelocityVector()", "(0, 0, 0)"},
        // No object, a wrong second argument: the error results.
        {"g_CObjectFuncs.GetDist(false, a)", "0"},
        {"a:GetDist(7)", "0"},
        {"g_CObjectFuncs.VectorTo(a, false)", "(0, 0)"},
    });
    EXPECT_EQ(Call("a:GetDist(b)"), std::to_string(1000 - radii));
    EXPECT_EQ(Call("a:GetVisualDist2D(b)"), std::to_string(1000 - radii));
}

// Positions at the range's ends are 2^32 apart on an axis (set in place, as an object that went
// there would stand): each distance is the exact one while it fits and the largest one past it, so
// that farther never reads nearer and nothing reads negative.
TEST_F(ObjectDistanceTest, DistancesAcrossTheWholeRangeGrowAndStopAtTheLargest)
{
    KGE::GameObject* a = Named("a", "Soldier", Point(1000, 1000, 0));
    KGE::GameObject* b = Named("b", "Soldier", Point(1600, 1800, 0));
    a->pos = Point(INT32_MIN, INT32_MIN, 0);
    Run("least, greatest = -2147483647 - 1, 2147483647");
    ExpectCalls({
        {"a:GetDist(point(least, least, 0))", "0"},
        // Roots past 32 bits keep the high bits of the root only: these are exact.
        {"a:GetDist(point(least + 536870912, least, 0))", "536870912"},
        {"a:GetDist2D(point(least + 805306368, least + 1073741824))", "1342177280"},
        {"a:GetDist2D(point(least, least + 1073741824, 5))", "1073741824"},
        // 2^31 on one axis, then 2.5e9, 3.04e9 and 3.72e9 away: the largest distance, never less.
        {"a:GetDist(point(0, least, 0))", "2147483647"},
        {"a:GetDist2D(point(least + 1500000000, least + 2000000000))", "2147483647"},
        {"a:GetDist(point(0, 0, 0)), a:GetVisualDist(point(0, 0, 0))", "2147483647, 2147483647"},
        {"a:GetDist(point(greatest, greatest, greatest - 1))", "2147483647"},
        {"a:GetVisualDist2D(point(greatest, greatest))", "2147483647"},
    });
    // Two objects 2^32 - 1 apart, edge to edge: the largest distance less their radii, never 0.
    b->pos = Point(INT32_MAX, 0, 0);
    a->pos = Point(INT32_MIN, 0, 0);
    const std::string farthest = std::to_string(INT32_MAX - a->GetRadius() - b->GetRadius());
    EXPECT_EQ(Call("a:GetDist(b)"), farthest);
    EXPECT_EQ(Call("b:GetDist2D(a)"), farthest);
    EXPECT_EQ(Call("a:GetVisualDist(b)"), farthest);
    EXPECT_EQ(Call("b:GetVisualDist2D(a)"), farthest);
    a->pos = Point(1000, 1000, 0);
    b->pos = Point(1600, 1800, 0);
}

// An object off the map has no place to point from or to, and a difference past the range would
// point the other way: both are refused with the error result.
TEST_F(ObjectDistanceTest, VectorsFromOrToNowhereOrPastTheRangeAreRefused)
{
    KGE::GameObject* a = Named("a", "Soldier", Point(1000, 1000, 0));
    KGE::GameObject* b = Named("b", "Soldier", Point(1600, 1800, 0));
    KGE::GameObject* off = Named("off", "Soldier", Point(2000, 2000, 0));
    off->DetachFromMap();
    ExpectCalls({
        {"off:VectorTo(a), off:VectorTo2D(a)", "(0, 0), (0, 0)"},
        {"a:VectorTo(off), a:VectorTo2D(off)", "(0, 0), (0, 0)"},
        {"b:VectorTo(a)", "(-600, -800, 0)"},
    });
    a->pos = Point(INT32_MIN, 0, 0);
    b->pos = Point(INT32_MAX, -100, 0);
    ExpectCalls({
        {"a:VectorTo(b), b:VectorTo2D(a)", "(0, 0), (0, 0)"},
    });
    b->pos = Point(-1, -100, 0);
    ExpectCalls({
        {"a:VectorTo(b), b:VectorTo2D(a)", "(2147483647, -100, 0), (-2147483647, 100)"},
    });
    a->pos = Point(1000, 1000, 0);
    b->pos = Point(1600, 1800, 0);
}

TEST_F(ObjectDistanceTest, AnglesAreSignedDegreesFromTheHeading)
{
    Named("a", "Soldier", Point(1000, 1000));
    Named("b", "Soldier", Point(1000, 2000));
    ExpectCalls({
        {"a:AngleToPoint(point(0, 1000))", "180"},
        {"a:AngleToPoint(point(2000, 1000))", "0"},
        {"a:AngleToPoint(point(2000, 990))", "-1"},
        {"a:AngleToObject(b)", "90"},
        {"a:SetAngle(120)", ""},
        {"a:AngleToObject(b)", "-30"},
        {"a:AngleToPoint(point(1000, 0))", "150"},
        {"g_CObjectFuncs.AngleToObject(a, false)", "0"},
    });
}

TEST_F(ObjectDistanceTest, NearestObjectOfAList)
{
    Named("a", "Soldier", Point(1000, 1000));
    Named("b", "Soldier", Point(2000, 1000));
    Named("c", "Soldier", Point(2000, 1000));
    ExpectCalls({
        {"FindNearestObject(List(a, b, c), point(1800, 1000)) == b", "true"},
        {"FindNearestObject(List(c, b), point(1800, 1000)) == c", "true"},
        {"FindNearestObject(List(a, b), point(1100, 1000)) == a", "true"},
        {"FindNearestObject(List(), point(0, 0))", "false"},
        {"FindNearestObject({}, point(0, 0))", ""},
    });
}

} // namespace
