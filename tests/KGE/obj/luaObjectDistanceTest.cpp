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
