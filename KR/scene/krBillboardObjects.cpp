/*
 * Keeps one atomic set-up flag, which Init raises, Done lowers and IsInitialised reads. The
 * collecting, index and drawing calls pass their names to the render trace and do not test the
 * flag.
 */
#include "KR/scene/krBillboardObjects.h"

#include "KR/dev/device/krRenderTrace.h"

#include <atomic>

namespace KR::BillboardObjects {

namespace {
std::atomic<bool> s_initialised{false};
} // namespace

void Init()
{
    RenderTrace::Step("BillboardObjects::Init");
    s_initialised = true;
}

void Done()
{
    RenderTrace::Step("BillboardObjects::Done");
    s_initialised = false;
}

bool IsInitialised()
{
    return s_initialised;
}

void CollectVisible(FrameData*)
{
    RenderTrace::Step("BillboardObjects::CollectVisible");
}

void BuildIndexBuffer()
{
    RenderTrace::Step("BillboardObjects::BuildIndexBuffer");
}

void Render(FrameData*)
{
    RenderTrace::Step("BillboardObjects::Render");
}

} // namespace KR::BillboardObjects
