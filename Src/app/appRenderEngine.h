#pragma once
// The application frame reaches the renderer only through this interface. Tests put their own
// renderer in place of the scene renderer.
#include "KR/scene/engine/krRenderEngine.h"

namespace KGE {

// The renderer for the whole run: its script functions, pools, per-frame updates and requests.
KR::IRenderEngine& Renderer();
// The renderer once the script function InitRenderEngine has created its engine, else null: the
// frame steps, the terrain switch and the frame event need the engine.
KR::IRenderEngine* RenderEngine();
// Puts a renderer in place of the scene renderer (null restores it).
void SetRenderEngineOverride(KR::IRenderEngine* engine);

} // namespace KGE
