// Generation of the navigation mesh from a realm's ground: tile rectangles minus the water cells
// minus, optionally, the steep terrain grown by the agent radius.
#include "KGE/pf/navmesh/pfNavGenerate.h"

#include <algorithm>
#include <cmath>

#include "KGE/pf/navmesh/pfNavGround.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavShape.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfPolygonClip.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

namespace KGE {

namespace {

constexpr float kHeightSpacing = 200.0f;
constexpr int32_t kWaterSpacing = 800;
// Two height spacings, so triangle corners fall on every second height point.
constexpr int32_t kTriangleCell = 400;
constexpr size_t kWaterBatch = 256;
constexpr float kAgentRadius = 70.0f;
constexpr int32_t kSteepFactor = 2;
constexpr int32_t kTriangleId = -3;
// The flat copies of one tile's steep triangles share one id so that they merge.
constexpr int32_t kSlopeOutlineId = 0;

// Corners run counter-clockwise at height 0. They go through the point pool, so rectangles that
// touch can share point indices.
NavPolygon Rectangle(int32_t id, float x0, float y0, float x1, float y1)
{
    NavPolygon poly(id);
    poly.ring = {g_PointPool.AddPoint({x0, y0, 0}), g_PointPool.AddPoint({x1, y0, 0}),
                 g_PointPool.AddPoint({x1, y1, 0}), g_PointPool.AddPoint({x0, y1, 0})};
    return poly;
}

// Merges the collected cells before cutting, so that joined cells act as one cutter, and empties
// the batch for the caller to refill.
void SubtractBatch(RealmNavMesh& store, NavPolygonList& batch)
{
    NavPolygonList merged;
    NavGeom::MergeAdjacent(batch, merged);
    batch.clear();
    store.SubtractFromBase(merged, false);
}

} // namespace

// Emits two triangles per cell for the cells the area touches, widened by margin cells on each
// side and clamped to the height grid. Without a filter all of them are kept.
void TerrainTriangles(const INavGround& ground, int32_t margin, const NavBox& area, NavPolygonList& out,
                      NavTriangleFilter filter)
{
    out.clear();
    // Cell i reads height points 2i and 2i + 2.
    int32_t lastColumn = (ground.GetHeightPointsAcross() - 3) / 2;
    // With 161 points the last cell is (161 - 3) / 2 = 79, which reads points 158 and 160, the
    // last one there is.
    int32_t lastRow = (ground.GetHeightPointsDown() - 3) / 2;
    // Needs its own test: with 2 points the division above truncates -1 / 2 to 0 and would admit a
    // cell that reads past the grid.
    if (ground.GetHeightPointsAcross() < 3 || ground.GetHeightPointsDown() < 3)
        return;
    int32_t i0 = std::max(static_cast<int32_t>(area.minX) / kTriangleCell - margin, 0);
    // The upper bound is inclusive, so an area ending exactly at 800 also takes in cell 2, which
    // begins there.
    int32_t i1 = std::min(static_cast<int32_t>(area.maxX) / kTriangleCell + margin, lastColumn);
    int32_t j0 = std::max(static_cast<int32_t>(area.minY) / kTriangleCell - margin, 0);
    int32_t j1 = std::min(static_cast<int32_t>(area.maxY) / kTriangleCell + margin, lastRow);
    if (i0 > i1 || j0 > j1)
        return;
    out.reserve(static_cast<size_t>((i1 - i0 + 1) * (j1 - j0 + 1) * 2));
    for (int32_t i = i0; i <= i1; ++i) {
        for (int32_t j = j0; j <= j1; ++j) {
            float x = static_cast<float>(kTriangleCell * i), y = static_cast<float>(kTriangleCell * j);
            float size = static_cast<float>(kTriangleCell);
            float h00 = ground.GetBaseHeight(2 * i, 2 * j), h10 = ground.GetBaseHeight(2 * i + 2, 2 * j);
            float h01 = ground.GetBaseHeight(2 * i, 2 * j + 2), h11 = ground.GetBaseHeight(2 * i + 2, 2 * j + 2);
            // Both triangles share the diagonal from (x, y) to the opposite corner and run
            // counter-clockwise; this one lies on the side of larger y.
            NavPolygon first(kTriangleId,
                             {g_PointPool.AddPoint({x, y, h00}), g_PointPool.AddPoint({x + size, y + size, h11}),
                              g_PointPool.AddPoint({x, y + size, h01})});
            NavPolygon second(kTriangleId, {g_PointPool.AddPoint({x, y, h00}), g_PointPool.AddPoint({x + size, y, h10}),
                                            g_PointPool.AddPoint({x + size, y + size, h11})});
            if (filter == nullptr || filter(first, kSteepFactor))
                out.push_back(std::move(first));
            if (filter == nullptr || filter(second, kSteepFactor))
                out.push_back(std::move(second));
        }
    }
}

// Compares the corners pairwise, the diagonal's ends included, against one limit. A factor of 2
// gives 300: a difference of 300 still passes as level enough, 301 does not.
bool IsSteepTriangle(const NavPolygon& triangle, int32_t factor)
{
    double limit = 150.0 * factor;
    for (size_t a = 0; a < triangle.ring.size(); ++a)
        for (size_t b = a + 1; b < triangle.ring.size(); ++b)
            if (std::fabs(static_cast<double>(triangle.Corner(a).z) - triangle.Corner(b).z) > limit)
                return true;
    return false;
}

// Starts over: tiles, footprints, the ground polygon and the tile outlines are emptied before
// anything is built, because the later steps append to some of these lists.
void RealmNavMesh::GenerateMeshes(const INavGround& ground, bool subtractSlope)
{
    g_NavCompactedCount = 0;
    for (int32_t t = 0; t < kTileCount; ++t) {
        tiles[t].clear();
        baseTiles[t].clear();
    }
    footprints.clear();
    g_NavGroundPolygon.ring.clear();
    g_NavTileRects.clear();
    g_NavNeighbourhoodDirty = true;
    // Set before the build, since the slope step grows its outlines by it.
    radius = kAgentRadius;
    BuildBaseMeshes(ground, subtractSlope);
    RebuildNeighbourhood();
}

// Lays out full tiles first, then cuts water and, on request, slopes from the base tiles. The
// working tiles are copied at the end, so they receive the finished cuts.
void RealmNavMesh::BuildBaseMeshes(const INavGround& ground, bool subtractSlope)
{
    nodes.clear();
    float width = kHeightSpacing * static_cast<float>(ground.GetHeightPointsAcross());
    float height = kHeightSpacing * static_cast<float>(ground.GetHeightPointsDown());
    g_NavGroundPolygon = Rectangle(0, 0, 0, width, height);

    // A tile is one sixteenth of each side, which covers the ground exactly when kTilesPerSide is
    // 16. With 161 height points the side is 32200 and a tile 2012.5.
    float tw = width * 0.0625f, th = height * 0.0625f;
    for (int32_t tx = 0; tx < kTilesPerSide; ++tx) {
        for (int32_t ty = 0; ty < kTilesPerSide; ++ty) {
            NavPolygon rect =
                Rectangle(tx * kTilesPerSide + ty, static_cast<float>(tx) * tw, static_cast<float>(ty) * th,
                          static_cast<float>(tx + 1) * tw, static_cast<float>(ty + 1) * th);
            rect.GetBox();
            // Pushed in the same order as the tile index, so entry t is the outline of
            // baseTiles[t]; the cutting code relies on this pairing.
            g_NavTileRects.push_back(rect);
            baseTiles[tx * kTilesPerSide + ty] = {rect};
        }
    }

    NavPolygonList batch;
    for (int32_t i = 0; i < ground.GetWaterPointsAcross(); ++i) {
        for (int32_t j = 0; j < ground.GetWaterPointsDown(); ++j) {
            uint16_t level = ground.GetWaterLevel(i, j);
            // Level 0 means no water, and the height at the cell's first corner decides for the
            // whole cell. With level 500, a ground height of 480 cuts the cell out and 500 leaves
            // it.
            if (level == 0 || ground.GetHeight(kWaterSpacing * i, kWaterSpacing * j) >= level)
                continue;
            float x = static_cast<float>(kWaterSpacing * i), y = static_cast<float>(kWaterSpacing * j);
            batch.push_back(Rectangle(0, x, y, x + kWaterSpacing, y + kWaterSpacing));
            if (batch.size() == kWaterBatch)
                SubtractBatch(*this, batch);
        }
    }
    // The remainder that did not fill a whole batch.
    if (!batch.empty())
        SubtractBatch(*this, batch);

    if (subtractSlope)
        SubtractTerrainSlope(ground);
    for (int32_t t = 0; t < kTileCount; ++t)
        tiles[t] = baseTiles[t];
}

// Cuts each polygon of the list out of the base tiles its box overlaps; the working tiles are not
// touched. With precise set, tile polygons are first cut by the bounds of the whole list, and each
// part is then cut separately.
void RealmNavMesh::SubtractFromBase(NavPolygonList& list, bool precise)
{
    NavBox bounds;
    if (precise && !list.empty())
        bounds = NavGeom::BoundsOfPolygons(list);
    for (NavPolygon& cutter : list) {
        // The second condition makes this do nothing while no tile outlines exist.
        for (int32_t t = 0; t < kTileCount && static_cast<size_t>(t) < g_NavTileRects.size(); ++t) {
            if (!NavGeom::BoxesOverlap2D(g_NavTileRects[static_cast<size_t>(t)].GetBox(), cutter.GetBox()))
                continue;
            NavPolygonList pieces;
            for (NavPolygon& poly : baseTiles[t]) {
                if (!precise) {
                    NavGeom::SubtractConvex2D(poly, cutter, pieces);
                    continue;
                }
                NavPolygonList cut;
                NavGeom::CutByBoxWithMargin(cut, poly, bounds);
                for (NavPolygon& piece : cut)
                    NavGeom::SubtractPolygon(piece, cutter, pieces);
            }
            // The pieces are gathered apart because the loop still reads the tile. The merged
            // result goes back into it, so the next cutter works on what this one left.
            NavGeom::MergeAdjacent(pieces, baseTiles[t]);
        }
    }
    // The cuts change which polygons touch, so the links have to be rebuilt before the next
    // search.
    g_NavNeighbourhoodDirty = true;
}

// Handles one tile at a time: its steep triangles are flattened, merged into outlines, grown by
// the radius and cut from the base tiles. The cut looks at all tiles, since a grown outline can
// reach across a border.
void RealmNavMesh::SubtractTerrainSlope(const INavGround& ground)
{
    for (int32_t t = 0; t < kTileCount; ++t) {
        NavPolygonList steep;
        TerrainTriangles(ground, 0, g_NavTileRects[static_cast<size_t>(t)].GetBox(), steep, IsSteepTriangle);
        NavPolygonList flat;
        flat.reserve(steep.size());
        for (const NavPolygon& triangle : steep) {
            NavPolygon copy(kSlopeOutlineId);
            for (size_t k = 0; k < triangle.ring.size(); ++k) {
                KSL::VecF p = triangle.Corner(k);
                // Height is dropped so that triangles at different heights join into one outline
                // on the ground plane.
                copy.ring.push_back(g_PointPool.AddPoint({p.x, p.y, 0}));
            }
            flat.push_back(std::move(copy));
        }
        g_NavSlopeOutlines.clear();
        NavGeom::MergeAdjacent(flat, g_NavSlopeOutlines);
        g_NavGrownOutlines.clear();
        // Without a radius there is nothing to grow, and the swap hands the merged outlines on as
        // they are.
        if (radius > 0.0001f)
            NavGeom::GrowAllPolygons(radius);
        else
            g_NavSlopeOutlines.swap(g_NavGrownOutlines);
        SubtractFromBase(g_NavGrownOutlines, false);
        // The grown outlines are also kept as footprints, gathered over all tiles.
        footprints.insert(footprints.end(), g_NavGrownOutlines.begin(), g_NavGrownOutlines.end());
        CompactPoints(false);
    }
}

} // namespace KGE
