// Scripts name a game object only through a reference the engine made to an object it still holds:
// a table carrying any other value, an object's address, or a reference to an object destroyed
// since (whatever has its block and its handle's slot now) names none.
#include "ObjectScriptFixture.h"

#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "support/LogCapture.h"

#include <cstdint>

namespace {

using KGE::GameObject;
using KSL::Point;
using objtest::ObjectScriptTest;

void SetAddressGlobal(lua_State* L, const char* name, const void* address)
{
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_setglobal(L, name);
}

const void* WithBitFlipped(const void* reference, int bit)
{
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(reference) ^ (uintptr_t{1} << bit));
}

TEST_F(ObjectScriptTest, OnlyTheEnginesReferencesToLiveObjectsNameObjects)
{
    GameObject* tower = Named("tower", "Tower", Point(800, 900));
    const void* reference = KGE::ScriptReferenceTo(tower);
    EXPECT_EQ(KGE::LiveObjectOf(reference), tower);
    const auto* block = reinterpret_cast<const unsigned char*>(tower);
    EXPECT_EQ(KGE::LiveObjectOf(tower), nullptr) << "the object's address";
    EXPECT_EQ(KGE::LiveObjectOf(block + 8), nullptr) << "inside an object";
    const int onTheStack = 0;
    EXPECT_EQ(KGE::LiveObjectOf(&onTheStack), nullptr);
    EXPECT_EQ(KGE::LiveObjectOf(nullptr), nullptr);
    // Another generation of the handle's slot, another epoch of the handles, or no tag: nothing.
    for (int bit : {0, 1, 7, 32, 33, 62, 63})
        EXPECT_EQ(KGE::LiveObjectOf(WithBitFlipped(reference, bit)), nullptr) << bit;

    // Destroyed, the object is gone to the scripts at once, though the map deletes it later.
    GameObject::Destroy(tower);
    EXPECT_EQ(KGE::LiveObjectOf(reference), nullptr);
    Frames(4);
    EXPECT_EQ(KGE::LiveObjectOf(reference), nullptr);
}

// The table of a destroyed object, kept by a script, while new objects take its memory block and,
// once every other slot has had its turn, its handle's slot: every call through it is refused and
// the new objects are left alone.
TEST_F(ObjectScriptTest, ADestroyedObjectsTableNeverReachesTheObjectInItsPlace)
{
    GameObject* old = Named("old", "Soldier", Point(300, 300));
    const KGE::Handle oldHandle = old->handle;
    Run("__DestroyObject(old)");
    Frames(4);
    GameObject* heir = Named("heir", "Soldier", Point(500, 500));
    ASSERT_EQ(heir, old) << "the pool gives the freed block again";
    testsupport::LogCapture log("DestroyedTable");
    ExpectCalls({{"IsValid(old), IsValid(heir)", "false, true"},
                 {"old:SetPos(point(900, 900))", ""},
                 {"__DestroyObject(old)", ""},
                 {"IsValid(heir), heir:GetPos()", "true, (500, 500)"}});
    EXPECT_NE(log.Text().find("function 'SetPos' - \narg 1 - 'luaGameObject' expected, got 'table'."),
              std::string::npos)
        << log.Text();

    // Every asynchronous slot is issued once more, so the destroyed object's slot is issued again.
    Run("__DestroyObject(heir)");
    GameObject* slotHeir = nullptr;
    for (int i = 0; i <= KGE::g_pHandleManager->GetAsyncCount() && !slotHeir; ++i) {
        GameObject* placed = Place("Soldier", Point(700, 700));
        ASSERT_NE(placed, nullptr);
        if (KGE::HandleIndex(placed->handle) == KGE::HandleIndex(oldHandle))
            slotHeir = placed;
        else
            GameObject::Destroy(placed);
        Frames(1);
    }
    ASSERT_NE(slotHeir, nullptr);
    ExpectCalls({{"IsValid(old), IsValid(heir)", "false, false"}, {"old:SetPos(point(900, 900))", ""}});
    EXPECT_EQ(slotHeir->pos, Point(700, 700));
}

