#pragma once
// The map's height grid cut into square patches of 16 x 16 height cells: a quadtree of the height
// range under every block, a pyramid of water flags per 800-unit tile, the render objects registered
// per patch, and the walk that lists a view's visible patches with the level of detail of each.
#include "KR/terrain/trTerrainPatchRecord.h"
#include "KSL/core/crSync.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace KGE {
class Terrain;
}

namespace KR {

class IRenderObj;

class TerrainPatchGrid {
public:
    static constexpr int32_t kPatchCells = 16;
    static constexpr int32_t kTile = 800;
    // Larger maps would not fit the 8-bit row and column of an object's cell.
    static constexpr int32_t kMaxPoints = 4097;

    struct Node {
        float lowest = 0, highest = 0;
        uint8_t coarse = 0;
    };

    // The map must have at most kMaxPoints samples a side (see IsSizeSupported).
    explicit TerrainPatchGrid(KGE::Terrain& terrain);
    ~TerrainPatchGrid();
    TerrainPatchGrid(const TerrainPatchGrid&) = delete;
    TerrainPatchGrid& operator=(const TerrainPatchGrid&) = delete;

    static bool IsSizeSupported(int32_t pointsAcross, int32_t pointsDown);

    // Position: the object's world position in metres.
    void AddObject(IRenderObj* object, const float position[2]);
    void RemoveObject(IRenderObj* object);
    void DetachAll();
    size_t CellSize(int32_t column, int32_t row);
    // The objects of a cell, listed under the lock, each given its world bounding sphere and handed
    // to `submit` outside it.
    void VisitCell(int32_t column, int32_t row, const std::function<void(IRenderObj*)>& submit);

    void UpdateHeightBounds(const KSL::Box& rect);
    void UpdateWaterFlags(const KSL::Box& rect);
    bool HasWaterNear(const KSL::Point& point) const;
    bool TestBlockFlags(int32_t row, int32_t column, int32_t shift, bool dry) const;
    bool TestRectFlags(const KSL::Box& rect, bool dry) const;

    // Fills the view's records. floorHeight: the water level along the map's edges (height units);
    // reflectionHeight: the terrain's reflection height in metres (for kr.CullReflection).
    void CollectVisible(const TerrainView& view, int32_t floorHeight, float reflectionHeight);

    int32_t PatchesPerSide() const { return m_n; }
    int32_t PatchColumns() const { return m_columns; }
    int32_t PatchRows() const { return m_rows; }
    int32_t PyramidLevels() const { return m_levels; }
    int32_t TileColumns() const { return m_tileColumns; }
    int32_t TileRows() const { return m_tileRows; }
    int32_t GridSize() const { return m_gridSize; }
    int32_t SamplesPerSide() const { return m_samples; }
    const std::vector<Node>& Nodes() const { return m_nodes; }
    uint8_t PyramidByte(int32_t level, int32_t column, int32_t row) const;

private:
    struct Walk;

    void BuildNode(int32_t node, int32_t column, int32_t row, int32_t span);
    void ComputeLeaf(Node& node, int32_t c0, int32_t r0, int32_t c1, int32_t r1, float oldLowest, float oldHighest,
                     bool fresh);
    void UpdateNode(int32_t node, int32_t column, int32_t row, int32_t span, const int32_t bounds[4]);
    uint16_t Sample(int32_t column, int32_t row) const;
    uint16_t WaterAt(int32_t x, int32_t y) const;
    void RebuildLevels(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1);
    bool IsReflected(const Walk& walk, const float box[6]) const;
    void WalkNode(Walk& walk, int32_t node, const float box[6], uint32_t mask, int32_t column, int32_t row,
                  int32_t span, bool parentCoarse);
    void AddRecord(Walk& walk, int32_t x, int32_t y, int32_t size, uint32_t mask, float lowest, float highest);

    mutable KSL::CriticalSection m_lock;
    KGE::Terrain& m_terrain;
    std::vector<Node> m_nodes;
    int32_t m_depth = 0;
    int32_t m_n = 1;
    int32_t m_columns = 0, m_rows = 0;
    std::vector<int32_t> m_recordIndex;
    std::vector<std::vector<IRenderObj*>> m_cells;
    int32_t m_gridSize = 0;
    int32_t m_samples = 0;
    int32_t m_tileColumns = 0, m_tileRows = 0;
    int32_t m_levels = 0;
    std::vector<std::vector<uint8_t>> m_pyramid;
};

} // namespace KR
