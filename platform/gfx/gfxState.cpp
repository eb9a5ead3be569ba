/*
 * Resets a GfxState and moves the reference counts of the objects it binds. Retain and release
 * walk the bindings through the same helper, so they balance as long as no binding changes in
 * between. The reset overwrites pointers without touching counts, so references held through them
 * must be released first.
 */
#include "platform/gfx/gfxState.h"

#include "platform/gfx/gfxDevice.h"

namespace plat {

void GfxState::SetDefaults()
{
    for (uint32_t i = 0; i < GfxRS::Count; ++i)
        renderStates[i] = GfxDefaultRenderState(i);
    for (auto& sampler : samplerStates)
        for (uint32_t i = 0; i < GfxSS::Count; ++i)
            sampler[i] = GfxDefaultSamplerState(i);
    for (auto& t : textures)
        t = nullptr;
    for (auto& s : streams)
        s = GfxStreamBinding{};
    indices = nullptr;
    declaration = nullptr;
    program = nullptr;
    scissor = GfxRect{};
    for (auto& p : clipPlanes)
        p[0] = p[1] = p[2] = p[3] = 0.0f;
}

// An object bound in several places, say one buffer on two streams, is visited once per place and
// skipped nowhere but at null.
template <class Fn>
static void ForEachBinding(const GfxState& s, Fn&& fn)
{
    for (GfxTexture* t : s.textures)
        if (t)
            fn(static_cast<GfxObject*>(t));
    for (const GfxStreamBinding& b : s.streams)
        if (b.buffer)
            fn(static_cast<GfxObject*>(b.buffer));
    if (s.indices)
        fn(static_cast<GfxObject*>(s.indices));
    if (s.declaration)
        fn(static_cast<GfxObject*>(s.declaration));
    if (s.program)
        fn(static_cast<GfxObject*>(s.program));
}

void GfxState::RetainBindings() const
{
    ForEachBinding(*this, [](GfxObject* o) { o->AddRef(); });
}

void GfxState::ReleaseBindings() const
{
    ForEachBinding(*this, [](GfxObject* o) { o->Release(); });
}

} // namespace plat
