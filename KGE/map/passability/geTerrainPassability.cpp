#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/map/passability/gePassBlockRows.h"

#include "KGE/lua/luaVars.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/map/terrain/geScanConvert.h"
#include "KSL/math/crIntTrig.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace KGE {

namespace {

LuaInt s_maxSlope("const.MaxPassableTerrainSlope", nullptr, 0, Within(0, 80));
LuaInt s_maxDepth("const.MaxPassableWaterDepth", nullptr, 0, Within(0, 1000000));
LuaInt s_maxHeightDiff("const.MaxPassableHeightDiff", nullptr, 60, Within(0, 1000000));

struct Limits {
    int32_t slope;    // the largest height change over one 200-unit cell
    int32_t depth;    // wadeable water depth
    float heightDiff; // spread still passable on a walkable surface
};

std::optional<Limits> s_limits;

const Limits& GetLimits()
{
    if (!s_limits) {
        const int32_t degrees = std::clamp(s_maxSlope.GetValue(), 0, 80);
        const int32_t slope = KSL::SinDeg(degrees) * 200 / KSL::CosDeg(degrees);
        s_limits = Limits{slope, s_maxDepth.GetValue(), float(s_maxHeightDiff.GetValue())};
    }
    return *s_limits;
}

using Grid = KSL::HierarchicalBitGrid64;

Grid& G(Terrain& terrain, int grid)
{
    return *terrain.GetGrid(grid);
}

uint32_t U(int32_t v)
{
    return static_cast<uint32_t>(v);
}

uint16_t WaterAt(Terrain& terrain, int32_t x, int32_t y)
{
    const int32_t wx = x * Terrain::kPassCell / Terrain::kWaterCell, wy = y * Terrain::kPassCell / Terrain::kWaterCell;
    return terrain.Water()[size_t(wy) * size_t(terrain.WaterPointsAcross()) + size_t(wx)];
}

// Asks the walkable surfaces once for a row and then every 32 cells.
class NearSurfaces {
public:
    NearSurfaces(const IWalkableHeights* walkable, int32_t y, int32_t x0, int32_t x1)
        : m_walkable(walkable), m_y(y), m_row(walkable && walkable->AnyTileIn(x0 - 1, y - 1, x1 + 1, y + 1))
    {}
    // Whether any tile lies near the row at all.
    bool Any() const { return m_row; }
    bool At(int32_t x)
    {
        if (!m_row)
            return false;
        if (x >= m_until) {
            m_near = m_walkable->AnyTileIn(x - 1, m_y - 1, x + 32, m_y + 1);
            m_until = x + 32;
        }
        return m_near;
    }

private:
    const IWalkableHeights* m_walkable;
    int32_t m_y;
    bool m_row;
    bool m_near = false;
    int32_t m_until = -1;
};

// A cell's verdict on a walkable surface, before the forced grids.
struct SurfaceVerdict {
    bool passable;
    bool wadeable;
    bool road;
};

SurfaceVerdict SurfaceCellVerdict(const Terrain& terrain, int32_t x, int32_t y, uint16_t water, const Limits& limits)
{
    GameObject* owner = nullptr;
    const KSL::Point centre(x * 50 + 25, y * 50 + 25);
    const int32_t hc = terrain.walkable->GetHeight(centre, &owner);
    const int32_t divisor = owner && owner->GetVisualAngleDeg() % 90 != 0 ? 2000 : 1000;
    int64_t spread = 0;
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t h =
                terrain.walkable->GetHeight(KSL::Point(x * 50 - 25 + 50 * i, y * 50 - 25 + 50 * j), nullptr);
            spread = std::max<int64_t>(spread, std::llabs(int64_t(h) - hc) * 1000 / divisor);
        }
    SurfaceVerdict verdict{spread <= limits.slope, hc + limits.depth >= water, owner != nullptr};
    if (!verdict.wadeable)
        verdict.passable = false;
    if (owner && float(spread) <= limits.heightDiff)
        verdict.passable = true;
    return verdict;
}

