// The grid functions of distances, regions and searches.
#include "KGE/map/luaGrid.h"

namespace KGE {

std::span<const luaL_Reg> GridRegionMethods() { return {}; }

} // namespace KGE
