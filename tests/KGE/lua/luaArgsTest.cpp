/*
 * Drives the readers of KGE::LuaArgs from Lua calls and compares the values and error texts they
 * leave behind. A probe registered as a Lua global reads its arguments into the shared g_read and
 * hands the Result to Finish, which stores the error text there, so a test calls Run first and
 * looks at g_read afterwards. SetUp resets g_read for each test of this fixture, but within one
 * test the readings carry over from call to call. Other tests call readers and pushers directly on
 * the Lua stack and keep its indexes and height in order themselves.
 */
#include <map>
#include <string>
#include <vector>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/math/luaPoint.h"
#include "ScriptStateFixture.h"

namespace {

using KGE::LuaArgs::Result;

// What the probe bindings read, for the test to look at.
struct Readings {
    // These start at -1 so that a reader that writes 0 can be told from one that writes nothing.
    int32_t a = -1, b = -1, c = -1;
    const char* text = nullptr;
    bool flag = true;
    // A non-null address used only for comparison: when ProbeObj(false) stores null, the change is
    // visible.
    KGE::GameObject* object = reinterpret_cast<KGE::GameObject*>(1);
    std::vector<int32_t> numbers;
    std::map<int32_t, int32_t> map;
    std::string error;
} g_read;

// A null error becomes an empty string, so tests compare with "" for success. The 0 tells Lua that
// the probe returns no values; a failed read is only recorded, not raised, so the calling script
// runs on.
int Finish(Result result)
{
    g_read.error = result.error ? result.error : "";
    return 0;
}

int ProbeInt(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Int(L, g_read.a));
}
int ProbeIntIntInt(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Int_Int_Int(L, g_read.a, g_read.b, g_read.c));
}
int ProbeStr(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Str(L, g_read.text));
}
int ProbeBool(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Bool(L, g_read.flag));
}
int ProbeObj(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Obj(L, g_read.object));
}
int ProbeNumVec(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Int_Int_NumVec(L, g_read.a, g_read.b, g_read.numbers));
}
int ProbeMap(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_MapIntInt(L, g_read.map));
}
// Reads index 3 without checking the argument count first, which is how the 'no value' text is
// reached: Read_Int_Int_Int called with too few arguments reports the count instead.
int ProbeMissingThird(lua_State* L)
{
    return Finish({KGE::LuaArgs::GetInt(L, 3, g_read.c), L});
}

class ArgumentReaders : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        // g_read is a global that outlives the fixture object, so without this the results of an
        // earlier test would show up here.
        g_read = Readings();
        lua_register(L, "ProbeInt", ProbeInt);
        lua_register(L, "ProbeIntIntInt", ProbeIntIntInt);
        lua_register(L, "ProbeStr", ProbeStr);
        lua_register(L, "ProbeBool", ProbeBool);
        lua_register(L, "ProbeObj", ProbeObj);
        lua_register(L, "ProbeNumVec", ProbeNumVec);
        lua_register(L, "ProbeMap", ProbeMap);
        lua_register(L, "ProbeMissingThird", ProbeMissingThird);
    }
};

// The count is checked before the types: ProbeIntIntInt('x', 1) reports two arguments, not the
// string. An explicit nil counts as an argument, so ProbeInt(5, nil) got 2. Top-level arguments
// are not converted: '5' is no number and 5 is no string.
TEST_F(ArgumentReaders, ErrorTexts)
{
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"ProbeInt(5)", ""},
        {"ProbeInt(5, nil)", "Invalid number of arguments - 1 expected, got 2"},
        {"ProbeInt('5')", "\narg 1 - 'number' expected, got 'string'."},
        {"ProbeStr(5)", "\narg 1 - 'string' expected, got 'number'."},
        {"ProbeBool(nil)", "\narg 1 - 'boolean' expected, got 'nil'."},
        {"ProbeObj(nil)", "\narg 1 - 'luaGameObject' expected, got 'nil'."},
        {"ProbeObj({})", "\narg 1 - 'luaGameObject' expected, got 'table'."},
        {"ProbeIntIntInt('x', 1)", "Invalid number of arguments - 3 expected, got 2"},
        {"ProbeMissingThird(1)", "\narg 3 - 'number' expected, got 'no value'."},
        {"ProbeNumVec(1, 2, 5)", "\narg 3 - 'vector<number>' expected, got 'number'."},
        {"ProbeMap({a = 1})", "\narg 1 - 'map<int, int>' expected, got 'table'."},
    };
    for (const Case& c : cases) {
        // A marker no reader produces: if the call fails before it reaches its probe, the
        // comparison fails too, even in the row that expects an empty error.
        g_read.error = "not called";
        Run(c.call);
        EXPECT_EQ(g_read.error, c.error) << c.call;
    }
}

