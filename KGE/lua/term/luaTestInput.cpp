#include "KGE/lua/term/luaTestInput.h"

#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaHeaders.h"
#include "KSL/core/crSync.h"
#include "KSL/term/crTerminal.h"
#include "KSL/term/crTerminalInput.h"
#include "platform/window/winWindow.h"

#include <cstdlib>
#include <cstring>

namespace KGE {

namespace {

using Kind = plat::WindowEvent::Kind;

struct NamedKind {
    const char* name;
    Kind kind;
};

constexpr NamedKind kKinds[] = {
    {"focus", Kind::FocusGained}, {"move", Kind::MouseMove}, {"down", Kind::ButtonDown},
    {"up", Kind::ButtonUp},       {"keydown", Kind::KeyDown}, {"keyup", Kind::KeyUp},
};

// terminal.TestInput(kind, x, y) for "focus" and the left button's "move", "down" and "up" at a
// client position; terminal.TestInput(kind, key) for "keydown" and "keyup" of a virtual key.
int TestInput(lua_State* L)
{
    const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
    const NamedKind* found = nullptr;
    for (const NamedKind& k : kKinds)
        if (std::strcmp(k.name, name) == 0)
            found = &k;
    if (!found) {
        LuaReportError(L, "terminal.TestInput: unknown input kind", 1);
        return 0;
    }
    plat::WindowEvent event;
    event.kind = found->kind;
    if (event.kind == Kind::KeyDown || event.kind == Kind::KeyUp) {
        event.virtualKey = int(lua_tointeger(L, 2));
    } else {
        event.x = int(lua_tointeger(L, 2));
        event.y = int(lua_tointeger(L, 3));
    }
    KSL::ScopedLock lock(KSL::Terminal::g_TerminalLock);
    KSL::Terminal::WindowProc(event);
    // The message pump ends a pass that saw the mouse move with the position record that the
    // targets follow.
    if (event.kind == Kind::MouseMove)
        KSL::Terminal::QueueMouseEvent(KSL::Terminal::MouseEvent::Pos, event.x, event.y, 0);
    return 0;
}

} // namespace

void LuaOpenTestInput(lua_State* L)
{
    if (!std::getenv("ENGINE_TEST_INPUT"))
        return;
    lua_getglobal(L, "terminal");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, TestInput);
        lua_setfield(L, -2, "TestInput");
    }
    lua_pop(L, 1);
}

} // namespace KGE
