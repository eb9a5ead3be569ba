#pragma once
#include "platform/gfx/gfxRenderStates.h"
#include "platform/gfx/gfxTypes.h"

namespace plat {

class GfxTexture;
class GfxBuffer;
class GfxVertexDecl;
class GfxProgram;

struct GfxStreamBinding {
    GfxBuffer* buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;
};

// Everything a draw depends on besides its targets: the device's shadow copy, applied by the
// back end at draw time, and what a state block captures. Bound objects hold a reference.
struct GfxState {
    uint32_t renderStates[GfxRS::Count];
    uint32_t samplerStates[kGfxSamplerSlots][GfxSS::Count];
    GfxTexture* textures[kGfxSamplerSlots] = {};
    GfxStreamBinding streams[kGfxMaxStreams];
    GfxBuffer* indices = nullptr;
    GfxVertexDecl* declaration = nullptr;
    GfxProgram* program = nullptr;
    GfxViewport viewport;
    GfxRect scissor;
    float clipPlanes[kGfxMaxClipPlanes][4] = {};

    // Every state at its default, nothing bound.
    void SetDefaults();
    // Adds or drops one reference to every bound object.
    void RetainBindings() const;
    void ReleaseBindings() const;
};

// Sampler numbers as callers pass them (0..15 and the vertex samplers from 257) to slots.
inline int GfxSamplerSlot(uint32_t sampler)
{
    if (sampler < uint32_t(kGfxMaxTextureStages))
        return int(sampler);
    if (sampler >= uint32_t(kGfxVertexSamplerBase) && sampler < uint32_t(kGfxVertexSamplerBase + kGfxVertexSamplers))
        return kGfxMaxTextureStages + int(sampler - kGfxVertexSamplerBase);
    return -1;
}

} // namespace plat
