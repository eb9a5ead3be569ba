/*
 * Checks how LuaArgs reads entities and grids from script arguments. Small probe functions,
 * registered in Lua, pass their arguments to the readers and keep the outcome in g_read, which the
 * tests then inspect. Lookup goes through the callbacks SetUp installs, here FindEntity, EntityOf
 * and CheckGrid. Entity errors come back as text in the result, while grid errors are raised as
 * Lua errors, so the two tests catch them differently.
 */
#include <string>

#include "KGE/lua/luaArgs.h"
#include "KGE/lua/math/luaPoint.h"
#include "ScriptStateFixture.h"

namespace {

// Stand-ins for the game-object subsystem's entity table and the map subsystem's grid type.
KGE::Entity* const kTower = reinterpret_cast<KGE::Entity*>(0x100);
// These addresses point at nothing: the code here compares and passes them on, and must not
// dereference them.
KGE::GameObject* const kArmedObject = reinterpret_cast<KGE::GameObject*>(0x200);
KGE::FloatGrid* const kGrid = reinterpret_cast<KGE::FloatGrid*>(0x300);

KGE::Entity* FindEntity(KSL::StrID name)
{
    return name == KSL::StrID("Tower") ? kTower : nullptr;
}
// Knows one object, so the script's plain object, which holds another address, has no entity.
KGE::Entity* EntityOf(KGE::GameObject* object)
{
    return object == kArmedObject ? kTower : nullptr;
}

// A grid is a table {grid = true} here; the real check raises the same errors.
KGE::FloatGrid* CheckGrid(lua_State* L, int index)
{
    // luaL_argerror does not return, so each check ends the function when it fails.
    if (!lua_istable(L, index))
        luaL_argerror(L, index, "'grid' expected");
    lua_getfield(L, index, "grid");
    bool holdsData = lua_toboolean(L, -1);
    // Popped before the possible error, so the stack is as it was found on either path.
    lua_pop(L, 1);
    if (!holdsData)
        luaL_argerror(L, index, "'grid' data is empty");
    return kGrid;
}

// Global because a Lua C function receives just the state. It must be reset before each call whose
// result is compared, or an earlier value could pass for a new one.
struct Readings {
    KGE::Entity* entity = nullptr;
    KGE::FloatGrid* grid = nullptr;
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    const char* text = nullptr;
    KSL::Point* point = nullptr;
    std::string error;
} g_read;

// A null error means success and becomes an empty text. The probe returns no values to Lua, so a
// reported error does not stop the script and has to be looked up in g_read.
int Finish(KGE::LuaArgs::Result result)
{
    g_read.error = result.error ? result.error : "";
    return 0;
}

int ProbeEntityInt(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Entity_Int(L, g_read.entity, g_read.a));
}
int ProbeEntityIntStr(lua_State* L)
{
    return Finish(KGE::LuaArgs::Read_Entity_Int_Str(L, g_read.entity, g_read.a, g_read.text));
}
int ProbeGrid(lua_State* L)
{
    auto& r = g_read;
    // The integers sit on both sides of the point: a is argument 2, and b to f are arguments 4 to
    // 8.
    return Finish(
        KGE::LuaArgs::ReadNoCount_Grid_Int_Point_Int_Int_Int_Int_Int(L, r.grid, r.a, r.point, r.b, r.c, r.d, r.e, r.f));
}

