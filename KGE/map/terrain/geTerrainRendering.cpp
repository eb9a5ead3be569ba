/*
 * Holds the registered terrain renderer in one shared pointer and forwards layer changes through
 * it.
 */
#include "KGE/map/terrain/geTerrainRendering.h"

namespace KGE {

namespace {
// Never deleted here; a later registration replaces it, null clears it.
ITerrainRendering* s_rendering = nullptr;
}

void SetTerrainRendering(ITerrainRendering* rendering)
{
    s_rendering = rendering;
}

ITerrainRendering* GetTerrainRendering()
{
    return s_rendering;
}

void MarkTerrainLayersChanged()
{
    if (s_rendering)
        s_rendering->MarkLayersChanged();
}

} // namespace KGE
