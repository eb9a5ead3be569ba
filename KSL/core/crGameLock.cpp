#include "KSL/core/crGameLock.h"

namespace KGE {

KSL::CriticalSection g_GameLock;

} // namespace KGE
