/*
 * Both road hooks only record a render trace step; they keep no state.
 */
#include "KR/world/krRoadSystem.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR::RoadSystem {

void SwapFrameData()
{
    RenderTrace::Step("RoadSystem::SwapFrameData");
}

void InitDeviceObjects()
{
    RenderTrace::Step("RoadSystem::InitDeviceObjects");
}

} // namespace KR::RoadSystem
