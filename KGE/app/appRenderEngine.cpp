#include "KGE/app/appRenderEngine.h"

namespace KGE {

IRenderEngine* g_pRenderEngine = nullptr;

namespace {
RenderEngineFactory s_factory = &CreateClearFrameEngine;
std::unique_ptr<IRenderEngine> s_engine;
} // namespace

void SetRenderEngineFactory(RenderEngineFactory factory)
{
    s_factory = factory ? factory : &CreateClearFrameEngine;
}

std::unique_ptr<IRenderEngine> CreateRenderEngine()
{
    return s_factory();
}

void SetRenderEngine(std::unique_ptr<IRenderEngine> engine)
{
    g_pRenderEngine = nullptr;
    if (s_engine)
        s_engine->Shutdown();
    s_engine = std::move(engine);
    g_pRenderEngine = s_engine.get();
}

} // namespace KGE
