// The object methods of position, orientation, scale, flags, appearance and user data, called as
// the scripts call them.
#include "ObjectScriptFixture.h"

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

TEST_F(ObjectScriptTest, PositionsAreSetInsideTheRealmAndReadBack)
{
    KGE::GameObject* soldier = Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"a:SetPos(point(1200, 1300, 50))", ""},
        {"a:GetPos()", "(1200, 1300, 50)"},
        {"a:GetVisualPos2D()", "(1200, 1300)"},
        {"a:GetVisualPosPrecise(1)", "(1200, 1300, 50)"},
        {"a:GetVisualPosPrecise()", "(12000, 13000, 500)"},
        // Outside the terrain an ordinary object stays where it was.
        {"a:SetPos(point(-1, 10))", ""},
        {"a:GetPos()", "(1200, 1300, 50)"},
        // A timed move: half way after half the time, and the time left.
        {"a:SetPos(point(2200, 1300, 50), 1000)", ""},
        {"a:IsNowMovingOrRotating()", "true"},
        {"a:TimeToPosInterpolationEnd()", "1000"},
        {"a:PredictPos(500, false)", "(1700, 1300, 50)"},
        // Wrong counts, types and no object give the error results.
        {"a:GetPos(1)", "(0, 0, 0)"},
        {"g_CObjectFuncs.GetPos(false)", "(0, 0, 0)"},
        {"g_CObjectFuncs.GetScale(false)", "0"},
        {"g_CObjectFuncs.GetRadius(7)", "-1"},
    });
    KGE::GameObject::Destroy(soldier);
    ExpectCalls({{"a:SetPos(point(10, 10))", ""}});
    EXPECT_EQ(soldier->pos, KGE::ptInvalidPos);
}

TEST_F(ObjectScriptTest, AnglesFacingAndOrientation)
{
    Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"a:Face(point(2000, 1000), 0)", ""},
        {"a:GetAnglePrecise()", "0"},
        {"a:Face(point(1000, 3000), 0)", ""},
        {"a:GetAnglePrecise()", "5400"},
        {"a:GetAngle()", "90"},
        // Facing the object's own place changes nothing.
        {"a:Face(point(1000, 1000), 0)", ""},
        {"a:GetAngle()", "90"},
        // The direction to a point at the far end of the coordinate range needs 33 bits.
        {"a:Face(point(1000, -2147483647 - 1), 0)", ""},
        {"a:GetAngle()", "270"},
        {"a:Face(point(1000, 3000), 0)", ""},
        {"a:GetOrientation()", "(0, 0, 4096), 270"},
        {"a:GetFaceDir(100)", "(0, 100, 0)"},
        {"a:SetAnglePrecise(21599)", ""},
        {"a:GetAngle()", "359"},
        {"a:GetAngleLocal()", "359"},
        {"a:SetAngle(2147483647), a:GetAngle()", "nil, 127"},
        {"a:SetAngle(-2147483647 - 1), a:GetAnglePrecise()", "nil, -7680"},
        {"a:SetAngle(30, 1000)", ""},
        {"a:TimeToAngleInterpolationEnd()", "1000"},
        {"a:SetAxis(point(4096, 0, 0))", ""},
        {"a:GetAxis()", "(4089, 0, 0)"},
    });
}

TEST_F(ObjectScriptTest, OrientationsSetWholeAndTurnedBy)
{
    Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        // Reading back gives the up vector and the heading that were set, up to the float truncations.
        {"a:SetOrientation(point(0, 0, 1), 270)", ""},
        {"a:GetAxis(), a:GetAngle()", "(0, 0, 4096), 90"},
        {"a:GetOrientation()", "(0, 0, 4096), 270"},
        // A heading past the arc-minutes' range is taken modulo a full turn: 2^31 - 1 degrees is 127.
        {"a:SetOrientation(point(0, 0, 1), 2147483647)", ""},
        {"a:GetOrientation()", "(0, 0, 4096), 127"},
        {"a:SetOrientation(point(1, 0, 1), 30)", ""},
        {"a:GetOrientation()", "(2889, -15, 2871), 29"},
        {"a:SetOrientation(point(0, 3, 4), 45, 1000)", ""},
        {"a:GetOrientation()", "(11, 2450, 3254), 44"},
        {"a:TimeToAxisInterpolationEnd(), a:TimeToAngleInterpolationEnd()", "1000, 1000"},
        // Straight down turns about the horizontal y axis instead of a bisector of zero length.
        {"a:SetOrientation(point(0, 0, -1))", ""},
        {"a:GetAxis(), a:GetAnglePrecise()", "(0, 4089, 0), 10800"},
        {"a:GetOrientation()", "(0, 0, -4096), 0"},
        // Turns add to the current orientation.
        {"a:SetOrientation(point(0, 0, 1), 10)", ""},
        {"a:Rotate(point(0, 0, 4096), 20)", ""},
        {"a:GetAxis(), a:GetAngle()", "(0, 0, 4096), 210"}, // the untilted heading of 10 is stored as 190
        {"a:Rotate(point(4096, 0, 0), 90, 500)", ""},
        {"a:GetOrientation()", "(-1, -4082, -13), 30"}, // up turned onto -y, the heading kept
        {"a:TimeToAngleInterpolationEnd()", "500"},
        {"a:Rotate(point(4096, 0, 0))", ""},
        {"g_CObjectFuncs.SetOrientation(false, point(0, 0, 1))", ""},
    });
}

