/*
 * Draws a map's ground, water, borders and horizon from the patch records of one view, and owns
 * the device buffers, textures and shaders this needs. SetupView stores the view and derives its
 * distances and matrix, so it comes before RenderTerrain and RenderWaterAndInfluence, which read
 * that state. Buffers are made on first use, dropped together by ReleaseDeviceObjects, and made
 * again by the next draw. Edits to heights, water or terrain types arrive as rectangles, which are
 * widened to the neighbours they influence before patches are rebuilt. Static entry points act on
 * the renderer in s_current, and splat data shared with the list producer is guarded by
 * m_splatOwnerLock.
 */
#include "KR/terrain/trTerrainRenderer.h"

#include "KGE/map/terrain/geGrassInfo.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/terrain/trPassabilityTexture.h"
#include "KR/terrain/trPatchSlots.h"
#include "KR/terrain/trSplatSlots.h"
#include "KR/terrain/trSplatTiles.h"
#include "KR/terrain/trTerrainInfluence.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainShaders.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/terrain/trTerrainVb.h"
#include "KR/terrain/trWaterShaderData.h"
#include "KR/terrain/trWaterShaders.h"
#include "KR/terrain/trWaterTime.h"
#include "KR/world/cameras/krCamera.h"
#include "KSL/math/crBox.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace KR {

namespace {

constexpr const char* kWaterEffect = "shaders/KR/water.fx";
// Four bytes per vertex, the size of the single colour element that stream 1 supplies in both the
// ground and the water declaration.
constexpr uint32_t kPatchBytes = TerrainVb::kPatchVertices * 4;
constexpr uint32_t kLodBytes = TerrainVb::kLodVertices * sizeof(TerrainVb::LodVertex);

// Matrices are stored row by row and vectors multiply from the left, so the product applies a
// first and b second. out must be neither a nor b, because its elements are written while the
// inputs are still being read.
void RowVectorProduct(const float a[16], const float b[16], float out[16])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

// Clearing the pointer makes a second release harmless and lets the creation code use null as its
// sign that the object has to be made.
template <class T>
void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Copies a list into the whole of a buffer made for it; a buffer that cannot be locked stays as made.
template <class T>
void FillWhole(plat::GfxBuffer* buffer, const std::vector<T>& values)
{
    void* bytes = nullptr;
    if (buffer && !plat::GfxFailed(buffer->Lock(0, 0, &bytes, 0))) {
        std::memcpy(bytes, values.data(), values.size() * sizeof(T));
        buffer->Unlock();
    }
}

// Makes a 1 x 1 texture of one colour, given as 0xAARRGGBB. The caller owns the result and must
// release it. A failed creation gives null, while a failed lock still returns the texture, without
// the colour written.
plat::GfxTexture* SolidTexture(plat::GfxDevice& device, uint32_t colour)
{
    plat::GfxTexture* texture = nullptr;
    if (plat::GfxFailed(device.CreateTexture(1, 1, 1, 0, plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed, &texture)))
        return nullptr;
    plat::GfxLockedRect locked;
    if (!plat::GfxFailed(texture->LockRect(0, &locked, nullptr, 0))) {
        std::memcpy(locked.bits, &colour, 4);
        texture->UnlockRect(0);
    }
    return texture;
}

// The renderer of the terrain being shown: the horizon's static entry points draw with it.
TerrainRenderer* s_current = nullptr;
// The highest border level the render thread measured last, which the frame builder reads.
std::atomic<int32_t> s_highestBorder{0};

} // namespace

TerrainRenderer::TerrainRenderer(KGE::Terrain& terrain, TerrainPatchGrid& grid, const Terrain* owner)
    : KSL::StatsSender(500), m_terrain(terrain), m_grid(grid), m_owner(owner)
{
    // The newest renderer takes over the static entry points at once, even while an older one
    // still exists.
    s_current = this;
}

TerrainRenderer::~TerrainRenderer()
{
    // A newer renderer may already have replaced this one. Only the current one may clear the
    // shared pointer and border level, or the newer terrain would lose its horizon.
    if (s_current == this) {
        s_current = nullptr;
        s_highestBorder = 0;
    }
    ReleaseDeviceObjects();
    // The passability texture and the layer textures are not among the objects
    // ReleaseDeviceObjects drops, so they survive it and have to be released here.
    Release(m_passability);
    ReleaseLayerTextures(true);
}

