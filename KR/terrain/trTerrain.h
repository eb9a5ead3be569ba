#pragma once
// The renderer's terrain aggregate, owned by the engine while a realm is shown: the patch grid over
// the map terrain's grids, the terrain renderer, the water level its views see (0, no water, unless
// set) and the mark that its layers changed.
#include "KR/terrain/trTerrainPatchRecord.h"
#include "KSL/math/crBox.h"
#include "KSL/mem/memStatsSender.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KGE {
class GameObject;
struct MapBoxQuery;
class Terrain;
} // namespace KGE
namespace plat {
class GfxDevice;
class GfxTexture;
} // namespace plat

namespace KR {

class BakedTerrain;
class GrassRenderer;
class HorizonBuffer;
class IRenderObj;
class ShaderParams;
class TerrainNormalTexture;
class TerrainPatchGrid;
class TerrainRenderer;

class Terrain {
public:
    // `terrain` is the map terrain (a KGE::Terrain); a terrain without points, or one too large for
    // the patch grid, is kept but nothing of it is drawn.
    Terrain(void* first, void* terrain, plat::GfxDevice* device);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void* GetFirst() const { return m_first; }
    void* GetGameTerrain() const { return m_terrain; }
    TerrainPatchGrid* GetPatchGrid() const { return m_grid.get(); }

    // The terrain minimap target "terrain_minimap": the ground seen from above, map column 0 at the
    // right and row 0 at the bottom. Its texture, null while there is none.
    static void CreateMinimap();
    static void ReleaseMinimap();
    static plat::GfxTexture* GetMinimapTexture();
    // Redraws the patches of a world rectangle into the minimap target (device thread).
    void DrawMinimap(const KSL::Box& rect);
    // A number that differs for every terrain made, so that what was drawn of another one is redrawn.
    uint32_t GetChangeCounter() const { return m_changeCounter; }

    // The normal texture (A1R5G5B5, null for a map too small for one); its texels under a world
    // rectangle rewritten from the heights, with the levels above them.
    plat::GfxTexture* GetNormalTexture() const { return m_normalTexture; }
    void UpdateNormalTexture(const KSL::Box& rect);
    // Writes level 0 of the normal texture to "write/terrain.norm.tga" (32 bits).
    void SaveNormalMapToTGA();

    // Bakes the ambient occlusion of the terrain's heights and the current realm's objects and
    // writes it as "ao.dds" into the folder, which is made when missing; null or the error text.
    const char* BakeAO(const char* folder);
    // Loads folder + "ao.dds" as the ambient-occlusion texture; null or the error text, a picture
    // that cannot be decoded included. The realm's own is loaded with the terrain. Until a load
    // succeeds, and after one fails, there is no texture and the passes use their fallback.
    const char* LoadAO(const char* folder);
    plat::GfxTexture* GetAOTexture() const { return m_aoMissing ? nullptr : m_aoTexture; }

    // The baked terrain (null while nothing of the terrain is drawn), made at 2048 x 2048 and loaded
    // from the realm's "baked.dds" when there is one.
    BakedTerrain* GetBakedTerrain() const { return m_baked.get(); }
    // Where the realm's own files lie: its baked terrain, ambient occlusion and the maps of its
    // realm-textured layers.
    const std::string& RealmFolder() const { return m_realmFolder; }
    // Any thread. Level 0 of the baked terrain as a 24-bit TGA.
    void SaveBakedDiffuseToTGA(const char* path);
    // The whole map is baked again at the next refresh (see ApplyTerrainChanges) and, with a path,
    // written there as a DDS file.
    void InvalidateBakedTerrain(const char* savePath);
    // Loads folder + "baked.dds"; null or the error text.
    const char* LoadBakedTexture(const char* folder);
    // Device thread: the bake of a world rectangle (the whole map the first time), with
    // kr.UseBakedTerrain on.
    void UpdateBakedRect(const KSL::Box& rect);

    // Builder: the camera position of the frame being built.
    void UpdateCamera(const float position[3]);
    // The water level visible in a view, whole metres (0: no water in view).
    int GetVisibleWaterLevel(const void* /*view*/) const { return m_waterLevel; }
    void SetVisibleWaterLevel(int level) { m_waterLevel = level; }
    // The height (metres) of the nearest visible water not above the camera, from the view's
    // selected records; 0 when none. It becomes the visible water level.
    float UpdateReflectionHeight(const TerrainView& view);
    float GetReflectionHeight() const { return m_reflectionHeight; }
    // Builder: lists the view's visible patches.
    void CollectVisible(const TerrainView& view);
    void ProcessVisibleBlocks(const void* view);
    // The object pass of a view: visits the objects near the view's visible terrain.
    void UpdateBoundObjects(const void* view);
    // The object pass over a view's visible-patch records: in the main view the grass of near blocks
    // is built and shown, that of far ones hidden; in every view, with kr.MapRenderObjects, the
    // render objects of each record's own patch cell are submitted with the visit flags, culled
    // against the planes the record straddles (the grass itself stays out of reflections).
    void VisitViewCells(const void* view, uint32_t visitFlags);
    // Builder: the objects standing on the view's visible blocks that pass their visibility range,
    // each block's objects culled only against the frustum planes the block straddles, or with
    // occlusion culling nearest first, each against the whole frustum; then the always-drawn,
    // camera-attached and outside objects.
    void CollectVisibleObjects(const void* view);
    // Whether an object lies within its visibility range (`far` metres scaled by the steepness; 0
    // none) of the camera (metres), and its squared distance in world units x 0.01. `blockDistance`
    // is the metres to the object's block (-1 outside the map).
    static bool ObjectRangeTest(KGE::GameObject& object, float& distanceSq, int32_t far, float steepness,
                                const float camera[3], float blockDistance);
    // Objects the last pass found hidden, and objects whose surfaces it raised into the horizon.
    struct OcclusionCounts {
        uint32_t occluded = 0, occluders = 0;
    };
    static OcclusionCounts GetOcclusionCounts();