TEST_F(ObjectScriptTest, ScaleAndSizes)
{
    Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"a:GetScale()", "100"},
        {"a:SetScale(200)", ""},
        {"a:GetScale()", "200"},
        {"a:GetWorldScale()", "200"},
        {"a:GetHeight()", "380"},
        {"a:GetRelativePoint(point(10, 0, 0))", "(1020, 1000, 100)"},
        // The walk's step, twice as long, turned with the object or by the degrees given.
        {"a:GetStepVector(GetStateIdx('walk'), 0)", "(0, 600, 0)"},
        {"a:SetAngle(90)", ""},
        {"a:SetState(GetStateIdx('walk'))", ""},
        {"a:GetStepVector()", "(-600, 0, 0)"},
        {"a:GetStepVector(GetStateIdx('idle'))", "(0, 0, 0)"},
        {"a:GetStepVector(GetStateIdx('walk'), 180)", "(0, -600, 0)"},
        {"g_CObjectFuncs.GetStepVector(false)", "0"},
    });
}

// The scale is a 16-bit percentage: a value it cannot hold is refused and the old one kept, never
// wrapped. Radii worked out from it pass the 32-bit range only to stop at the largest radius.
TEST_F(ObjectScriptTest, ScalesPastTheFieldAreRefusedAndRadiiStopAtTheLargest)
{
    KGE::GameObject* soldier = Named("a", "Soldier", Point(1000, 1000));
    soldier->classInfo->radius = 40000;
    ExpectCalls({
        {"a:SetScale(60000)", ""},
        {"a:GetScale(), a:GetRadius()", "60000, 24000000"},
        {"a:SetScale(70000)", ""},
        {"a:SetScale(-1)", ""},
        {"a:SetScale(65536)", ""},
        {"a:GetScale(), a:GetRadius()", "60000, 24000000"},
        {"a:SetScale(65535)", ""},
        {"a:GetScale(), a:GetRadius()", "65535, 26214000"},
        {"a:SetScale(0)", ""},
        {"a:GetScale(), a:GetRadius()", "0, 0"},
    });
    soldier->classInfo->radius = INT32_MAX;
    ExpectCalls({
        {"a:SetScale(100)", ""},
        {"a:GetRadius()", "2147483647"},
        {"a:SetScale(101)", ""},
        {"a:GetRadius()", "2147483647"},
        {"a:SetScale(50)", ""},
        {"a:GetRadius()", "1073741823"},
    });
}

// An object's box is its entity's box moved to where the object is seen; off the map (at the least
// integers) and at the range's ends it is held in the range, so its minimum never passes its maximum.
TEST_F(ObjectScriptTest, BoundingBoxesKeepTheirMinimumBelowTheirMaximumAnywhere)
{
    KGE::GameObject* tower = Named("t", "Tower", Point(3000, 3000, 0));
    const auto holds = [](const KSL::Box& box, const Point& at) {
        return box.min.x <= at.x && at.x <= box.max.x && box.min.y <= at.y && at.y <= box.max.y &&
               box.min.z <= box.max.z;
    };
    EXPECT_TRUE(holds(tower->GetBoundingBox(), Point(3000, 3000, 0)));
    KGE::GameObject* off = Named("off", "Tower", Point(2000, 2000, 0));
    off->DetachFromMap();
    EXPECT_TRUE(holds(off->GetBoundingBox(), KGE::ptInvalidPos));
    // Set in place, as an object that went there would stand.
    const struct {
        Point at;
        const char* where;
    } cases[] = {
        {Point(INT32_MAX - 1, INT32_MAX - 1, INT32_MAX - 1), "at the greatest corner"},
        {Point(INT32_MIN + 1, INT32_MIN + 1, INT32_MIN + 1), "at the least corner"},
        {Point(INT32_MAX - 1, INT32_MIN + 1, 0), "at a mixed corner"},
    };
    for (const auto& c : cases) {
        tower->pos = c.at;
        EXPECT_TRUE(holds(tower->GetBoundingBox(), c.at)) << c.where;
    }
    tower->pos = Point(3000, 3000, 0);
}