// Makes what the passes share, once, and returns whether the ground can be drawn. Later calls
// answer from m_gridVertices, so each pass may call this first at little cost.
bool TerrainRenderer::CreateDeviceObjects()
{
    if (m_created)
        return m_gridVertices != nullptr;
    m_created = true;
    plat::GfxDevice* device = s_pDevice;
    const int32_t columns = m_grid.PatchColumns(), rows = m_grid.PatchRows();
    if (!device || columns == 0 || rows == 0)
        return false;
    const std::vector<TerrainVb::GridVertex> grid = TerrainVb::GridWithTexCoords();
    const std::vector<uint16_t> strip = TerrainVb::PatchStripIndices();
    if (plat::GfxFailed(device->CreateVertexBuffer(uint32_t(grid.size() * sizeof grid[0]), plat::GfxUsage::WriteOnly,
                                                   plat::GfxPool::Managed, &m_gridVertices)) ||
        // Managed: a device reset must not find it alive (nothing restores it).
        plat::GfxFailed(device->CreateVertexBuffer(kPatchBytes, plat::GfxUsage::WriteOnly, plat::GfxPool::Managed,
                                                   &m_scratchVertices)) ||
        plat::GfxFailed(device->CreateIndexBuffer(uint32_t(strip.size() * 2), plat::GfxUsage::WriteOnly,
                                                  plat::GfxFormat::Index16, plat::GfxPool::Managed, &m_stripIndices))) {
        // Drops whichever of the three buffers were made. This also clears m_created, so the next
        // call tries the whole set again instead of working with a partial one.
        ReleaseDeviceObjects();
        return false;
    }
    m_patchSlots = std::make_unique<PatchSlots>(
        device, columns, rows, PatchSlots::NearRadius(float(cv::kr_LODToleranceTerrain), float(cv::kr_LOD2Distance)));
    // The one added to the slot count stands for the scratch buffer, which has the size of one
    // patch slot.
    m_bufferBytes +=
        grid.size() * sizeof grid[0] + kPatchBytes * (uint64_t(m_patchSlots->Count()) + 1) + strip.size() * 2;
    FillWhole(m_gridVertices, grid);
    FillWhole(m_stripIndices, strip);
    // Stream 0 holds the grid shared by the patches, 16 bytes a vertex: position, then texture
    // coordinates at byte 8. Stream 1 holds what differs from patch to patch, packed into one
    // colour. Changing patches therefore means changing stream 1 only.
    const plat::GfxVertexElement ground[] = {
        {0, 0, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::Position, 0},
        {0, 8, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::TexCoord, 0},
        {1, 0, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
        plat::GfxDeclEnd,
    };
    const plat::GfxVertexElement water[] = {
        {0, 0, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::Position, 0},
        {1, 0, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
        plat::GfxDeclEnd,
    };
    device->CreateVertexDeclaration(ground, &m_groundDecl);
    device->CreateVertexDeclaration(water, &m_waterDecl);
    const std::vector<TerrainVb::WaterPosition> positions = TerrainVb::WaterBlockPositions();
    const std::vector<uint16_t> blockIndices = TerrainVb::WaterBlockIndices();
    // Unlike the ground buffers, the water block buffers may fail without failing the call: their
    // pointers stay null and the ground can still be drawn.
    if (!plat::GfxFailed(device->CreateVertexBuffer(uint32_t(positions.size() * sizeof positions[0]),
                                                    plat::GfxUsage::WriteOnly, plat::GfxPool::Managed,
                                                    &m_waterPositions)))
        FillWhole(m_waterPositions, positions);
    if (!plat::GfxFailed(device->CreateIndexBuffer(uint32_t(blockIndices.size() * 2), plat::GfxUsage::WriteOnly,
                                                   plat::GfxFormat::Index16, plat::GfxPool::Managed,
                                                   &m_waterBlockIndices)))
        FillWhole(m_waterBlockIndices, blockIndices);
    m_bufferBytes += positions.size() * sizeof positions[0] + blockIndices.size() * 2;
    BuildWater();
    m_white = SolidTexture(*device, 0xFFFFFFFFu);
    m_grey = SolidTexture(*device, 0xFF808080u);
    return true;
}

void TerrainRenderer::BuildWater()
{
    const int32_t columns = m_grid.PatchColumns(), rows = m_grid.PatchRows();
    m_water = std::make_unique<TerrainVb::WaterBuffers>(s_pDevice);
    m_water->CreateWaterBuffer(rows, columns);
    // The records are sized before the patches are built, because BuildWaterIndices gets a
    // reference to an element of this vector, stored row by row.
    m_waterRecords.assign(size_t(columns) * size_t(rows), {});
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column)
            BuildWaterPatch(column, row);
}

void TerrainRenderer::BuildWaterPatch(int32_t column, int32_t row)
{
    m_water->BuildWaterVertices(row, column, m_terrain);
    m_water->BuildWaterIndices(row, column, m_terrain,
                               m_waterRecords[size_t(row) * size_t(m_grid.PatchColumns()) + size_t(column)]);
}

void TerrainRenderer::RebuildPatchesInRect(const KSL::Box& rect)
{
    // Cleared before the test for water buffers, so that BorderLevels measures again even when
    // there is no water geometry to rebuild.
    m_bordersMeasured = false;
    if (!m_water)
        return;
    // A water vertex's depth reads the ground between samples: one height cell round the rectangle.
    constexpr int32_t kCell = KGE::Terrain::kHeightCell, kPatch = TerrainPatchGrid::kPatchCells * kCell;
    // Both ends of the range are inclusive and clamped to the map. Example in height cells: an
    // edit starting at cell 17 gives (17 - 1) / 16 = 1 and leaves patch 0 alone, while one
    // starting at cell 16 gives 15 / 16 = 0 and rebuilds patch 0 too.
    const int32_t x0 = std::max(rect.min.x - kCell, 0) / kPatch,
                  x1 = std::min((rect.max.x + kCell) / kPatch, m_grid.PatchColumns() - 1);
    const int32_t y0 = std::max(rect.min.y - kCell, 0) / kPatch,
                  y1 = std::min((rect.max.y + kCell) / kPatch, m_grid.PatchRows() - 1);
    for (int32_t row = y0; row <= y1; ++row)
        for (int32_t column = x0; column <= x1; ++column)
            BuildWaterPatch(column, row);
}

// Returns the stream 1 buffer for a patch, which stays the property of the renderer, or null when
// there is none. Normal views look the patch up among the far slots. For a view from above, the
// patch is built into the one scratch buffer, so it must be drawn before the next patch is asked
// for.
plat::GfxBuffer* TerrainRenderer::PatchVertices(int32_t x, int32_t y)
{
    if (!m_fromAbove)
        return m_patchSlots ? m_patchSlots->FindFarSlot(x, y) : nullptr;
    void* bytes = nullptr;
    if (plat::GfxFailed(m_scratchVertices->Lock(0, kPatchBytes, &bytes, plat::GfxLock::Discard)))
        return nullptr;
    TerrainVb::BuildFarPatchVertices(x, y, m_terrain, static_cast<uint32_t*>(bytes));
    m_scratchVertices->Unlock();
    return m_scratchVertices;
}

void TerrainRenderer::FillPassabilityTexture(const KSL::Box& rect)
{
    const int32_t across = m_terrain.Width() / KGE::Terrain::kPassCell,
                  down = m_terrain.Height() / KGE::Terrain::kPassCell;
    // The texture is made on the first call, one texel per passability cell, and kept. Once it
    // exists, the size and device tests are skipped and only the rectangle is filled.
    if (!m_passability &&
        (across <= 0 || down <= 0 || !s_pDevice ||
         plat::GfxFailed(s_pDevice->CreateTexture(uint32_t(across), uint32_t(down), 1, 0, plat::GfxFormat::A8R8G8B8,
                                                  plat::GfxPool::Managed, &m_passability))))
        return;
    PassabilityTexture::Fill(m_terrain, rect, *m_passability);
}

// Drops what CreateDeviceObjects, EnsureLodBuffers, EnsureSplatData and DrawHorizon made, and
// clears the marks that let each of them make it again. It also serves as the clean-up of a
// half-finished creation, so it must cope with objects that were never made.
void TerrainRenderer::ReleaseDeviceObjects()
{
    Release(m_gridVertices);
    Release(m_scratchVertices);
    m_patchSlots.reset();
    Release(m_stripIndices);
    Release(m_groundDecl);
    Release(m_waterDecl);
    Release(m_waterPositions);
    Release(m_waterBlockIndices);
    m_water.reset();
    m_waterRecords.clear();
    Release(m_lodDecl);
    Release(m_horizonDecl);
    Release(m_lodVertices);
    Release(m_lodIndices);
    Release(m_white);
    Release(m_grey);
    {
        // ProduceSplatLists uses the slots under this lock, so they cannot vanish while it is
        // filling index lists. The stale mark makes the next EnsureSplatData build everything
        // anew.
        std::lock_guard owner(m_splatOwnerLock);
        m_splatSlots.reset();
        m_splatTiles.reset();
        m_splatsStale = true;
    }
    m_waterShader.Reset();
    m_horizonShader.Reset();
    m_seabedShader.Reset();
    TerrainShaders::ReleaseAllShaders();
    m_created = false;
}

// Below 1024 the number stands without a unit; from there on it has two decimals. Examples: 1023
// gives "1023", 1536 gives "1.50 Kb" and 1048576 gives "1.00 Mb".
std::string TerrainRenderer::ByteSizeText(uint64_t bytes)
{
    char text[32];
    if (bytes >= (1u << 20))
        std::snprintf(text, sizeof text, "%0.2f Mb", double(bytes) / double(1u << 20));
    else if (bytes < 1024)
        std::snprintf(text, sizeof text, "%d", int(bytes));
    else
        std::snprintf(text, sizeof text, "%0.2f Kb", double(bytes) / 1024.0);
    return text;
}

// Writes the counters gathered since the last report, divided by elapsed, and then clears them. A
// call that returns early for lack of detail or buffer leaves them running.
int TerrainRenderer::GetStats(float elapsed, int, int detail, char* buffer, int bufferSize)
{
    if (detail < 1 || !buffer || bufferSize <= 0)
        return 0;
    // A zero or negative elapsed gives 0 and avoids the division.
    const auto perFrame = [elapsed](uint32_t count) { return elapsed > 0 ? int(float(count) / elapsed) : 0; };
    const int visible = perFrame(m_patchesInViews);
    const int lod[4] = {perFrame(m_lodBlocks[0]), perFrame(m_lodBlocks[1]), perFrame(m_lodBlocks[2]),
                        perFrame(m_lodBlocks[3])};
    const int baked = perFrame(m_bakedPatches), bakedPercent = visible ? baked * 100 / visible : 100;
    const int layerTextures = LoadedLayerTextures();
    const int splatTextures = m_splatTiles ? int(m_splatTiles->TextureCount()) : 0;
    const uint64_t splatBytes = m_splatTiles ? m_splatTiles->TextureBytes() : 0;
    const std::string splatSlots =
        m_splatSlots ? m_splatSlots->GetStats(m_view.cameraPos[0], m_view.cameraPos[1], float(cv::kr_BakedBlendEnd))
                     : std::string();
    const int waterVb = m_water ? int(m_water->VertexBytes() / 1024) : 0;
    const int waterIb = m_water ? int(m_water->IndexBytes() / 1024) : 0;
    // A block of side n stands for n * n patches in one draw and so saves n * n - 1: 3, 15, 63 and
    // 255 for sides 2 to 16. Two blocks of side 2 and one of side 4 report 2 * 3 + 15 = 21 saved.
    // snprintf returns the length of the untruncated text, which can exceed the buffer, so the
    // result goes through StatsTextLength with the buffer size.
    const int written =
        std::snprintf(buffer, size_t(bufferSize),
                      "Terrain: %d patches visible, %d shadow patches, %d(%d%%) baked patches, %s memory\n"
                      "    LOD patches 2:%d 4:%d 8:%d 16:%d, %d saved, %d vb+ib allocated, %.2fMB memory used\n"
                      "    Type tex: %d  Splat tex: %d(%s)\n    Splat IB: %s\n    Water vb: %d Kb, Water ib: %d Kb\n",
                      visible, perFrame(m_shadowPatches), baked, bakedPercent, ByteSizeText(m_bufferBytes).c_str(),
                      lod[0], lod[1], lod[2], lod[3], lod[0] * 3 + lod[1] * 15 + lod[2] * 63 + lod[3] * 255,
                      m_lodVertices ? LodRecordCount(m_grid.PatchColumns(), m_grid.PatchRows()) : 0,
                      double(m_bufferBytes) / double(1u << 20), layerTextures, splatTextures,
                      ByteSizeText(splatBytes).c_str(), splatSlots.c_str(), waterVb, waterIb);
    m_patchesInViews = m_shadowPatches = m_bakedPatches = 0;
    std::fill(std::begin(m_lodBlocks), std::end(m_lodBlocks), 0u);
    return KSL::StatsTextLength(written, bufferSize);
}

void TerrainRenderer::SetupView(const TerrainView& view)
{
    RenderTrace::Step("TerrainRenderer::SetupView");
    m_view = view;
    const float m = TerrainDistanceModifier(cv::kr_DistanceModifier);
    const float nearDistance = m * float(cv::kr_BakedBlendEnd) * 0.01f;
    // The baked pass leaves the patches short of the blend's start to the near pass, so the two must
    // agree: a start beyond the near pass's end would leave a ring of ground to neither, and with the
    // near pass off (no distance, or switched off) the baked pass draws every patch, without a fade.
    const bool nearPass = cv::kr_TerrainTexture && cv::kr_RenderTerrainNear && nearDistance > 0.0f;
    // The start is pulled in by the diagonal of a square of side 32, about 45.25. With a modifier
    // of 1, a start of 10000 and an end of 20000, the near pass ends at 200 and the start becomes
    // 100 - 45.25, about 54.7. With the near pass off, both clamp bounds are 0 and so is the
    // start.
    const float blendStart =
        std::clamp(m * float(cv::kr_BakedBlendStart) * 0.01f - 32.0f * 1.4142f, 0.0f, nearPass ? nearDistance : 0.0f);
    // Kept squared, like distanceSq in the records, so that the two compare without a square root.
    m_nearDistanceSq = nearPass ? nearDistance * nearDistance : 0.0f;
    m_blendStartDistanceSq = blendStart * blendStart;
    if (!view.camera)
        return;
    // UpdateMatrices runs on a copy because the view's camera is const. View comes first in the
    // product, then projection, as RowVectorProduct applies its left matrix first.
    Camera camera = *view.camera;
    camera.UpdateMatrices();
    RowVectorProduct(camera.view.m, camera.projection.m, m_viewProjection);
}

void TerrainRenderer::RefreshShadowParams()
{
    if (g_pShaderParams)
        g_pShaderParams->SetScalar(ShaderScalar::ShadowBias, m_view.shadowReceiverBias);
}

// Draws the ground for the view last given to SetupView. The statistics are counted before the
// device objects are checked, so they include views that then draw nothing.
void TerrainRenderer::RenderTerrain()
{
    RenderTrace::Step("TerrainRenderer::RenderTerrain");
    if (!cv::kr_RenderTerrain || !m_view.records || !m_view.camera)
        return;
    RefreshShadowParams();
    m_patchesInViews += uint32_t(m_view.records->size());
    for (const TerrainPatchRecord& record : *m_view.records)
        if (record.flags & TerrainPatchRecord::kInShadowRange)
            ++m_shadowPatches;
    if (!CreateDeviceObjects())
        return;
    // Nearest patches come first, so that nearer ground can hide what lies behind it through the
    // depth test. This reorders the view's own record list; patches at equal distance keep the
    // order of the walk.
    if (cv::kr_SortPatches)
        std::stable_sort(
            m_view.records->begin(), m_view.records->end(),
            [](const TerrainPatchRecord& a, const TerrainPatchRecord& b) { return a.distanceSq < b.distanceSq; });
    const bool baked = cv::kr_UseBakedTerrain != 0;
    // Without baked terrain the splat pass runs for every view, reflections included. With it,
    // reflections skip the splat pass and get their ground from the two baked passes alone.
    if (!baked || !m_view.reflection)
        RenderSplatPass(!baked);
    if (baked) {
        RenderBakedNearPass();
        RenderBakedLodPass();
    }
    RenderDebugPass();
}

// Draws the listed patches with a caller's projection instead of a camera. It borrows m_view for
// this: the splat pass sees plain selected records at distance 0, and a set m_fromAbove makes
// PatchVertices build each patch on the spot.
void TerrainRenderer::DrawGroundFromAbove(const float projection[16], const std::vector<PatchIndex>& patches)
{
    if (!CreateDeviceObjects())
        return;
    std::vector<TerrainPatchRecord> records(patches.size());
    for (size_t i = 0; i < patches.size(); ++i) {
        records[i].x = patches[i].x;
        records[i].y = patches[i].y;
        records[i].flags = TerrainPatchRecord::kSelected;
    }
    const TerrainView saved = m_view;
    m_view = TerrainView();
    m_view.records = &records;
    m_fromAbove = projection;
    RenderSplatPass(true);
    m_fromAbove = nullptr;
    // m_view.records points at the local list until here, so the old view must be back before the
    // function returns.
    m_view = saved;
}

// Blocks lie in one buffer by falling size: all of step 16, then 8, 4 and 2, each row by row. On a
// 32 x 32 patch map, block (8, 16) of step 8 follows the 4 blocks of step 16 and gets 4 + 2 * 4 +
// 1 = 13. Only blocks wholly on the map have a record: with 20 patches across, x = 16 at step 16
// gives -1, as does an unknown step.
int32_t TerrainRenderer::LodRecordIndex(int32_t x, int32_t y, int32_t step, int32_t across, int32_t down)
{
    int32_t base = 0;
    for (int32_t s = 16; s >= 2; s /= 2) {
        if (s == step)
            return x / s < across / s && y / s < down / s ? base + (y / s) * (across / s) + x / s : -1;
        base += (down / s) * (across / s);
    }
    return -1;
}

int32_t TerrainRenderer::LodRecordCount(int32_t across, int32_t down)
{
    // The index of the first block of step 2 equals the number of larger blocks, so adding the
    // blocks of step 2 gives the total: 84 + 256 = 340 for 32 x 32 patches. A map less than two
    // patches wide or high gives -1, which EnsureLodBuffers rejects.
    return LodRecordIndex(0, 0, 2, across, down) + (down / 2) * (across / 2);
}

// Makes the buffers for the coarse blocks on first use and fills them from the heights.
// m_lodVertices marks them as present, so it must be null again after a failure.
bool TerrainRenderer::EnsureLodBuffers()
{
    if (m_lodVertices)
        return true;
    const int32_t count = LodRecordCount(m_grid.PatchColumns(), m_grid.PatchRows());
    plat::GfxDevice* device = s_pDevice;
    if (!cv::kr_BuildTerrainLOD || count <= 0 || !device || !CreateDeviceObjects())
        return false;
    const std::vector<uint16_t> indices = TerrainVb::LodIndices();
    if (plat::GfxFailed(device->CreateVertexBuffer(uint32_t(count) * kLodBytes, plat::GfxUsage::WriteOnly,
                                                   plat::GfxPool::Managed, &m_lodVertices)) ||
        plat::GfxFailed(device->CreateIndexBuffer(uint32_t(indices.size() * 2), plat::GfxUsage::WriteOnly,
                                                  plat::GfxFormat::Index16, plat::GfxPool::Managed, &m_lodIndices))) {
        Release(m_lodVertices);
        Release(m_lodIndices);
        g_bResourceFailure = true;
        return false;
    }
    m_bufferBytes += uint64_t(count) * kLodBytes + indices.size() * 2;
    FillWhole(m_lodIndices, indices);
    const plat::GfxVertexElement lod[] = {
        {0, 0, plat::GfxDeclType::Float3, 0, plat::GfxDeclUsage::Position, 0},
        {0, 12, plat::GfxDeclType::Color, 0, plat::GfxDeclUsage::Color, 0},
        plat::GfxDeclEnd,
    };
    device->CreateVertexDeclaration(lod, &m_lodDecl);
    {
        // The script thread writes the heights under the grass lock; the device thread holds no other
        // lock while it draws the terrain, so none is taken out of order.
        std::lock_guard heights(KGE::g_GrassLock);
        RebuildLods();
    }
    return true;
}

void TerrainRenderer::BuildLodRecord(int32_t x, int32_t y, int32_t step)
{
    const int32_t index = LodRecordIndex(x, y, step, m_grid.PatchColumns(), m_grid.PatchRows());
    void* bytes = nullptr;
    // Locks the bytes of this one record only, leaving the other blocks in the buffer untouched. A
    // block that reaches past the map has index -1 and is skipped.
    if (index < 0 || plat::GfxFailed(m_lodVertices->Lock(uint32_t(index) * kLodBytes, kLodBytes, &bytes, 0)))
        return;
    TerrainVb::BuildLodVertices(y, x, step, m_terrain, int32_t(cv::kr_LODSkirts) * 100,
                                static_cast<TerrainVb::LodVertex*>(bytes));
    m_lodVertices->Unlock();
}

void TerrainRenderer::RebuildLods()
{
    RenderTrace::Step("TerrainRenderer::RebuildLods");
    if (!m_lodVertices || !cv::kr_BuildTerrainLOD)
        return;
    // The setting is tested here and when the buffers are made, but not in RebuildLodsInRect: once
    // the buffers exist, height edits keep them current even if the setting is turned off.
    RebuildLodsInRect(KSL::Box(KSL::Point(0, 0), KSL::Point(m_terrain.Width(), m_terrain.Height())));
}

void TerrainRenderer::RebuildLodsInRect(const KSL::Box& rect)
{
    if (!m_lodVertices)
        return;
    constexpr int32_t kPatch = TerrainPatchGrid::kPatchCells * KGE::Terrain::kHeightCell;
    const int32_t across = m_grid.PatchColumns(), down = m_grid.PatchRows();
    // Every block size that covers the rectangle is rebuilt. The rectangle's far edge is
    // exclusive, hence the - 1. An edit of exactly patches 3 and 4 rebuilds blocks 1 to 2 at step
    // 2, blocks 0 to 1 at step 4 and block 0 at steps 8 and 16, as far as the map holds whole
    // blocks of that size. With fewer than step patches across, x1 is -1 and the loop is empty.
    for (int32_t step = 2; step <= 16; step *= 2) {
        const int32_t x0 = std::max(rect.min.x / (kPatch * step), 0);
        const int32_t x1 = std::min((rect.max.x - 1) / (kPatch * step), across / step - 1);
        const int32_t y0 = std::max(rect.min.y / (kPatch * step), 0);
        const int32_t y1 = std::min((rect.max.y - 1) / (kPatch * step), down / step - 1);
        for (int32_t by = y0; by <= y1; ++by)
            for (int32_t bx = x0; bx <= x1; ++bx)
                BuildLodRecord(bx * step, by * step, step);
    }
}

void TerrainRenderer::OnHeightsChanged(const KSL::Box& rect)
{
    if (m_patchSlots) {
        // Normals read the samples next to an edited one: two cells round the rectangle.
        constexpr int32_t kCell = KGE::Terrain::kHeightCell, kPatch = TerrainPatchGrid::kPatchCells * kCell;
        // Example in height cells: an edit starting at cell 17 gives (17 - 2) / 16 = 0, so patch 0
        // is invalidated although the edit lies wholly in patch 1.
        const int32_t x0 = std::max(rect.min.x - 2 * kCell, 0) / kPatch,
                      x1 = std::min((rect.max.x + 2 * kCell) / kPatch, m_grid.PatchColumns() - 1);
        const int32_t y0 = std::max(rect.min.y - 2 * kCell, 0) / kPatch,
                      y1 = std::min((rect.max.y + 2 * kCell) / kPatch, m_grid.PatchRows() - 1);
        for (int32_t row = y0; row <= y1; ++row)
            for (int32_t column = x0; column <= x1; ++column)
                m_patchSlots->InvalidateFarSlot(column, row);
    }
    RebuildLodsInRect(rect);
}

void TerrainRenderer::EnsureSplatData()
{
    // The mark is cleared before the rebuild, so a change flagged while it runs is kept for the
    // next call. Missing tiles force a rebuild whatever the mark says.
    if (!m_splatsStale.exchange(false) && m_splatTiles)
        return;
    std::lock_guard owner(m_splatOwnerLock);
    std::vector<int32_t> radii;
    // A radius's position in the list is the index of its terrain type, so unnamed types keep
    // their place with -1 and are not left out. A named type with a negative radius counts as 0.
    for (const KGE::TerrainType& type : KGE::g_TerrainTypes.types)
        radii.push_back(type.name.empty() ? -1 : std::max(type.blurRadius, 0));
    m_splatLayers = int32_t(radii.size());
    const int32_t columns = m_grid.PatchColumns(), rows = m_grid.PatchRows();
    // The old data goes first; assigning directly would keep both sets of textures in memory until
    // the new one was complete.
    m_splatSlots.reset();
    m_splatTiles.reset();
    m_splatTiles = std::make_unique<SplatTiles>(s_pDevice, m_terrain.TypeCellsAcross() / columns, columns, rows, radii);
    m_splatSlots = std::make_unique<SplatSlots>(s_pDevice, columns, rows, m_terrain.baseLayer, radii,
                                                int32_t(float(cv::kr_BakedBlendEnd)));
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column)
            RebuildSplatPatch(column, row);
}

