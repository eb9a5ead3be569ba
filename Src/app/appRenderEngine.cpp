/*
 * Chooses the renderer the application uses: the override if one is set, otherwise the scene
 * renderer.
 */
#include "Src/app/appRenderEngine.h"

namespace KGE {

namespace {

KR::IRenderEngine* s_override = nullptr;

} // namespace

KR::IRenderEngine& Renderer()
{
    return s_override ? *s_override : KR::GetRenderEngine();
}

KR::IRenderEngine* RenderEngine()
{
    // An override is returned without asking whether its engine was created.
    if (s_override)
        return s_override;
    KR::IRenderEngine& scene = KR::GetRenderEngine();
    return scene.IsEngineCreated() ? &scene : nullptr;
}

void SetRenderEngineOverride(KR::IRenderEngine* engine)
{
    s_override = engine;
}

} // namespace KGE
