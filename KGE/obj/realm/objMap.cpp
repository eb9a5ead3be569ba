/*
 * Defines the map lock and ranks it during static initialisation.
 */
#include "KGE/obj/realm/objMap.h"

#include "KSL/core/crLockOrder.h"

namespace KGE {

KSL::CriticalSection g_MapLock;
[[maybe_unused]] static const bool s_mapLockRanked = KSL::RankLock(g_MapLock, KSL::LockRank::kMap, "map");

} // namespace KGE