SplatTiles* TerrainRenderer::GetSplatTiles()
{
    EnsureSplatData();
    return m_splatTiles.get();
}

// Describes the map's types with the number of type cells along a patch side. RebuildSplatPatch
// and ProduceSplatLists call it under the terrain's type lock and hold that lock while the result
// is in use.
TerrainSplat::TypeGrid TerrainRenderer::TypeGrid() const
{
    const int32_t columns = m_grid.PatchColumns();
    return {m_terrain.VisibleTypes(), m_terrain.TypeCellsAcross(), m_terrain.TypeCellsAcross() / columns, columns,
            m_grid.PatchRows()};
}

void TerrainRenderer::RebuildSplatPatch(int32_t column, int32_t row)
{
    {
        // The type lock covers only the step that reads the types; it is released before the
        // patch's layers are updated.
        std::lock_guard types(m_terrain.TypeLock());
        m_splatTiles->RebuildPatch(TypeGrid(), column, row, m_terrain.baseLayer);
    }
    m_splatSlots->UpdatePatchLayers(column, row);
}

void TerrainRenderer::InvalidateSplatsInRect(const KSL::Box& rect)
{
    // Stale data is rebuilt as a whole by the next EnsureSplatData, so work on single patches
    // would be wasted.
    if (!m_splatTiles || m_splatsStale)
        return;
    // A layer's weights blur its cells over its blur radius: patches that far beyond the rectangle
    // change too.
    const int32_t reach = TerrainSplat::BlurReach();
    constexpr int32_t kPatch = TerrainPatchGrid::kPatchCells * KGE::Terrain::kHeightCell;
    const int32_t x0 = std::max(rect.min.x - reach, 0) / kPatch,
                  x1 = std::min((rect.max.x + reach) / kPatch, m_grid.PatchColumns() - 1);
    const int32_t y0 = std::max(rect.min.y - reach, 0) / kPatch,
                  y1 = std::min((rect.max.y + reach) / kPatch, m_grid.PatchRows() - 1);
    for (int32_t row = y0; row <= y1; ++row)
        for (int32_t column = x0; column <= x1; ++column)
            RebuildSplatPatch(column, row);
}

