#pragma once
#include "KSL/core/crSync.h"

namespace KGE {

// Guards the script state and the game logic. It lives with the system library because the
// terminal's input dispatch and other low layers take it before their own locks.
extern KSL::CriticalSection g_GameLock;

} // namespace KGE
