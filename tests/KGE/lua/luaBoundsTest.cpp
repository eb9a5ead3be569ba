// What a script can do to the standard libraries and to the finalizers of engine values: every call
// ends soon with a result or an error, and a finalizer acts once, on its own type only.
#include "KGE/lua/luaFinalizerGuard.h"
#include "ScriptStateFixture.h"

namespace {

class ScriptBounds : public ScriptStateTest {};

TEST_F(ScriptBounds, LibraryCallsBoundedByWhatTheyCanReach)
{
    struct Case {
        const char* call;
        const char* result;
    } cases[] = {
        {"select(2, pcall(string.rep, 'ab', 2147483647))", "resulting string too large"},
        {"#string.rep('', 2147483647)", "0"},
        {"#('ab'):rep(3)", "6"},
        // Counts that are and are not powers of two, a number turned into its text.
        {"('abc'):rep(5)", "abcabcabcabcabc"},
        {"string.rep(12, 3) .. ('x'):rep(1)", "121212x"},
        {"(function() local s = ('xyz'):rep(1000003) return #s .. s:sub(-4) .. s:sub(1, 3) end)()",
         "3000009zxyzxyz"},
        {"select(2, pcall(table.insert, {}, -2147483648, 1))",
         "bad argument #2 to '?' (position out of bounds)"},
        {"select(2, pcall(table.insert, {1}, 3, 1))", "bad argument #2 to '?' (position out of bounds)"},
        {"(function() local t = {1, 2} table.insert(t, 1, 0) return table.concat(t, ',') end)()", "0,1,2"},
        {"#debug.traceback('x', -2147483648) < 1000", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.call), c.result) << c.call;
}

int g_finalized = 0;

TEST_F(ScriptBounds, AFinalizerActsOnceAndOnItsOwnTypeOnly)
{
    g_finalized = 0;
    luaL_newmetatable(L, "Test.Value");
    lua_pushcfunction(L, [](lua_State*) {
        ++g_finalized;
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);
    KGE::LuaGuardFinalizers(L);
    lua_newuserdata(L, 8);
    luaL_getmetatable(L, "Test.Value");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "value");
    Run("gc = getmetatable(value).__gc");
    Run("gc({}) gc(5) gc(newproxy())");
    EXPECT_EQ(g_finalized, 0) << "other values are left alone";
    Run("gc(value)");
    EXPECT_EQ(g_finalized, 1);
    EXPECT_EQ(Eval("getmetatable(value)"), "nil") << "its methods are out of reach";
    Run("gc(value) value = nil collectgarbage()");
    EXPECT_EQ(g_finalized, 1) << "the collector does not finalize it again";
}

} // namespace
