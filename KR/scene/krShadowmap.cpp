#include "KR/scene/krShadowmap.h"

#include "KR/dev/krRenderTrace.h"
#include "KR/scene/krCamera.h"
#include "KR/scene/krEngine.h"

namespace KR {

namespace {
const FrustumPlanes s_noPlanes{};
} // namespace

Shadowmap::Shadowmap(RenderDevice* device) : m_device(device)
{
    RenderTrace::Step("Shadowmap::Create");
}

Shadowmap::~Shadowmap()
{
    RenderTrace::Step("Shadowmap::Release");
}

void Shadowmap::Init(bool) {}

void Shadowmap::BeginFrame(FrameData*)
{
    RenderTrace::Step("Shadowmap::BeginFrame");
}

void Shadowmap::EndFrame()
{
    RenderTrace::Step("Shadowmap::EndFrame");
}

void Shadowmap::ApplyToParams(ShaderParams*)
{
    RenderTrace::Step("Shadowmap::ApplyToParams");
}

const FrustumPlanes& Shadowmap::GetCasterPlanes() const
{
    return s_noPlanes;
}

void Shadowmap::Render(FrameData*)
{
    RenderTrace::Step("Shadowmap::Render");
    Engine::CallRenderHooks(RenderPhase::kShadowBegin);
    Engine::CallRenderHooks(RenderPhase::kShadowEnd);
}

void Shadowmap::BindShadowTexture(ShaderParams*)
{
    RenderTrace::Step("Shadowmap::BindShadowTexture");
}

} // namespace KR
