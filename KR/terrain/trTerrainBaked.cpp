/*
 * Keeps the terrain's baked ground texture up to date and moves it to and from files, with
 * m_bakedLock guarding the baked texels, the dirty flag and the save path. InvalidateBakedTerrain
 * only records that a bake is wanted and where to keep it. UpdateBakedRect does the redrawing, and
 * once an update covers the whole map it also writes the texture to the recorded path as a DDS.
 */
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krImageWrite.h"
#include "KR/terrain/trBakedTerrain.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trTerrainSplat.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KSL/core/crDebug.h"
#include "platform/gfx/gfxResources.h"
#include "platform/image/imgDDS.h"
#include "platform/image/imgImage.h"

#include <algorithm>
#include <cstring>

namespace KR {

namespace {

// The baked levels as they are in the texture: DXT1 blocks, level after level.
bool CompressedImage(plat::GfxTexture& texture, int levels, plat::Image& out)
{
    plat::GfxSurfaceDesc desc;
    if (plat::GfxFailed(texture.GetLevelDesc(0, &desc)))
        return false;
    out = plat::Image(plat::GfxFormat::DXT1, desc.width, desc.height, uint32_t(levels));
    for (uint32_t level = 0; level < uint32_t(levels); ++level) {
        plat::GfxLockedRect locked;
        if (plat::GfxFailed(texture.LockRect(level, &locked, nullptr, plat::GfxLock::ReadOnly)))
            return false;
        // DXT1 stores 4 x 4 texel blocks, so the copy goes by rows of blocks. It goes row by row
        // because the locked pitch may differ from the image's.
        const uint32_t rows = plat::GfxRowCount(plat::GfxFormat::DXT1, out.LevelHeight(level));
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(out.Bits(0, level) + size_t(row) * out.Pitch(level),
                        static_cast<const uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch),
                        out.Pitch(level));
        texture.UnlockRect(level);
    }
    return true;
}

// A changed rectangle of types reaches as far as the layers' weights change: the bake redraws that
// much, within the map.
KSL::Box WithLayerReach(const KSL::Box& rect, const KGE::Terrain& map)
{
    // Growing an empty box could turn it into one that covers ground.
    if (rect.IsEmpty())
        return rect;
    const int32_t reach = TerrainSplat::BlurReach();
    // Clamping makes a whole-map rectangle come out as exactly the whole map again, which
    // UpdateBakedRect relies on when it compares the two.
    return KSL::Box(KSL::Point(std::max(rect.min.x - reach, 0), std::max(rect.min.y - reach, 0)),
                    KSL::Point(std::min(rect.max.x + reach, map.Width()), std::min(rect.max.y + reach, map.Height())));
}

} // namespace

void Terrain::SaveBakedDiffuseToTGA(const char* path)
{
    if (!m_baked || !path)
        return;
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    {
        // The lock covers only the copying of the pixels; the file is written after its release,
        // so slow disk work does not hold up a bake.
        std::lock_guard<std::mutex> lock(m_bakedLock);
        pixels = m_baked->Texels().ExportPixels();
        width = m_baked->Texels().Width();
        height = m_baked->Texels().Height();
    }
    if (pixels.empty())
        return;
    if (const char* error = SaveTGA(pixels.data(), path, width, height, 24))
        KSL_PRINTF(KSL::g_catDebug, "Terrain: %s not written: %s", path, error);
}

void Terrain::InvalidateBakedTerrain(const char* savePath)
{
    std::lock_guard<std::mutex> lock(m_bakedLock);
    // A null path leaves an earlier request in place.
    if (savePath)
        m_bakedSavePath = savePath;
    m_bakedDirty = true;
}

const char* Terrain::LoadBakedTexture(const char* folder)
{
    if (!m_baked)
        return "no terrain";
    std::lock_guard<std::mutex> lock(m_bakedLock);
    return m_baked->LoadBakedTexture(folder);
}

void Terrain::UpdateBakedRect(const KSL::Box& rect)
{
    if (!m_baked)
        return;
    std::lock_guard<std::mutex> lock(m_bakedLock);
    auto& map = *static_cast<KGE::Terrain*>(m_terrain);
    const KSL::Box whole(KSL::Point(0, 0), KSL::Point(map.Width(), map.Height()));
    // From here on the grown area counts, so a smaller rectangle whose reach touches all four map
    // edges also passes as a whole-map bake.
    const KSL::Box area = WithLayerReach(rect, map);
    // The renderer's weight tiles follow the types already (its splats are refreshed first).
    m_baked->UpdateBakedRect(area, m_renderer && s_pDevice ? m_renderer->GetSplatTiles() : nullptr);
    // A whole-map bake asked to be kept is written where the script said.
    if (m_bakedSavePath.empty() || !(area == whole))
        return;
    plat::Image image;
    std::vector<uint8_t> bytes;
    if (m_baked->GetTexture() && CompressedImage(*m_baked->GetTexture(), m_baked->Texels().LevelCount(), image) &&
        plat::WriteDDS(image, &bytes))
        if (const char* error = ReplaceFile(m_bakedSavePath.c_str(), bytes))
            KSL_PRINTF(KSL::g_catDebug, "Terrain: %s not written: %s", m_bakedSavePath.c_str(), error);
    // Cleared even when the copy or the write failed, so one request gets one attempt. Partial
    // updates return earlier and leave the path waiting.
    m_bakedSavePath.clear();
}

} // namespace KR