// Each bit of a byte widened to four: the verdicts of a 200-unit height cell cover four cells of a row.
constexpr std::array<uint32_t, 256> kWidenedBits = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte)
        for (uint32_t bit = 0; bit < 8; ++bit)
            if (byte >> bit & 1)
                table[byte] |= 0xFu << (4 * bit);
    return table;
}();

// The cells of a height cell whose column within it is less than their row within it (x mod 4 <
// y mod 4) take the triangle through z01; by row within the height cell, repeated for sixteen of them.
constexpr uint64_t kLowerTriangleCells[4] = {0, 0x1111111111111111ull, 0x3333333333333333ull, 0x7777777777777777ull};

// The verdicts of one row of 200-unit height cells without walkable surfaces: the slope of either
// triangle within the limit, and water no deeper than wadeable over the cell's corner, each widened
// to the 64 passability cells of a block column (16 height cells).
class HeightRowVerdicts {
public:
    explicit HeightRowVerdicts(uint32_t blocks)
        : m_lowerFlat(size_t(blocks) * 16),
          m_upperFlat(size_t(blocks) * 16),
          m_wadeableFlat(size_t(blocks) * 16),
          m_dryFrom(size_t(blocks) * 16),
          m_lower(blocks),
          m_upper(blocks),
          m_wadeable(blocks)
    {}
    // Height cells first..last of height row hy.
    void Compute(Terrain& terrain, int32_t hy, int32_t first, int32_t last, const Limits& limits)
    {
        if (hy == m_row)
            return;
        m_row = hy;
        const int32_t across = terrain.PointsAcross();
        const uint16_t* top = terrain.Heights() + size_t(hy) * size_t(across);
        const uint16_t* bottom = top + across;
        // A water point covers four height cells, its row four height rows: the ground must reach
        // its level less the wadeable depth, spread out per height cell once for four height rows.
        if (hy / 4 != m_waterRow) {
            m_waterRow = hy / 4;
            const uint16_t* water = terrain.Water() + size_t(m_waterRow) * size_t(terrain.WaterPointsAcross());
            for (int32_t wx = first / 4; wx <= last / 4; ++wx)
                std::fill_n(m_dryFrom.begin() + 4 * wx, 4, water[wx] - limits.depth);
        }
        // One flag a byte first, in loops without dependencies that the compiler can vectorise; a
        // spread of 16-bit heights fits in 16 bits, and the slope limit is at most tan 80 * 200.
        // Heights offset by 0x8000 keep their order as signed 16-bit values, which the baseline
        // vector instructions compare.
        const auto limit = static_cast<uint16_t>(limits.slope);
        const auto signedHeight = [](uint16_t z) { return static_cast<int16_t>(z ^ 0x8000u); };
        for (int32_t hx = first; hx <= last; ++hx) {
            const int16_t z00 = signedHeight(top[hx]), z10 = signedHeight(top[hx + 1]);
            const int16_t z01 = signedHeight(bottom[hx]), z11 = signedHeight(bottom[hx + 1]);
            const auto lower = static_cast<uint16_t>(std::max({z00, z01, z11}) - std::min({z00, z01, z11}));
            const auto upper = static_cast<uint16_t>(std::max({z00, z10, z11}) - std::min({z00, z10, z11}));
            m_lowerFlat[size_t(hx)] = lower <= limit;
            m_upperFlat[size_t(hx)] = upper <= limit;
        }
        for (int32_t hx = first; hx <= last; ++hx)
            m_wadeableFlat[size_t(hx)] = top[hx] >= m_dryFrom[size_t(hx)];
        for (size_t bx = size_t(first / 16); bx <= size_t(last / 16); ++bx) {
            m_lower[bx] = Widened(m_lowerFlat, bx);
            m_upper[bx] = Widened(m_upperFlat, bx);
            m_wadeable[bx] = Widened(m_wadeableFlat, bx);
        }
    }
    // Cells 64bx .. 64bx+63 of the passability row whose row within the height cells is r.
    uint64_t Passable(size_t bx, int32_t r) const
    {
        const uint64_t lower = kLowerTriangleCells[r];
        return ((m_lower[bx] & lower) | (m_upper[bx] & ~lower)) & m_wadeable[bx];
    }
    uint64_t Wadeable(size_t bx) const { return m_wadeable[bx]; }

private:
    // The flags (0 or 1) of height cells 16bx .. 16bx+15, each as four set bits: the multiplication
    // gathers the lowest bit of each byte of a little-endian word into its top byte. Cells outside
    // the computed range keep the flag 0 they started with, since one rebuild computes one range.
    static uint64_t Widened(const std::vector<uint8_t>& flags, size_t bx)
    {
        uint64_t low = 0, high = 0;
        std::memcpy(&low, flags.data() + 16 * bx, sizeof low);
        std::memcpy(&high, flags.data() + 16 * bx + 8, sizeof high);
        return uint64_t(kWidenedBits[low * 0x0102040810204080ull >> 56]) |
               uint64_t(kWidenedBits[high * 0x0102040810204080ull >> 56]) << 32;
    }