TEST_F(ArgumentReaders, StopAtTheFirstWrongArgument)
{
    g_read.c = 99;
    Run("ProbeIntIntInt(7, 'x', 8)");
    EXPECT_EQ(g_read.error, "\narg 2 - 'number' expected, got 'string'.");
    EXPECT_EQ(g_read.a, 7);
    // The argument that fails is set to 0 and not left at -1, while the one after it is not read
    // at all and keeps its 99.
    EXPECT_EQ(g_read.b, 0);
    EXPECT_EQ(g_read.c, 99);
}

TEST_F(ArgumentReaders, ValuesAndContainers)
{
    // false means "no object" and reads as null without an error, whereas nil and a table without
    // the field are refused in ErrorTexts.
    Run("ProbeObj(false)");
    EXPECT_EQ(g_read.error, "");
    EXPECT_EQ(g_read.object, nullptr);

    // Only the addresses matter here. The one entered in g_standInObjects counts as a game object,
    // the other does not. Static storage keeps an address from being reused by another variable
    // while the set may still hold it.
    static int object, unknown;
    g_standInObjects.insert(&object);
    lua_pushlightuserdata(L, &object);
    lua_setglobal(L, "objectAddress");
    Run("ProbeObj({__cobject = objectAddress})");
    EXPECT_EQ(g_read.object, reinterpret_cast<KGE::GameObject*>(&object));
    // The key is read from the registry where the state keeps it: a registry slot that holds another
    // value in its place leaves the key as it is.
    bool kept = false;
    for (int slot = 1; slot <= 8; ++slot) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
        // The type is tested first because lua_tostring gives null for an empty slot, and a
        // std::string must not be built from null.
        const bool key = lua_type(L, -1) == LUA_TSTRING && std::string(lua_tostring(L, -1)) == "__cobject";
        lua_pop(L, 1);
        if (key) {
            kept = true;
            lua_pushstring(L, "__cobjeX");
            lua_rawseti(L, LUA_REGISTRYINDEX, slot);
        }
    }
    // If no slot had held the key, nothing would have been replaced and the check below would pass
    // without proving anything.
    EXPECT_TRUE(kept);
    // Cleared so that the object found by the earlier call cannot satisfy the next comparison. A
    // lookup by the replaced slot would find __cobjeX = 1, which is no object.
    g_read.object = nullptr;
    Run("ProbeObj({__cobject = objectAddress, __cobjeX = 1})");
    EXPECT_EQ(g_read.object, reinterpret_cast<KGE::GameObject*>(&object));
    // Only what the game-object subsystem holds is an object: any other userdata in the field, a
    // point's included, is a wrong value.
    lua_pushlightuserdata(L, &unknown);
    lua_setglobal(L, "unknownAddress");
    KGE::LuaRegisterPoint(L);
    // The last call offers a valid object through an __index metatable and is refused as well: the
    // field must be in the table itself.
    for (const char* call : {"ProbeObj({__cobject = unknownAddress})", "ProbeObj({__cobject = point(1, 2, 3)})",
                             "ProbeObj({__cobject = 5})", "ProbeObj(setmetatable({}, {__index = {__cobject = objectAddress}}))"}) {
        Run(call);
        EXPECT_EQ(g_read.error, "\narg 1 - 'luaGameObject' expected, got 'table'.") << call;
        EXPECT_EQ(g_read.object, nullptr) << call;
    }

    // Elements of a list are converted, unlike top-level arguments: '2' reads as 2, and 'x', which
    // is no number, as 0 in its own position.
    Run("ProbeNumVec(1, 2, {1, '2', 'x'})");
    EXPECT_EQ(g_read.numbers, (std::vector<int32_t>{1, 2, 0}));
    // The three numbers left by the previous call must be gone, so the reader has to empty its
    // output even when there is nothing to add.
    Run("ProbeNumVec(1, 2, {})");
    EXPECT_TRUE(g_read.numbers.empty());

    // Keys are converted like values, so '3' becomes 3. A key that is no number makes the whole
    // map fail, as {a = 1} does in ErrorTexts.
    Run("ProbeMap({[1] = 2, ['3'] = '4'})");
    EXPECT_EQ(g_read.map, (std::map<int32_t, int32_t>{{1, 2}, {3, 4}}));
}

