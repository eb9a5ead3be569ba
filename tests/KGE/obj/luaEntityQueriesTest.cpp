// The entity queries through the script machine, asked of objects and of entity names alike.
#include "ObjectScriptFixture.h"

#include "KSL/math/crRandom.h"

#include <memory>
#include <utility>

namespace {

using KSL::Point;
using objtest::ObjectScriptTest;

TEST_F(ObjectScriptTest, StateQueriesByObjectOrByName)
{
    Named("a", "Soldier", Point(1000, 1000));
    Run(R"(
      walk, die, ruin = GetStateIdx('walk'), GetStateIdx('die'), GetStateIdx('ruin')
      function Moments(list)
        local texts = {}
        for i, m in ipairs(list) do texts[i] = m.type .. "@" .. m.time end
        return table.concat(texts, " ")
      end
    )");
    ExpectCalls({
        {"a:HasState(walk), HasState('Soldier', die), HasState('Soldier', ruin)", "true, true, false"},
        {"a:GetNumStates() == GetNumStates('Soldier'), #EnumValidStates('Tower')", "true, 2"},
        {"table.concat(a:GetStates(), ' '), table.concat(GetStates('Tower'), ' ')", "idle walk die, idle ruin"},
        {"Moments(a:GetStateMoments(walk)), #GetStateMoments('Soldier', die), #GetStateMoments('Soldier', ruin)",
         "step@200 hit@500, 0, 0"},
        {"a:GetAnimMomentsCount(walk), GetAnimMomentsCount('Soldier', walk, 'hit')", "2, 1"},
        {"GetAnimMomentsCount('Soldier', walk, 'jump'), GetAnimMomentsCount('Soldier', ruin)", "0, -1"},
        // A missing entity is a reported error with the function's error result.
        {"HasState('Castle', walk), GetNumStates('Castle'), #GetStates('Castle')", "false, 0, 0"},
    });
}

TEST_F(ObjectScriptTest, StepLengthsAreScaledForObjectsOnly)
{
    KGE::GameObject* a = Named("a", "Soldier", Point(1000, 1000));
    a->SetScale(50);
    Run("walk, die = GetStateIdx('walk'), GetStateIdx('die')");
    ExpectCalls({
        {"a:SetState(walk)", ""},
        {"a:GetStepLength(), a:GetStepLength(walk), a:GetStepLength(die)", "150, 150, 0"},
        {"GetStepLength('Soldier', walk), GetStepLength('Soldier', GetStateIdx('ruin'))", "300, -1"},
        {"GetStepLength('', walk), GetStepLength('Castle', walk)", "0, 0"},
    });
}

// The walk lasts 800 ms and loops, with a step at 200 and a hit at 500; the die lasts 500 ms.
TEST_F(ObjectScriptTest, AnimationTimesOfObjectsAndEntities)
{
    Named("a", "Soldier", Point(1000, 1000));
    SetGameTime(0);
    Run("walk, die, ruin, idle = GetStateIdx('walk'), GetStateIdx('die'), GetStateIdx('ruin'), GetStateIdx('idle')");
    ExpectCalls({
        {"a:SetState(walk)", ""},
        {"a:GetAnimDuration(), a:GetAnimDuration(die), GetAnimDuration('Soldier', walk)", "800, 500, 800"},
        {"GetAnimDuration('Soldier', ruin), GetAnimDuration('Castle', walk)", "0, 0"},
        {"a:IsStaticAnim(), IsStaticAnim('Tower', idle), IsStaticAnim('Soldier', ruin)", "false, true, true"},
        // An object counts from its phase, an entity from the animation's start.
        {"a:GetAnimMoment(die, 'hit'), GetAnimMoment('Soldier', walk, 'step', 2)", "500, 1000"},
        {"GetAnimMoment('Soldier', die, 'step'), GetAnimMoment('Soldier', walk, 'step', 0)", "false, false"},
    });
    SetGameTime(300);
    ExpectCalls({{"a:GetAnimMoment(walk, 'step'), GetAnimMoment('Soldier', walk, 'step')", "700, 200"}});
    // A content file's duration and step length beyond what the percent scaling can hold.
    lua_getglobal(L, "walk");
    KGE::Entity::State* walk = KGE::FindEntity(KSL::StrID("Soldier"))->GetState(false, int32_t(lua_tointeger(L, -1)));
    lua_pop(L, 1);
    ASSERT_NE(walk, nullptr);
    walk->duration = walk->stepLength = 2000000000;
    walk->speed = 50;
    ExpectCalls({{"GetAnimDuration('Soldier', walk), GetStepLength('Soldier', walk)", "2147483647, 2000000000"}});
}

// The soldier's idle spots are Hand 0, Hand 1 and Origin 2, its walk spots Hand 3, Hand 4 and Origin 5;
// the tower's idle spots are Origin 0 and Top 1 (at a height of 500, turned by 90 degrees).
TEST_F(ObjectScriptTest, SpotRangesAndSpotsByObjectOrByName)
{
    Named("a", "Soldier", Point(1000, 1000));
    Run(R"(
      walk, idle = GetStateIdx('walk'), GetStateIdx('idle')
      hand, top, origin = const.spHand, const.spTop, const.spOrigin
    )");
    ExpectCalls({
        {"a:SetState(walk)", ""},
        {"a:HasSpot(origin), a:HasSpot(hand), a:HasSpot(top), HasSpot('Soldier', idle, hand)",
         "true, true, false, true"},
        {"a:GetSpotRange(hand)", "3, 4"},
        // Ids far below the base name no spot type.
        {"a:GetSpotRange(-2147483647 - 1), GetSpotNameByType(-2147483647 - 1)", "-1, sp"},
        {"GetSpotRange('Soldier', idle, top)", "-1, -2"},
        {"GetSpotBeginIndex('Tower', idle, top), GetSpotEndIndex('Tower', idle, top)", "1, 2"},
        {"a:GetSpotBeginIndex(top), a:GetSpotEndIndex(top)", "-1, -1"},
        {"a:GetAllSpotsBeginIndex(walk), GetAllSpotsEndIndex('Soldier', walk)", "3, 6"},
        {"GetSpotsType('Soldier', 4) == hand, GetSpotsType('Tower', 99)", "true, -1"},
        {"GetSpotName('Tower', 1), GetSpotName('Tower', 99)", "Top, "},
        {"GetSpotAngle('Tower', 1), GetSpotScale('Tower', 1), GetSpotScale('Tower', 99)", "90, 100, 100"},
        {"select('#', GetSpotAnnotation('Tower', 1))", "0"},
        {"GetEntitySpotPos('Tower', 1), GetEntitySpotPos('Castle', 1)", "(0, 0, 500), (0, 0, 0)"},
    });
}

TEST_F(ObjectScriptTest, RandomSpotsAreDrawnFromTheTypesRange)
{
    std::unique_ptr<KSL::IRandomGenerator> random(KSL::CreateMersenneTwister());
    KSL::IRandomGenerator* const previous = std::exchange(KSL::g_pRandom, random.get());
    Named("a", "Soldier", Point(1000, 1000));
    Run(R"(
      walk, idle = GetStateIdx('walk'), GetStateIdx('idle')
      hand, top = const.spHand, const.spTop
      a:SetState(walk)
      drawn = {}
      for i = 1, 40 do drawn[a:GetRandomSpot(hand)] = true; drawn[a:GetRandomSpotSync(hand)] = true end
    )");
    ExpectCalls({
        {"drawn[3], drawn[4], drawn[2], drawn[5]", "true, true, nil, nil"},
        {"GetRandomSpot('Tower', idle, top), GetRandomSpotSync('Tower', idle, top)", "1, 1"},
        {"GetRandomSpot('Soldier', idle, top), a:GetRandomSpotSync(top)", "-1, -1"},
    });
    KSL::g_pRandom = previous;
}

TEST_F(ObjectScriptTest, EntityNameQueriesAndReloadedMoments)
{
    Named("a", "Soldier", Point(1000, 1000));
    Run(R"(
      walk, die, ruin = GetStateIdx('walk'), GetStateIdx('die'), GetStateIdx('ruin')
      AnimMoments = {Soldier = {walk = {{type = 'jump', time = 100}, {type = 'land', time = 700}}}}
    )");
    ExpectCalls({
        {"IsEntityAnimLooping('Soldier', walk), IsEntityAnimLooping('Soldier', die)", "true, false"},
        {"IsEntityAnimLooping('Soldier', ruin), IsEntityAnimLooping('Castle', walk)", "false, false"},
        {"GetEntityStepVector('Soldier', walk), GetEntityStepVector('Soldier', -1)", "(0, 300, 0), (0, 0, 0)"},
        {"IsEntityAnimLooping(a, walk), GetEntityStepVector(a, walk)", "-1, 0"},
        {"a:ReloadStateMoments('walk'), ReloadStateMoments('Soldier', 'ruin')", "true, false"},
        {"GetAnimMomentsCount('Soldier', walk, 'land'), GetAnimMomentsCount('Soldier', walk, 'hit')", "1, 0"},
    });
}

// The tower's idle surfaces block passage within 200 of its centre; the soldier has none.
TEST_F(ObjectScriptTest, SurfaceMasksAndRadii)
{
    Named("t", "Tower", Point(1000, 1000));
    Run("idle, walk = GetStateIdx('idle'), GetStateIdx('walk')");
    ExpectCalls({
        {"t:HasSurfaces(const.asBlockPass), HasSurfaces('Soldier', const.asBlockPass)", "true, false"},
        {"t:HasSurfaces(0), HasSurfaces('Castle', const.asBlockPass)", "false, false"},
        {"t:GetSurfacesRadius(idle) > 0, GetSurfacesRadius('Tower', walk), GetSurfacesRadius('Tower')", "true, 0, 100"},
    });
}

// The tower's idle surfaces are the two halves of a square from (-200, -200) to (200, 200).
TEST_F(ObjectScriptTest, SurfacesAsTrianglesAndBounds)
{
    Named("t", "Tower", Point(1000, 1000));
    Run(R"(
      idle = GetStateIdx('idle')
      function Points(list)
        local texts = {}
        for i, p in ipairs(list) do texts[i] = tostring(p) end
        return table.concat(texts, " ")
      end
    )");
    ExpectCalls({
        // The second half shares the first's longest edge the other way round.
        {"Points(t:GetSurfacesAsBoxes(idle, const.asBlockPass))", "(200, 200) (-200, -200) (200, -200)"},
        {"Points(GetSurfacesConvexBounds('Tower', idle, const.asBlockPass, 10))",
         "(-210, -210, 0) (-210, 211, 0) (211, 211, 0) (211, -210, 0)"},
        {"#GetSurfacesConvexBounds('Tower', idle, const.asBlockPass, -5)", "4"},
        // A margin past the 32-bit range holds the corners at its edge, never turning the rectangle round.
        {"Points(GetSurfacesConvexBounds('Tower', idle, const.asBlockPass, 2147483647))",
         "(-2147483648, -2147483648, 0) (-2147483648, 2147483647, 0) (2147483647, 2147483647, 0) "
         "(2147483647, -2147483648, 0)"},
        {"select('#', GetSurfacesAsBoxes('Tower', idle, 0x30)), #GetSurfacesConvexBounds('Tower', idle, 0x30, 0)",
         "0, 0"},
        {"#GetSurfacesAsBoxes('Tower', idle, const.asWalk), #GetSurfacesAsBoxes('Castle', idle, const.asWalk)", "0, 0"},
    });
}

TEST_F(ObjectScriptTest, AnUnnamedOnlyStateIsCalledDefault)
{
    CompileEntities({{"Rock", R"(<entity><state id=""/></entity>)"}});
    ExpectCalls({{"table.concat(GetStates('Rock'), ' ')", "default"}});
}

} // namespace
