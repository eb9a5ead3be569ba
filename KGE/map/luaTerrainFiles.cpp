/*
 * Supplies an empty function list, so it adds nothing for scripts.
 */
#include "KGE/map/luaTerrain.h"

namespace KGE {

std::span<const luaL_Reg> TerrainFileFunctions()
{
    return {};
}

} // namespace KGE
