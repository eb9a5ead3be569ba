#pragma once
#include "KSL/term/crTerminalInput.h"

struct lua_State;

namespace KGE {

// Registers the table "terminal" with its input functions and a const.vk* constant per key name.
void LuaOpenTerminal(lua_State* L);

// Calls terminal.KbEvent, terminal.MouseEvent or terminal.SysEvent. True when the call succeeded;
// `reply` then holds the handler's first result when it is a string (it belongs to the state and
// is compared at once), else null.
bool LuaTerminalKbEvent(lua_State* L, const char* eventName, const char* character, int key, bool repeat,
                        const char*& reply);
bool LuaTerminalMouseEvent(lua_State* L, const char* eventName, int x, int y, const char*& reply);
bool LuaTerminalSysEvent(lua_State* L, const char* eventName, const char*& reply);

// Hands keyboard, mouse and system events to the scripts; a handler answering "break" consumes
// the event.
class CLuaTerminalTarget : public KSL::Terminal::Target {
public:
    bool OnKeyboard(const KSL::Terminal::KbdEvent& event) override;
    bool OnMouse(const KSL::Terminal::MouseEvent& event) override;
    bool OnSystem(int event) override;
};

} // namespace KGE
