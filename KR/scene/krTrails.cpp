/*
 * Both functions only report their own name to RenderTrace::Step.
 */
#include "KR/scene/krTrails.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

void InitTrails()
{
    RenderTrace::Step("InitTrails");
}

void ReleaseTrails()
{
    RenderTrace::Step("ReleaseTrails");
}

} // namespace KR