// An object table is found at every kind of index the engine's bindings pass: from the bottom,
// from the top, and a pseudo-index (a binding's own upvalue); an index past the top holds nothing.
TEST_F(ArgumentReaders, ObjectTablesAtEveryKindOfIndex)
{
    static int object;
    g_standInObjects.insert(&object);
    const auto* expected = reinterpret_cast<KGE::GameObject*>(&object);
    // Starting from an empty stack fixes what the indexes below name: 1 and -2 are the number, 2
    // and -1 the table, 3 is past the top.
    lua_settop(L, 0);
    lua_pushnumber(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &object);
    lua_setfield(L, -2, "__cobject");
    EXPECT_EQ(KGE::LuaToObject(L, 2), expected);
    EXPECT_EQ(KGE::LuaToObject(L, -1), expected);
    EXPECT_EQ(KGE::LuaToObject(L, 1), nullptr) << "a number";
    EXPECT_EQ(KGE::LuaToObject(L, -2), nullptr) << "a number";
    EXPECT_EQ(KGE::LuaToObject(L, 3), nullptr) << "past the top";
    // The closure takes the table off the stack as its first upvalue, so inside the call it can be
    // reached only by the pseudo-index. The lambda must capture nothing to serve as a C function,
    // and can still use object because that is static.
    lua_pushcclosure(L, [](lua_State* S) {
        lua_pushboolean(S, KGE::LuaToObject(S, lua_upvalueindex(1)) == reinterpret_cast<KGE::GameObject*>(&object));
        return 1;
    }, 1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_TRUE(lua_toboolean(L, -1)) << "an upvalue";
    lua_settop(L, 0);
}

TEST_F(ArgumentReaders, ObjectListsSkipHoles)
{
    static int a, b, unknown;
    g_standInObjects.insert({&a, &b});
    lua_pushlightuserdata(L, &a);
    lua_setglobal(L, "addressA");
    lua_pushlightuserdata(L, &b);
    lua_setglobal(L, "addressB");
    lua_pushlightuserdata(L, &unknown);
    lua_setglobal(L, "unknownAddress");
    Run("list = {userdatatype__ = 'objlist', {__cobject = addressA}, {}, 5, {__cobject = unknownAddress}, "
        "{__cobject = addressB}}");
    lua_getglobal(L, "list");
    std::vector<KGE::GameObject*> objects;
    // A null return means no error. The empty table, the 5 and the unknown address are passed over
    // without a report, and the objects close up in order: list position 5 ends at index 1.
    EXPECT_EQ(KGE::LuaArgs::GetObjList(L, -1, objects), nullptr);
    EXPECT_EQ(objects, (std::vector<KGE::GameObject*>{reinterpret_cast<KGE::GameObject*>(&a),
                                                      reinterpret_cast<KGE::GameObject*>(&b)}));
    lua_pop(L, 1);
}

TEST_F(ArgumentReaders, ReportNamesTheScriptPositionAndTheBinding)
{
    CaptureConsole();
    lua_register(L, "Probe", [](lua_State* L) {
        KGE::LuaReportError(L, "\narg 1 - 'number' expected, got 'nil'.", 1);
        return 0;
    });
    ASSERT_EQ(luaL_loadbuffer(L, "local x = 1\nProbe()\n", 20, "=probe"), 0);
    // The report is written to the console and not raised as a Lua error, so the call succeeds.
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    std::string console = ConsoleText();
    EXPECT_NE(console.find("probe(2): function 'Probe' - \narg 1 - 'number' expected, got 'nil'."), std::string::npos)
        << console;
    EXPECT_NE(console.find("--- Called from : ---|probe(2)|--- End of stack dump ---"), std::string::npos) << console;
}

TEST_F(ArgumentReaders, ResultPushers)
{
    KGE::LuaReturnCStrVec(L, {"a", nullptr, "c"});
    lua_setglobal(L, "strings");
    // The null string becomes nil in its own position and "c" stays at index 3. tostring is needed
    // because concatenating nil would raise an error.
    EXPECT_EQ(Eval("strings[1] .. tostring(strings[2]) .. strings[3]"), "anilc");
    KGE::LuaReturnIntVec(L, {4, 5});
    lua_setglobal(L, "numbers");
    EXPECT_EQ(Eval("#numbers .. ':' .. numbers[2]"), "2:5");
}

TEST_F(ArgumentReaders, ObjectListPushLeavesExactlyOneValue)
{
    static int a, b;
    // The pusher is set without a lua_State, so it is not tied to this test's L and has to be
    // taken back at the end.
    KGE::LuaSetObjectPusher([](lua_State* L, KGE::GameObject* object) { lua_pushlightuserdata(L, object); });
    const std::vector<KGE::GameObject*> objects{reinterpret_cast<KGE::GameObject*>(&a), nullptr,
                                                reinterpret_cast<KGE::GameObject*>(&b)};
    struct Case {
        const char* objlist;
        const char* pushed;
    } cases[] = {
        {"objlist = {new = function() return {} end}", "2"},
        {"objlist = nil", "nil"},
        {"objlist = {new = function() error('no lists') end}", "nil"},
        {"objlist = {new = function() return 'list' end}", "nil"},
    };
    for (const Case& c : cases) {
        Run(c.objlist);
        const int top = lua_gettop(L);
        KGE::LuaPushObjList(L, objects);
        // One value is pushed even when objlist is missing, its new raises or it returns something
        // other than a table; nil then takes the list's place, and the lua_setglobal below pops
        // just that value.
        EXPECT_EQ(lua_gettop(L), top + 1) << c.objlist;
        lua_setglobal(L, "pushed");
        EXPECT_EQ(Eval("type(pushed) == 'table' and #pushed or tostring(pushed)"), c.pushed) << c.objlist;
    }
    lua_pushlightuserdata(L, &b);
    lua_setglobal(L, "addressB");
    // The loop ended with an objlist whose new returns a string, so a working one is needed again
    // before the contents can be looked at.
    Run("objlist = {new = function() return {} end}");
    KGE::LuaPushObjList(L, objects);
    lua_setglobal(L, "pushed");
    EXPECT_EQ(Eval("tostring(pushed[2] == addressB)"), "true"); // the null entry leaves no hole
    KGE::LuaSetObjectPusher(nullptr);
}

} // namespace

