#pragma once
// A fresh script state per test, stored where the engine expects it, and small helpers to run
// script text in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaConsole.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaState.h"
#include "KGE/lua/luaVars.h"

// Addresses a test lets stand for live game objects: without the game-object subsystem, the
// fixture tests the addresses scripts hand over in its place.
inline std::set<const void*> g_standInObjects;

class ScriptStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
        L = KGE::g_pLuaState;
        g_standInObjects.clear();
        KGE::LuaSetObjectResolver([](const void* address) {
            return g_standInObjects.count(address) ? static_cast<KGE::GameObject*>(const_cast<void*>(address)) : nullptr;
        });
    }
    void TearDown() override
    {
        KGE::LuaSetObjectResolver(nullptr);
        if (m_capturing) {
            Run("SetVar('LuaConsole', false)");
            KGE::ConsoleSetGameFrameExists(false);
        }
        KGE::LuaCloseState();
    }

    // Makes the console exist, as a script table that collects its lines; lines queued by earlier
    // tests are delivered and dropped first.
    void CaptureConsole()
    {
        KGE::LuaRegisterVarFunctions(L);
        Run("consoleLines = {} UI = {AddConsoleLog = function(text) table.insert(consoleLines, text) end}");
        Run("SetVar('LuaConsole', true)");
        KGE::ConsoleSetGameFrameExists(true);
        KGE::FlushConsoleQueue();
        Run("consoleLines = {}");
        m_capturing = true;
    }

    // The console lines so far, joined by '|'.
    std::string ConsoleText() { return Eval("table.concat(consoleLines, '|')"); }

    // Runs script text; fails the test on a load or run error.
    void Run(const char* text)
    {
        int top = lua_gettop(L);
        if (luaL_loadstring(L, text) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, top);
    }

    // Evaluates an expression to text ("nil" for nil).
    std::string Eval(const char* expression)
    {
        int top = lua_gettop(L);
        std::string chunk = std::string("return tostring(") + expression + ")";
        std::string result;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            ADD_FAILURE() << lua_tostring(L, -1);
        else
            result = lua_tostring(L, -1);
        lua_settop(L, top);
        return result;
    }

    static std::string Fixture(const char* name)
    {
        const char* root = std::getenv("ENGINE_FIXTURES");
        return std::string(root ? root : "tests/fixtures") + "/lua/" + name;
    }

    lua_State* L = nullptr;

private:
    bool m_capturing = false;
};
