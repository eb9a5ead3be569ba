// Game objects in a running realm: their life in the map, their motion over time, attachments and
// states, and their script tables.
#include "WorldFixture.h"

#include "KGE/obj/objects/objAllocators.h"
#include "KSL/math/crAxisAngle.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using KGE::GameObject;
using KSL::Point;
using objtest::WorldTest;

constexpr int32_t NH = Point::NoHeight;

bool Holds(const KGE::ObjectVector& list, const GameObject* object)
{
    return std::find(list.begin(), list.end(), object) != list.end();
}

TEST_F(WorldTest, ObjectsLiveInTheMapUntilTheFourthFrameAfterTheirDestruction)
{
    GameObject* soldier = Place("Soldier", Point(100, 100));
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(soldier->handle), 0xFFFFFF00u); // index -1, generation 0
    GameObject* waiting = Place("Soldier", KGE::ptInvalidPos);
    KGE::ObjectVector all, detached;
    map->CollectAll(all, 0, 0);
    map->CollectDetached(detached, 0, 0);
    EXPECT_TRUE(Holds(all, soldier));
    EXPECT_FALSE(Holds(all, waiting));
    EXPECT_TRUE(Holds(detached, waiting));
    EXPECT_EQ(soldier->GetZ(), 100); // on the ground of the flat realm

    KGE::Handle handle = soldier->handle;
    GameObject::Destroy(soldier);
    GameObject::Destroy(soldier); // a second time does nothing
    EXPECT_TRUE(soldier->flags & KGE::gofWaitingGC);
    all.clear();
    map->CollectAll(all, 0, 0);
    EXPECT_FALSE(Holds(all, soldier));
    char stats[64];
    EXPECT_EQ(static_cast<KGE::CMap*>(map)->GetStats(0, 0, 0, stats, sizeof stats), 0) << "nothing below detail 1";
    const int length = static_cast<KGE::CMap*>(map)->GetStats(0, 0, 1, stats, sizeof stats);
    EXPECT_EQ(std::string(stats, static_cast<size_t>(length)), "Map objects for GC: 1\n");
    Frames(3);
    EXPECT_EQ(KGE::g_pHandleManager->Resolve(handle), soldier); // the renderer may still draw it
    Frames(1);
    EXPECT_EQ(KGE::g_pHandleManager->Resolve(handle), nullptr);
    EXPECT_EQ(handle, 0);
    // The freed slot goes to the back of the free list.
    GameObject* next = Place("Soldier", Point(200, 200));
    EXPECT_EQ(KGE::HandleIndex(next->handle), -3);
}

TEST_F(WorldTest, EachObjectMadeIsToldOnceToTheFrameBuilder)
{
    KGE::TakeGameObjectsMade();
    Place("Soldier", Point(100, 100));
    Place("Soldier", KGE::ptInvalidPos);
    EXPECT_EQ(GameObject::Create(KSL::StrID("NoSuchClass"), Point(100, 100)), nullptr);
    EXPECT_EQ(KGE::TakeGameObjectsMade(), 2u);
    EXPECT_EQ(KGE::TakeGameObjectsMade(), 0u);
}

// Objects placed off the map and destroyed leave the extension they share untouched, while the
// frame builder reads it through other objects (a race the thread sanitizer build reports).
TEST_F(WorldTest, ObjectsPlacedOffTheMapAndDestroyedLeaveTheSharedExtensionToItsReaders)
{
    const KGE::GameObjectEx& shared = KGE::GameObjectEx::Default();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load())
            EXPECT_FALSE(shared.HasTransition());
    });
    for (int i = 0; i < 200; ++i)
        if (GameObject* object = Place("Soldier", KGE::ptInvalidPos)) {
            EXPECT_FALSE(object->HasOwnEx());
            GameObject::Destroy(object);
        }
    done = true;
    reader.join();
    EXPECT_FALSE(KGE::GameObjectEx::DefaultChanged());
}

