/*
 * Keeps a quadtree of lowest and highest heights over a terrain's patches, a pyramid of wet and
 * dry bits per tile, and a list of render objects per patch. The constructor builds all three from
 * the terrain, and later height edits reach them through UpdateHeightBounds and UpdateWaterFlags.
 * CollectVisible walks the quadtree from the root, drops nodes outside the frustum or, in a
 * reflection, nodes with no water to mirror them, and AddRecord writes the records of the patches
 * and blocks that remain. Nodes keep a coarse flag between walks, so a walk depends on the one
 * before. The object lists take no part in the walk.
 */
#include "KR/terrain/trTerrainPatchGrid.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/materials/krRenderObj.h"
#include "KR/terrain/trDebugBoxes.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/world/cameras/krCamera.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>

namespace KR {

namespace {

// Terrain units between neighbouring height samples. Positions in units are 100 to the metre, so
// samples stand 2 m apart.
constexpr int32_t kHeightCell = 200;
constexpr int32_t kPatchMetres = 32;
// Clip mask the root starts with; each node passes on to its children the mask that ClipBox
// returned for it.
constexpr uint32_t kUntested = 0x0fffffff;
// An object's slot in its cell is stored in 16 bits. Stopping at this size keeps the last slot at
// 0xfffd, so a packed value can never equal -1, which means "in no cell".
constexpr int32_t kCellFull = 0xfffe;
// kr.TerrainAABB's colours of the blocks of 2, 4, 8 and 16 patches.
constexpr uint32_t kLevelBoxColours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u};

// Returns v itself when it is already a power of two and 1 for anything below 2: 5 gives 8, 8
// gives 8. v must not exceed 2^30, or the shift overflows.
int32_t NextPowerOfTwo(int32_t v)
{
    int32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Rounds down and gives 0 for any v below 2: 16 and 20 both give 4.
int32_t Log2(int32_t v)
{
    int32_t k = 0;
    while ((1 << (k + 1)) <= v)
        ++k;
    return k;
}

// Rounds up for a >= 0 and b > 0: 401 / 200 gives 3, 400 / 200 gives 2.
int32_t CeilDiv(int32_t a, int32_t b)
{
    return (a + b - 1) / b;
}

// Squared distance from a point to a range on each axis, counting an axis only outside the range.
float DistanceSq(float px, float py, float x0, float y0, float x1, float y1)
{
    const float dx = px < x0 ? x0 - px : (px > x1 ? px - x1 : 0.0f);
    const float dy = py < y0 ? y0 - py : (py > y1 ? py - y1 : 0.0f);
    return dx * dx + dy * dy;
}

} // namespace

// State of one CollectVisible call, passed down the recursion. It holds references to the view and
// its record list, so it must not outlive the call.
struct TerrainPatchGrid::Walk {
    const TerrainView& view;
    std::vector<TerrainPatchRecord>& records;
    // Despite the names, these are the camera's x and y in whole metres, not patch or sample
    // indices.
    int32_t cameraColumn, cameraRow;
    int32_t shadowRangeSq;
    // Height in metres below which a node's box is cut off, if the node rises above it.
    float floor;
    float reflectionHeight;
};

// At least two points are needed on each axis, since the grid works on the cells between points.
bool TerrainPatchGrid::IsSizeSupported(int32_t pointsAcross, int32_t pointsDown)
{
    return pointsAcross > 1 && pointsDown > 1 && pointsAcross <= kMaxPoints && pointsDown <= kMaxPoints;
}

TerrainPatchGrid::TerrainPatchGrid(KGE::Terrain& terrain) : m_terrain(terrain)
{
    const int32_t w = terrain.PointsAcross(), h = terrain.PointsDown();
    m_columns = w / kPatchCells;
    m_rows = h / kPatchCells;
    // The quadtree needs a side that halves evenly down to one patch, so the longer side is
    // rounded up to a power of two cells, plus the closing sample. A side of 600 points has 599
    // cells and gives 1025 samples. Nodes may therefore lie partly or wholly off the terrain.
    m_samples = NextPowerOfTwo(std::max(std::max(w - 1, h - 1), kPatchCells)) + 1;
    m_n = (m_samples - 1) / kPatchCells;
    const int32_t sideUnits = std::max(w - 1, h - 1) * kHeightCell;
    m_gridSize = NextPowerOfTwo(CeilDiv(sideUnits, 100)) * 100;
    const int32_t tilesX = CeilDiv((w - 1) * kHeightCell, kTile), tilesY = CeilDiv((h - 1) * kHeightCell, kTile);
    m_tileColumns = tilesX == 0 ? 0 : NextPowerOfTwo(tilesX);
    m_tileRows = tilesY == 0 ? 0 : NextPowerOfTwo(tilesY);
    // A shorter side of 2^k tiles gets k levels, so the top level still has two entries along it:
    // 64 tiles give levels 0 to 5, with widths 64 down to 2. RebuildLevels relies on this to read
    // 2 by 2 entries from the level below.
    m_levels = std::min(std::min(Log2(std::max(m_tileColumns, 1)), Log2(std::max(m_tileRows, 1))), 7);
    m_levels = std::max(m_levels, 1);

    int32_t count = 0, power = 1;
    // Sums 1 + 4 + 16 and so on until a level has one node per patch: m_n = 4 gives 21 nodes on 3
    // levels.
    do {
        count += power;
        ++m_depth;
        power *= 4;
    } while (power / 4 < m_n * m_n);
    m_nodes.resize(size_t(count));
    // m_nodes must have its final size here, because BuildNode holds a reference to a node while
    // it recurses.
    BuildNode(0, 0, 0, m_samples - 1);

    for (int32_t level = 0; level < m_levels; ++level)
        m_pyramid.emplace_back(size_t(std::max(m_tileColumns >> level, 1)) * size_t(std::max(m_tileRows >> level, 1)));
    // Needs the pyramid levels allocated, as it writes level 0 and then rebuilds the others from
    // it.
    UpdateWaterFlags(KSL::Box(KSL::Point(0, 0), KSL::Point((w - 1) * kHeightCell, (h - 1) * kHeightCell)));

    // -1 marks a patch without a record; AddRecord describes the other values.
    m_recordIndex.assign(size_t(m_n) * size_t(m_n), -1);
    m_cells.resize(size_t(m_n) * size_t(m_n));
}

TerrainPatchGrid::~TerrainPatchGrid() = default;

// Heights are stored row by row, in hundredths of a metre. There is no range check, so callers
// must clip to the terrain first.
uint16_t TerrainPatchGrid::Sample(int32_t column, int32_t row) const
{
    return m_terrain.VisibleHeights()[size_t(row) * size_t(m_terrain.PointsAcross()) + size_t(column)];
}

// Takes terrain units, not sample indices, hence the multiplications by kHeightCell at the
// callers.
uint16_t TerrainPatchGrid::WaterAt(int32_t x, int32_t y) const
{
    return m_terrain.GetWaterHeight(KSL::Point(x, y));
}

// Sample ranges include both ends, so neighbouring leaves share their border samples. A fresh leaf
// starts from its first sample, which must lie on the terrain. An update starts from the old
// bounds and can only widen them: lowering a hill leaves the old highest in place.
void TerrainPatchGrid::ComputeLeaf(Node& node, int32_t c0, int32_t r0, int32_t c1, int32_t r1, float oldLowest,
                                   float oldHighest, bool fresh)
{
    const int32_t w = m_terrain.PointsAcross(), h = m_terrain.PointsDown();
    int32_t lowest, highest;
    // Water is sampled once, at the middle of the range, and raises the highest bound so that a
    // flooded leaf also covers its water surface.
    const uint16_t water = WaterAt((c0 + c1) / 2 * kHeightCell, (r0 + r1) / 2 * kHeightCell);
    if (fresh) {
        highest = water;
        lowest = Sample(c0, r0);
    } else {
        // Takes off the kr_MaxVisHeight margin that was added when the bound was stored; otherwise
        // each update would add it again.
        highest =
            std::max<int32_t>(uint16_t(int32_t((oldHighest - float(int32_t(cv::kr_MaxVisHeight))) * 100.0f)), water);
        lowest = int32_t(oldLowest * 100.0f);
    }
    for (int32_t r = r0; r <= r1 && r < h; ++r)
        for (int32_t c = c0; c <= c1 && c < w; ++c) {
            const int32_t s = Sample(c, r);
            lowest = std::min(lowest, s);
            highest = std::max(highest, s);
        }
    node.lowest = float(lowest) * 0.01f;
    node.highest = float(highest) * 0.01f + float(int32_t(cv::kr_MaxVisHeight));
}

// The children of node i are 4i+1 to 4i+4, in the order low column and row, high column, high row,
// both high. UpdateNode and WalkNode must use the same order. Children are built first, because a
// parent's bounds are the union of theirs.
void TerrainPatchGrid::BuildNode(int32_t index, int32_t column, int32_t row, int32_t span)
{
    Node& node = m_nodes[size_t(index)];
    if (span <= kPatchCells) {
        node.coarse = 1;
        // A leaf wholly off the terrain has no samples to read, so it gets flat bounds at height 0
        // plus the margin.
        if (column >= m_terrain.PointsAcross() || row >= m_terrain.PointsDown()) {
            node.lowest = 0;
            node.highest = float(int32_t(cv::kr_MaxVisHeight));
            return;
        }
        ComputeLeaf(node, column, row, column + span, row + span, 0, 0, true);
        return;
    }
    const int32_t half = span / 2;
    BuildNode(4 * index + 1, column, row, half);
    BuildNode(4 * index + 2, column + half, row, half);
    BuildNode(4 * index + 3, column, row + half, half);
    BuildNode(4 * index + 4, column + half, row + half, half);
    node.lowest = m_nodes[size_t(4 * index + 1)].lowest;
    node.highest = m_nodes[size_t(4 * index + 1)].highest;
    for (int32_t child = 2; child <= 4; ++child) {
        node.lowest = std::min(node.lowest, m_nodes[size_t(4 * index + child)].lowest);
        node.highest = std::max(node.highest, m_nodes[size_t(4 * index + child)].highest);
    }
    node.coarse = 0;
}

// b holds the first column, first row, last column and last row of the edited samples, ends
// included.
void TerrainPatchGrid::UpdateNode(int32_t index, int32_t column, int32_t row, int32_t span, const int32_t b[4])
{
    // Touching counts as overlap, because an edited sample on a shared border belongs to the
    // leaves on both sides.
    if (!(column + span >= b[0] && row + span >= b[1] && b[2] >= column && b[3] >= row))
        return;
    Node& node = m_nodes[size_t(index)];
    if (span <= kPatchCells) {
        if (column >= m_terrain.PointsAcross() || row >= m_terrain.PointsDown())
            return;
        ComputeLeaf(node, std::max(column, b[0]), std::max(row, b[1]), std::min(column + span, b[2]),
                    std::min(row + span, b[3]), node.lowest, node.highest, false);
        return;
    }
    const int32_t half = span / 2;
    UpdateNode(4 * index + 1, column, row, half, b);
    UpdateNode(4 * index + 2, column + half, row, half, b);
    UpdateNode(4 * index + 3, column, row + half, half, b);
    UpdateNode(4 * index + 4, column + half, row + half, half, b);
    // The node's own old bounds stay in the comparison, which loses nothing since a child's bounds
    // never shrink here.
    for (int32_t child = 1; child <= 4; ++child) {
        node.lowest = std::min(node.lowest, m_nodes[size_t(4 * index + child)].lowest);
        node.highest = std::max(node.highest, m_nodes[size_t(4 * index + child)].highest);
    }
}

// Rounds the rectangle outwards to whole samples: x from 350 to 450 units covers samples 1 to 3.
// Call it after the heights have changed, as it reads them from the terrain.
void TerrainPatchGrid::UpdateHeightBounds(const KSL::Box& rect)
{
    const int32_t bounds[4] = {rect.min.x / kHeightCell, rect.min.y / kHeightCell,
                               std::min(CeilDiv(rect.max.x, kHeightCell), m_terrain.PointsAcross() - 1),
                               std::min(CeilDiv(rect.max.y, kHeightCell), m_terrain.PointsDown() - 1)};
    UpdateNode(0, 0, 0, m_samples - 1, bounds);
}

// The row width must be computed just as the constructor sized the level. Column and row are not
// checked.
uint8_t TerrainPatchGrid::PyramidByte(int32_t level, int32_t column, int32_t row) const
{
    const int32_t across = std::max(m_tileColumns >> level, 1);
    return m_pyramid[size_t(level)][size_t(row) * size_t(across) + size_t(column)];
}

// Works out the flags of the tiles under rect again from the current heights and water. Bit 1
// means a sample below water, bit 2 one at or above it; a shoreline tile has both.
void TerrainPatchGrid::UpdateWaterFlags(const KSL::Box& rect)
{
    if (m_tileColumns == 0 || m_tileRows == 0)
        return;
    // The frame builder asks the flags while the render thread applies edits.
    KSL::ScopedLock lock(m_lock);
    const int32_t x0 = std::max(rect.min.x, 0) / kHeightCell * kHeightCell;
    const int32_t y0 = std::max(rect.min.y, 0) / kHeightCell * kHeightCell;
    const int32_t x1 = std::min(CeilDiv(rect.max.x, kHeightCell), m_terrain.PointsAcross() - 1) * kHeightCell;
    const int32_t y1 = std::min(CeilDiv(rect.max.y, kHeightCell), m_terrain.PointsDown() - 1) * kHeightCell;
    const int32_t tx0 = x0 / kTile, ty0 = y0 / kTile;
    // The tile end is exclusive and rounded up, so a partly covered last tile is included.
    const int32_t tx1 = std::min(CeilDiv(x1, kTile), m_tileColumns), ty1 = std::min(CeilDiv(y1, kTile), m_tileRows);
    std::vector<uint8_t>& base = m_pyramid[0];
    // Clearing must come before marking, as marks are only ever OR-ed in and an old bit would
    // otherwise stay.
    for (int32_t ty = ty0; ty < ty1; ++ty)
        for (int32_t tx = tx0; tx < tx1; ++tx)
            base[size_t(ty) * size_t(m_tileColumns) + size_t(tx)] = 0;
    const auto mark = [&](int32_t tx, int32_t ty, uint8_t flag) {
        if (tx >= 0 && ty >= 0 && tx < m_tileColumns && ty < m_tileRows)
            base[size_t(ty) * size_t(m_tileColumns) + size_t(tx)] |= flag;
    };
    // Each sample marks the tiles of the samples on either side of it; the first of a row or column
    // has no minus side and the last no plus side.
    for (int32_t y = y0; y < y1; y += kHeightCell) {
        for (int32_t x = x0; x < x1; x += kHeightCell) {
            const uint8_t flag = Sample(x / kHeightCell, y / kHeightCell) < WaterAt(x, y) ? 1 : 2;
            for (const int32_t sy : {-kHeightCell, kHeightCell}) {
                if ((sy < 0 && y == y0) || (sy > 0 && y + kHeightCell >= y1))
                    continue;
                for (const int32_t sx : {-kHeightCell, kHeightCell}) {
                    if ((sx < 0 && x == x0) || (sx > 0 && x + kHeightCell >= x1))
                        continue;
                    mark((x + sx) / kTile, (y + sy) / kTile, flag);
                }
            }
        }
    }
    // Must follow the marking, since the upper levels are derived from level 0.
    RebuildLevels(tx0, ty0, tx1, ty1);
}

// Each entry is the OR of the four below it, so a clear bit rules out its whole block. Levels go
// upwards because each reads the one just finished.
void TerrainPatchGrid::RebuildLevels(int32_t tx0, int32_t ty0, int32_t tx1, int32_t ty1)
{
    for (int32_t level = 1; level < m_levels; ++level) {
        // The start rounds down and the exclusive end rounds up, so every touched parent is
        // included: tiles 5 to 7 become 2 to 4, then 1 to 2.
        tx0 /= 2, ty0 /= 2, tx1 = (tx1 + 1) / 2, ty1 = (ty1 + 1) / 2;
        const int32_t across = std::max(m_tileColumns >> level, 1), down = std::max(m_tileRows >> level, 1);
        const int32_t below = std::max(m_tileColumns >> (level - 1), 1);
        for (int32_t ty = ty0; ty < std::min(ty1, down); ++ty)
            for (int32_t tx = tx0; tx < std::min(tx1, across); ++tx) {
                const std::vector<uint8_t>& lower = m_pyramid[size_t(level - 1)];
                const size_t at = size_t(2 * ty) * size_t(below) + size_t(2 * tx);
                m_pyramid[size_t(level)][size_t(ty) * size_t(across) + size_t(tx)] =
                    lower[at] | lower[at + 1] | lower[at + size_t(below)] | lower[at + size_t(below) + 1];
            }
    }
}

// Answers for a whole pyramid block of up to 8 by 8 tiles, so true means water in the same block,
// not at the point. Points off the map are clamped to a border block.
bool TerrainPatchGrid::HasWaterNear(const KSL::Point& point) const
{
    KSL::ScopedLock lock(m_lock);
    const int32_t level = std::min(m_levels - 1, 3);
    const int32_t across = std::max(m_tileColumns >> level, 1), down = std::max(m_tileRows >> level, 1);
    const int32_t tx = std::min(std::max(point.x, 0) / kTile >> level, across - 1);
    const int32_t ty = std::min(std::max(point.y, 0) / kTile >> level, down - 1);
    return (PyramidByte(level, tx, ty) & 1) != 0;
}

// Row comes before column here. Both count squares of four tiles, and shift selects blocks of
// 2^shift such squares: column 6 with shift 1 gives level 3 and entry 24 >> 3 = 3, which covers
// squares 6 and 7.
bool TerrainPatchGrid::TestBlockFlags(int32_t row, int32_t column, int32_t shift, bool dry) const
{
    const int32_t level = std::min(shift + 2, m_levels - 1);
    const int32_t tx = (column << 2) >> level, ty = (row << 2) >> level;
    const int32_t across = std::max(m_tileColumns >> level, 1), down = std::max(m_tileRows >> level, 1);
    if (tx >= across || ty >= down)
        return false;
    return (PyramidByte(level, tx, ty) & (dry ? 2 : 1)) != 0;
}

// Looks for one flagged tile using as few pyramid entries as it can, by cutting the rectangle into
// aligned power-of-two blocks. An empty range gives false.
bool TerrainPatchGrid::TestRectFlags(const KSL::Box& rect, bool dry) const
{
    const uint8_t bit = dry ? 2 : 1;
    const int32_t tx0 = std::max(rect.min.x, 0) / kTile, ty0 = std::max(rect.min.y, 0) / kTile;
    const int32_t tx1 = std::min(CeilDiv(rect.max.x, kTile), m_tileColumns - 1);
    const int32_t ty1 = std::min(CeilDiv(rect.max.y, kTile), m_tileRows - 1);
    if (tx0 >= tx1 || ty0 >= ty1)
        return false;
    // Finds the largest k for which a run of 2^k tiles starting at t is aligned and ends by end.
    // From 4 to 11 the runs are 4-7, 8-9 and 10. The limit of 28 keeps the shift in range when t
    // is 0, which is aligned to everything.
    const auto largest = [](int32_t t, int32_t end) {
        int32_t k = 0;
        while (k < 28 && t % (1 << (k + 1)) == 0 && t + (1 << (k + 1)) <= end)
            ++k;
        return k;
    };
    for (int32_t ty = ty0; ty < ty1;) {
        const int32_t ky = largest(ty, ty1);
        for (int32_t tx = tx0; tx < tx1;) {
            const int32_t kx = largest(tx, tx1);
            // Entries are square, so the shorter side of the block sets the level: a block of 8 by
            // 2 tiles is read as four entries of level 1. Each entry then lies wholly inside the
            // rectangle.
            const int32_t level = std::min(std::min(kx, ky), m_levels - 1);
            const int32_t step = 1 << level;
            for (int32_t by = ty; by < ty + (1 << ky); by += step)
                for (int32_t bx = tx; bx < tx + (1 << kx); bx += step)
                    if (PyramidByte(level, bx >> level, by >> level) & bit)
                        return true;
            tx += 1 << kx;
        }
        ty += 1 << ky;
    }
    return false;
}

// Files the object under the 32 m patch at its position in metres: 70 m falls in patch 2.
// Positions off the grid go to a border cell. Calling it again after a move refiles the object,
// and does nothing if the patch is unchanged.
void TerrainPatchGrid::AddObject(IRenderObj* object, const float position[2])
{
    const int32_t column = std::clamp(int32_t(position[0] * 100.0f / 3200.0f), 0, m_n - 1);
    const int32_t row = std::clamp(int32_t(position[1] * 100.0f / 3200.0f), 0, m_n - 1);
    // RemoveObject takes m_lock again below, so the lock must allow re-entry by the same thread.
    KSL::ScopedLock lock(m_lock);
    const int32_t value = object->GetUserValue();
    if (value != -1) {
        if ((value & 0xff) == row && ((value >> 8) & 0xff) == column)
            return;
        RemoveObject(object);
    }
    std::vector<IRenderObj*>& cell = m_cells[size_t(row) * size_t(m_n) + size_t(column)];
    // A full cell leaves the object unlisted, and the -1 lets a later call try again.
    if (int32_t(cell.size()) >= kCellFull) {
        object->SetUserValue(-1);
        return;
    }
    // Packs row in bits 0-7, column in bits 8-15 and slot above: row 3, column 5, slot 2 gives
    // 0x20503. Eight bits each means m_n must not exceed 256.
    object->SetUserValue(row | column << 8 | int32_t(cell.size()) << 16);
    cell.push_back(object);
}

// Fills the gap with the cell's last object, so removal takes constant time but the order in a
// cell is not kept. An object in no cell is ignored.
void TerrainPatchGrid::RemoveObject(IRenderObj* object)
{
    KSL::ScopedLock lock(m_lock);
    const int32_t value = object->GetUserValue();
    if (value == -1)
        return;
    const int32_t row = value & 0xff, column = (value >> 8) & 0xff;
    // The unsigned cast keeps slots from 0x8000 up from turning negative in the shift.
    const size_t position = uint32_t(value) >> 16;
    std::vector<IRenderObj*>& cell = m_cells[size_t(row) * size_t(m_n) + size_t(column)];
    if (position < cell.size()) {
        IRenderObj* last = cell.back();
        cell[position] = last;
        // The moved object is in the same cell and takes over the freed slot, so the whole packed
        // value carries over.
        if (last != object)
            last->SetUserValue(value);
        cell.pop_back();
    }
    object->SetUserValue(-1);
}

// Empties the cells without deleting objects. Resetting each value matters, as a stale one would
// later point RemoveObject at another object's slot.
void TerrainPatchGrid::DetachAll()
{
    KSL::ScopedLock lock(m_lock);
    for (std::vector<IRenderObj*>& cell : m_cells) {
        for (IRenderObj* object : cell)
            object->SetUserValue(-1);
        cell.clear();
    }
}

size_t TerrainPatchGrid::CellSize(int32_t column, int32_t row)
{
    KSL::ScopedLock lock(m_lock);
    return m_cells[size_t(row) * size_t(m_n) + size_t(column)].size();
}

// Ignores cells off the grid.
void TerrainPatchGrid::VisitCell(int32_t column, int32_t row, const std::function<void(IRenderObj*)>& submit)
{
    if (column < 0 || row < 0 || column >= m_n || row >= m_n)
        return;
    std::vector<IRenderObj*> objects;
    {
        KSL::ScopedLock lock(m_lock);
        // Copying the list lets submit run without the lock and add or remove objects without
        // disturbing the loop. An object removed meanwhile is still visited, so it must stay alive
        // until the loop ends.
        objects = m_cells[size_t(row) * size_t(m_n) + size_t(column)];
    }
    for (IRenderObj* object : objects) {
        object->UpdateBounds();
        submit(object);
    }
}

// Replaces the contents of view.records. floorHeight is in hundredths of a metre, reflectionHeight
// in metres.
void TerrainPatchGrid::CollectVisible(const TerrainView& view, int32_t floorHeight, float reflectionHeight)
{
    std::fill(m_recordIndex.begin(), m_recordIndex.end(), -1);
    float floor = float(floorHeight) * 0.01f;
    const float underwater = float(int32_t(cv::kr_ShadowUnderwaterHeight)) * 0.01f;
    // Lowers the floor by the underwater allowance, but only if it stays above zero: 5000 with an
    // allowance of 300 gives 47 m.
    if (floor > underwater)
        floor -= underwater;
    view.records->clear();
    // The squared shadow range is clamped as a double before the cast, as a range of 50000 would
    // give 2.5e9 and overflow an int32_t.
    Walk walk{view,
              *view.records,
              KSL::SaturateToInt32(view.cameraPos[0]),
              KSL::SaturateToInt32(view.cameraPos[1]),
              int32_t(std::fmax(0.0, std::fmin(double(view.shadowRange) * view.shadowRange, 2147483647.0))),
              floor,
              reflectionHeight};
    const float extent = float(m_gridSize) * 0.01f;
    const float box[6] = {0, 0, 0, extent, extent, 0};
    WalkNode(walk, 0, box, kUntested, 0, 0, m_samples - 1, false);
    // Sorting moves records, so it has to wait for the end of the walk, during which AddRecord
    // finds them by position.
    if (cv::kr_SortVis || cv::kr_EnableOC)
        std::sort(view.records->begin(), view.records->end(),
                  [](const TerrainPatchRecord& a, const TerrainPatchRecord& b) { return a.distanceSq < b.distanceSq; });
}

// Tells whether the box could be mirrored in water for this camera. It projects the corners onto
// the water plane and looks for a wet tile in the rectangle around the results. A camera below the
// plane, or a box wholly below it, gives false.
bool TerrainPatchGrid::IsReflected(const Walk& walk, const float box[6]) const
{
    const float w = walk.reflectionHeight;
    const float* c = walk.view.cameraPos;
    if (c[2] < w || w > box[5])
        return false;
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (int corner = 0; corner < 8; ++corner) {
        const float x = box[(corner & 1) ? 3 : 0], y = box[(corner & 2) ? 4 : 1];
        // The part below the water is cut off, so z - w is never negative.
        const float z = (corner & 4) ? box[5] : std::max(box[2], w);
        const float denominator = c[2] + z - 2 * w;
        // The mirror point divides the line from corner to camera by their heights above the
        // water: a corner at 10 m and a camera at 30 m give t = 10 / 40, a quarter of the way. The
        // denominator is 0 only when both lie on the plane.
        const float t = denominator != 0 ? (z - w) / denominator : 0.0f;
        const float px = x + t * (c[0] - x), py = y + t * (c[1] - y);
        lo[0] = std::min(lo[0], px), lo[1] = std::min(lo[1], py);
        hi[0] = std::max(hi[0], px), hi[1] = std::max(hi[1], py);
    }
    // The clamp keeps the product within int32_t, and the 0.1 makes up for rounding just below a
    // whole unit: 199.95 becomes 200.
    const auto units = [](float v) { return int32_t(std::clamp(v, 0.0f, 1000000.0f) * 100.0f + 0.1f); };
    return TestRectFlags(KSL::Box(KSL::Point(units(lo[0]), units(lo[1])), KSL::Point(units(hi[0]), units(hi[1]))),
                         false);
}

// Culls the node, then either records it as one block or descends. The x and y bounds come from
// the parent and the heights from the node; c, r and span count samples.
void TerrainPatchGrid::WalkNode(Walk& walk, int32_t index, const float parentBox[6], uint32_t mask, int32_t c,
                                int32_t r, int32_t span, bool parentCoarse)
{
    Node& node = m_nodes[size_t(index)];
    float box[6] = {parentBox[0], parentBox[1], node.lowest, parentBox[3], parentBox[4], node.highest};
    if (box[5] > walk.floor)
        box[2] = std::max(box[2], walk.floor);
    if (walk.view.frustum) {
        AABB aabb;
        std::copy(box, box + 6, aabb.v);
        mask = Camera::ClipBox(*walk.view.frustum, aabb, mask);
        if (mask == kOutsideFrustum)
            return;
    }
    if (walk.view.reflection && cv::kr_CullReflection && !IsReflected(walk, box))
        return;
    const int32_t w = m_terrain.PointsAcross(), h = m_terrain.PointsDown();
    const int32_t size = span / kPatchCells;
    if (size >= 2 && size <= 16) {
        // Maps block sizes 2, 4, 8 and 16 to indices 0 to 3.
        const int32_t level = Log2(size) - 1;
        const bool lod = cv::kr_BuildTerrainLOD && cv::kr_UseTerrainLOD && int32_t(cv::kr_MinTerrainLOD) <= size &&
                         size <= int32_t(cv::kr_MaxTerrainLOD);
        if (lod) {
            const float distances[4] = {cv::kr_LOD2Distance, cv::kr_LOD4Distance, cv::kr_LOD8Distance,
                                        cv::kr_LOD16Distance};
            const float d = distances[level] * TerrainDistanceModifier(cv::kr_DistanceModifier) * 0.01f;
            // Two distances stop blocks from flickering between levels. With d = 100 and a
            // tolerance of 10, a block that was coarse stays so at 105, while a split one merges
            // only beyond 110.
            const float tolerance = float(cv::kr_LODToleranceTerrain) + d;
            const float d2 = DistanceSq(float(walk.cameraColumn), float(walk.cameraRow), float(int32_t(box[0])),
                                        float(int32_t(box[1])), float(int32_t(box[3])), float(int32_t(box[4])));
            const bool atMinimum = size == int32_t(cv::kr_MinTerrainLOD);
            if (d2 > d * d || atMinimum) {
                if (cv::kr_TerrainAABB && !walk.view.reflection)
                    TerrainDebugBoxes::Queue(box, kLevelBoxColours[level]);
                // A merged block must lie wholly on the terrain; otherwise its children are tried.
                // The coarse flag counts only if the parent was split last time, since children
                // under a merged parent are not walked and their flags are out of date. At the
                // minimum size a block is accepted at any distance.
                if (c + span <= w - 1 && r + span <= h - 1 &&
                    ((node.coarse && !parentCoarse) || d2 > tolerance * tolerance || atMinimum)) {
                    node.coarse = 1;
                    AddRecord(walk, c / kPatchCells, r / kPatchCells, size, mask, box[2], box[5]);
                    return;
                }
            }
        }
    }
    if (size <= 1) {
        // Both values must be non-zero to limit drawing to a single patch, so patches in column or
        // row 0 cannot be picked.
        const int32_t tx = cv::kr_TPatchX, ty = cv::kr_TPatchY;
        if (tx != 0 && ty != 0 && (c / kPatchCells != tx || r / kPatchCells != ty))
            return;
        if (cv::kr_TerrainAABB && (walk.view.reflection || walk.view.shadow))
            TerrainDebugBoxes::Queue(box, 0xFFFFFFFFu);
        if (c < w - 1 && r < h - 1)
            AddRecord(walk, c / kPatchCells, r / kPatchCells, 1, mask, box[2], box[5]);
        return;
    }
    // Saved before clearing, as the children need to know whether this node was merged in the last
    // walk.
    const bool coarse = node.coarse != 0;
    node.coarse = 0;
    const float mx = (box[0] + box[3]) * 0.5f, my = (box[1] + box[4]) * 0.5f;
    const int32_t half = span / 2;
    const float lowLow[6] = {box[0], box[1], 0, mx, my, 0}, highLow[6] = {mx, box[1], 0, box[3], my, 0};
    const float highHigh[6] = {mx, my, 0, box[3], box[4], 0}, lowHigh[6] = {box[0], my, 0, mx, box[4], 0};
    // The third call goes to child 4 and the fourth to child 3, so each index must stay paired
    // with its own box and offsets. The zero heights in the boxes are unused, as each child takes
    // its own.
    WalkNode(walk, 4 * index + 1, lowLow, mask, c, r, half, coarse);
    WalkNode(walk, 4 * index + 2, highLow, mask, c + half, r, half, coarse);
    WalkNode(walk, 4 * index + 4, highHigh, mask, c + half, r + half, half, coarse);
    WalkNode(walk, 4 * index + 3, lowHigh, mask, c, r + half, half, coarse);
}

// An entry of m_recordIndex is -1 for no record, m_n * m_n for a patch covered by a larger block,
// or else a position in the record list.
void TerrainPatchGrid::AddRecord(Walk& walk, int32_t x, int32_t y, int32_t size, uint32_t mask, float lowest,
                                 float highest)
{
    const float cx = walk.view.cameraPos[0], cy = walk.view.cameraPos[1];
    int32_t x0 = x, y0 = y, x1 = x, y1 = y;
    if (size == 1 && !walk.view.reflection) {
        // A single patch outside reflections also gets records for its up to eight neighbours.
        // They are not marked kSelected and borrow this patch's heights until they are selected
        // themselves.
        x0 = std::max(x - 1, 0), y0 = std::max(y - 1, 0);
        x1 = std::min(x + 1, m_columns - 1), y1 = std::min(y + 1, m_rows - 1);
    } else {
        for (int32_t by = y; by < y + size && by < m_n; ++by)
            for (int32_t bx = x; bx < x + size && bx < m_n; ++bx)
                if (bx != x || by != y)
                    m_recordIndex[size_t(by) * size_t(m_n) + size_t(bx)] = m_n * m_n;
    }
    for (int32_t py = y0; py <= y1; ++py)
        for (int32_t px = x0; px <= x1; ++px) {
            int32_t& entry = m_recordIndex[size_t(py) * size_t(m_n) + size_t(px)];
            if (entry != -1)
                continue;
            TerrainPatchRecord record;
            record.x = px, record.y = py;
            record.lowest = lowest, record.highest = highest;
            record.distanceSq = DistanceSq(cx, cy, float(kPatchMetres * px), float(kPatchMetres * py),
                                           float(kPatchMetres * (px + 1)), float(kPatchMetres * (py + 1)));
            entry = int32_t(walk.records.size());
            walk.records.push_back(std::move(record));
        }
    const int32_t at = m_recordIndex[size_t(y) * size_t(m_n) + size_t(x)];
    // Filters out both special values. Each patch gains at most one record, so the list never
    // grows past m_n * m_n. A single patch beyond the last whole column or row also ends here,
    // with -1.
    if (at < 0 || at >= int32_t(walk.records.size()))
        return;
    // Taken only after the loop, because push_back may move the records.
    TerrainPatchRecord& record = walk.records[size_t(at)];
    record.flags |= TerrainPatchRecord::kSelected;
    record.clipMask = mask;
    record.size = size;
    record.distanceSq = DistanceSq(cx, cy, float(kPatchMetres * x), float(kPatchMetres * y),
                                   float(kPatchMetres * (x + size)), float(kPatchMetres * (y + size)));
    record.lowest = lowest, record.highest = highest;
    // 31, not 32: the shadow range is measured on a slightly smaller patch pitch.
    const int32_t half = 31 * size / 2;
    // Distance from the camera to the block's edge, negative when the camera is within it on that
    // axis. For x = 4, size 1 and a camera at 100: |124 + 15 - 100| - 15 = 24.
    const int32_t dx = std::abs(31 * x + half - walk.cameraColumn) - half;
    const int32_t dy = std::abs(31 * y + half - walk.cameraRow) - half;
    const int32_t d2 = (dx > 0 ? dx * dx : 0) + (dy > 0 ? dy * dy : 0);
    if (d2 < walk.shadowRangeSq)
        record.flags |= TerrainPatchRecord::kInShadowRange;
    else
        record.flags &= uint8_t(~TerrainPatchRecord::kInShadowRange);
}

} // namespace KR
