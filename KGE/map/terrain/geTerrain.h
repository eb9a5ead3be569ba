#pragma once
// The ground of one realm: base and visible heights every 200 units, terrain types per 200-unit
// cell, water heights every 800 units, passability bit grids of 50-unit cells and an ocean grid of
// 800-unit cells, the grass records per 3200-unit tile, and the dirty boxes through which terrain
// rendering learns what changed. A map of w x h height points covers (w-1)*200 x (h-1)*200 units.
#include "KGE/map/terrain/geRayMarch.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KSL/data/crPersist.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crHierarchicalBitGrid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace KGE {

class Terrain {
public:
    static constexpr int32_t kHeightCell = 200;
    static constexpr int32_t kWaterCell = 800;
    static constexpr int32_t kPassCell = 50;
    static constexpr int32_t kGrassTile = 3200;
    static constexpr int32_t kMaxPoints = 2049;

    // The bit grids, in the order of the record.
    enum Grid : int {
        kLandPassable,
        kForcedImpassable,
        kForcedPassable,
        kUnwadeable,
        kWaterPassable,
        kDeepWater,
        kGate,
        kRoad,
        kOcean,
        kGridCount
    };

    Terrain();
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // 2..2049 points each way, with whole 16-point blocks ((w-1) % 16 == 0), so that every grid
    // fits the shared buffers and the passability grids are whole 64-cell blocks.
    static bool IsValidSize(int32_t w, int32_t h);
    // Binds the shared buffers (allocated on first use) unless another terrain holds them, when it
    // takes arrays of its own; makes the bit grids with their initial values and empties the grass
    // tiles. The size must be valid.
    void SetSize(int32_t w, int32_t h);

    // A point of a 16-bit grid of `across` x `down` points, sampled on the cell's two triangles,
    // clamped to the map's world size.
    uint32_t InterpolateGrid(const KSL::Point& point, int32_t cell, const uint16_t* grid, int32_t across,
                             int32_t down) const;
    uint16_t GetHeight(const KSL::Point& point) const;
    uint16_t GetSurfaceHeight(const KSL::Point& point) const;
    uint16_t GetWaterHeight(const KSL::Point& point) const;
    void GetNormal(const KSL::Point& point, float normal[3]) const;
    void GetSurfaceNormal(const KSL::Point& point, float normal[3]) const;
    bool IsPointInBounds(const KSL::Point& point) const;
    bool IsUnderWater(const KSL::Point& point) const;
    bool IsOceanWater(const KSL::Point& point) const;
    // Samples every 100 units of the circle (a sample off the map reads the map's edge).
    bool IsWaterInRange(const KSL::Point& point, int32_t radius) const;

    // Grow the dirty boxes (clipped to the map); the height one also resets the statistic stamp.
    void InvalidateHeightRect(const KSL::Box& box);
    void InvalidateTypeRect(const KSL::Box& box);
    void InvalidatePassRect(const KSL::Box& box);
    // Copies a dirty box and empties it; false when it was empty. Renderer threads take them.
    bool TakeHeightDirty(KSL::Box& out);
    bool TakeTypeDirty(KSL::Box& out);
    bool TakePassDirty(KSL::Box& out);
    bool HasDirtyRects() const;

    // Narrows the work region to the box grown by 600 units, in world units and in each grid's cells.
    void SetWorkRegion(const KSL::Box& box);
    void ResetWorkRegion();
    const KSL::Box& WorkRegion(int grid) const { return m_workRegion[static_cast<size_t>(grid)]; }
    bool IsWorkRegionNarrowed() const { return m_workRegionNarrowed; }

    // The first point where the ray from `origin` along `direction` meets the visible heights, the
    // surface (ground or water), or the base height of the nearest height point (geTerrainRay.cpp).
    RayHit IntersectRay(const float origin[3], const float direction[3]) const;
    RayHit IntersectRaySurface(const float origin[3], const float direction[3]) const;
    RayHit IntersectRayCoarse(const float origin[3], const float direction[3]) const;
    // Flag 4 the coarse heights, else flags 3 the surface, else the visible heights.
    RayHit IntersectRay(const float origin[3], const float direction[3], uint32_t flags) const;

