/*
 * Passes script requests on to the one Terrain that is current, held as a plain pointer under a
 * mutex. Register installs a static adapter with the engine, and its methods reach the terrain
 * through WithTerrain. Requests and changes of the current terrain take the same lock, so they
 * exclude each other.
 */
#include "KR/terrain/trTerrainRendering.h"

#include "KGE/map/terrain/geTerrainRendering.h"
#include "KR/terrain/trTerrain.h"
#include "KSL/core/crDebug.h"

#include <mutex>

namespace KR::TerrainRendering {

namespace {

std::mutex s_lock;
Terrain* s_current = nullptr;
constexpr char kNoTerrain[] = "no terrain is drawn";

// The lock is held while `call` runs, not just while the pointer is read, so ClearCurrent waits
// for a running request before the terrain goes on to its end. The mutex is not recursive: a
// request must not call SetCurrent or ClearCurrent on its own thread.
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
    const char* BakeAO(const char* folder) override
    {
        // Remains the answer when there is no current terrain, as the lambda that overwrites it is
        // then not run.
        const char* error = kNoTerrain;
        WithTerrain([folder, &error](Terrain& terrain) { error = terrain.BakeAO(folder); });
        return error;
    }
    const char* LoadAO(const char* folder) override
    {
        return LoadFile("ambient occlusion", folder, "ao.dds", &Terrain::LoadAO);
    }
    void SaveBakedDiffuseToTGA(const char* path) override
    {
        WithTerrain([path](Terrain& terrain) { terrain.SaveBakedDiffuseToTGA(path); });
    }
    void InvalidateBakedTerrain(const char* savePath) override
    {
        WithTerrain([savePath](Terrain& terrain) { terrain.InvalidateBakedTerrain(savePath); });
    }
    const char* LoadBakedTexture(const char* folder) override
    {
        return LoadFile("baked terrain", folder, "baked.dds", &Terrain::LoadBakedTexture);
    }

private:
    // A file of the folder loaded into the current terrain: null when it was taken, else why not,
    // which the log gives with the file.
    static const char* LoadFile(const char* what, const char* folder, const char* file,
                                const char* (Terrain::*load)(const char*))
    {
        const char* error = kNoTerrain;
        WithTerrain([folder, load, &error](Terrain& terrain) { error = (terrain.*load)(folder); });
        // Folder and file are printed with nothing between them, so the folder has to end in its
        // own separator. `file` serves this message only; the loader gets just the folder.
        if (error)
            KSL_PRINTF(KSL::g_catDebug, "Terrain: %s not loaded from %s%s: %s\n", what, folder, file, error);
        return error;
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
    // Another implementation installed since Register stays in place.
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
    // When a new terrain sets itself before the old one goes, the old one's call finds a different
    // pointer here and leaves the new one current.
    if (s_current == terrain)
        s_current = nullptr;
}

} // namespace KR::TerrainRendering
