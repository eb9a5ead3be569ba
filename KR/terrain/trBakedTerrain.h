#pragma once
// The baked terrain: one colour texture of the whole map (DXT1 with its levels), made by drawing the
// splat layers of every patch from above into a 256 x 256 target tile by tile and reading the tiles
// back into CPU levels. Loaded from the realm's "baked.dds" when there is one; brought up to date
// rectangle by rectangle after edits. Device thread.
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/shaders/krShaderData.h"
#include "KR/dev/textures/krTextureTypes.h"
#include "KR/terrain/trBakedTexels.h"
#include "KSL/core/crRefCounted.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KGE {
class Terrain;
}
namespace plat {
class GfxTexture;
class GfxVertexDecl;
} // namespace plat

namespace KR {

class RenderTarget;
class SplatTiles;

// The bake effect's own parameters.
class BakingShaderData final : public IShaderData {
public:
    void BindParameters(Shader& shader) override;
    bool IsOwnedByShader() const override { return true; }

    Shader::Handle diffuseMap = nullptr, splatMap = nullptr, patchMapping = nullptr, splatMapping = nullptr,
                   diffTransX = nullptr, diffTransY = nullptr;
};

class BakedTerrain {
public:
    static constexpr int32_t kTileSize = 256;

    // SetupBakedTerrain: the target, the levels and the texture of a width x height bake; the file
    // "baked.dds" of `realmFolder` is loaded unless the map's grids were resampled while loading.
    // Realm-textured layers are baked from the folder's "terrain.diff.tga".
    BakedTerrain(KGE::Terrain& map, int32_t width, int32_t height, const std::string& realmFolder);
    // ReleaseBakedTerrain.
    ~BakedTerrain();
    BakedTerrain(const BakedTerrain&) = delete;
    BakedTerrain& operator=(const BakedTerrain&) = delete;

    // Loads folder + "baked.dds" into level 0 and rebuilds every level; null or the error text (a
    // file that cannot be decoded included, which leaves the levels as they were).
    const char* LoadBakedTexture(const char* folder);
    // Re-bakes the texels of a world rectangle, the first time the whole map; nothing for an empty
    // rectangle, and nothing the first time after a successful load. `splats` gives the layers'
    // weights per patch.
    void UpdateBakedRect(const KSL::Box& rect, SplatTiles* splats);
    // Draws the layers of one patch into the bound target at PatchMapping {x, y, x step, y step}
    // (clip space): the base layer, then every other layer present in the patch over it.
    void BakeBakedPatch(int32_t x, int32_t y, const float patchMapping[4]);
    // Whether the target lost its contents (then it counts as made again).
    bool IsBakedTargetLost();
    // Whether UpdateBakedRect has work even for an empty rectangle, or the target lost its contents.
    bool HasPendingBake() const;

    plat::GfxTexture* GetTexture() const { return m_texture; }
    const BakedTexels& Texels() const { return m_texels; }

private:
    bool BeginBake();
    void BakeTile(const KSL::Box& tile);
    void Compress(const BakedTexelRect& rect);
    plat::GfxTexture* LayerTexture(int32_t layer) const;

    KGE::Terrain& m_map;
    // The weights of the bake in progress.
    SplatTiles* m_splats = nullptr;
    BakedTexels m_texels;
    std::unique_ptr<RenderTarget> m_target;
    plat::GfxTexture* m_texture = nullptr;
    plat::GfxVertexDecl* m_declaration = nullptr;
    KSL::RCPtr<Shader> m_shader;
    // Per terrain layer, the texture it is baked with.
    std::vector<TextureId> m_layerIds;
    bool m_wholeMapPending = true;
    bool m_skipNextUpdate = false;
};

} // namespace KR
