/*
 * Paints a map's passability grids into a texture, one texel a cell. Fill turns a world rectangle
 * into a range of cells with CellRect, locks the texture and asks CellColour for each texel.
 * CellColour tests the grids in a fixed order and the first match decides, so moving a test
 * changes the picture.
 */
#include "KR/terrain/trPassabilityTexture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "platform/gfx/gfxResources.h"

#include <algorithm>

namespace KR::PassabilityTexture {

namespace {

bool Bit(const KGE::Terrain& terrain, int grid, int32_t column, int32_t row)
{
    const KSL::HierarchicalBitGrid64* bits = terrain.GetGrid(grid);
    // A grid the map lacks reads as all clear; Get takes the row first.
    return bits && bits->Get(uint32_t(row), uint32_t(column));
}

} // namespace

uint32_t CellColour(const KGE::Terrain& terrain, int32_t column, int32_t row)
{
    using G = KGE::Terrain;
    const auto bit = [&](int grid) { return Bit(terrain, grid, column, row); };
    // Forced passability overrides forced impassability, and both override the rest.
    if (bit(G::kForcedPassable))
        return 0xff00ffff;
    if (bit(G::kForcedImpassable))
        return 0xffff00ff;
    if (bit(G::kLandPassable)) {
        if (bit(G::kRoad))
            return 0xff00ff00;
        if (bit(G::kWaterPassable) || bit(G::kGate))
            return 0xffffff00;
        return 0x00000000;
    }
    if (bit(G::kWaterPassable))
        return 0xff0000ff;
    if (bit(G::kDeepWater))
        return 0xff8000a0;
    // The seventh grid of the record.
    if (bit(G::kGate))
        return 0xff800060;
    // Blocked cells; a road bit without the land bit ends here too.
    return 0xffff0000;
}

KSL::Box CellRect(const KGE::Terrain& terrain, const KSL::Box& rect)
{
    constexpr int32_t kCell = KGE::Terrain::kPassCell;
    const int32_t across = terrain.Width() / kCell, down = terrain.Height() / kCell;
    // With 50-unit cells, x from 225 to 325 gives 175 / 50 = 3, made even as 2, and 375 / 50 = 7,
    // so columns 2 to 6 are used.
    const int32_t x0 = std::clamp(((rect.min.x - kCell) / kCell) & ~1, 0, across);
    const int32_t y0 = std::clamp((rect.min.y - kCell) / kCell, 0, down);
    const int32_t x1 = std::clamp((rect.max.x + kCell) / kCell, 0, across);
    const int32_t y1 = std::clamp((rect.max.y + kCell) / kCell, 0, down);
    return KSL::Box(KSL::Point(x0, y0), KSL::Point(x1, y1));
}

void Fill(const KGE::Terrain& terrain, const KSL::Box& rect, plat::GfxTexture& texture)
{
    const KSL::Box cells = CellRect(terrain, rect);
    if (cells.min.x >= cells.max.x || cells.min.y >= cells.max.y)
        return;
    plat::GfxLockedRect locked;
    // The whole level is locked, so rows and columns count from the texture's corner; the pitch is
    // in bytes.
    if (plat::GfxFailed(texture.LockRect(0, &locked, nullptr, 0)))
        return;
    for (int32_t row = cells.min.y; row < cells.max.y; ++row) {
        auto* texels =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch));
        for (int32_t column = cells.min.x; column < cells.max.x; ++column)
            texels[column] = CellColour(terrain, column, row);
    }
    texture.UnlockRect(0);
}

} // namespace KR::PassabilityTexture
