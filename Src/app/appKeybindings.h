#pragma once
#include "KSL/term/crTerminalInput.h"

#include <string>
#include <vector>

struct lua_State;

namespace KGE {

// Pseudo keys of the mouse wheel.
constexpr int kKeyMouseWheelUp = 0xFFDE101;
constexpr int kKeyMouseWheelDown = 0xFFDE102;

// Turns key presses, releases and wheel steps into binding names ("ctrl-S", "-shift-Space") and
// calls the function stored under that name in the global script table "keybindings".
class CKeybindings : public KSL::Terminal::Target {
public:
    bool OnKeyboard(const KSL::Terminal::KbdEvent& event) override;
    bool OnMouse(const KSL::Terminal::MouseEvent& event) override;

    bool active = true;
};

// The binding-name prefixes a key event tries, in order ("-" first for a release).
std::vector<std::string> KeybindingPrefixes(bool release, int key, bool ctrl, bool shift, bool alt);

extern CKeybindings* g_pKeybindings;
void CreateKeybindings();
void DeleteKeybindings();
// AreKeybindingsActive and KeybindingsActivate.
void LuaRegisterKeybindings(lua_State* L);

} // namespace KGE
