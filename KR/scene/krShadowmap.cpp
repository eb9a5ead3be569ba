/*
 * Publishes the live shadow map's mode to the shader cache through one shared atomic pointer, set
 * by the constructor and withdrawn by the destructor. The frame methods leave little more than
 * trace steps, and Render runs its two hook phases back to back.
 */
#include "KR/scene/krShadowmap.h"

#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/world/krCamera.h"
#include "KR/scene/krEngine.h"

#include <atomic>

namespace KR {

namespace {

const FrustumPlanes s_noPlanes{};
std::atomic<const Shadowmap*> s_live{nullptr};

// What the shader cache asks to choose the shadow technique of every shader.
int LiveShadowmapMode()
{
    // Loaded once, so the null test and the call use the same pointer; -1 means no map is live.
    const Shadowmap* map = s_live.load();
    return map ? map->GetMode() : -1;
}

} // namespace

Shadowmap::Shadowmap(RenderDevice* device) : m_device(device)
{
    RenderTrace::Step("Shadowmap::Create");
    s_live = this;
    SetShadowModeSource(&LiveShadowmapMode);
}

Shadowmap::~Shadowmap()
{
    RenderTrace::Step("Shadowmap::Release");
    // Only the map still registered withdraws the source, so destroying an older map leaves a
    // newer one in place. The exchange overwrites its expected value on failure, hence the local
    // copy.
    const Shadowmap* self = this;
    if (s_live.compare_exchange_strong(self, nullptr))
        SetShadowModeSource(nullptr);
}

void Shadowmap::Init(bool) {}

void Shadowmap::BeginFrame(FrameData*)
{
    RenderTrace::Step("Shadowmap::BeginFrame");
}

void Shadowmap::AddCaster(IRenderObj*)
{
    RenderTrace::Step("Shadowmap::AddCaster");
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
