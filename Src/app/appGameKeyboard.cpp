/*
 * Returns false for F4 going down while Alt is held, after requesting the quit, and true for every
 * other keyboard event.
 */
#include "Src/app/appGameKeyboard.h"

#include "KSL/term/crTerminal.h"

namespace KGE {

namespace {
constexpr int kKeyAlt = 18;
constexpr int kKeyF4 = 115;
} // namespace

bool GameKeyboard::OnKeyboard(const KSL::Terminal::KbdEvent& event)
{
    if (event.event == KSL::Terminal::KbdEvent::KeyDown && event.key == kKeyF4 && KSL::Terminal::GetKeyState(kKeyAlt)) {
        KSL::Terminal::RequestQuit();
        return false;
    }
    return true;
}

} // namespace KGE
