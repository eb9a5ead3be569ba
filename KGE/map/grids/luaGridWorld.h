#pragma once
// The grid functions that read grids out of the current realm's terrain and write them back.
#include <cstdint>

namespace KGE {

// The pass flags of a pathfinding class in the current realm's settings; false for a class outside
// the settings or a realm without them. The pathfinding library, above the map, installs it at start.
using GridPassFlagsSource = bool (*)(int32_t pfClass, uint32_t& flags);
void SetGridPassFlagsSource(GridPassFlagsSource source);

} // namespace KGE