TEST_F(WorldTest, MovesAndTurnsAreReadAtATimeOfTheObjectsClock)
{
    GameObject* unit = Place("Soldier", Point(0, 100, 50));
    SetGameTime(1000);
    unit->SetPos(Point(1000, 100, 50), 1000, 1000);
    EXPECT_EQ(unit->GetVisualPos(1500), Point(500, 100, 50));
    EXPECT_EQ(unit->GetVisualPos(2000), Point(1000, 100, 50));
    EXPECT_EQ(unit->GetVisualPos(2500), Point(1000, 100, 50));
    EXPECT_EQ(unit->GetVisualPos(2500, true), Point(1500, 100, 50));
    EXPECT_TRUE(unit->flags & KGE::kGofMoving);
    SetGameTime(1250);
    EXPECT_EQ(unit->TimeToPosInterpolationEnd(), 750);
    EXPECT_EQ(unit->GetVelocity(), Point(1000, 0, 0));

    // A turn takes the shorter way through 0.
    unit->SetAngle(21000, 1250, 0);
    unit->SetAngle(600, 1250, 1000);
    EXPECT_EQ(unit->GetVisualAngleAt(1500), 21300);
    EXPECT_EQ(unit->GetVisualAngleAt(1750), 0);
    EXPECT_EQ(unit->GetVisualAngleAt(2250), 600);
    unit->SetAngle(-60, 1250, 0);
    EXPECT_EQ(unit->angle, -60);

    // A move that interrupts another starts where the object visibly is.
    SetGameTime(1500);
    unit->SetPos(Point(1000, 1100, 50), 1500, 1000);
    EXPECT_EQ(unit->GetVisualPos(1500), Point(500, 100, 50));

    unit->SetAxis(0, 0, 1, 1500, 0);
    EXPECT_NEAR(unit->axis[2], 4096, 8); // one Newton step of the fast inverse root
    EXPECT_EQ(unit->axis[0], 0);
}

TEST_F(WorldTest, AMoveOnTheGroundReadsTheGroundOfTheWayAndTheMapFollowsThePosition)
{
    GameObject* unit = Place("Soldier", Point(100, 100));
    SetGameTime(0);
    unit->SetPos(Point(3000, 100), 0, 100);
    EXPECT_EQ(unit->GetVisualPos(50), Point(1550, 100, 100));
    // Now in the second map slot.
    KGE::ObjectVector inSecond;
    map->CollectBox(KSL::Box(Point(1600, 0), Point(3200, 1600)), inSecond, 0, 0);
    EXPECT_TRUE(Holds(inSecond, unit));
    unit->DetachFromMap();
    EXPECT_EQ(unit->pos, KGE::ptInvalidPos);
    KGE::ObjectVector detached;
    map->CollectDetached(detached, 0, 0);
    EXPECT_TRUE(Holds(detached, unit));
}

// A move on the ground that interrupts another starts where the object is seen, on the ground there.
TEST_F(WorldTest, AMoveOnTheGroundThatInterruptsAnotherStartsWhereTheObjectIsSeen)
{
    GameObject* unit = Place("Soldier", Point(100, 100));
    SetGameTime(0);
    unit->SetPos(Point(3000, 100), 0, 100);
    unit->SetPos(Point(1550, 1100), 50, 100);
    EXPECT_EQ(unit->GetVisualPos(50), Point(1550, 100, 100));
    EXPECT_EQ(unit->GetVisualPos(100), Point(1550, 600, 100));
    EXPECT_EQ(unit->GetVisualPos(150), Point(1550, 1100, 100));
}

