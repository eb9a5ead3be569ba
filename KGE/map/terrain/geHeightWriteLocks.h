#pragma once
// Held while the terrain's height points and water change in a running realm (the game lock held
// as well): the frame builder reads them while it builds grass, under the grass lock, and while it
// stands objects on the ground, under the map lock; the device thread fills near patches from them
// under the grass lock. The grass lock comes first, as when baked decorations are placed back into
// the map.
#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/obj/realm/objMap.h"

#include <mutex>

namespace KGE {

class HeightWriteLocks {
public:
    HeightWriteLocks() : m_grass(g_GrassLock), m_map(g_MapLock) {}
    HeightWriteLocks(const HeightWriteLocks&) = delete;
    HeightWriteLocks& operator=(const HeightWriteLocks&) = delete;

private:
    std::lock_guard<std::recursive_mutex> m_grass;
    KSL::ScopedLock m_map;
};

} // namespace KGE
