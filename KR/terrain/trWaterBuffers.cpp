/*
 * Fills the water's vertex and index buffers patch by patch. CreateWaterBuffer must come first, as
 * it sets the map size that the range checks and slot positions rely on. Vertices go straight into
 * a fixed slot per patch, while indices take a span from the list, then go into the memory copy
 * and from there or alongside it to the device. When the list has no room, it, the copy and the
 * device buffer grow together.
 */
#include "KR/terrain/trWaterBuffers.h"

#include "KR/terrain/trTerrainVb.h"
#include "KSL/core/crRenderLog.h"
#include "platform/gfx/gfxDevice.h"

#include <algorithm>
#include <cstring>

namespace KR::TerrainVb {

namespace {

// Rounds up to a multiple of 4, so 5 gives 8 and 8 stays 8. Vertices are laid out in blocks of 4 x
// 4 patches, and a block cut by the map's edge still needs its full room.
int32_t Ceil4(int32_t n)
{
    return (n + 3) / 4 * 4;
}

} // namespace

WaterBuffers::~WaterBuffers()
{
    ReleaseWater();
}

uint32_t WaterBuffers::VertexBytes() const
{
    // A map of 6 x 5 patches takes 8 * 8 * 25 * 4 = 6400 bytes.
    return uint32_t(Ceil4(m_columns) * Ceil4(m_rows) * kWaterPatchVertices * 4);
}

void WaterBuffers::CreateWaterBuffer(int32_t rows, int32_t columns)
{
    ReleaseWater();
    m_rows = rows;
    m_columns = columns;
    if (m_device && VertexBytes() > 0 &&
        plat::GfxFailed(m_device->CreateVertexBuffer(VertexBytes(), plat::GfxUsage::WriteOnly, plat::GfxPool::Managed,
                                                     &m_vertices)))
        m_vertices = nullptr;
}

void WaterBuffers::BuildWaterVertices(int32_t row, int32_t column, const KGE::Terrain& terrain)
{
    if (!InRange(row, column) || !m_vertices)
        return;
    void* bytes = nullptr;
    if (plat::GfxFailed(m_vertices->Lock(0, 0, &bytes, 0))) {
        LogError(0, "VertexBuffer lock failed");
        return;
    }
    // The pointer counts 4-byte vertices, so the patch's position is multiplied by 25 and not by
    // bytes.
    BuildWaterPatchVertices(row, column, terrain,
                            static_cast<uint32_t*>(bytes) +
                                kWaterPatchVertices * WaterPatchIndex(row, column, m_columns));
    if (plat::GfxFailed(m_vertices->Unlock()))
        LogError(0, "VertexBuffer unlock failed");
}

void WaterBuffers::BuildWaterIndices(int32_t row, int32_t column, const KGE::Terrain& terrain, WaterIndexRecord& record)
{
    if (!InRange(row, column))
        return;
    const std::vector<uint16_t> indices = PartialWaterIndices(row, column, terrain);
    // A count above 0 is the sign that the record owns a span. Giving it back before allocating
    // lets the new triangles reuse the same room.
    if (record.count > 0)
        m_spans.Release(record.first);
    record.count = uint32_t(indices.size());
    if (indices.empty())
        return;
    uint32_t first = BWList::kNoStart;
    if (!m_spans.Alloc(record.count, &first)) {
        m_spans.Grow(std::max(record.count, kIndexGrowth));
        if (!m_spans.Alloc(record.count, &first)) {
            // No span was obtained, so the count must not stay set: the next build would release a
            // span this patch does not own.
            record.count = 0;
            return;
        }
        m_indexCopy.resize(m_spans.GetTotal());
        GrowIndexBuffer();
    }
    record.first = first;
    // The copy is written even without a device buffer, since GrowIndexBuffer refills a new buffer
    // from it alone.
    std::copy(indices.begin(), indices.end(), m_indexCopy.begin() + first);
    if (!m_indices)
        return;
    void* bytes = nullptr;
    if (plat::GfxFailed(m_indices->Lock(first * 2, record.count * 2, &bytes, 0))) {
        LogError(0, "IndexBuffer lock failed");
        return;
    }
    std::memcpy(bytes, indices.data(), indices.size() * 2);
    if (plat::GfxFailed(m_indices->Unlock()))
        LogError(0, "IndexBuffer unlock failed");
}

void WaterBuffers::GrowIndexBuffer()
{
    if (m_indices)
        m_indices->Release();
    // Cleared before the device test, so that without a device no released pointer remains.
    m_indices = nullptr;
    if (!m_device ||
        plat::GfxFailed(m_device->CreateIndexBuffer(uint32_t(m_indexCopy.size() * 2), plat::GfxUsage::WriteOnly,
                                                    plat::GfxFormat::Index16, plat::GfxPool::Managed, &m_indices))) {
        m_indices = nullptr;
        return;
    }
    void* bytes = nullptr;
    if (plat::GfxFailed(m_indices->Lock(0, 0, &bytes, 0))) {
        LogError(0, "IndexBuffer lock failed");
        return;
    }
    std::memcpy(bytes, m_indexCopy.data(), m_indexCopy.size() * 2);
    if (plat::GfxFailed(m_indices->Unlock()))
        LogError(0, "IndexBuffer unlock failed");
}

void WaterBuffers::ReleaseWater()
{
    if (m_vertices)
        m_vertices->Release();
    if (m_indices)
        m_indices->Release();
    m_vertices = m_indices = nullptr;
    // The patches' records go with the buffer: their spans are not given back one by one.
    m_spans.Clear();
    m_indexCopy.clear();
    m_indexCopy.shrink_to_fit();
}

} // namespace KR::TerrainVb