    // Passability tests (geTerrainPassability.cpp): bit 0 needs land passability (with bit 2 a road
    // does too), bit 1 water passability; flags 0 pass everything. Cells outside the map are blocked.
    bool IsPassableCell(int32_t cellY, int32_t cellX, uint32_t flags) const;
    bool IsPassable(const KSL::Point& point, uint32_t flags) const;
    // The land passability of the point's 50-unit cell; off the map is not passable.
    bool IsLandPassable(const KSL::Point& point) const;

    // Shaping and water editing (geTerrainShaping.cpp).
    struct AreaHeights {
        uint16_t lowest, highest, average;
    };
    // Samples every 100 units of the square of half side `half` > 0 around the centre (a sample off
    // the map reads the map's edge); with water the highest and the average take the water surface
    // where it lies above the ground.
    AreaHeights GetAreaHeights(const KSL::Point& centre, int32_t half, bool withWater) const;
    // Sets the points within r1 of the centre to e and blends the ring out to r2 back into the old
    // values, on the base or visible heights (200-unit points) or the water (800-unit points).
    void HeightCircle(uint16_t* grid, const KSL::Point& centre, int32_t r1, int32_t r2, int32_t e);
    // Flattens the height points under the triangle onto its plane: flags bit 0 the base heights,
    // bit 1 the visible ones; flags 0 restore the visible heights from the base ones.
    void SetHeightsToTriangle(const KSL::Point triangle[3], int flags);
    void SetHeightsToTriangles(size_t count, const KSL::Point* triangles);
    // Every height and water value v becomes v * numerator / denominator (clamped to 16 bits);
    // false, and nothing changes, for a denominator of 0 or a negative factor.
    bool ScaleHeights(int32_t numerator, int32_t denominator);
    // Floods water at `level` from the start's water point over ground below it, up to `limit`
    // points; the changed area in world units goes to `changed`. Returns the points changed.
    int32_t FloodFillWater(const KSL::Point& start, KSL::Box& changed, int32_t limit, uint16_t level);
    // Clears the water connected to the start at the start's level, within `limit` (world units; all
    // zero for the whole map). Returns the points cleared.
    int32_t DrainWater(const KSL::Point& start, KSL::Box& changed, const KSL::Box& limit);
    // Drains the water of the box that the edit lowers, runs the edit, then floods every recorded
    // water point again at its old level; the box grows to everything that changed.
    void RecomputeWaterInRect(KSL::Box& box, const std::function<void()>& edit);
    // Copies the proper types of columns first..last of a type row into the visible types.
    void CopyTypeRow(int32_t row, int32_t first, int32_t last);

    // Passability of object surfaces (geTerrainPassability.cpp). Marks the cells under the triangles;
    // `keep` bits keep land (0), water (1), road (2) and gate (3) marks of other surfaces, `flags`
    // tell what the surface is (bit 0 blocks land, 1 carries ships, 2 is walked on, 3 is a gate, 4
    // only lies over what is there).
    void ApplyTriangles(size_t count, const KSL::Point* triangles, uint32_t keep, uint32_t flags);

    // Type painting (geTerrainTypePainting.cpp), each under the type lock. Triangles lay their type into the visible types,
    // except on cells steeper than "const.ApplyTypeMaxSlope"; with `restore` the visible types of
    // the triangles go back to the proper ones.
    void SetTypeInTriangles(size_t count, const KSL::Point* corners, const uint8_t* types, bool restore);
    // The cells whose corner lies within the radius get the type in both type grids.
    void SetTypeInCircle(const KSL::Point& centre, int32_t radius, uint8_t type);
    // As above with the flat type where the surface is gentler than about 69 degrees, else the steep.
    void SetTypeInCircleBySlope(int32_t radius, const KSL::Point& centre, uint8_t flat, uint8_t steep);
    // Rewrites both type grids and the base layer through the mapping.
    void RemapTypes(const TerrainTypeRemap& mapping);
    // The type of the cell under the point, clamped into the map.
    uint8_t GetTerrainTypeAtPoint(const KSL::Point& point, bool visible) const;

    uint32_t HashHeights() const;
    void ResetPassGrids();
    // The "Terrain" section of a save game. A read terrain owns arrays of its exact size; counts that
    // do not describe a valid map, and bit grids of another size, are refused.
    const char* Persist(KSL::IPersistStream* stream);
    void ReportMemory() const;

