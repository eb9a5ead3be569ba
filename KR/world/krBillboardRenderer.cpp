#include "KR/world/krBillboardRenderer.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

std::atomic<bool> g_bGenerateBillboards{false};

namespace {
std::atomic<bool> s_initialised{false};
} // namespace

void BillboardRenderer::Init(plat::GfxDevice*, IShaderCache*)
{
    RenderTrace::Step("BillboardRenderer::Init");
    s_initialised = true;
}

void BillboardRenderer::Done()
{
    RenderTrace::Step("BillboardRenderer::Done");
    s_initialised = false;
}

bool BillboardRenderer::IsInitialised()
{
    return s_initialised;
}

void BillboardRenderer::SetViewParams(FrameData*)
{
    RenderTrace::Step("BillboardRenderer::SetViewParams");
}

void BillboardRenderer::Render()
{
    RenderTrace::Step("BillboardRenderer::Render");
}

void GenerateBillboards()
{
    // No billboard class exists yet, so the atlas has nothing to show; the request is answered.
    g_bGenerateBillboards = false;
}

} // namespace KR