    std::vector<uint8_t> m_lowerFlat, m_upperFlat, m_wadeableFlat;
    std::vector<int32_t> m_dryFrom;
    std::vector<uint64_t> m_lower, m_upper, m_wadeable;
    int32_t m_row = -1, m_waterRow = -1;
};

// The cells of one row of blocks of the four grids the rebuild writes, over block columns first ..
// first + count - 1, 64 to a word: cells 64bx .. 64bx+63 of row y at (y % 64) * count + bx - first.
struct BlockRowCells {
    BlockRowCells(uint32_t firstColumn, uint32_t columns)
        : first(firstColumn), count(columns), land(Size()), road(Size()), unwadeable(Size()), ship(Size())
    {}
    size_t Size() const { return size_t(count) * Grid::kBlockEdge; }
    size_t At(uint32_t y, uint32_t bx) const { return size_t(y % Grid::kBlockEdge) * count + bx - first; }
    uint32_t first, count;
    std::vector<uint64_t> land, road, unwadeable, ship;
};

// The given blocks of row y: the forced grids decide over the ground's verdict; ships sail deep water
// and forced-passable cells, but only in blocks where deep water is stored.
void ApplyForcedAndDeepCells(const Terrain& terrain, uint32_t y, const std::vector<uint32_t>& blocks,
                             BlockRowCells& cells)
{
    const Grid& deep = *terrain.GetGrid(Terrain::kDeepWater);
    const Grid& forcedPassable = *terrain.GetGrid(Terrain::kForcedPassable);
    const Grid& forcedImpassable = *terrain.GetGrid(Terrain::kForcedImpassable);
    const uint32_t blockRow = y / Grid::kBlockEdge * deep.BlocksPerRow();
    for (const uint32_t bx : blocks) {
        const size_t at = cells.At(y, bx);
        const uint64_t forcedOpen = PassBlockRow(forcedPassable, y, bx);
        cells.land[at] = (cells.land[at] & ~PassBlockRow(forcedImpassable, y, bx)) | forcedOpen;
        if (deep.BlockEntry(blockRow + bx) != 0)
            cells.ship[at] = PassBlockRow(deep, y, bx) | forcedOpen;
    }
}

// The cells x0..x1-1 of row y near walkable surfaces take the surfaces' verdict instead of the ground's.
void ApplySurfaceCells(Terrain& terrain, int32_t y, int32_t x0, int32_t x1, const Limits& limits, BlockRowCells& cells)
{
    const Grid& forcedPassable = G(terrain, Terrain::kForcedPassable);
    const Grid& forcedImpassable = G(terrain, Terrain::kForcedImpassable);
    NearSurfaces near(terrain.walkable, y, x0, x1);
    for (int32_t x = x0; x < x1 && near.Any(); ++x) {
        if (!near.At(x))
            continue;
        const SurfaceVerdict verdict = SurfaceCellVerdict(terrain, x, y, WaterAt(terrain, x, y), limits);
        const size_t at = cells.At(U(y), U(x) / Grid::kBlockEdge);
        const uint64_t bit = 1ull << (x % 64);
        const bool passable = (verdict.passable && !forcedImpassable.Get(U(y), U(x))) || forcedPassable.Get(U(y), U(x));
        cells.land[at] = passable ? cells.land[at] | bit : cells.land[at] & ~bit;
        cells.unwadeable[at] = verdict.wadeable ? cells.unwadeable[at] & ~bit : cells.unwadeable[at] | bit;
        if (verdict.road)
            cells.road[at] |= bit;
    }
}