TEST_F(ObjectScriptTest, AWrongOrDeletedObjectIsAScriptErrorNamingTheFunctionAndArgument)
{
    GameObject* soldier = Named("soldier", "Soldier", Point(100, 100));
    Named("tower", "Tower", Point(800, 900));
    const auto* block = reinterpret_cast<const unsigned char*>(soldier);
    SetAddressGlobal(L, "address", block);
    SetAddressGlobal(L, "inside", block + 8);
    SetAddressGlobal(L, "freeBlock", block + KGE::kGameObjectBlockSize * 7);
    Run("fakes = {point = {__cobject = point(1, 2, 3)}, address = {__cobject = address}, "
        "inside = {__cobject = inside}, free = {__cobject = freeBlock}, number = {__cobject = 5}}");
    testsupport::LogCapture log("WrongObjects");
    for (const char* fake : {"point", "address", "inside", "free", "number"}) {
        SCOPED_TRACE(fake);
        const std::string f = std::string("fakes.") + fake;
        ExpectCalls({{("IsValid(" + f + ")").c_str(), "false"},
                     {("__DestroyObject(" + f + ")").c_str(), ""},
                     {("g_CObjectFuncs.SetPos(" + f + ", point(5, 5))").c_str(), ""},
                     {("g_CObjectFuncs.Attach(tower, " + f + ", -1)").c_str(), ""},
                     {("HasState(" + f + ", 'idle')").c_str(), "false"}});
    }
    const std::string text = log.Text();
    EXPECT_NE(text.find("function 'SetPos' - \narg 1 - 'luaGameObject' expected, got 'table'."), std::string::npos)
        << text;
    EXPECT_NE(text.find("function 'Attach' - \narg 2 - 'luaGameObject' expected, got 'table'."), std::string::npos);
    EXPECT_EQ(Call("tower:GetNumAttaches()"), "0");

    // A destroyed object's table names nothing, before the map deletes the object and after.
    GameObject::Destroy(soldier);
    ExpectCalls({{"IsValid(soldier), soldier:GetPos()", "false, (0, 0, 0)"}, {"soldier:DetachFromMap()", ""}});
    EXPECT_NE(log.Text().find("function 'GetPos' - \narg 1 - 'luaGameObject' expected, got 'table'."),
              std::string::npos);
    EXPECT_NE(log.Text().find("function 'DetachFromMap' - \narg 1 - 'luaGameObject' expected, got 'table'."),
              std::string::npos);
    Frames(4);
    ExpectCalls({{"IsValid(soldier), soldier:GetPos()", "false, (0, 0, 0)"}, {"soldier:SetPos(point(5, 5))", ""}});
}

// Destroyed and taken off the map by a script in one frame: the map, emptied as the realm ends,
// deletes the object once.
TEST_F(ObjectScriptTest, ADestroyedObjectCannotBeTakenOffTheMapAgain)
{
    Named("victim", "Soldier", Point(300, 300));
    Run("__DestroyObject(victim) victim:DetachFromMap()");
    EXPECT_EQ(Call("IsValid(victim)"), "false");
}

// Frames and loads read members of objects' tables outside any script call: a wrong point-list
// element or a failing metamethod is reported as a script error, where it used to end the program.
TEST_F(ObjectScriptTest, MemberErrorsOutsideAnyScriptCallAreScriptErrors)
{
    GameObject* tower = Named("tower", "Tower", Point(800, 900));
    Run("tower.good = {point(1, 2), point(3, 4)} tower.bad = {point(1, 2), 5}");
    testsupport::LogCapture log("WrongPointList");
    std::vector<Point> points;
    KGE::GetLuaMemberPoints(tower, KSL::StrID("good"), points);
    EXPECT_EQ(points, (std::vector<Point>{Point(1, 2), Point(3, 4)}));
    const int top = lua_gettop(L);
    KGE::GetLuaMemberPoints(tower, KSL::StrID("bad"), points);
    EXPECT_TRUE(points.empty());
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_NE(log.Text().find("'point' expected"), std::string::npos) << log.Text();

    // A table whose metamethods fail answers every member as missing, and takes no writes.
    Run("setmetatable(tower, {__index = function() error('no reading') end, "
        "__newindex = function() error('no writing') end})");
    EXPECT_EQ(KGE::GetLuaMemberInt(KSL::StrID("count"), tower), KGE::kLuaMissingInt);
    KGE::SetLuaMemberBool(tower, KSL::StrID("flag"));
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_NE(log.Text().find("no reading"), std::string::npos);
    EXPECT_NE(log.Text().find("no writing"), std::string::npos);
}

} // namespace
