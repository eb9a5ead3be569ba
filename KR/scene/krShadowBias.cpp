/*
 * Holds two built-in shadow-bias sets, filled in by the constructor and looked up by index.
 */
#include "KR/scene/krShadowBias.h"

#include "KR/dev/device/krRenderTrace.h"

namespace KR {

ShadowBias::ShadowBias()
{
    SetDefaults();
}

void ShadowBias::SetDefaults()
{
    ShadowBiasSet terrain;
    terrain.name = "Terrain";
    terrain.sssb = 0.75f;
    terrain.ssrb = 0.01f;
    ShadowBiasSet standard;
    standard.name = "Default";
    // The order matters: GetSet falls back to position 0, so the default set must come first and
    // the list must never be empty.
    m_sets = {standard, terrain};
}

void ShadowBias::Init()
{
    RenderTrace::Step("ShadowBias::Init");
}

void ShadowBias::Reload()
{
    RenderTrace::Step("ShadowBias::Reload");
}

void ShadowBias::UpdateCulling(ShaderParams*) {}

const ShadowBiasSet& ShadowBias::GetSet(int index) const
{
    if (index < 0 || index >= int(m_sets.size()))
        return m_sets[0];
    return m_sets[size_t(index)];
}

} // namespace KR
