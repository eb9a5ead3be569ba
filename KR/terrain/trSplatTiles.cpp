/*
 * Turns the terrain type grid into per-patch layer weights and keeps them compressed in shared
 * textures. RebuildPatch blurs one layer at a time into the single work buffer, WriteTile encodes
 * that buffer into the pair's tile, and GetTileRect gives a drawer the tile's place. Tile ids come
 * from a running counter and are not given back; a separate flag records whether the pair's last
 * rebuild found weights.
 */
#include "KR/terrain/trSplatTiles.h"

#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxResources.h"

#include <algorithm>
#include <cstring>

namespace KR {

// Members initialise in declaration order, so m_layers reads the size of blurRadii before the
// vector is moved away, and m_tileIds already has m_layers for its own size.
SplatTiles::SplatTiles(plat::GfxDevice* device, int32_t cellsPerPatch, int32_t patchColumns, int32_t patchRows,
                       std::vector<int32_t> blurRadii)
    : m_device(device),
      m_cellsPerPatch(cellsPerPatch),
      m_patchColumns(patchColumns),
      m_layers(int32_t(blurRadii.size())),
      m_tileSize(TerrainSplat::TileSize(cellsPerPatch)),
      m_blurRadii(std::move(blurRadii)),
      m_tileIds(size_t(patchColumns) * size_t(patchRows) * size_t(m_layers), kNoTile),
      m_hasWeights(m_tileIds.size(), false),
      m_work(size_t(m_tileSize) * size_t(m_tileSize))
{
    for (int32_t radius : m_blurRadii)
        if (radius >= 0 && !m_kernels.count(radius))
            m_kernels[radius] = TerrainSplat::BuildBlurKernel(radius);
}

SplatTiles::~SplatTiles()
{
    for (plat::GfxTexture* texture : m_textures)
        if (texture)
            texture->Release();
}

size_t SplatTiles::Key(int32_t column, int32_t row, int32_t layer) const
{
    // The layers of one patch lie side by side: with 4 columns and 3 layers, column 1, row 2,
    // layer 2 gives (2 * 4 + 1) * 3 + 2 = 29.
    return (size_t(row) * size_t(m_patchColumns) + size_t(column)) * size_t(m_layers) + size_t(layer);
}

void SplatTiles::RebuildPatch(const TerrainSplat::TypeGrid& grid, int32_t column, int32_t row, int32_t baseLayer)
{
    for (int32_t layer = 0; layer < m_layers; ++layer) {
        if (layer == baseLayer)
            continue;
        const size_t key = Key(column, row, layer);
        const int32_t radius = m_blurRadii[size_t(layer)];
        std::fill(m_work.begin(), m_work.end(), uint8_t(0));
        if (radius < 0 || !TerrainSplat::BuildWeightMap(grid, column, row, uint8_t(layer), radius, m_kernels[radius],
                                                        m_work.data(), m_tileSize)) {
            // The tile id is kept, so a layer that comes back is written into the same tile.
            m_hasWeights[key] = false;
            continue;
        }
        m_hasWeights[key] = true;
        WriteTile(m_tileIds[key] == kNoTile ? AllocateTile(key) : m_tileIds[key]);
    }
}

bool SplatTiles::HasWeightTile(int32_t column, int32_t row, int32_t layer) const
{
    return m_hasWeights[Key(column, row, layer)];
}

plat::GfxTexture* SplatTiles::GetTileRect(float rect[4], int32_t column, int32_t row, int32_t layer)
{
    const size_t key = Key(column, row, layer);
    const uint16_t tile = m_tileIds[key] == kNoTile ? AllocateTile(key) : m_tileIds[key];
    const TerrainSplat::TilePlace place = TerrainSplat::PlaceTile(tile, m_tileSize);
    constexpr float side = float(TerrainSplat::kTileTextureSide);
    // The rectangle runs from texel centre to texel centre: a tile at x 64 with 32 cells spans
    // 64.5 to 96.5, so filtering at its edges does not reach into a neighbouring tile.
    rect[0] = (float(place.x) + 0.5f) / side;
    rect[1] = (float(place.y) + 0.5f) / side;
    rect[2] = rect[3] = float(m_cellsPerPatch) / side;
    return place.texture < m_textures.size() ? m_textures[place.texture] : nullptr;
}

uint16_t SplatTiles::AllocateTile(size_t key)
{
    const uint16_t tile = m_nextTile++;
    m_tileIds[key] = tile;
    const TerrainSplat::TilePlace place = TerrainSplat::PlaceTile(tile, m_tileSize);
    if (place.x == 0 && place.y == 0) {
        plat::GfxTexture* texture = nullptr;
        if (plat::GfxFailed(m_device->CreateTexture(TerrainSplat::kTileTextureSide, TerrainSplat::kTileTextureSide, 1,
                                                    0, plat::GfxFormat::DXT1, plat::GfxPool::Managed, &texture)))
            texture = nullptr;
        // Pushed even when null, because PlaceTile's texture number indexes this vector and a
        // skipped entry would shift all later ones.
        m_textures.push_back(texture);
        m_textureBytes += 512 * 1024;
    }
    return tile;
}

void SplatTiles::WriteTile(uint16_t tile)
{
    const TerrainSplat::TilePlace place = TerrainSplat::PlaceTile(tile, m_tileSize);
    plat::GfxTexture* texture = m_textures[place.texture];
    if (!texture)
        return;
    const plat::GfxRect rect{place.x, place.y, place.x + m_tileSize, place.y + m_tileSize};
    plat::GfxLockedRect locked;
    if (plat::GfxFailed(texture->LockRect(0, &locked, &rect, 0)))
        return;
    auto* rows = static_cast<uint8_t*>(locked.bits);
    // A DXT1 block covers 4 x 4 texels in 8 bytes: with a tile size of 64, block (1, 2) reads from
    // weight 2 * 4 * 64 + 4 = 516 and goes to byte 2 * pitch + 8.
    for (int32_t by = 0; by < m_tileSize / 4; ++by)
        for (int32_t bx = 0; bx < m_tileSize / 4; ++bx)
            TerrainSplat::EncodeWeightBlock(m_work.data() + size_t(by * 4) * size_t(m_tileSize) + size_t(bx * 4),
                                            m_tileSize, rows + size_t(by) * size_t(locked.pitch) + size_t(bx) * 8);
    texture->UnlockRect(0);
}

} // namespace KR
