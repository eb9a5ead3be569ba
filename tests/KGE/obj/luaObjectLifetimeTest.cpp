// Placing, validating and ending objects from the scripts, and the methods of states and channels.
#include "ObjectScriptFixture.h"

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

int Occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class PlacementTest : public ObjectScriptTest {
protected:
    void SetUp() override
    {
        ObjectScriptTest::SetUp();
        // The table of the object placed last, through the class's constructor.
        Run(R"(
          local new = g_Classes.Scripted.new
          g_Classes.Scripted.new = function(class, t, cobject) last = new(class, t, cobject) return last end)");
    }
};

TEST_F(PlacementTest, PlaceAndInitFormsSetUpTheWholeObject)
{
    ExpectCalls({
        {"PlaceAndInit2('Scripted', 1000, 1200)", ""},
        {"last:GetPos()", "(1000, 1200)"},
        {"last:GetAngle(), last:GetScale(), last:GetAxis()", "0, 100, (0, 0, 4096)"},
        {"last:GetFlags(const.gofPermanent)", "4"},
        {"last:GetState() == GetStateIdx('idle')", "true"},
        {"PlaceAndInit3('Scripted', 500, 600, 70, 45, 150, 0x646464, 0, 0, 4096, 'walk')", ""},
        {"last:GetPos(), last:GetAngle(), last:GetScale()", "(500, 600, 70), 45, 150"},
        {"last:GetColorModifier()", "6579300"},
        {"last:GetState() == GetStateIdx('walk')", "true"},
        {"PlaceAndInit('Scripted', point(700, 800), 90, 100, nil, 'die')", ""},
        {"last:GetPos(), last:GetAngle(), last:GetAxis()", "(700, 800), 90, (0, 0, 4096)"},
    });
    // A fifth argument left out or no point is the script language's argument error.
    for (const char* call :
         {"PlaceAndInit('Scripted', point(1, 1))", "PlaceAndInit('Scripted', point(1, 1), 0, 100, 5)"})
        EXPECT_NE(Call(call).find("bad argument #5"), std::string::npos) << call;
    EXPECT_NE(Call("PlaceAndInit('Scripted', 5)").find("bad argument #2"), std::string::npos);
}

TEST_F(PlacementTest, AnUnknownClassIsReportedOncePerRun)
{
    testsupport::LogCapture log("UnknownClassRuns");
    Run("for i = 1, 3 do PlaceAndInit3('Ghost', 10, 10) end");
    EXPECT_EQ(Occurrences(log.Text(), "Object of invalid class 'Ghost' present on map"), 1);
    Run("PlaceAndInit3('Wraith', 10, 10) PlaceAndInit3('Ghost', 10, 10)");
    EXPECT_EQ(Occurrences(log.Text(), "Object of invalid class 'Ghost' present on map"), 2);
    EXPECT_EQ(Occurrences(log.Text(), "Object of invalid class 'Wraith' present on map"), 1);
}

// Placements keep the name of the class they place from one to the next: each object is still of
// the class its own call names, in runs of one class, across changes and with the name built anew.
TEST_F(ObjectScriptTest, EachPlacementIsOfTheClassItNames)
{
    Run("kinds = {} "
        "for i, name in ipairs{'Soldier', 'Soldier', 'Tower', 'Soldier', 'Tow' .. 'er', 'Tower'} do "
        "  local t = {} t.__cobject = __PlaceObject(name, t) kinds[i] = g_CObjectFuncs.GetEnumFlags(t, 0x310) "
        "end");
    EXPECT_EQ(Call("unpack(kinds)"), "512, 512, 272, 512, 272, 272");
    EXPECT_NE(Call("__PlaceObject('Towers', {})").find("unknown class 'Towers'"), std::string::npos);
    EXPECT_NE(Call("__PlaceObject('Towe', {})").find("unknown class 'Towe'"), std::string::npos);
}

TEST_F(PlacementTest, ValidityEntitiesAndDetaching)
{
    KGE::GameObject* soldier = Named("a", "Soldier", Point(1000, 1000));
    ExpectCalls({
        {"IsValid(a), IsValid(5), IsValid(nil), IsValid({})", "true, false, false, false"},
        {"a:HasEntity(), a:GetCurrentLOD()", "true, -1"},
        // Only shape-shifters change their entity.
        {"a:ChangeEntity('Tower')", "false"},
        {"a:DetachFromMap()", ""},
    });
    EXPECT_EQ(soldier->pos, KGE::ptInvalidPos);
    EXPECT_EQ(soldier->GetEntity()->name, KSL::StrID("Soldier"));
    KGE::GameObject::Destroy(soldier);
    ExpectCalls({{"IsValid(a)", "false"}});
}