// Whether every grid the rebuild reads or writes covers the cells (a grid whose table could not be
// allocated has none).
bool GridsCoverCells(const Terrain& terrain)
{
    for (const int grid : {Terrain::kLandPassable, Terrain::kRoad, Terrain::kUnwadeable, Terrain::kWaterPassable,
                           Terrain::kDeepWater, Terrain::kForcedPassable, Terrain::kForcedImpassable}) {
        const Grid* bits = terrain.GetGrid(grid);
        if (!bits || bits->BlocksPerRow() * Grid::kBlockEdge < U(terrain.PassCellsAcross()) ||
            bits->BlockRows() * Grid::kBlockEdge < U(terrain.PassCellsDown()))
            return false;
    }
    return true;
}

} // namespace

void ForgetPassabilityLimits()
{
    s_limits.reset();
}

void RebuildPassability(Terrain& terrain, const KSL::Box& box)
{
    const Limits& limits = GetLimits();
    const int32_t columns = terrain.PassCellsAcross(), rows = terrain.PassCellsDown();
    // The cell range is widened in 64 bits: a box at the ends of the coordinate range still names
    // the cells at the map's edge.
    const auto x0 = int32_t(std::max<int64_t>(1, (int64_t(box.min.x) - 50) / 50));
    const auto x1 = int32_t(std::min<int64_t>(columns - 1, (int64_t(box.max.x) + 50) / 50));
    const auto y0 = int32_t(std::max<int64_t>(1, (int64_t(box.min.y) - 50) / 50));
    const auto y1 = int32_t(std::min<int64_t>(rows - 1, (int64_t(box.max.y) + 50) / 50));
    if (x0 >= x1 || y0 >= y1 || !GridsCoverCells(terrain))
        return;
    const bool wholeMap = box.min.x == 0 && box.min.y == 0 && box.max.x == terrain.Width() &&
                          box.max.y == terrain.Height() && !box.HasHeight();
    const Grid& deep = G(terrain, Terrain::kDeepWater);
    const Grid& forcedPassable = G(terrain, Terrain::kForcedPassable);
    const Grid& forcedImpassable = G(terrain, Terrain::kForcedImpassable);
    // A row of blocks at a time: its cells are computed 64 at a time, then stored a block at a time.
    const uint32_t blocksAcross = deep.BlocksPerRow();
    const uint32_t bx0 = U(x0) / Grid::kBlockEdge, bx1 = U(x1 - 1) / Grid::kBlockEdge;
    BlockRowCells cells(bx0, bx1 - bx0 + 1);
    HeightRowVerdicts heightRow(blocksAcross);
    std::vector<uint32_t> special;
    // Every block is compacted after a rebuild of the whole map, whatever its cells went through.
    const auto baseline = [wholeMap](bool value) { return wholeMap ? std::nullopt : std::optional<bool>(value); };
    for (int32_t top = y0 / 64 * 64; top < y1; top += 64) {
        const int32_t yFirst = std::max(y0, top), yLast = std::min(y1 - 1, top + 63);
        const uint32_t blockRow = U(top) / Grid::kBlockEdge * blocksAcross;
        // Asked once for the row of blocks: a row can only find a tile where its row of blocks does.
        const bool surfacesNear =
            terrain.walkable && terrain.walkable->AnyTileIn(x0 - 1, yFirst - 1, x1 + 1, yLast + 1);
        // Most blocks hold no forced cells and no deep water: only the others are looked at per row.
        special.clear();
        for (uint32_t bx = bx0; bx <= bx1; ++bx)
            if (forcedImpassable.BlockEntry(blockRow + bx) != 0 || forcedPassable.BlockEntry(blockRow + bx) != 0 ||
                deep.BlockEntry(blockRow + bx) != 0)
                special.push_back(bx);
        std::fill(cells.road.begin(), cells.road.end(), 0);
        std::fill(cells.ship.begin(), cells.ship.end(), 0);
        for (int32_t y = yFirst; y <= yLast; ++y) {
            heightRow.Compute(terrain, y / 4, x0 / 4, (x1 - 1) / 4, limits);
            for (uint32_t bx = bx0; bx <= bx1; ++bx) {
                const size_t at = cells.At(U(y), bx);
                cells.land[at] = heightRow.Passable(bx, y % 4);
                cells.unwadeable[at] = ~heightRow.Wadeable(bx);
            }
            ApplyForcedAndDeepCells(terrain, U(y), special, cells);
            if (surfacesNear)
                ApplySurfaceCells(terrain, y, x0, x1, limits, cells);
        }
        const uint32_t first = U(yFirst), last = U(yLast), from = U(x0), to = U(x1 - 1);
        StorePassBlockRows(G(terrain, Terrain::kLandPassable), first, last, from, to, cells.land.data(),
                           baseline(true));
        StorePassBlockRows(G(terrain, Terrain::kRoad), first, last, from, to, cells.road.data(), baseline(false));
        StorePassBlockRows(G(terrain, Terrain::kUnwadeable), first, last, from, to, cells.unwadeable.data(),
                           baseline(true));
        StorePassBlockRows(G(terrain, Terrain::kWaterPassable), first, last, from, to, cells.ship.data(),
                           baseline(false));
    }
    if (wholeMap)
        for (int grid = 0; grid < Terrain::kGridCount; ++grid)
            if (Grid* bits = terrain.GetGrid(grid))
                bits->CompactAll();
}