TEST_F(WorldTest, AttachedObjectsFollowTheirParentAndGoWithIt)
{
    GameObject* tower = Place("Tower", Point(1000, 1000));
    GameObject* guard = Place("Soldier", Point(100, 100));
    KGE::Entity* entity = tower->GetEntity();
    int32_t first = 0, end = 0;
    entity->GetSpotRange(tower->state, KGE::Entity::SpotTypeId(KSL::StrID("Top")), first, end);
    ASSERT_EQ(end - first, 1);
    GameObject::Attach(tower, guard, first);
    EXPECT_EQ(guard->GetParent(), tower);
    EXPECT_EQ(tower->GetAttachCount(), 1);
    EXPECT_EQ(tower->GetAttach(0), guard);
    EXPECT_EQ(tower->GetAttach(-1), nullptr);
    EXPECT_EQ(tower->GetAttach(1), nullptr);
    EXPECT_EQ(guard->GetVisualPos(0), Point(1000, 1000, 600)); // the spot 500 above the ground at 100

    // The parent's move carries the guard along.
    SetGameTime(0);
    tower->SetPos(Point(2000, 1000), 0, 1000);
    EXPECT_EQ(guard->GetVisualPos(500), Point(1500, 1000, 600));

    // A parent never becomes its child's child.
    GameObject::Attach(guard, tower, -1);
    EXPECT_EQ(tower->GetParent(), nullptr);
    GameObject::Attach(tower, tower, first);
    EXPECT_EQ(tower->GetAttachCount(), 1);

    GameObject::Destroy(tower);
    EXPECT_TRUE(guard->flags & KGE::gofWaitingGC);
}

// A chain of attached objects holds at most 64 objects, counted through the child's own attached
// objects too: the transforms recurse once an object of the chain, on the frame builder's stack.
TEST_F(WorldTest, AChainOfAttachedObjectsIsBounded)
{
    std::vector<GameObject*> chain{Place("Tower", Point(1000, 1000))};
    while (chain.size() < size_t(GameObject::kMaxAttachDepth)) {
        GameObject* next = Place("Tower", Point(1000, 1000));
        ASSERT_EQ(GameObject::Attach(chain.back(), next, -1), nullptr) << chain.size();
        chain.push_back(next);
    }
    EXPECT_EQ(chain.back()->AttachChainLength(), GameObject::kMaxAttachDepth);
    EXPECT_EQ(chain.back()->GetVisualPos(0), chain.front()->GetVisualPos(0));
    GameObject* extra = Place("Tower", Point(100, 100));
    EXPECT_STREQ(GameObject::Attach(chain.back(), extra, -1), "the chain of attached objects would hold more than 64 objects");
    EXPECT_EQ(extra->GetParent(), nullptr);
    EXPECT_EQ(chain.back()->GetAttachCount(), 0);
    // A pair placed under the last but one would make 65 as well; one object there is the 64th.
    GameObject* pairTop = Place("Tower", Point(100, 100));
    ASSERT_EQ(GameObject::Attach(pairTop, extra, -1), nullptr);
    EXPECT_NE(GameObject::Attach(chain[chain.size() - 2], pairTop, -1), nullptr);
    EXPECT_EQ(pairTop->GetParent(), nullptr);
    EXPECT_EQ(GameObject::Attach(chain[chain.size() - 2], extra, -1), nullptr);
    EXPECT_EQ(extra->GetParent(), chain[chain.size() - 2]);
    EXPECT_STREQ(GameObject::Attach(extra, chain.front(), -1), "the object would become its own ancestor");
}

// Durations come from scripts with any value: one that ends past the clock's range still runs.
TEST_F(WorldTest, FadesAndMovesEndingPastTheClocksRangeRun)
{
    GameObject* tower = Place("Tower", Point(1000, 1000));
    SetGameTime(1000);
    tower->SetOpacity(0, 1000, INT32_MAX);
    EXPECT_EQ(tower->GetOwnOpacityAt(1000), 100);
    tower->SetColorModifier(0x000000, 1000, INT32_MAX);
    EXPECT_EQ(tower->GetColorModifier(1000), 0xFF646464u);
    tower->SetPos(Point(2000, 1000), 1000, INT32_MAX);
    EXPECT_EQ(tower->GetTransitionEndTime(), INT32_MAX);
}