void TerrainRenderer::ProduceSplatLists(const float cameraPos[3])
{
    // The owner lock comes before the type lock, the same order EnsureSplatData follows through
    // RebuildSplatPatch. Reversing it in one place could deadlock the two. While the data is
    // missing or stale no lists are made.
    std::lock_guard owner(m_splatOwnerLock);
    std::lock_guard types(m_terrain.TypeLock());
    if (m_splatSlots && !m_splatsStale)
        m_splatSlots->ProduceIndexLists(TypeGrid(), cameraPos[0], cameraPos[1], float(cv::kr_BakedBlendEnd));
}

void TerrainRenderer::RenderWaterAndInfluence()
{
    RenderTrace::Step("TerrainRenderer::RenderWaterAndInfluence");
    if (!cv::kr_RenderTerrain || !m_view.records || !m_view.camera || !CreateDeviceObjects())
        return;
    RenderWater();
    // The overlays lie on the ground they cover, a hair nearer.
    s_pDevice->SetRenderState(plat::GfxRS::DepthBias, std::bit_cast<uint32_t>(-1e-6f));
    RenderBakedInfluence();
    RenderLodInfluence();
    s_pDevice->SetRenderState(plat::GfxRS::DepthBias, 0);
}

// Loads the shader into the caller's pointer on first use and begins it. The variant counts only
// for that load, so a caller that wants another one must reset the pointer first. After true the
// caller has to end the shader; after false there is nothing to end.
bool TerrainRenderer::BeginWaterShader(KSL::RCPtr<Shader>& shader, const ShaderVariant& variant)
{
    if (!shader && g_pShaderCache)
        g_pShaderCache->GetShader(shader, kWaterEffect, variant, true);
    if (!shader || !shader->GetEffect() || plat::GfxFailed(shader->BeginShader()))
        return false;
    if (Shader::Handle handle = shader->GetMatrixParam("ViewProjection"))
        shader->GetEffect()->SetMatrix(handle, m_viewProjection);
    return true;
}

