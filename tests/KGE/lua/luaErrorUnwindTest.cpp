// A script error raised under engine frames unwinds through them: what those frames own (locks,
// memory, references) is released, and the error value reaches the protected call intact.
#include <new>
#include <string>

#include "KGE/lua/luaClassManager.h"
#include "KSL/core/crGameLock.h"
#include "ScriptStateFixture.h"

namespace {

// Drives a table of error raisers through one C binding that holds the game lock, a counted object
// and a heap string while the error passes through it. The test picks a case by passing its index
// as an upvalue, catches the error with lua_pcall, then checks the message, the destructor count
// and the lock. A second test raises from a metamethod reached through a class manager query and
// checks that the same text comes out with a balanced stack.
int g_released = 0;

struct Owned {
    ~Owned() { ++g_released; }
};

struct RaiseCase {
    const char* name;
    void (*raise)(lua_State* L);
    const char* message;
};

const RaiseCase kRaiseCases[] = {
    {"lua_error",
     [](lua_State* L) {
         lua_pushstring(L, "raised value");
         lua_error(L);
     },
     "raised value"},
    {"luaL_error", [](lua_State* L) { luaL_error(L, "bad %s", "value"); }, "bad value"},
    {"luaL_checkinteger", [](lua_State* L) { luaL_checkinteger(L, 1); }, "bad argument #1"},
    {"luaL_optinteger", [](lua_State* L) { luaL_optinteger(L, 1, 0); }, "bad argument #1"},
    {"luaL_typerror", [](lua_State* L) { luaL_typerror(L, 1, "table"); }, "table expected"},
    {"lua_call",
     [](lua_State* L) {
         // The 0 level keeps chunk name and line out of the message. luaL_loadstring only compiles
         // and pushes the function; lua_call adds no protection, so the error passes up through
         // this frame.
         luaL_loadstring(L, "error('from the called function', 0)");
         lua_call(L, 0, 0);
     },
     "from the called function"},
    {"lua_concat",
     [](lua_State* L) {
         lua_newtable(L);
         lua_pushstring(L, "x");
         lua_concat(L, 2);
     },
     "attempt to concatenate"},
    {"allocation", [](lua_State* L) { lua_newuserdata(L, size_t(1) << 40); }, "not enough memory"},
    {"engine allocation", [](lua_State*) { throw std::bad_alloc(); }, "not enough memory"},
};

// Holds the game lock and owns memory while the case raises.
int HoldAndRaise(lua_State* L)
{
    // The index travels as an upvalue, so argument 1 stays free for the cases that check it.
    const RaiseCase& raiseCase = kRaiseCases[lua_tointeger(L, lua_upvalueindex(1))];
    KSL::ScopedLock lock(KGE::g_GameLock);
    Owned owned;
    std::string text(256, 'x');
    raiseCase.raise(L);
    return 0;
}

using ScriptErrorUnwind = ScriptStateTest;

TEST_F(ScriptErrorUnwind, RaisedErrorsReleaseWhatTheBindingHolds)
{
    for (size_t i = 0; i < std::size(kRaiseCases); ++i) {
        SCOPED_TRACE(kRaiseCases[i].name);
        g_released = 0;
        const int top = lua_gettop(L);
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_pushcclosure(L, HoldAndRaise, 1);
        // This string does not convert to a number, so both integer readers fail on it. With no
        // argument at all, luaL_optinteger would return its default 0 and raise nothing.
        lua_pushstring(L, "not a number");
        ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
        EXPECT_NE(std::string(lua_tostring(L, -1)).find(kRaiseCases[i].message), std::string::npos)
            << lua_tostring(L, -1);
        EXPECT_EQ(g_released, 1);
        EXPECT_FALSE(KGE::g_GameLock.IsHeldByCaller());
        lua_settop(L, top);
    }
}

TEST_F(ScriptErrorUnwind, StackRestoringQueriesKeepTheErrorValue)
{
    // The lookup of a missing class runs this __index function, so the error starts in script code
    // below the engine's query.
    Run("g_Classes = setmetatable({}, {__index = function(_, name) error('no class ' .. name, 0) end})");
    lua_pushcfunction(L, [](lua_State*) {
        KGE::g_LuaClassManager.HasAncestor(KSL::StrID("Unit"), KSL::StrID("CObject"));
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "no class Unit");
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
