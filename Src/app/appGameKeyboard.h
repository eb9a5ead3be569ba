#pragma once
#include "KSL/term/crTerminalInput.h"

namespace KGE {

// The first input target of the game frame: Alt+F4 asks the window to quit.
class GameKeyboard : public KSL::Terminal::Target {
public:
    bool OnKeyboard(const KSL::Terminal::KbdEvent& event) override;
};

} // namespace KGE
