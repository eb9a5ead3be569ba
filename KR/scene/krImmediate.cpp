/*
 * Keeps the set-up device and value in atomics. The device pointer alone tells whether set-up was
 * done, so shutdown leaves the value in place.
 */
#include "KR/scene/krImmediate.h"

#include "KR/dev/device/krRenderTrace.h"

#include <atomic>

namespace KR {

namespace {
std::atomic<plat::GfxDevice*> s_device{nullptr};
std::atomic<int> s_value{0};
} // namespace

void GrInit(plat::GfxDevice* device, int value)
{
    RenderTrace::Step("GrInit");
    s_device = device;
    s_value = value;
}

void GrShutdown()
{
    RenderTrace::Step("GrShutdown");
    s_device = nullptr;
}

bool GrIsInitialised()
{
    return s_device != nullptr;
}

} // namespace KR