namespace {

// A table whose length counts holes (elements at 1 to 1024 and at 1025, 2 * 1025, 4 * 1025, ...
// 2^19 * 1025: the length is 537,395,200, the table holds 1,044 values) is refused by every list
// reader without visiting the holes or sizing anything by them; a list with a few holes that fit its
// room reads as before.
TEST_F(ArgumentReaders, ListsWhoseLengthCountsHolesAreRefused)
{
    KGE::LuaRegisterPoint(L);
    // With 1 to 1024 filled, the length operator probes 1025 and keeps doubling while it finds a
    // value. The last hit is 1025 * 2^19 = 537,395,200; the next double is nil, and so is what
    // lies between.
    Run("function Sparse(value) local t = {} for k = 19, 0, -1 do t[1025 * 2^k] = value(k) end "
        "for i = 1, 1024 do t[i] = value(i) end return t end "
        "sparse = Sparse(function(i) return point(i, 0, 0) end) "
        "sparseNumbers = Sparse(function(i) return i end) "
        "sparseList = Sparse(function() return {} end) sparseList.userdatatype__ = 'objlist'");
    ASSERT_EQ(Eval("#sparse .. ',' .. #sparseNumbers .. ',' .. #sparseList"), "537395200,537395200,537395200");

    Run("ProbeNumVec(1, 2, sparseNumbers)");
    EXPECT_EQ(g_read.error, "\narg 3 - 'vector<number>' expected, got 'table'.");
    EXPECT_TRUE(g_read.numbers.empty());

    struct Reader {
        const char* name;
        // Gives true for the unwanted outcome: the list was accepted, or elements were left in the
        // output. A reader passes only if it refuses the list and leaves its output empty.
        bool (*read)(lua_State*);
    };
    const Reader readers[] = {
        {"sparse", [](lua_State* S) {
             std::vector<KSL::Point> points;
             return KGE::LuaArgs::GetPointVector(S, -1, points) || !points.empty();
         }},
        {"sparseNumbers", [](lua_State* S) {
             std::vector<int32_t> numbers;
             return KGE::LuaArgs::GetNumberVector(S, -1, numbers) || !numbers.empty();
         }},
        {"sparseList", [](lua_State* S) {
             std::vector<KGE::GameObject*> objects;
             return KGE::LuaArgs::ToObjList(S, -1, objects) || !objects.empty();
         }},
        // As the outer table and as an inner one.
        {"sparseNumbers", [](lua_State* S) {
             std::vector<std::vector<int32_t>> lists;
             return KGE::LuaArgs::GetNumberVectorVector(S, -1, lists) || !lists.empty();
         }},
        {"{{1}, sparseNumbers}", [](lua_State* S) {
             std::vector<std::vector<int32_t>> lists;
             // The good list {1} comes first and must not stay behind: one refused inner list
             // leaves the whole result empty.
             return KGE::LuaArgs::GetNumberVectorVector(S, -1, lists) || !lists.empty();
         }},
        // A function called for each element would be called half a billion times.
        {"sparseNumbers", [](lua_State* S) {
             // Taken as an absolute index, because -1 would name other values once more is pushed.
             const int list = lua_gettop(S);
             lua_getglobal(S, "table");
             lua_getfield(S, -1, "foreachv");
             lua_pushvalue(S, list);
             lua_pushcfunction(S, [](lua_State*) { return 0; });
             const bool called = lua_pcall(S, 2, 0, 0) == 0;
             // The text is checked too, since a missing foreachv would also make the call fail. It
             // is read only after a failure, when the message is on top of the stack.
             const bool named = !called && std::string(lua_tostring(S, -1)).find("counts holes") != std::string::npos;
             lua_settop(S, list);
             return called || !named;
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.name);
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + reader.name).c_str()), 0);
        EXPECT_FALSE(reader.read(L));
        lua_pop(L, 1);
    }

    // Holes within the table's room are read as holes.
    Run("ProbeNumVec(1, 2, {1, nil, 3, nil, 5})");
    EXPECT_EQ(g_read.error, "");
    EXPECT_EQ(g_read.numbers, (std::vector<int32_t>{1, 0, 3, 0, 5}));
    // A bare number reads as a list of one, and 'x' as an empty list like {}, so the outer
    // positions are kept.
    ASSERT_EQ(luaL_dostring(L, "return {{1, 2}, 3, {}, 'x'}"), 0);
    std::vector<std::vector<int32_t>> lists;
    EXPECT_TRUE(KGE::LuaArgs::GetNumberVectorVector(L, -1, lists));
    EXPECT_EQ(lists, (std::vector<std::vector<int32_t>>{{1, 2}, {3}, {}, {}}));
    lua_pop(L, 1);
}

} // namespace
