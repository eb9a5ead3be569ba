// Scripts name a game object only through an address the engine made and still holds: a table
// carrying any other userdata, or the address of an object already deleted, names none.
#include "ObjectScriptFixture.h"

#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "support/LogCapture.h"

namespace {

using KGE::GameObject;
using KSL::Point;
using objtest::ObjectScriptTest;

void SetAddressGlobal(lua_State* L, const char* name, const void* address)
{
    lua_pushlightuserdata(L, const_cast<void*>(address));
    lua_setglobal(L, name);
}

TEST_F(ObjectScriptTest, OnlyAddressesOfObjectsTheEngineHoldsNameObjects)
{
    GameObject* tower = Named("tower", "Tower", Point(800, 900));
    const auto* block = reinterpret_cast<const unsigned char*>(tower);
    EXPECT_EQ(KGE::LiveObjectAt(tower), tower);
    EXPECT_EQ(KGE::LiveObjectAt(block + 8), nullptr) << "inside an object";
    EXPECT_EQ(KGE::LiveObjectAt(block + KGE::kGameObjectBlockSize * 7), nullptr) << "a free block of the pool";
    const int onTheStack = 0;
    EXPECT_EQ(KGE::LiveObjectAt(&onTheStack), nullptr);
    EXPECT_EQ(KGE::LiveObjectAt(nullptr), nullptr);

    // Destroyed, the object is gone to the scripts at once, though the map deletes it later.
    GameObject::Destroy(tower);
    EXPECT_EQ(KGE::LiveObjectAt(tower), nullptr);
    Frames(4);
    EXPECT_EQ(KGE::LiveObjectAt(tower), nullptr);
}

TEST_F(ObjectScriptTest, AWrongOrDeletedObjectIsAScriptErrorNamingTheFunctionAndArgument)
{
    GameObject* soldier = Named("soldier", "Soldier", Point(100, 100));
    Named("tower", "Tower", Point(800, 900));
    const auto* block = reinterpret_cast<const unsigned char*>(soldier);
    SetAddressGlobal(L, "inside", block + 8);
    SetAddressGlobal(L, "freeBlock", block + KGE::kGameObjectBlockSize * 7);
    Run("fakes = {point = {__cobject = point(1, 2, 3)}, inside = {__cobject = inside}, "
        "free = {__cobject = freeBlock}, number = {__cobject = 5}}");
    testsupport::LogCapture log("WrongObjects");
    for (const char* fake : {"point", "inside", "free", "number"}) {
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
