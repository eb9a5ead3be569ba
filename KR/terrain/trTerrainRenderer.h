#pragma once
// Draws the ground of the visible patches with their splat layers, and the water over them. The
// device objects are made on the render thread at the first draw.
#include "KR/terrain/trHorizonWater.h"
#include "KR/terrain/trTerrainPatchRecord.h"
#include "KR/terrain/trTerrainShaders.h"
#include "KR/terrain/trTerrainSplat.h"
#include "KR/terrain/trWaterBuffers.h"
#include "KR/terrain/trWaterCells.h"
#include "KR/terrain/trWaterShaders.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/textures/krTextureTypes.h"
#include "KSL/mem/memStatsSender.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KGE {
class Terrain;
}
namespace KSL {
struct Box;
}
namespace plat {
class GfxBuffer;
class GfxTexture;
class GfxVertexDecl;
} // namespace plat

namespace KR {

class PatchSlots;
class ShaderParams;
class SplatSlots;
class SplatTiles;
class Terrain;
class TerrainPatchGrid;

// The maps of one terrain layer, from its terrain type.
struct TerrainLayerTextures {
    TextureId diffuse = kNoTexture, normal = kNoTexture, gloss = kNoTexture, env = kNoTexture;
    float scale = 0;        // repeats per patch, within [0, 40]
    int32_t rotation = 0;   // degrees, within [0, 360]
    float specular[4] = {}; // red, green, blue, alpha
    // The layer shows the realm folder's own maps stretched over the map: its ids are plain ones,
    // which the dynamic texture manager does not size.
    bool realmTextured = false;
};

// The maps a realm-textured layer draws from its realm's folder (diffuse, normal, gloss), stretched
// once over the whole map in place of the layer's own tiled maps.
inline constexpr const char* kRealmLayerMaps[3] = {"terrain.diff.tga", "terrain.norm.tga", "terrain.gloss.tga"};
// A plain id of one of a realm folder's maps (the dynamic texture manager does not size it). A
// missing file is reported by the texture manager, which shows its error texture in its place.
TextureId RealmMapId(const std::string& folder, const char* file);

class TerrainRenderer : public KSL::StatsSender {
public:
    // `owner` gives the textures the terrain derives (normals, ambient occlusion, the baked colour).
    TerrainRenderer(KGE::Terrain& terrain, TerrainPatchGrid& grid, const Terrain* owner = nullptr);
    ~TerrainRenderer() override;
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    struct PatchIndex {
        int32_t x, y;
    };

    // The view drawn next: its patch records, and the distances from its eye within which the
    // ground is drawn from its layers (the near distance) and beyond which the baked terrain shows
    // (the blend start), both scaled by kr.DistanceModifier.
    void SetupView(const TerrainView& view);
    void RenderTerrain();
    // The terrain shaders' receiver bias, from the view's shadow-bias set of the terrain.
    void RefreshShadowParams();
    // Draws the ground of the given patches into the bound target through `projection` (rows of a
    // row-vector matrix), lit from straight above, every patch's vertices built for it.
    void DrawGroundFromAbove(const float projection[16], const std::vector<PatchIndex>& patches);
    // Frame builder: the point lights reaching each record of a view, at most kr.MaxTerrainLights.
    static void CollectPatchLights(std::vector<TerrainPatchRecord>& records);
    void RenderWaterAndInfluence();
    // Inside the shadow-map pass: the full-resolution patches of a shadow view, faces culled by
    // `cullMode`, depth biased.
    void RenderShadowPass(const TerrainView& view, uint32_t cullMode, float depthBias, float slopeBias);
    // The layers' maps are taken from the terrain types again at the next draw, the splat layers'
    // tiles and index lists with them.
    void ApplyLayerChanges()
    {
        m_layersDirty = true;
        m_splatsStale = true;
    }
    // Device thread, once per drawn frame, after the main view was set up: every layer shown within
    // the near distance asks the dynamic texture manager for the size its nearest patch needs on a
    // target `targetWidth` pixels wide, at most kr.TerrainTexturePriority.
    void RequestLayerTexturePriorities(float targetWidth);
    // The layer texture ids the terrain renderers hold ("Type tex" of the statistics).
    static int LoadedLayerTextures();
    // Device thread, after type edits: the splat tiles of the patches a world rectangle touches are
    // rebuilt, and their index lists produced again.
    void InvalidateSplatsInRect(const KSL::Box& rect);
    // Device thread: the splat layers' weight tiles, made (again) first when missing or stale.
    SplatTiles* GetSplatTiles();
    // Frame builder, once a frame: index lists of the splat layers near the camera (metres).
    void ProduceSplatLists(const float cameraPos[3]);
    // Device thread: rewrites the water of the patches a world rectangle of changed heights or water
    // touches.
    void RebuildPatchesInRect(const KSL::Box& rect);
    // Device thread, after height edits: the level-of-detail blocks over the rectangle are built again.
    void OnHeightsChanged(const KSL::Box& rect);
    // Every level-of-detail block built again (only while kr.BuildTerrainLOD is on).
    void RebuildLods();
    // The terrain's reflection height (metres); beyond the map nothing is drawn while it is 0.
    void SetReflectionHeight(float height) { m_reflectionHeight = height; }