class EntityAndGridArguments : public ScriptStateTest {
protected:
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        g_read = Readings();
        KGE::LuaSetEntitySources(FindEntity, EntityOf);
        KGE::LuaSetGridCheck(CheckGrid);
        lua_register(L, "ProbeEntityInt", ProbeEntityInt);
        lua_register(L, "ProbeEntityIntStr", ProbeEntityIntStr);
        lua_register(L, "ProbeGrid", ProbeGrid);
        // The grid test builds its third argument with point().
        KGE::LuaRegisterPoint(L);
        Run("function SetObjects(armedPointer, plainPointer) armed = {__cobject = armedPointer} "
            "plain = {__cobject = plainPointer} end");
        g_standInObjects.insert({kArmedObject, reinterpret_cast<void*>(0x400)});
        lua_getglobal(L, "SetObjects");
        // Scripts cannot make light userdata themselves, so the two addresses are handed over as
        // arguments of a Lua function.
        lua_pushlightuserdata(L, kArmedObject);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(0x400));
        lua_call(L, 2, 0);
    }
    // The callbacks are set without naming a state, so they are cleared here and do not reach past
    // the test.
    void TearDown() override
    {
        KGE::LuaSetEntitySources(nullptr, nullptr);
        KGE::LuaSetGridCheck(nullptr);
        ScriptStateTest::TearDown();
    }
};

TEST_F(EntityAndGridArguments, EntityByNameOrObject)
{
    // An entity read before a later argument fails stays set, as in the last case, where argument
    // 3 is wrong. A wrong argument count is found before anything is read, so 'Tower' alone leaves
    // the entity null. The value false is taken as an object without an entity, but 5 is a type
    // error.
    struct Case {
        const char* call;
        const char* error;
        bool found;
    } cases[] = {
        {"ProbeEntityInt('Tower', 3)", "", true},
        {"ProbeEntityInt(armed, 3)", "", true},
        {"ProbeEntityInt('Wall', 3)", "\narg 1 - no such entity \"Wall\"", false},
        {"ProbeEntityInt('', 3)", "\narg 1 - no such entity \"\"", false},
        {"ProbeEntityInt(plain, 3)", "\narg 1 - the object given has no entity.", false},
        {"ProbeEntityInt(false, 3)", "\narg 1 - the object given has no entity.", false},
        {"ProbeEntityInt(5, 3)", "\narg 1 - 'string or object' expected, got 'number'.", false},
        {"ProbeEntityInt('Tower')", "Invalid number of arguments - 2 expected, got 1", false},
        {"ProbeEntityIntStr('Tower', 1, 2)", "\narg 3 - 'string' expected, got 'number'.", true},
    };
    for (const Case& c : cases) {
        g_read = Readings();
        Run(c.call);
        EXPECT_EQ(g_read.error, c.error) << c.call;
        EXPECT_EQ(g_read.entity, c.found ? kTower : nullptr) << c.call;
    }
    KGE::LuaSetEntitySources(nullptr, nullptr); // before the game-object subsystem starts
    Run("ProbeEntityInt('Tower', 3)");
    EXPECT_EQ(g_read.error, "\narg 1 - no such entity \"Tower\"");
}

TEST_F(EntityAndGridArguments, GridRaisesInsteadOfReporting)
{
    // The ninth argument is accepted because this reader does not check the count; f, the eighth,
    // shows that the reading went right to the end.
    Run("ProbeGrid({grid = true}, 1, point(5, 6), 2, 3, 4, 5, 6, 'ignored')");
    EXPECT_EQ(g_read.error, "");
    EXPECT_EQ(g_read.grid, kGrid);
    EXPECT_EQ(g_read.f, 6);
    for (auto [call, message] :
         {std::pair{"ProbeGrid(5, 1)", "'grid' expected"}, std::pair{"ProbeGrid({}, 1)", "'grid' data is empty"}}) {
        // pcall returns false and then the message, which select(2, ...) picks out. The message is
        // searched, not compared whole, as luaL_argerror puts its own words around it.
        std::string expression = std::string("select(2, pcall(function() ") + call + " end))";
        EXPECT_NE(Eval(expression.c_str()).find(message), std::string::npos) << call;
    }
    // With no check installed even a table that passed before is refused.
    KGE::LuaSetGridCheck(nullptr);
    EXPECT_NE(Eval("select(2, pcall(ProbeGrid, {grid = true}))").find("'grid' expected"), std::string::npos);
}

} // namespace