void RecomputeUnwadeableWater(Terrain& terrain)
{
    const Limits& limits = GetLimits();
    const int32_t columns = terrain.PassCellsAcross(), rows = terrain.PassCellsDown();
    Grid& unwadeable = G(terrain, Terrain::kUnwadeable);
    if (columns < 3 || rows < 3)
        return;
    for (int32_t y = 1; y < rows - 1; ++y)
        unwadeable.SetRange(U(y), 1, U(columns - 2), true);
    for (int32_t y = 1; y < rows - 1; ++y) {
        NearSurfaces near(terrain.walkable, y, 1, columns - 2);
        for (int32_t x = 1; x < columns - 1; ++x) {
            const int32_t ground =
                near.At(x) ? terrain.walkable->GetHeight(KSL::Point(x * 50, y * 50), nullptr)
                           : terrain.Heights()[size_t(y / 4) * size_t(terrain.PointsAcross()) + size_t(x / 4)];
            if (ground + limits.depth >= WaterAt(terrain, x, y))
                unwadeable.SetBit(U(y), U(x), false);
        }
    }
    unwadeable.CompactAll();
}

void RecomputeDeepWater(Terrain& terrain, int32_t radius)
{
    const int32_t columns = terrain.PassCellsAcross(), rows = terrain.PassCellsDown();
    const Grid& unwadeable = G(terrain, Terrain::kUnwadeable);
    Grid& deep = G(terrain, Terrain::kDeepWater);
    const auto wet = [&](int32_t x, int32_t y) { return unwadeable.Get(U(y), U(x)); };
    std::vector<std::pair<int32_t, int32_t>> shore;
    for (int32_t y = 1; y < rows - 1; ++y)
        for (int32_t x = 1; x < columns - 1; ++x) {
            const bool bit = wet(x, y);
            deep.SetBit(U(y), U(x), bit);
            if (bit && (!wet(x + 1, y) || !wet(x, y + 1) || !wet(x - 1, y) || !wet(x, y - 1)))
                shore.emplace_back(x, y);
        }
    // Beyond the map's width plus its height every row within reach is cleared from end to end, as
    // with any larger radius a script gives.
    radius = std::clamp(radius, 0, columns + rows);
    std::vector<int32_t> half(size_t(radius), 0);
    for (int32_t i = 0; i < radius; ++i)
        half[size_t(i)] = static_cast<int32_t>(KSL::ISqrt64(uint64_t(int64_t(radius) * radius - int64_t(i) * i)));
    for (const auto& [cx, cy] : shore) {
        for (int32_t i = 0; i < radius; ++i) {
            const int32_t from = cx - half[size_t(i)] < 1 ? 0 : cx - half[size_t(i)];
            const int32_t to = std::min(cx + half[size_t(i)], columns - 1);
            if (cy - i > 0)
                deep.SetRange(U(cy - i), U(from), U(to), false);
            if (i > 0 && cy + i < rows)
                deep.SetRange(U(cy + i), U(from), U(to), false);
        }
    }
}