TEST_F(WorldTest, ADetachedObjectKeepsTheOrientationItWasSeenWith)
{
    GameObject* tower = Place("Tower", Point(1000, 1000));
    GameObject* flag = Place("Soldier", Point(100, 100));
    tower->SetAngleDeg(90, 0, 0);
    const int32_t top = KGE::Entity::SpotTypeId(KSL::StrID("Top"));
    int32_t first = 0, end = 0;
    tower->GetEntity()->GetSpotRange(tower->state, top, first, end);
    GameObject::Attach(tower, flag, first);
    // The tower's 90 degrees and the spot's 90.
    EXPECT_EQ(flag->GetWorldVisualAngle(1), 180 * 60);
    GameObject::Detach(tower, flag);
    EXPECT_EQ(flag->GetParent(), nullptr);
    EXPECT_EQ(flag->angle, 180 * 60);
}

TEST_F(WorldTest, ChildrenOnEquallyNamedSpotsSpreadOverThemAfterAStateChange)
{
    GameObject* soldier = Place("Soldier", Point(500, 500));
    GameObject* sword = Place("Tower", Point(100, 100));
    GameObject* shield = Place("Tower", Point(100, 200));
    int32_t first = 0, end = 0;
    soldier->GetEntity()->GetSpotRange(soldier->state, KGE::Entity::SpotTypeId(KSL::StrID("Hand")), first, end);
    ASSERT_EQ(end - first, 2);
    GameObject::Attach(soldier, sword, first);
    GameObject::Attach(soldier, shield, first);
    soldier->SetState(StateOf("walk"));
    EXPECT_EQ(soldier->state, StateOf("walk"));
    EXPECT_NE(sword->ex->idxAttachSpot, shield->ex->idxAttachSpot);
    EXPECT_TRUE(sword->flags & KGE::kGofSpotReassigned);
    // A state the entity lacks ends in its first state.
    soldier->SetState(StateOf("ruin"));
    EXPECT_EQ(soldier->state, StateOf("idle"));
}

TEST_F(WorldTest, RealTimeAnimationAndRenderMarksReachTheWholeTree)
{
    GameObject* tower = Place("Tower", Point(1000, 1000));
    GameObject* guard = Place("Soldier", Point(100, 100));
    GameObject::Attach(tower, guard, -1);
    tower->SetFlags(KGE::gofRealTimeAnim);
    EXPECT_TRUE(guard->flags & KGE::gofRealTimeAnim);
    KGE::g_pGameSession->Time().animTime = 777;
    EXPECT_EQ(guard->GetTime(), 777);
    tower->ClearFlags(KGE::gofRealTimeAnim);
    EXPECT_FALSE(guard->flags & KGE::gofRealTimeAnim);

    // Setting on-ground marks the render state but keeps the cached height; the marks reset it.
    (void)guard->GetZ();
    guard->groundZ = 12;
    guard->SetFlags(KGE::gofOnGround);
    EXPECT_EQ(guard->flags & KGE::kGofRenderMarks, KGE::kGofRenderMarks);
    EXPECT_EQ(guard->groundZ, 12);
    guard->SetFlags(KGE::kGofPositionChanged);
    EXPECT_EQ(guard->groundZ, NH);
}

TEST_F(WorldTest, ScriptedClassesGetTheirTablesAndLoseThemWithTheObject)
{
    GameObject* object = Place("Scripted", Point(100, 100));
    EXPECT_EQ(objtest::WorldTest::L, KGE::g_pLuaState);
    lua_getglobal(L, "created");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    const int top = KGE::LookupLuaTable(object);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, top);
    // A plain class gets none.
    GameObject* plain = Place("Soldier", Point(100, 100));
    KGE::LookupLuaTable(plain);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, top);

    Run("local t = debug.getregistry().__cobjectToCObject for k, v in pairs(t) do v.count = 5 v.name = '5' "
        "v.flag = true v.spot = point(1, 2, 3) v.pair = {point(1, 1), point(2, 2)} v.__colors = {1, '2', 'x', 3} end");
    using KSL::StrID;
    EXPECT_EQ(KGE::GetLuaMemberInt(StrID("count"), object), 5);
    EXPECT_EQ(KGE::GetLuaMemberInt(StrID("name"), object), KGE::kLuaMissingInt);
    EXPECT_STREQ(KGE::GetLuaMemberString(StrID("name"), object), "5");
    EXPECT_EQ(KGE::GetLuaMemberInt(StrID("flag"), object), 1);
    EXPECT_TRUE(KGE::GetLuaMemberBool(StrID("flag"), object));
    EXPECT_FALSE(KGE::GetLuaMemberBool(StrID("count"), object));
    EXPECT_EQ(KGE::GetLuaMemberPoint(StrID("spot"), object), Point(1, 2, 3));
    EXPECT_EQ(KGE::GetLuaMemberPoint(StrID("pair"), object), KGE::kLuaMissingPoint);
    std::vector<int32_t> colors;
    KGE::GetLuaMemberColors(object, colors);
    EXPECT_EQ(colors, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(lua_gettop(L), top);

    GameObject::Destroy(object);
    lua_getglobal(L, "deleted");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
}

