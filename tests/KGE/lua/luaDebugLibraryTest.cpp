// What the debug library gives scripts: outside developer mode it reads, and reaches only the
// registry entries the scripts keep themselves; a developer has all of it.
#include "KGE/lua/luaBase.h"
#include "ScriptStateFixture.h"

namespace {

class DebugLibraryTest : public ScriptStateTest {
protected:
    void TearDown() override
    {
        KGE::g_bDeveloper = false;
        ScriptStateTest::TearDown();
    }

    std::string Error(const char* text)
    {
        const int top = lua_gettop(L);
        std::string error = luaL_dostring(L, text) != 0 ? lua_tostring(L, -1) : "";
        lua_settop(L, top);
        return error;
    }
};

TEST_F(DebugLibraryTest, OutsideDeveloperModeScriptsReadButChangeNothingBehindTheEngine)
{
    for (const char* call : {"debug.setmetatable(1, {})", "debug.setfenv(print, {})",
                             "local x = 1 debug.setlocal(1, 1, 2)", "debug.setupvalue(lfs.mkdir, 1, print)",
                             "debug.debug()"}) {
        SCOPED_TRACE(call);
        EXPECT_NE(Error(call).find("is available in developer mode only"), std::string::npos);
    }
    // The registry: its engine entries are out of reach, the scripts' own link table is theirs.
    EXPECT_EQ(Eval("debug.getregistry()._LOADED"), "nil");
    EXPECT_EQ(Eval("debug.getregistry()[1]"), "nil");
    EXPECT_EQ(Eval("getmetatable(debug.getregistry())"), "false");
    EXPECT_NE(Error("debug.getregistry()._LOADED = 1").find("entries are the engine's"), std::string::npos);
    Run("links = {} debug.getregistry().__cobjectToCObject = links");
    lua_getfield(L, LUA_REGISTRYINDEX, "__cobjectToCObject");
    lua_getglobal(L, "links");
    EXPECT_TRUE(lua_istable(L, -1) && lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    EXPECT_EQ(Eval("debug.getregistry().__cobjectToCObject == links"), "true");
    // Native functions' frames hold the engine's working values.
    EXPECT_EQ(Eval("select('#', pcall(table.sort, {2, 1}, function() seen = debug.getlocal(2, 1) end)) and seen"),
              "nil");
    // What a debugger reads is there.
    Run("local counter = 0 function Step() counter = counter + 1 local here = 5 return debug.getlocal(1, 1) end");
    EXPECT_EQ(Eval("Step()"), "here");
    EXPECT_EQ(Eval("debug.getupvalue(Step, 1)"), "counter");
    EXPECT_EQ(Eval("debug.getinfo(Step, 'S').what"), "Lua");
    EXPECT_NE(Eval("debug.traceback('here')").find("stack traceback"), std::string::npos);
}

TEST_F(DebugLibraryTest, DevelopersHaveTheWholeLibrary)
{
    KGE::g_bDeveloper = true;
    Run("t = {} debug.setmetatable(t, {__index = function() return 7 end})");
    EXPECT_EQ(Eval("t.anything"), "7");
    EXPECT_EQ(Eval("type(debug.getregistry()._LOADED)"), "table");
}

} // namespace