// Speeds and weights of a channel are 16-bit percentages: past them the call is refused, the old
// value kept and the phase stays counted forwards.
TEST_F(ObjectScriptTest, AnimationSpeedsAndWeightsPastTheFieldAreRefused)
{
    Named("a", "Soldier", Point(1000, 1000));
    Run("walk = GetStateIdx('walk')");
    SetGameTime(0);
    ExpectCalls({
        {"a:SetState(walk)", ""},
        {"a:SetAnimSpeed(1, 32767), a:SetAnimWeight(1, 32767)", "nil"},
        {"a:GetAnimSpeed(1), a:GetAnimWeight(1)", "32767, 32767"},
        {"a:SetAnimSpeed(1, 40000), a:SetAnimWeight(1, 40000)", "nil"},
        {"a:SetAnimSpeed(1, 65536), a:SetAnimWeight(1, 65536)", "nil"},
        {"a:SetAnimSpeed(1, 40000, 100), a:SetAnimWeight(1, 2147483647, 100)", "nil"},
        {"a:GetAnimSpeed(1), a:GetAnimWeight(1)", "32767, 32767"},
        // A channel started with them plays at the default speed and weight.
        {"a:SetAnim(2, walk, 0, 40000, 65536)", ""},
        {"a:GetAnimSpeed(2), a:GetAnimWeight(2)", "100, 100"},
    });
    SetGameTime(400);
    ExpectCalls({
        {"a:SetAnimSpeed(2, 40000)", ""},
        {"a:GetAnimSpeed(2), a:GetAnimPhase(2)", "100, 400"},
    });
}

TEST_F(ObjectScriptTest, FlagsPlayerAndEnemies)
{
    Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"a:SetFlags(const.gofFreeFlag)", ""},
        {"a:GetFlags(const.gofFreeFlag + const.gofPermanent)", "524288"},
        {"a:ClearFlags(const.gofFreeFlag)", ""},
        {"a:GetFlags(const.gofFreeFlag)", "0"},
        {"a:GetEnumFlags(const.efUnit)", "512"},
        {"a:SetPlayer(3)", ""},
        {"a:GetPlayer()", "3"},
        {"a:GetEnumFlags(0x08000000)", "134217728"},
        {"a:SetPlayer(9)", ""},
        {"a:GetPlayer()", "3"},
        {"a:GetEnemies()", "0"},
    });
    realm->GetDiplomacy()->SetRelation(3, 5, 1);
    ExpectCalls({{"a:GetEnemies()", "536870912"}});
}

TEST_F(ObjectScriptTest, OpacityColourAndFadeDistances)
{
    Named("a", "Soldier", Point(1000, 1000));
    SetGameTime(0);
    ExpectCalls({
        {"a:GetColor()", "-1"},
        {"a:SetOpacity(150)", ""},
        {"a:GetOpacity()", "100"},
        {"a:SetOpacity(-5)", ""},
        {"a:GetOpacity()", "0"},
        {"a:SetOpacity(100)", ""},
        {"a:SetOpacity(0, 1000)", ""},
        {"a:SetColorModifier(0x000000, 1000)", ""},
    });
    SetGameTime(500);
    ExpectCalls({
        {"a:GetOpacity()", "50"},
        // Half way through a fade from 100 percent to 0 in each channel, with the fade marker on top.
        {"a:GetColorModifier()", "-13487566"},
        {"a:GetFadeDistances()", "-1, -1"},
        {"a:SetMirrored(true)", ""},
        {"a:GetMirrored()", "true"},
        {"a:SetMaterialID('Gold')", ""},
        {"a:GetMaterialID()", "Gold"},
    });
}

TEST_F(ObjectScriptTest, UserDataWordsAndSlots)
{
    Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"a:SetUserData16(1, 2)", ""},
        {"a:GetUserData()", "65538"},
        {"a:GetUserData16()", "1, 2"},
        {"a:SetUserData16Lo(0x12345)", ""},
        {"a:GetUserData16()", "1, 9029"},
        {"a:SetUserData16Hi(7)", ""},
        {"a:GetUserData16()", "7, 9029"},
        {"a:SetUserData(-1)", ""},
        {"a:GetUserData16()", "65535, 65535"},
        {"a:SetUserDataEx(8, 5)", ""},
        {"a:SetUserDataEx(-1, 5)", ""},
        {"a:GetUserDataEx(8)", "0"},
        {"a:SetUserDataEx(2, 44)", ""},
        {"a:GetUserDataEx(2)", "44"},
        {"a:SetUserDataEx16(0, -1, -1)", ""},
        {"a:GetUserDataEx(0)", "-1"},
        {"a:GetUserDataEx16(0)", "-1, -1"},
        {"a:GetUserDataEx16(9)", "0, 0"},
        // A negative low half keeps the high half as given.
        {"a:SetUserDataEx16(1, 2, -1)", ""},
        {"a:GetUserDataEx(1)", "196607"},
        {"a:GetUserDataEx16(1)", "2, -1"},
    });
}

} // namespace
