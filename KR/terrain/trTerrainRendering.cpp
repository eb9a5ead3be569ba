#include "KR/terrain/trTerrainRendering.h"

#include "KGE/map/terrain/geTerrainRendering.h"
#include "KR/terrain/trTerrain.h"
#include "KSL/core/crDebug.h"

#include <mutex>

namespace KR::TerrainRendering {

namespace {

std::mutex s_lock;
Terrain* s_current = nullptr;

template <class Call>
void WithTerrain(Call call)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_current)
        call(*s_current);
}

class Requests final : public KGE::ITerrainRendering {
public:
    void MarkLayersChanged() override
    {
        WithTerrain([](Terrain& terrain) { terrain.MarkLayersChanged(); });
    }
    void SaveNormalMapToTGA() override
    {
        WithTerrain([](Terrain& terrain) { terrain.SaveNormalMapToTGA(); });
    }
    void RebuildLods() override
    {
        WithTerrain([](Terrain& terrain) { terrain.RebuildLods(); });
    }
    void BakeAO() override
    {
        WithTerrain([](Terrain& terrain) { terrain.BakeAO(); });
    }
    void LoadAO(const char* folder) override
    {
        WithTerrain([folder](Terrain& terrain) {
            if (const char* error = terrain.LoadAO(folder))
                KSL_PRINTF(KSL::g_catDebug, "Terrain: ambient occlusion not loaded: %s", error);
        });
    }
    void SaveBakedDiffuseToTGA(const char* path) override
    {
        WithTerrain([path](Terrain& terrain) { terrain.SaveBakedDiffuseToTGA(path); });
    }
    void InvalidateBakedTerrain(const char* savePath) override
    {
        WithTerrain([savePath](Terrain& terrain) { terrain.InvalidateBakedTerrain(savePath); });
    }
    void LoadBakedTexture(const char* folder) override
    {
        WithTerrain([folder](Terrain& terrain) {
            if (const char* error = terrain.LoadBakedTexture(folder))
                KSL_PRINTF(KSL::g_catDebug, "Terrain: baked terrain not loaded: %s", error);
        });
    }
};

Requests s_requests;

} // namespace

void Register()
{
    KGE::SetTerrainRendering(&s_requests);
}

void Unregister()
{
    if (KGE::GetTerrainRendering() == &s_requests)
        KGE::SetTerrainRendering(nullptr);
}

void SetCurrent(Terrain* terrain)
{
    std::lock_guard<std::mutex> lock(s_lock);
    s_current = terrain;
}

void ClearCurrent(const Terrain* terrain)
{
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_current == terrain)
        s_current = nullptr;
}

} // namespace KR::TerrainRendering
