#include "Src/app/appRenderDataDrops.h"

#include "Src/app/appGame.h"
#include "Src/app/appRenderEngine.h"
#include "KGE/obj/entities/objEntity.h"

#include <mutex>
#include <vector>

namespace KGE::Game {

namespace {

struct Drop {
    KSL::StrID entity;
    int32_t state;
    bool withMeshes;
};

// Guards the queue only; never held while a frame lock is awaited.
std::mutex s_dropLock;
std::vector<Drop> s_drops;

// Short, so that the render loop goes back to the world-change requests of a thread that holds the
// frame lock while it waits for them.
constexpr uint32_t kFrameLockWaitMs = 10;

} // namespace

void QueueStateRenderDataDrop(KSL::StrID entity, int32_t state, bool withMeshes)
{
    std::lock_guard<std::mutex> lock(s_dropLock);
    s_drops.push_back({entity, state, withMeshes});
}

void DropQueuedStateRenderData()
{
    {
        std::lock_guard<std::mutex> lock(s_dropLock);
        if (s_drops.empty())
            return;
    }
    if (!g_FrameLock.TryEnterFor(kFrameLockWaitMs))
        return;
    std::vector<Drop> drops;
    {
        std::lock_guard<std::mutex> lock(s_dropLock);
        drops.swap(s_drops);
    }
    // Both frame slots may hold draws of the meshes that go.
    if (KR::IRenderEngine* engine = RenderEngine())
        engine->FlushFrames();
    for (const Drop& drop : drops) {
        Entity* entity = FindEntity(drop.entity);
        if (!entity || !entity->HasState(drop.state))
            continue;
        // The renderer gives the meshes back to their caches from the state's data, so it goes
        // first; a state that is not inherited keeps its own data in that same record.
        Renderer().ReleaseStateRenderData(*entity, drop.state, drop.withMeshes);
        entity->SetStateRenderData(true, drop.state, nullptr);
    }
    g_FrameLock.Leave();
}

} // namespace KGE::Game
