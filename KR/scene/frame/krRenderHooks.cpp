#include "KR/scene/engine/krEngine.h"
#include "KR/scene/frame/krRenderHooks.h"

#include <set>

namespace KR {

namespace {

// Hooks are added at boot and removed at shutdown, while no frame is built or drawn.
std::set<IRenderHook*>& Hooks()
{
    static std::set<IRenderHook*> hooks;
    return hooks;
}

} // namespace

IRenderHook::~IRenderHook()
{
    Hooks().erase(this);
}

void Engine::AddRenderHook(IRenderHook* hook)
{
    Hooks().insert(hook);
}

void Engine::RemoveRenderHook(IRenderHook* hook)
{
    Hooks().erase(hook);
}

void Engine::CallRenderHooks(int phase)
{
    for (IRenderHook* hook : Hooks())
        hook->OnRenderPhase(phase);
}

} // namespace KR