    // The level-of-detail blocks: for steps 16, 8, 4 and 2 in turn, every whole block of step x step
    // patches, row by row. The record of the block of a step at a patch, -1 for other steps and for
    // blocks reaching past the last patch.
    static int32_t LodRecordIndex(int32_t x, int32_t y, int32_t step, int32_t across, int32_t down);
    static int32_t LodRecordCount(int32_t across, int32_t down);
    // Device thread: the debug passability texture's cells under a world rectangle, the texture made
    // on first use. Null until then.
    void FillPassabilityTexture(const KSL::Box& rect);
    plat::GfxTexture* GetPassabilityTexture() const { return m_passability; }

    // The counts of the drawn views per frame (`elapsed` frames), the terrain's buffer memory and its
    // layer textures; the counts start again after each report. Nothing below detail 1.
    int GetStats(float elapsed, int passThrough, int detail, char* buffer, int bufferSize) override;
    // "%0.2f Mb" from 2^20 bytes, "%d" below 1024 bytes, "%0.2f Kb" between.
    static std::string ByteSizeText(uint64_t bytes);

    // Render thread, once per drawn frame, with the camera position of the slot being drawn.
    static void UpdatePatchIndices(const float cameraPos[3]);
    static void UpdatePatchVertices(const float cameraPos[3]);
    static void LoadTerrainTextures();
    // The animated water's frames, named "%s%02i.dds" from kr.WaterFilename: the numbers 0, 17 and 34
    // in shifted mode (kr.WaterAnimType 1), else 0 to kr.WaterAnimFrames - 1; each requested at once.
    static void LoadWaterAnimation();
    static void ReleaseWaterAnimation();
    // The frame shown `timeMs` into the animation; null without frames. Loads the frames again when
    // the variables naming them changed.
    static plat::GfxTexture* GetAnimatedWaterTexture(int32_t timeMs);
    // Frame `index` of the loaded list (in shifted mode the three shifted frames); null beyond it.
    static plat::GfxTexture* GetWaterAnimationFrame(size_t index);
    // The current terrain's water beyond the map, or with `seabed` the ground under it, in the view
    // set up last.
    static void RenderHorizonWater(ShaderParams* context, bool seabed);
    // The current terrain's border levels, measured again after edits (render thread); the highest
    // of them, in world units.
    static int32_t MeasureMapBorders();
    // The highest border level measured last, for any thread; 0 before a terrain was measured.
    static int32_t HighestMapBorder();
    static void ReleaseShaders();
    static void ReleaseStatics();

private:
    bool CreateDeviceObjects();
    // The splat layers' tiles and index-list slots, made again after the terrain types changed.
    void EnsureSplatData();
    void RebuildSplatPatch(int32_t column, int32_t row);
    TerrainSplat::TypeGrid TypeGrid() const;
    // A patch's vertices: its near slot (null without one), or while the ground is drawn from
    // above the scratch buffer filled with them.
    plat::GfxBuffer* PatchVertices(int32_t x, int32_t y);
    // Puts the full-resolution patch's vertices on stream 1; false when it has none.
    bool BindPatchVertices(plat::GfxDevice& device, const TerrainPatchRecord& record);
    // The overlay's grid-texture rectangle of a patch or block.
    void SetInfluenceRemap(Shader& shader, const InfShaderData* data, const TerrainPatchRecord& record, float scale);
    // The level-of-detail buffers, made and filled on first use; false while kr.BuildTerrainLOD is off.
    bool EnsureLodBuffers();
    void BuildLodRecord(int32_t x, int32_t y, int32_t step);
    void RebuildLodsInRect(const KSL::Box& rect);
    // The record of a level-of-detail block in the buffers, counted in the statistics; -1 when none.
    int32_t CountedLodRecord(const TerrainPatchRecord& record);
    // The layers' maps, taken again from the terrain types after they changed.
    const std::vector<TerrainLayerTextures>& LayerTextures();
    // The maps a layer is drawn with: a realm-textured layer's are its realm's (taken on first use).
    TerrainLayerTextures DrawnMaps(int32_t layer);
    // Stops counting the layers' ids and empties the records; with `unload` the layers' own maps
    // are unloaded too (the terrain goes).
    void ReleaseLayerTextures(bool unload);
    // The terrain's ambient occlusion, or none (white) while it has not any.
    plat::GfxTexture* AOTexture() const;
    // The baked colour of the whole map; null while there is none, and the baked passes draw nothing.
    plat::GfxTexture* BakedTexture() const;
    // The full-resolution patches' declaration, shared grid stream and strip indices.
    void BindPatchStreams();
    // The passes; each draws the current view's records it is for.
    void RenderSplatPass(bool allDistances);
    void RenderBakedNearPass();
    void RenderBakedLodPass();
    void RenderDebugPass();
    void RenderBakedInfluence();
    void RenderLodInfluence();
    // Makes `current` the shader of a layer (ending the one before) and binds the layer's maps;
    // false when there is no shader.
    bool BindLayer(int lights, int32_t layer, Shader*& current, bool first);
    // Begins `shader` in place of `current`; false (and `current` null) when it cannot begin.
    static bool SwitchShader(Shader* shader, Shader*& current);
    static void EndShader(Shader*& current);
    void SetPatchTransform(const TerrainPatchRecord& record, Shader& shader);
    static void SetPatchLights(const TerrainPatchRecord& record, Shader& shader);
    // Makes the baked permutation of `record` current, its fade and textures set when it changes
    // (`switched`); `current` is null when it cannot begin. Answers the pass's fade.
    TerrainShaders::BakedFade SwitchBakedShader(const TerrainPatchRecord& record, bool lod, Shader*& current,
                                                bool& switched);
    void SetBakedParameters(Shader& shader, bool lod, float a, float b);
    // The water cells of the view's selected records, each drawn from the shared water buffers.
    void RenderWater();
    // Every patch's water vertices and triangles, in buffers made for the map's patches.
    void BuildWater();
    void BuildWaterPatch(int32_t column, int32_t row);
    // The water effect's permutation (made when `shader` is empty), begun with the view's matrix
    // and the animation's frames.
    bool BeginWaterShader(KSL::RCPtr<Shader>& shader, const ShaderVariant& variant);
    // The influence grid over the ground: the overlay's shader begun with its textures, the part of
    // the grid texture in use and whether the overlay lies on the water too.
    Shader* BeginInfluence(bool lod, float& scale, bool& onWater);
    void DrawHorizon(ShaderParams* context, bool seabed);
    const TerrainBorderLevels& BorderLevels();
    void ReleaseDeviceObjects();