    int32_t PointsAcross() const { return m_pointsAcross; }
    int32_t PointsDown() const { return m_pointsDown; }
    int32_t TypeCellsAcross() const { return m_typesAcross; }
    int32_t TypeCellsDown() const { return m_typesDown; }
    int32_t WaterPointsAcross() const { return m_waterAcross; }
    int32_t WaterPointsDown() const { return m_waterDown; }
    int32_t PassCellsAcross() const { return m_passAcross; }
    int32_t PassCellsDown() const { return m_passDown; }
    int32_t GrassTilesAcross() const { return m_tilesAcross; }
    int32_t GrassTilesDown() const { return m_tilesDown; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    size_t HeightCount() const { return size_t(m_pointsAcross) * size_t(m_pointsDown); }
    size_t TypeCount() const { return size_t(m_typesAcross) * size_t(m_typesDown); }
    size_t WaterCount() const { return size_t(m_waterAcross) * size_t(m_waterDown); }

    uint16_t* Heights() { return m_heights; }
    uint16_t* VisibleHeights() { return m_visibleHeights; }
    uint16_t* Water() { return m_water; }
    uint8_t* Types() { return m_types; }
    uint8_t* VisibleTypes() { return m_visibleTypes; }
    // Held while the types of a running realm change, and by the frame builder while it reads the
    // visible types for the ground's blend weights. It comes after every lock of the game: under it
    // the builder takes only its own blend buffers' and the device's locks.
    std::mutex& TypeLock() const { return m_typeLock; }
    // The base layer, for readers that do not hold the type lock (scripts remap it under that lock).
    int32_t LockedBaseLayer() const
    {
        std::lock_guard lock(m_typeLock);
        return baseLayer;
    }
    const uint16_t* VisibleHeights() const { return m_visibleHeights; }
    KSL::HierarchicalBitGrid64* GetGrid(int grid) const { return m_grids[static_cast<size_t>(grid)].get(); }
    // Takes the grid over in the slot, releasing the previous one.
    void SetGrid(int grid, std::unique_ptr<KSL::HierarchicalBitGrid64> bits);
    std::vector<uint32_t>& GrassTile(int32_t x, int32_t y) { return m_grass[size_t(y) * m_tilesAcross + x]; }
    // The grass tiles whose records changed, for terrain rendering to rebuild (under g_GrassLock).
    std::vector<std::pair<int32_t, int32_t>> grassChanged;

    // The walkable surfaces passability reads; none until the realm builds them.
    const class IWalkableHeights* walkable = nullptr;
    int32_t resampled = 0;
    int32_t heightStamp = -1;
    int32_t baseLayer = 0;
    int32_t instance = 0;


private:
    void ComputeCounts(int32_t w, int32_t h);
    void MakeGrids();
    void OwnArrays();
    void ReleaseOwnArrays();
    bool IsTypeCellTooSteep(int32_t column, int32_t row) const;

    int32_t m_pointsAcross = 0, m_pointsDown = 0;
    int32_t m_typesAcross = 0, m_typesDown = 0;
    int32_t m_waterAcross = 0, m_waterDown = 0;
    int32_t m_passAcross = 0, m_passDown = 0;
    int32_t m_tilesAcross = 0, m_tilesDown = 0;
    int32_t m_width = 0, m_height = 0;
    // World, height cells, type cells, water cells, passability cells, grass tiles.
    KSL::Box m_workRegion[6];
    bool m_workRegionNarrowed = false;

    uint16_t* m_heights = nullptr;
    uint16_t* m_visibleHeights = nullptr;
    uint16_t* m_water = nullptr;
    uint8_t* m_types = nullptr;
    uint8_t* m_visibleTypes = nullptr;
    // The arrays of a terrain read from a save game or sized while another terrain holds the shared
    // buffers; the others use the shared buffers.
    std::vector<uint16_t> m_ownHeights, m_ownVisibleHeights, m_ownWater;
    std::vector<uint8_t> m_ownTypes, m_ownVisibleTypes;
    std::vector<std::vector<uint32_t>> m_grass;
    std::unique_ptr<KSL::HierarchicalBitGrid64> m_grids[kGridCount];

    mutable std::mutex m_dirtyLock;
    mutable std::mutex m_typeLock;
    KSL::Box m_heightDirty, m_typeDirty, m_passDirty;
};

} // namespace KGE