void GuardMapBorder(Terrain& terrain)
{
    const uint32_t columns = U(terrain.PassCellsAcross()), rows = U(terrain.PassCellsDown());
    for (const int grid : {Terrain::kLandPassable, Terrain::kWaterPassable, Terrain::kUnwadeable}) {
        Grid& bits = G(terrain, grid);
        bits.SetRange(0, 0, columns - 1, false);
        bits.SetRange(rows - 1, 0, columns - 1, false);
        for (uint32_t y = 1; y + 1 < rows; ++y) {
            bits.SetBit(y, 0, false);
            bits.SetBit(y, columns - 1, false);
        }
    }
}

void PaintForcedGrid(Terrain& terrain, Terrain::Grid grid, const KSL::Point& centre, int32_t radius, bool value)
{
    Grid& bits = G(terrain, grid);
    const int32_t columns = terrain.PassCellsAcross(), rows = terrain.PassCellsDown();
    const auto clampTo = [](int64_t v, int32_t count) {
        return static_cast<int32_t>(std::clamp<int64_t>(v / 50, 0, count - 1));
    };
    const int64_t reach = int64_t(radius) + 50;
    const int32_t x0 = clampTo(centre.x - reach, columns), x1 = clampTo(centre.x + reach, columns);
    const int32_t y0 = clampTo(centre.y - reach, rows), y1 = clampTo(centre.y + reach, rows);
    const int64_t r2 = int64_t(radius) * radius;
    for (int32_t y = y0; y <= y1; ++y) {
        const int64_t dy = int64_t(y) * 50 - centre.y;
        int32_t first = -1, last = -1;
        for (int32_t x = x0; x <= x1; ++x) {
            const int64_t dx = int64_t(x) * 50 - centre.x;
            if (dx * dx + dy * dy <= r2) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0)
            bits.SetRange(U(y), U(first), U(last), value);
    }
    terrain.InvalidatePassRect(KSL::Box(KSL::Point(x0 * 50, y0 * 50), KSL::Point(x1 * 50, y1 * 50)));
}

