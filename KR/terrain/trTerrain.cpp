#include "KR/terrain/trTerrain.h"

#include "KR/dev/krRenderTrace.h"

namespace KR {

Terrain::Terrain(void* first, void* terrain, plat::GfxDevice*) : m_first(first), m_terrain(terrain)
{
    RenderTrace::Step("Terrain::Create");
}

Terrain::~Terrain()
{
    RenderTrace::Step("Terrain::Release");
}

} // namespace KR
