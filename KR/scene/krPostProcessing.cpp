// The post-processing chain described by the script named in kr.Postprocess. It stands in until
// post-processing is built: the chain is not read and no stage draws; the engine keeps the file it
// last loaded.
#include "KR/dev/device/krRenderTrace.h"
#include "KR/scene/krEngine.h"

namespace KR {

void InitPostProcessing()
{
    RenderTrace::Step("InitPostProcessing");
}

void Engine::LoadPostProcessing(const char* fileName)
{
    RenderTrace::Step("LoadPostProcessing");
    m_postProcessFile = fileName ? fileName : "";
}

void Engine::RunPostProcessing(int phase)
{
    RenderTrace::Step(phase == 0 ? "RunPostProcessing(0)" : "RunPostProcessing(1)");
}

void Engine::ReleasePostProcTargets() {}

void Engine::ShutdownPostProcessing()
{
    RenderTrace::Step("ShutdownPostProcessing");
    m_postProcessFile.clear();
}

} // namespace KR