void Terrain::ApplyTriangles(size_t count, const KSL::Point* triangles, uint32_t keep, uint32_t flags)
{
    Terrain& terrain = *this;
    auto& land = G(terrain, Terrain::kLandPassable);
    auto& water = G(terrain, Terrain::kWaterPassable);
    auto& gate = G(terrain, Terrain::kGate);
    auto& road = G(terrain, Terrain::kRoad);
    const KSL::Box& region = terrain.WorkRegion(4);
    const bool overlay = flags & 0x10;
    ScanConverter scan;
    for (size_t t = 0; t < count; ++t) {
        const KSL::Point* corner = triangles + 3 * t;
        scan.Convert(corner[0], corner[1], corner[2], Terrain::kPassCell);
        const int32_t firstRow = std::max(scan.FirstRow(), region.min.y);
        const int32_t lastRow = std::min(scan.LastRow(), region.max.y - 1);
        for (int32_t y = firstRow; y <= lastRow; ++y) {
            const ScanConverter::Row& row = scan.At(y);
            if (row.IsEmpty())
                continue;
            const int32_t xa = std::max(row.minColumn, region.min.x), xb = std::min(row.maxColumn, region.max.x - 1);
            if (xa > xb)
                continue;
            if (!(keep & 2) && !overlay)
                water.SetRange(U(y), U(xa), U(xb), false);
            if (!(keep & 1) && !(flags & 4) && !overlay)
                land.SetRange(U(y), U(xa), U(xb), true);
            if (!(keep & 8))
                gate.SetRange(U(y), U(xa), U(xb), false);
            if (!(keep & 4))
                road.SetRange(U(y), U(xa), U(xb), false);
            if ((flags & 2) && !overlay)
                water.SetRange(U(y), U(xa), U(xb), true);
            if ((flags & 1) && !overlay)
                land.SetRange(U(y), U(xa), U(xb), false);
            if (flags & 8)
                gate.SetRange(U(y), U(xa), U(xb), true);
            if (!(flags & 4) && !overlay)
                continue;
            // The heights run along the whole span, even where the work region cuts it.
            const int64_t n = int64_t(row.maxColumn) - row.minColumn + 1;
            for (int32_t x = xa; x <= xb; ++x) {
                const int64_t k = int64_t(x) - row.minColumn + 1;
                const int64_t z = row.minZ + k * (int64_t(row.maxZ) - row.minZ) / n;
                const KSL::Point centre(x * 50 + 25, y * 50 + 25);
                if (z < terrain.GetSurfaceHeight(centre))
                    continue;
                if (flags & 4)
                    road.SetBit(U(y), U(x), true);
                if (!(keep & 1) || (flags & 1))
                    land.SetBit(U(y), U(x), !(flags & 1));
                if (!(keep & 2))
                    water.SetBit(U(y), U(x), flags & 2);
                else if (flags & 2)
                    water.SetBit(U(y), U(x), true);
            }
        }
        KSL::Box box(KSL::Point(corner[0].x, corner[0].y), KSL::Point(corner[0].x, corner[0].y));
        box.AddPoint(KSL::Point(corner[1].x, corner[1].y));
        box.AddPoint(KSL::Point(corner[2].x, corner[2].y));
        box.Inflate(50, 50, 0);
        terrain.InvalidatePassRect(box);
    }
}

bool SetOceanGrid(Terrain& terrain, const int32_t* values, size_t count)
{
    const int32_t columns = terrain.Width() / Terrain::kWaterCell, rows = terrain.Height() / Terrain::kWaterCell;
    if (count != size_t(columns) * size_t(rows))
        return false;
    Grid& ocean = G(terrain, Terrain::kOcean);
    for (uint32_t y = 0; y < ocean.Height(); ++y)
        ocean.SetRange(y, 0, ocean.Width() - 1, false);
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i)
            if (values[size_t(j) * size_t(columns) + size_t(i)] != 0)
                ocean.SetBit(U(j), U(i), true);
    ocean.CompactAll();
    return true;
}

void LandAndRoadHashes(const Terrain& terrain, uint32_t& land, uint32_t& road)
{
    land = terrain.GetGrid(Terrain::kLandPassable)->Hash();
    road = terrain.GetGrid(Terrain::kRoad)->Hash();
}

bool IsRoadAtPoint(const KSL::Point& point)
{
    IRealm* realm = GameObject::GetRealm();
    Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (!terrain || !terrain->IsPointInBounds(point))
        return false;
    return terrain->GetGrid(Terrain::kRoad)->Get(U(point.y / Terrain::kPassCell), U(point.x / Terrain::kPassCell));
}

bool Terrain::IsPassableCell(int32_t cellY, int32_t cellX, uint32_t flags) const
{
    if (cellX < 0 || cellY < 0 || cellX >= m_passAcross || cellY >= m_passDown)
        return flags == 0;
    if ((flags & 1) && !GetGrid(kLandPassable)->Get(U(cellY), U(cellX)) &&
        !((flags & 4) && GetGrid(kRoad)->Get(U(cellY), U(cellX))))
        return false;
    if ((flags & 2) && !GetGrid(kWaterPassable)->Get(U(cellY), U(cellX)))
        return false;
    return true;
}

bool Terrain::IsPassable(const KSL::Point& point, uint32_t flags) const
{
    if (point.x < 0 || point.y < 0)
        return (flags & 3) == 0;
    return IsPassableCell(point.y / kPassCell, point.x / kPassCell, flags & 3);
}

bool Terrain::IsLandPassable(const KSL::Point& point) const
{
    return point.x >= 0 && point.y >= 0 && IsPassableCell(point.y / kPassCell, point.x / kPassCell, 1);
}

} // namespace KGE
