// A state's render data dropped for a hot reload reaches the renderer whole, so that it can give
// the state's meshes back to their caches before the data goes.
#include "RecordingRenderer.h"

#include "Src/app/appRenderDataDrops.h"
#include "KGE/obj/entities/objEntity.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Notes whether the state still had its data when the renderer was asked to release it.
class ReleaseRecorder : public RecordingRenderer {
public:
    void ReleaseStateRenderData(KGE::Entity& entity, int32_t state, bool withResources) override
    {
        ++releases;
        sawData = entity.GetStateRenderData(false, state) != nullptr;
        sawMeshes = withResources;
        entity.SetStateRenderData(false, state, nullptr);
    }
    int releases = 0;
    bool sawData = false, sawMeshes = false;
};

TEST(RenderDataDrops, TheRendererReleasesTheStatesDataBeforeItIsDeleted)
{
    const int32_t savedCount = KGE::g_EntityTables.stateCount;
    KGE::g_EntityTables.stateCount = 1;
    auto entity = std::make_unique<KGE::Entity>();
    entity->name = KSL::StrID("reloaded");
    entity->states.emplace_back();
    entity->stateMap.assign(1, 1);
    KGE::g_EntityTables.entities[entity->name] = entity.get();
    entity->SetStateRenderData(true, 0, new KGE::Entity::StateRenderData());

    ReleaseRecorder renderer;
    {
        RendererOverride override(renderer);
        KGE::Game::QueueStateRenderDataDrop(entity->name, 0, true);
        KGE::Game::DropQueuedStateRenderData();
    }
    EXPECT_EQ(renderer.releases, 1);
    EXPECT_TRUE(renderer.sawData) << "the meshes of data deleted first stay in their caches";
    EXPECT_TRUE(renderer.sawMeshes);
    EXPECT_EQ(entity->GetStateRenderData(true, 0), nullptr);

    KGE::g_EntityTables.entities.erase(entity->name);
    KGE::g_EntityTables.stateCount = savedCount;
}

} // namespace
