#pragma once
// The map's water geometry: one vertex buffer holding every patch's 25 packed water vertices, and one
// index buffer of the water triangles that cover ground below the water, a span of it per patch,
// handed out by a black-white list and mirrored in memory so the buffer can grow. Without a device
// only the memory copy and the spans are kept.
#include "KSL/mem/crBWList.h"

#include <cstdint>
#include <vector>

namespace KGE {
class Terrain;
}
namespace plat {
class GfxBuffer;
class GfxDevice;
} // namespace plat

namespace KR::TerrainVb {

// A patch's partial-water triangles: the span in the water index buffer (count 0: none).
struct WaterIndexRecord {
    uint32_t first = 0;
    uint32_t count = 0;
};

class WaterBuffers {
public:
    // The index buffer grows by at least this many indices.
    static constexpr uint32_t kIndexGrowth = 10240;

    explicit WaterBuffers(plat::GfxDevice* device) : m_device(device) {}
    ~WaterBuffers();
    WaterBuffers(const WaterBuffers&) = delete;
    WaterBuffers& operator=(const WaterBuffers&) = delete;

    // A map of `columns` x `rows` patches: a vertex buffer for them, no index buffer yet.
    void CreateWaterBuffer(int32_t rows, int32_t columns);
    void BuildWaterVertices(int32_t row, int32_t column, const KGE::Terrain& terrain);
    // The patch's span is given back and one taken for its triangles as they are now.
    void BuildWaterIndices(int32_t row, int32_t column, const KGE::Terrain& terrain, WaterIndexRecord& record);
    void ReleaseWater();

    plat::GfxBuffer* Vertices() const { return m_vertices; }
    plat::GfxBuffer* Indices() const { return m_indices; }
    bool HasIndices() const { return m_spans.GetTotal() > 0; }
    const std::vector<uint16_t>& IndexCopy() const { return m_indexCopy; }
    uint32_t VertexBytes() const;
    uint32_t IndexBytes() const { return m_spans.GetTotal() * 2; }
    int32_t Columns() const { return m_columns; }

private:
    bool InRange(int32_t row, int32_t column) const
    {
        return row >= 0 && column >= 0 && row < m_rows && column < m_columns;
    }
    // The index buffer made again at the list's capacity, holding what the memory copy holds.
    void GrowIndexBuffer();

    plat::GfxDevice* m_device;
    int32_t m_columns = 0, m_rows = 0;
    plat::GfxBuffer* m_vertices = nullptr;
    plat::GfxBuffer* m_indices = nullptr;
    BWList m_spans;
    std::vector<uint16_t> m_indexCopy;
};

} // namespace KR::TerrainVb
