#pragma once
#include <exception>

#include "KGE/lua/luaHeaders.h"

namespace KGE {

// Puts the stack top back where it found it when it ends. While a script error unwinds through it,
// it leaves the stack alone: the error value sits on top until the protected call that catches the
// error takes it, and that call restores the stack itself.
class LuaStackTop {
public:
    explicit LuaStackTop(lua_State* L) : m_L(L), m_top(lua_gettop(L)), m_unwinding(std::uncaught_exceptions()) {}
    ~LuaStackTop()
    {
        if (std::uncaught_exceptions() == m_unwinding)
            lua_settop(m_L, m_top);
    }
    LuaStackTop(const LuaStackTop&) = delete;
    LuaStackTop& operator=(const LuaStackTop&) = delete;

    int Level() const { return m_top; }

private:
    lua_State* m_L;
    int m_top;
    int m_unwinding;
};

} // namespace KGE