TEST_F(WorldTest, ScriptsPlaceMoveAndAttachObjects)
{
    Run("f = g_CObjectFuncs soldier = {} soldier.__cobject = __PlaceObject('Soldier', soldier) "
        "tower = {} tower.__cobject = __PlaceObject('Tower', tower) "
        "f.SetPos(tower, point(800, 900)) f.SetPos(soldier, point(100, 200)) f.SetAngle(soldier, 45) "
        "f.Attach(tower, soldier, -1) "
        "ok = IsValid(soldier) and f.GetNumAttaches(tower) == 1 and f.GetNumAttaches(soldier) == 0 "
        "and f.GetAngle(tower) == 0 and f.GetPos(tower) == point(800, 900)");
    lua_getglobal(L, "ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
    // Unknown classes raise.
    EXPECT_NE(luaL_dostring(L, "__PlaceObject('Nothing', {})"), 0);
    lua_settop(L, 0);
    Run("f.SetPos(tower, point(99999, 0)) __DestroyObject(soldier) still = IsValid(soldier) "
        "kept = f.GetPos(tower) == point(800, 900)");
    lua_getglobal(L, "kept");
    EXPECT_TRUE(lua_toboolean(L, -1)); // outside the terrain: refused
    lua_pop(L, 1);
    lua_getglobal(L, "still");
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

// The frame builder takes the map lock, then the channel lock; a script changing the channels of an
// object that passes them on to its attached objects takes them in the same order, so the two meet
// without either waiting for the other for ever.
TEST_F(WorldTest, ChannelChangesPassedToAttachedObjectsTakeTheMapLockFirst)
{
    GameObject* tower = Place("Soldier", Point(1000, 1000));
    GameObject* guard = Place("Soldier", Point(100, 100));
    GameObject::Attach(tower, guard, -1);
    tower->SetFlags(KGE::gofSyncState);
    guard->SetFlags(KGE::gofSyncState);
    std::atomic<bool> mapHeld{false};
    bool bothTaken = false;
    std::thread renderer([&] {
        KSL::ScopedLock map(KGE::g_MapLock);
        mapHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bothTaken = KGE::g_AnimChannelLock.TryEnterFor(3000);
        if (bothTaken)
            KGE::g_AnimChannelLock.Leave();
    });
    while (!mapHeld)
        std::this_thread::yield();
    tower->SetAnim(1, StateOf("walk"), 0, 100, 100);
    renderer.join();
    EXPECT_TRUE(bothTaken);
    EXPECT_EQ(guard->GetAnimState(1), StateOf("walk"));
}

// Fixing a channel's phase freezes a speed ramp where it stands.
TEST_F(WorldTest, SettingAPhaseStopsASpeedRampWhereItIs)
{
    GameObject* soldier = Place("Soldier", Point(1000, 1000));
    SetGameTime(0);
    soldier->SetAnim(0, StateOf("walk"), 0, 100, 100);
    soldier->SetAnimSpeed(0, 300, 1000);
    SetGameTime(500);
    soldier->SetAnimPhase(0, 100);
    EXPECT_EQ(soldier->GetAnimSpeed(0), 200);
    SetGameTime(900);
    EXPECT_EQ(soldier->GetAnimSpeed(0), 200);
}

} // namespace
