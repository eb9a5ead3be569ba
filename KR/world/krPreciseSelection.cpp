#include "KR/world/krPreciseSelection.h"

#include "KR/dev/device/krRenderTrace.h"

#include <atomic>

namespace KR::PreciseSelection {

namespace {
std::atomic<bool> s_initialised{false};
std::atomic<int> s_parity{0};
} // namespace

void Init()
{
    RenderTrace::Step("PreciseSelection::Init");
    s_initialised = true;
}

void Done()
{
    RenderTrace::Step("PreciseSelection::Done");
    s_initialised = false;
}

bool IsInitialised()
{
    return s_initialised;
}

void AssignId(IRenderObj*) {}

void CompleteFrame()
{
    s_parity = 1 - s_parity;
}

int GetFrameParity()
{
    return s_parity;
}

void Render() {}

} // namespace KR::PreciseSelection
