/*
 * Both functions only pass their own name to RenderTrace::Step and change no state.
 */
#include "KR/scene/krStateRenderData.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

void ReleaseAllStateRenderData()
{
    RenderTrace::Step("ReleaseAllStateRenderData");
}

void Entity::PrecacheAllLoadData()
{
    RenderTrace::Step("Entity::PrecacheAllLoadData");
}

} // namespace KR