    // Tells every object registered in the terrain's cells (if there is a terrain) that it left.
    static void DetachAll(Terrain* terrain);
    void AddObject(IRenderObj* object, const float position[2]);
    void RemoveObject(IRenderObj* object);

    // Render thread.
    void SetupView(const TerrainView& view);
    // Device thread, once per drawn frame, after the main view was set up.
    void RequestLayerTexturePriorities(float targetWidth);
    void RenderTerrain();
    void RenderWaterAndInfluence();
    // Inside the shadow-map pass: the ground of the shadow view, with the cull mode and depth biases
    // of the terrain's shadow-bias set.
    void RenderShadowPass(const TerrainView& view, uint32_t cullMode, float depthBias, float slopeBias);
    void ProcessInfluenceUpdate();
    bool HaveLayersChanged() const { return m_layersChanged; }
    void MarkLayersChanged() { m_layersChanged = true; }
    void ClearLayersChanged() { m_layersChanged = false; }
    void ApplyLayerChanges();
    // Any thread: every level-of-detail block is built again from the heights at the next
    // ApplyTerrainChanges.
    void RebuildLods();
    // Device thread, once per rendered frame: brings what derives from the map terrain in step with
    // its changed layers, heights and types, reading the map terrain under the game lock.
    void ApplyTerrainChanges();
    // The water level of every patch in a world rectangle: the level most of its 5 x 5 water
    // samples above the ground agree on, 0 without such samples.
    void UpdateWaterLevels(const KSL::Box& rect);
    // The world rectangle of heights the last ApplyTerrainChanges took; empty when none changed.
    const KSL::Box& GetHeightsChanged() const { return m_heightsChanged; }
    uint16_t GetWaterLevel(int32_t column, int32_t row) const;

    // The grass around the camera. Builder, once per built frame: cells whose records changed are
    // released. Render thread, once per frame: slot maintenance; `flushFrames` empties the built
    // frames before the slots are made again.
    void ApplyGrassChanges();
    void UpdateGrass(const std::function<void()>& flushFrames);

    // The terrain's place in the statistics senders' list, between its renderer's and the grass's;
    // its own report is empty. Also counts the drawn views.
    class Stats final : public KSL::StatsSender {
    public:
        static constexpr int kPriority = 501;
        Stats() : KSL::StatsSender(kPriority) {}
        int GetStats(float, int, int, char*, int) override { return 0; }
        static void AddView(const void* view);
    };

private:
    // Whether ApplyTerrainChanges has work, so that it takes the game lock only then.
    bool HasChangesToApply() const;
    void ApplyMapChanges();
    struct ObjectPassState;
    void VisitObjects(ObjectPassState& pass, const std::vector<KGE::GameObject*>& objects, float blockDistance);
    // Queues the objects of each block followed by the block itself (`blocks` hold where each block's
    // objects end in `objects`, for the view's `records` in their order); without blocks, objects
    // off the map's blocks.
    void QueueObjectsForOcclusion(ObjectPassState& pass, const std::vector<KGE::GameObject*>& objects,
                                  const std::vector<KGE::MapBoxQuery>* blocks,
                                  const std::vector<TerrainPatchRecord>* records);
    bool IsObjectOccluded(KGE::GameObject& object, const float camera[3]);
    void AddSurfacesAsOccluders(KGE::GameObject& object);

    void* m_first;
    void* m_terrain;
    // The folder of the realm the terrain was made for ("" without one).
    std::string m_realmFolder;
    std::unique_ptr<TerrainPatchGrid> m_grid;
    std::unique_ptr<TerrainRenderer> m_renderer;
    // Occlusion culling of the object pass, nearest first.
    std::unique_ptr<HorizonBuffer> m_horizon;
    std::vector<uint16_t> m_patchWaterLevels;
    std::unique_ptr<TerrainNormalTexture> m_normals;
    // After the grid: its objects leave the grid's cells when it goes.
    std::unique_ptr<GrassRenderer> m_grass;
    // The bake; the script thread reads and loads it while the device thread bakes.
    std::unique_ptr<BakedTerrain> m_baked;
    // Made last and released first.
    std::unique_ptr<Stats> m_stats;
    std::mutex m_bakedLock;
    std::atomic<bool> m_bakedDirty{false};
    std::string m_bakedSavePath;
    uint32_t m_lastBakedRefresh = 0;
    // The device thread rewrites the normals while a script may export them.
    std::mutex m_normalsLock;
    plat::GfxTexture* m_normalTexture = nullptr;
    // The last texture loaded stays alive while the device thread may bind it; a failed load only
    // marks it missing.
    plat::GfxTexture* m_aoTexture = nullptr;
    std::atomic<bool> m_aoMissing{true};
    uint32_t m_changeCounter = 0;
    // Set until the whole minimap has been drawn for this terrain; the time of that draw (ms).
    bool m_minimapDirty = true;
    KSL::Box m_heightsChanged;
    uint32_t m_lastMinimapRefresh = 0;
    std::atomic<int> m_waterLevel{0};
    std::atomic<float> m_reflectionHeight{0.0f};
    std::atomic<bool> m_layersChanged{false};
    std::atomic<bool> m_lodsChanged{false};
};

} // namespace KR