void TerrainRenderer::UpdatePatchIndices(const float*)
{
    RenderTrace::Step("TerrainRenderer::UpdatePatchIndices");
    if (s_current && s_current->m_splatSlots)
        s_current->m_splatSlots->UploadIndexLists();
}

void TerrainRenderer::UpdatePatchVertices(const float cameraPos[3])
{
    RenderTrace::Step("TerrainRenderer::UpdatePatchVertices");
    // Success of CreateDeviceObjects guarantees that m_patchSlots exists, so it needs no test of
    // its own.
    if (s_current && s_current->CreateDeviceObjects())
        s_current->m_patchSlots->EnsureFarPatches(cameraPos[0], cameraPos[1], s_current->m_terrain);
}

void TerrainRenderer::LoadTerrainTextures()
{
    RenderTrace::Step("TerrainRenderer::LoadTerrainTextures");
}

void TerrainRenderer::RenderHorizonWater(ShaderParams* context, bool seabed)
{
    RenderTrace::Step(seabed ? "TerrainRenderer::RenderHorizonWater(reflected)"
                             : "TerrainRenderer::RenderHorizonWater");
    if (s_current)
        s_current->DrawHorizon(context, seabed);
}

int32_t TerrainRenderer::MeasureMapBorders()
{
    RenderTrace::Step("TerrainRenderer::MeasureMapBorders");
    return s_current ? int32_t(s_current->BorderLevels().mapWaterLevel) : 0;
}

