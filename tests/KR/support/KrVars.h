#pragma once
// Sets renderer variables the way scripts do, so change callbacks and marks behave as in the game.
#include "KGE/lua/luaHeaders.h"
#include "KGE/lua/luaVars.h"

#include <gtest/gtest.h>

namespace krtest {

class ScriptValues {
public:
    ScriptValues() : m_state(luaL_newstate()) {}
    ~ScriptValues() { lua_close(m_state); }
    ScriptValues(const ScriptValues&) = delete;
    ScriptValues& operator=(const ScriptValues&) = delete;

    void Set(KGE::LuaVar& variable, int value) { EXPECT_TRUE(TrySet(variable, value)) << variable.GetName(); }
    // False when the variable refuses the value.
    bool TrySet(KGE::LuaVar& variable, int value)
    {
        lua_pushinteger(m_state, value);
        const bool set = KGE::SetFromLua(variable, m_state, -1);
        lua_pop(m_state, 1);
        return set;
    }
    void Set(KGE::LuaVar& variable, const char* value)
    {
        lua_pushstring(m_state, value);
        EXPECT_TRUE(KGE::SetFromLua(variable, m_state, -1)) << variable.GetName();
        lua_pop(m_state, 1);
    }
    lua_State* State() const { return m_state; }

private:
    lua_State* m_state;
};

} // namespace krtest
