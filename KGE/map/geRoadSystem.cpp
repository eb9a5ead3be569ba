/*
 * Holds one process-wide pointer in an atomic, so threads may set and read it concurrently; it
 * takes no ownership.
 */
#include "KGE/map/geRoadSystem.h"

#include <atomic>

namespace KGE {

namespace {
std::atomic<IRoadSystem*> s_roads{nullptr};
} // namespace

IRoadSystem* GetCurrentRoadSystem()
{
    return s_roads.load();
}

void SetCurrentRoadSystem(IRoadSystem* roads)
{
    s_roads = roads;
}

} // namespace KGE
