#pragma once
// The splat layers' weight maps of every (patch, layer) pair, as DXT1 tiles packed into shared
// 1024 x 1024 textures. A pair keeps its tile once it has one; a rebuild rewrites it in place.
#include "KR/terrain/trTerrainSplat.h"

#include <cstdint>
#include <map>
#include <vector>

namespace plat {
class GfxDevice;
class GfxTexture;
} // namespace plat

namespace KR {

class SplatTiles {
public:
    // blurRadii: one per layer, negative for a layer whose terrain type is not defined.
    SplatTiles(plat::GfxDevice* device, int32_t cellsPerPatch, int32_t patchColumns, int32_t patchRows,
               std::vector<int32_t> blurRadii);
    ~SplatTiles();
    SplatTiles(const SplatTiles&) = delete;
    SplatTiles& operator=(const SplatTiles&) = delete;

    // Rewrites the tiles of every layer but the base one from the visible types.
    void RebuildPatch(const TerrainSplat::TypeGrid& grid, int32_t column, int32_t row, int32_t baseLayer);
    bool HasWeightTile(int32_t column, int32_t row, int32_t layer) const;
    // The pair's texture and its rectangle there {left, top, width, height} in texture units; gives the
    // pair a tile first when it has none. Null when the texture could not be made.
    plat::GfxTexture* GetTileRect(float rect[4], int32_t column, int32_t row, int32_t layer);

    uint32_t TextureBytes() const { return m_textureBytes; }
    uint32_t TextureCount() const { return uint32_t(m_textures.size()); }

private:
    static constexpr uint16_t kNoTile = 0xffff;

    size_t Key(int32_t column, int32_t row, int32_t layer) const;
    uint16_t AllocateTile(size_t key);
    void WriteTile(uint16_t tile);

    plat::GfxDevice* m_device;
    int32_t m_cellsPerPatch, m_patchColumns, m_layers, m_tileSize;
    std::vector<int32_t> m_blurRadii;
    std::map<int32_t, std::vector<uint16_t>> m_kernels; // by blur radius
    std::vector<uint16_t> m_tileIds;                    // by key
    std::vector<bool> m_hasWeights;                     // by key
    uint16_t m_nextTile = 0;
    std::vector<plat::GfxTexture*> m_textures;
    uint32_t m_textureBytes = 0;
    std::vector<uint8_t> m_work; // one tile's weights, m_tileSize squared
};

} // namespace KR
