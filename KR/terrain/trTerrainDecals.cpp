#include "KR/terrain/trTerrainDecals.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

void UpdateTerrainDecals()
{
    RenderTrace::Step("UpdateTerrainDecals");
}

} // namespace KR