// Reads an atomic and takes no lock, so another thread may call it. The value is that of the last
// finished measurement, and 0 once the current renderer is gone.
int32_t TerrainRenderer::HighestMapBorder()
{
    return s_highestBorder.load();
}

const TerrainBorderLevels& TerrainRenderer::BorderLevels()
{
    if (!m_bordersMeasured) {
        // Height writes hold the grass lock; while one runs, the last measurement stands and the borders
        // are measured on a later frame (waiting here could invert the writers' lock order).
        std::unique_lock heights(KGE::g_GrassLock, std::try_to_lock);
        if (heights.owns_lock()) {
            m_borders = TerrainBorderLevels::Measure(m_terrain);
            m_bordersMeasured = true;
            if (s_current == this)
                s_highestBorder = int32_t(m_borders.mapWaterLevel);
        }
    }
    return m_borders;
}

void TerrainRenderer::DrawHorizon(ShaderParams* context, bool seabed)
{
    // Measured before the tests below, so the level that HighestMapBorder returns stays current
    // even when the horizon is switched off.
    const TerrainBorderLevels& borders = BorderLevels();
    if (!(seabed ? cv::kr_RenderHorizonSeabed : cv::kr_RenderHorizonWater) || m_reflectionHeight == 0.0f ||
        !m_view.camera || !s_pDevice || !g_pShaderCache)
        return;
    if (!m_horizonDecl) {
        const plat::GfxVertexElement position[] = {
            {0, 0, plat::GfxDeclType::Float2, 0, plat::GfxDeclUsage::Position, 0},
            plat::GfxDeclEnd,
        };
        s_pDevice->CreateVertexDeclaration(position, &m_horizonDecl);
    }
    const HorizonShaderOptions options = HorizonShaderOptions::Current();
    if (!(options == m_horizonOptions)) {
        // Both shaders were loaded for the old options, and BeginWaterShader keeps a loaded shader
        // whatever variant it is given, so they are dropped to load the new ones.
        m_horizonShader.Reset();
        m_seabedShader.Reset();
        m_horizonOptions = options;
    }
    KSL::RCPtr<Shader>& shader = seabed ? m_seabedShader : m_horizonShader;
    if (!m_horizonDecl || !BeginWaterShader(shader, HorizonShaderVariant(options, seabed)))
        return;
    static const std::vector<float> grid = HorizonWater::Grid();
    Shader& effect = *shader;
    const int32_t time = WaterTimeMs();
    MyShaderData& data = WaterShaderData<MyShaderData>(effect);
    data.Set(effect, time, GetWaterScene(), context);
    const float wind = context ? context->GetScalar(ShaderScalar::WindPower) : 0.0f;
    const float phase = WaterPhase(time);
    const float range = float(int32_t(cv::kr_HorizonWaterRange)) * 0.01f;
    const float width = float(m_terrain.Width()) * 0.01f, height = float(m_terrain.Height()) * 0.01f;
    s_pDevice->SetVertexDeclaration(m_horizonDecl);
    effect.BeginPass(0);
    for (const TerrainBorderLevels::Region& region : borders.Regions()) {
        // The seabed is left out where the ground stands higher than the water, and the water
        // where its level is 0.
        if (seabed ? region.ground > region.water : region.water == 0)
            continue;
        // The first two values are the region's signed extent, the last two its starting corner.
        // For a map of 1000 by 800 metres and a range of 500, the region at dx 1, dy 0 gets (500,
        // 800, 1000, 0), and the one at dx -1, dy -1 gets (-500, -500, 0, 0), growing away from
        // the map's origin.
        const float offset[4] = {region.dx ? float(region.dx) * range : width,
                                 region.dy ? float(region.dy) * range : height, float(std::max(region.dx, 0)) * width,
                                 float(std::max(region.dy, 0)) * height};
        const float params[4] = {phase, wind, float(seabed ? region.ground : region.water) * 0.01f, 0.0f};
        data.SetRegion(effect, offset, params);
        // The region's values change inside an open pass, so they have to be committed before the
        // draw or it would use those of the region before.
        effect.CommitChanges();
        s_pDevice->DrawPrimitiveUP(plat::GfxPrimitive::TriangleStrip, HorizonWater::kGridTriangles, grid.data(),
                                   2 * sizeof(float));
    }
    effect.EndPass();
    effect.EndShader();
}

void TerrainRenderer::ReleaseShaders()
{
    RenderTrace::Step("TerrainRenderer::ReleaseShaders");
    // The terrain shaders are shared, so they are released even with no current renderer. The
    // water shaders belong to the renderer and are loaded again by BeginWaterShader when next
    // needed.
    TerrainShaders::ReleaseAllShaders();
    if (!s_current)
        return;
    for (KSL::RCPtr<Shader>* shader :
         {&s_current->m_waterShader, &s_current->m_horizonShader, &s_current->m_seabedShader})
        shader->Reset();
}

void TerrainRenderer::ReleaseStatics()
{
    RenderTrace::Step("TerrainRenderer::ReleaseStatics");
}

} // namespace KR
