/*
 * Defines the game lock and ranks it during static initialisation.
 */
#include "KSL/core/crGameLock.h"

#include "KSL/core/crLockOrder.h"

namespace KGE {

KSL::CriticalSection g_GameLock;
[[maybe_unused]] static const bool s_gameLockRanked = KSL::RankLock(g_GameLock, KSL::LockRank::kGame, "game");

} // namespace KGE
