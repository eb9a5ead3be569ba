// KGE::g_GameLock keeps the game engine's name; it lives here because the terminal and other
// system-library code take it before their own locks.
#pragma once
#include "KSL/core/crSync.h"

namespace KGE {

// Guards the script state and the game logic. It lives with the system library because the
// terminal's input dispatch and other low layers take it before their own locks.
extern KSL::CriticalSection g_GameLock;

} // namespace KGE