// A script that drops an object's render object lets the renderer forget the object in it.
TEST_F(PlacementTest, ADroppedRenderObjectForgetsItsObject)
{
    KGE::GameObject* soldier = Named("a", "Soldier", Point(1000, 1000));
    int marker = 0;
    auto* render = reinterpret_cast<KGE::IRenderObj*>(&marker);
    soldier->renderObj = render;
    static std::vector<KGE::IRenderObj*> detached;
    detached.clear();
    KGE::SetRenderObjectDetacher([](KGE::IRenderObj* object) { detached.push_back(object); });
    Run("a:DestroyRenderObj()");
    KGE::SetRenderObjectDetacher(nullptr);
    EXPECT_EQ(soldier->renderObj.load(), nullptr);
    EXPECT_EQ(detached, std::vector<KGE::IRenderObj*>{render});
}

TEST_F(PlacementTest, ClonesCopyTheLookAndARunningMove)
{
    Run(R"(
      function CopyObj(to, from) to.copiedFrom = from.name end
      PlaceAndInit3('Scripted', 1000, 1000, 70, 45, 150, 0x646464, 0, 0, 4096, 'walk')
      source = last
      source.name = 'source'
      source:SetPos(point(2000, 1000, 70), 1000)
    )");
    ExpectCalls({
        // The same class: off the map, with the script table copied.
        {"source:Clone() ~= nil", "true"},
        {"last.copiedFrom, last:GetPos() == source:GetPos()", "source, false"},
        {"last:GetAngle(), last:GetScale(), last:GetState() == GetStateIdx('walk')", "45, 150, true"},
        {"last:TimeToPosInterpolationEnd()", "1000"},
        {"source:Clone('Ghost'), g_CObjectFuncs.Clone(false)", "nil, 0"},
    });
    // Another class stands where the source stands, moves along with it and keeps its own table.
    Run("twin = source:Clone('Soldier')");
    ExpectCalls({
        {"twin:GetPos(), twin:GetAngle(), twin:GetScale(), twin.copiedFrom", "(2000, 1000, 70), 45, 150, nil"},
        {"twin:GetVisualPos() == source:GetVisualPos(), twin:TimeToPosInterpolationEnd()", "true, 1000"},
    });
}

TEST_F(ObjectScriptTest, StatesAndChannelsCountFromOne)
{
    KGE::GameObject* soldier = Named("a", "Soldier", Point(1000, 1000));
    Run("walk, die = GetStateIdx('walk'), GetStateIdx('die')");
    ExpectCalls({
        {"a:GetAnim(1) == a:GetState()", "true"},
        {"a:SetState(walk)", ""},
        {"a:GetAnim() == walk, a:FindAnimChannel(walk), a:HasAnim(walk)", "true, 1, true"},
        {"a:FindAnimChannel(die), a:HasAnim(die)", "0, false"},
        {"a:SetAnim(2, die)", ""},
        {"a:GetAnim(2) == die, a:FindAnimChannel(die)", "true, 2"},
        {"a:IsAnimLooping(), a:IsAnimLooping(2)", "true, false"},
        {"a:SetAnimWeight(2, 40)", ""},
        {"a:GetAnimWeight(2)", "40"},
        {"a:ClearAnim(2)", ""},
        {"a:HasAnim(die)", "false"},
        // A wrong count only prints the usage; channels outside 1..8 are errors.
        {"a:SetAnim(2)", ""},
        {"a:SetAnim(9, die)", ""},
        {"a:GetAnim(0), a:GetAnimWeight(9)", "-1, 0"},
        {"a:HasAnim(die)", "false"},
        {"a:SetStaticFrame(die, 3)", ""},
        {"a:GetState() == die, a:GetFlags(const.gofPauseAnim)", "true, 131072"},
    });
    EXPECT_EQ(soldier->ex->staticFrame, 3);
}

// The walk loops over 800 ms with a step at 200 and a hit at 500.
TEST_F(ObjectScriptTest, MomentsAreFoundFromTheChannelsPhaseAcrossLoops)
{
    Named("a", "Soldier", Point(1000, 1000));
    Run("walk, die = GetStateIdx('walk'), GetStateIdx('die')");
    SetGameTime(0);
    ExpectCalls({
        {"a:SetState(walk)", ""},
        {"a:TimeToMoment(1, 'step'), a:TimeToMoment(1, 'hit'), a:TimeToMoment(1, 'step', 2)", "200, 500, 1000"},
        {"a:TypeOfMoment(1), a:TypeOfMoment(1, 2), a:TypeOfMoment(1, 0)", "step, hit, hit"},
        {"a:TimeToMoment(1, 'jump'), a:TimeToMoment(2, 'step')", "false, false"},
        {"a:TimeToMoment(9, 'step'), a:TypeOfMoment(0)", "false, false"},
    });
    SetGameTime(300);
    ExpectCalls({
        {"a:TimeToMoment(1, 'hit'), a:TimeToMoment(1, 'step'), a:TypeOfMoment(1)", "200, 700, hit"},
        // Two billion moments ahead or behind answer at once; a time past 32 bits is the largest one.
        {"a:TimeToMoment(1, 'hit', 2147483647), a:TimeToMoment(1, 'hit', -2147483647)", "2147483647, 2147483647"},
        {"a:TypeOfMoment(1, 2147483647), a:TimeToMoment(1, 'hit', 2000000)", "hit, 1599999400"},
        {"a:SetAnimSpeed(1, 0)", ""},
        {"a:TimeToMoment(1, 'hit')", "999999999"},
        {"a:SetState(die)", ""},
        {"a:TypeOfMoment(1)", "false"},
    });
}