    KGE::Terrain& m_terrain;
    TerrainPatchGrid& m_grid;
    const Terrain* m_owner;
    TerrainView m_view;
    float m_viewProjection[16] = {};
    float m_nearDistanceSq = 0, m_blendStartDistanceSq = 0;
    // While the ground is drawn from above: the projection it is drawn through.
    const float* m_fromAbove = nullptr;
    std::vector<TerrainLayerTextures> m_layerTextures;
    bool m_layersDirty = true;
    // The realm folder's diffuse, normal and gloss maps of the realm-textured layers.
    TextureId m_realmMaps[3] = {kNoTexture, kNoTexture, kNoTexture};
    bool m_realmMapsTaken = false;
    bool m_created = false;
    plat::GfxBuffer* m_gridVertices = nullptr;
    plat::GfxBuffer* m_scratchVertices = nullptr;
    std::unique_ptr<PatchSlots> m_patchSlots;
    plat::GfxBuffer* m_stripIndices = nullptr;
    plat::GfxVertexDecl* m_groundDecl = nullptr;
    plat::GfxVertexDecl* m_waterDecl = nullptr;
    // The water samples' places in a 4 x 4 patch block, and the triangles of all its water cells.
    plat::GfxBuffer* m_waterPositions = nullptr;
    plat::GfxBuffer* m_waterBlockIndices = nullptr;
    std::unique_ptr<TerrainVb::WaterBuffers> m_water;
    // Per patch (row-major) its span of partial-water triangles.
    std::vector<TerrainVb::WaterIndexRecord> m_waterRecords;
    std::vector<WaterCell> m_waterCells;
    plat::GfxVertexDecl* m_lodDecl = nullptr;
    plat::GfxBuffer* m_lodVertices = nullptr;
    plat::GfxBuffer* m_lodIndices = nullptr;
    plat::GfxTexture* m_passability = nullptr;
    // Stand in for the occlusion and noise maps while the terrain has none: unoccluded, even.
    plat::GfxTexture* m_white = nullptr;
    plat::GfxTexture* m_grey = nullptr;
    std::unique_ptr<SplatTiles> m_splatTiles;
    std::unique_ptr<SplatSlots> m_splatSlots;
    std::atomic<bool> m_splatsStale{true};
    int32_t m_splatLayers = 0;
    // Held by the builder while it produces lists and by the device thread while it replaces them.
    std::mutex m_splatOwnerLock;
    KSL::RCPtr<Shader> m_waterShader;
    KSL::RCPtr<Shader> m_horizonShader, m_seabedShader;
    plat::GfxVertexDecl* m_horizonDecl = nullptr;
    TerrainBorderLevels m_borders;
    bool m_bordersMeasured = false;
    // The options the water and horizon permutations were made for.
    WaterShaderOptions m_waterOptions;
    HorizonShaderOptions m_horizonOptions;
    // Statistics since the last report.
    uint32_t m_patchesInViews = 0, m_shadowPatches = 0, m_bakedPatches = 0;
    uint32_t m_lodBlocks[4] = {}; // steps 2, 4, 8 and 16
    uint64_t m_bufferBytes = 0;
    // Set by the frame builder, read by the render thread's horizon passes.
    std::atomic<float> m_reflectionHeight{0.0f};
};

} // namespace KR
