// The realm's scene parameters and the cameras, applied once per built frame. It stands in until
// scene parameters are built: the parameters are not evaluated; the render camera is the game
// camera's copy.
#include "KR/dev/device/krRenderTrace.h"
#include "KR/scene/krEngine.h"

namespace KR {

void Engine::ApplySceneParams()
{
    RenderTrace::Step("Engine::ApplySceneParams");
}

void Engine::UpdateCamera()
{
    if (m_pGameCamera && m_pCamera) {
        *m_pCamera = *m_pGameCamera;
        m_pCamera->UpdatePitchFactor();
    }
}

} // namespace KR