// A channel played backwards meets its moments in the other order, and a negative count looks back.
TEST_F(ObjectScriptTest, ReversedChannelsSearchMomentsBackwards)
{
    Named("a", "Soldier", Point(1000, 1000));
    Run("walk = GetStateIdx('walk')");
    SetGameTime(0);
    ExpectCalls({{"a:SetState(walk, const.eReverse)", ""}});
    SetGameTime(100);
    ExpectCalls({
        {"a:GetAnimPhase(), a:TimeToMoment(1, 'hit'), a:TimeToMoment(1, 'step')", "700, 200, 500"},
        {"a:TypeOfMoment(1), a:TypeOfMoment(1, 0)", "hit, step"},
    });
}

} // namespace

namespace {

TEST_F(ObjectScriptTest, EntityStateAndSpotTypeExports)
{
    Named("a", "Soldier", KSL::Point(1000, 1000));
    Named("b", "Soldier", KSL::Point(1100, 1000));
    ExpectCalls({
        {"IsValidEntity('Tower'), IsValidEntity('Castle')", "true, false"},
        {"GetAllEntities().Soldier, GetAllEntities().Castle", "true, nil"},
        {"GetStateName(GetStateIdx('walk'))", "walk"},
        {"GetStateNameFormat(GetStateIdx('die'))", "esDie"},
        {"GetStateName(-1), GetStateIdx('flying')", "--invalid state--, -1"},
        {"GetSpotNameByType(0x100000 - 1)", "sp"},
        {"GetEntityAnimSpeedModifier('Soldier', GetStateIdx('walk'))", "100"},
        {"SetEntityAnimSpeedModifier('Soldier', GetStateIdx('walk'), 150)", ""},
        {"GetEntityAnimSpeedModifier('Soldier', GetStateIdx('walk'))", "150"},
        {"GetEntityAnimSpeedModifier('Nobody', 0)", "0"},
        {"CompTables(a, a), CompTables(a, b) == -CompTables(b, a)", "0, true"},
    });
}

} // namespace

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

// What a delete callback does to the world while its object is being destroyed: every action
// completes, each object's delete runs once, and the map deletes each object once.
TEST_F(ObjectScriptTest, WhatADeleteCallbackDoesCompletes)
{
    struct Case {
        const char* action;
        const char* valid;   // IsValid of tower, victim, child, other, placed afterwards
        const char* deletes; // the deletes run of victim, tower, child, other
    };
    const Case cases[] = {
        {"__DestroyObject(self)", "true, false, false, true, false", "1, 0, 1, 0"},
        {"__DestroyObject(tower)", "false, false, false, true, false", "1, 1, 1, 0"},
        {"__DestroyObject(child)", "true, false, false, true, false", "1, 0, 1, 0"},
        {"__DestroyObject(other)", "true, false, false, false, false", "1, 0, 1, 1"},
        {"placed = {} placed.__cobject = __PlaceObject('Soldier', placed) self:Attach(placed, -1)",
         "true, false, false, true, false", "1, 0, 1, 0"},
        {"child:Detach() __DestroyObject(tower)", "false, false, true, true, false", "1, 1, 0, 0"},
        {"__DestroyObject(self) __DestroyObject(tower) __DestroyObject(self)", "false, false, false, true, false",
         "1, 1, 1, 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Named("tower", "Tower", Point(800, 900));
        Named("victim", "Soldier", Point(800, 900));
        Named("child", "Soldier", Point(800, 900));
        Named("other", "Soldier", Point(100, 100));
        Run("placed = nil deletes = {tower = 0, victim = 0, child = 0, other = 0} "
            "for name, t in pairs{tower = tower, victim = victim, child = child, other = other} do "
            "  t.name = name "
            "  t.delete = function(self, ...) deletes[self.name] = deletes[self.name] + 1 "
            "    return g_Classes.Soldier.delete(self, ...) end "
            "end "
            "tower:Attach(victim, -1) victim:Attach(child, -1)");
        const std::string action = std::string("local delete = victim.delete victim.delete = function(self, ...) ") +
                                   c.action + " return delete(self, ...) end";
        Run(action.c_str());
        Run("__DestroyObject(victim)");
        ExpectCalls({{"IsValid(tower), IsValid(victim), IsValid(child), IsValid(other), IsValid(placed)", c.valid},
                     {"deletes.victim, deletes.tower, deletes.child, deletes.other", c.deletes}});
        Run("for _, t in ipairs{tower, child, other} do __DestroyObject(t) end");
        Frames(4);
        EXPECT_EQ(Call("deletes.victim, deletes.tower, deletes.child, deletes.other"), "1, 1, 1, 1");
    }
}

} // namespace
