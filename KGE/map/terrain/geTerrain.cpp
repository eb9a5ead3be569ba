/*
 * Keeps a terrain's ground heights, water heights, types, bit grids and grass records, and answers
 * questions about height, slope and water from them. SetSize and a reading Persist derive every
 * count from the two point counts, and the rest is laid out by those counts. The five arrays are
 * reached through raw pointers that lead either into buffers shared by the whole program, held by
 * one terrain at a time, or into vectors of the terrain's own. Changed areas gather in three dirty
 * boxes behind one lock until a Take call empties them.
 */
#include "KGE/map/terrain/geTerrain.h"

#include "KGE/map/terrain/geAxisSamples.h"
#include "KGE/map/terrain/geGrassClasses.h"
#include "KGE/map/terrain/geGrassInfo.h"

#include "KGE/obj/session/objPersistFields.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/math/crTruncToInt.h"
#include "platform/sys/sysLargePages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace KGE {

namespace {

// Gives out a new number for each terrain built and again for each save read, so a terrain's
// number from before a read differs from the one after it.
std::atomic<int32_t> s_instances{0};

// The height, type and water grids of every terrain sized by SetSize: reserved once, with room for
// the largest map, and kept for the program's life so that changing realms does not reallocate them.
// A map uses the first points across x down of each and the rest is never touched: a map of the
// default size costs 10 MB of fresh pages, where zeroing all five for the largest cost 34 MB while
// the realm loaded.
template <class T>
T* ReserveGrid(size_t points)
{
    void* memory = plat::ReserveLargePages(points * sizeof(T));
    return memory ? static_cast<T*>(memory) : new T[points]();
}

struct SharedBuffers {
    static constexpr size_t kPoints = size_t(Terrain::kMaxPoints) * Terrain::kMaxPoints;
    uint16_t* heights = ReserveGrid<uint16_t>(kPoints);
    uint16_t* visibleHeights = ReserveGrid<uint16_t>(kPoints);
    uint16_t* water = ReserveGrid<uint16_t>(kPoints);
    uint8_t* types = ReserveGrid<uint8_t>(kPoints);
    uint8_t* visibleTypes = ReserveGrid<uint8_t>(kPoints);
};

SharedBuffers& Shared()
{
    // Built by the first terrain that takes the shared buffers and never deleted, so a terrain
    // destroyed late in program exit can still point into it.
    static SharedBuffers* buffers = new SharedBuffers();
    return *buffers;
}

// The terrain bound to the shared buffers. A world change reads the next realm while the running one
// plays and is drawn on: the terrain read then must not write into the grids the running one is read
// from, so only one terrain at a time binds them and another sized meanwhile gets arrays of its own.
std::atomic<const Terrain*> s_sharedHolder{nullptr};

void LetGoOfSharedBuffers(const Terrain* terrain)
{
    // Clears the holder only if it is this terrain, so one with arrays of its own can call this
    // without taking the buffers from another. A failed exchange overwrites the parameter, which
    // is just a local copy.
    s_sharedHolder.compare_exchange_strong(terrain, nullptr);
}

int32_t WaterPoints(int32_t points)
{
    return ((points * Terrain::kHeightCell + 599) / Terrain::kWaterCell) + 1;
}

uint32_t RoundUp64(int32_t value)
{
    // 64 stays 64 and 65 becomes 128. MakeGrids and Persist must both size the ocean grid through
    // this, or a saved grid would be refused on reading.
    return static_cast<uint32_t>((value + 63) / 64 * 64);
}

const char* TerrainError(const char* detail)
{
    return KSL::Debug::SetThreadError(KSL::Error::PersistError, detail);
}

void Grow(KSL::Box& dirty, const KSL::Box& box)
{
    if (dirty.IsEmpty())
        dirty = box;
    else
        dirty.AddBox(box);
}

bool Take(std::mutex& lock, KSL::Box& dirty, KSL::Box& out)
{
    // Copying and emptying happen under one hold of the lock, so an area reported meanwhile lands
    // either in the box handed out or in the next one. When there is nothing to take, out keeps
    // its old value.
    std::lock_guard<std::mutex> held(lock);
    if (dirty.IsEmpty())
        return false;
    out = dirty;
    dirty = KSL::Box();
    return true;
}

} // namespace

Terrain::Terrain() : instance(++s_instances)
{
    ResetWorkRegion();
}

Terrain::~Terrain()
{
    // Otherwise the holder would go on naming a destroyed terrain, and other terrains would have
    // to make do with arrays of their own.
    LetGoOfSharedBuffers(this);
}

bool Terrain::IsValidSize(int32_t w, int32_t h)
{
    // Points lie on cell corners, so one less than the count must be a multiple of 16: 17 and 33
    // pass, 32 does not. A count of 1 would meet that test with no cells at all, hence the lower
    // bound of 2.
    auto valid = [](int32_t n) { return n >= 2 && n <= kMaxPoints && (n - 1) % 16 == 0; };
    return valid(w) && valid(h);
}

void Terrain::ComputeCounts(int32_t w, int32_t h)
{
    m_pointsAcross = w;
    m_pointsDown = h;
    m_typesAcross = w - 1;
    m_typesDown = h - 1;
    m_waterAcross = WaterPoints(w);
    m_waterDown = WaterPoints(h);
    m_width = (w - 1) * kHeightCell;
    m_height = (h - 1) * kHeightCell;
    m_passAcross = m_width / kPassCell;
    m_passDown = m_height / kPassCell;
    m_tilesAcross = m_width / kGrassTile;
    m_tilesDown = m_height / kGrassTile;
}

void Terrain::MakeGrids()
{
    const auto across = static_cast<uint32_t>(m_passAcross), down = static_cast<uint32_t>(m_passDown);
    for (int grid = 0; grid < kOcean; ++grid) {
        // The loop relies on kOcean being numbered after all the grids of pass cells. These four
        // get true as their start value; ResetPassGrids differs and gives it to kLandPassable
        // alone.
        const bool set = grid == kLandPassable || grid == kUnwadeable || grid == kWaterPassable || grid == kDeepWater;
        m_grids[grid] = std::make_unique<KSL::HierarchicalBitGrid64>(down, across, set);
    }
    m_grids[kOcean] = std::make_unique<KSL::HierarchicalBitGrid64>(RoundUp64(m_height / kWaterCell),
                                                                   RoundUp64(m_width / kWaterCell), false);
}

void Terrain::SetSize(int32_t w, int32_t h)
{
    ComputeCounts(w, h);
    ResetWorkRegion();
    // The exchange succeeds when nobody holds the buffers. When it fails it loads the current
    // holder, so a terrain that is sized again finds itself there and keeps them.
    const Terrain* holder = nullptr;
    if (s_sharedHolder.compare_exchange_strong(holder, this) || holder == this) {
        ReleaseOwnArrays();
        SharedBuffers& shared = Shared();
        m_heights = shared.heights;
        m_visibleHeights = shared.visibleHeights;
        m_water = shared.water;
        m_types = shared.types;
        m_visibleTypes = shared.visibleTypes;
    } else {
        OwnArrays();
    }
    MakeGrids();
    m_grass.assign(size_t(m_tilesAcross) * m_tilesDown, {});
}

void Terrain::SetGrid(int grid, std::unique_ptr<KSL::HierarchicalBitGrid64> bits)
{
    // Takes ownership and destroys the grid held before, so pointers to the old one must not be
    // kept across the call.
    m_grids[static_cast<size_t>(grid)] = std::move(bits);
}

uint32_t Terrain::InterpolateGrid(const KSL::Point& point, int32_t cell, const uint16_t* grid, int32_t across,
                                  int32_t down) const
{
    if (!grid || across < 2 || down < 2)
        return 0;
    const int32_t x = point.x < 0 ? 0 : std::min(point.x, m_width - 1);
    const int32_t y = point.y < 0 ? 0 : std::min(point.y, m_height - 1);
    int32_t column = x / cell, rx = x % cell;
    int32_t row = y / cell, ry = y % cell;
    if (column >= across - 1) {
        column = across - 2;
        rx = cell;
    }
    if (row >= down - 1) {
        row = down - 2;
        ry = cell;
    }
    const size_t index = size_t(row) * across + column;
    const uint32_t z00 = grid[index], z10 = grid[index + 1], z01 = grid[index + across], z11 = grid[index + across + 1];
    const auto c = static_cast<uint32_t>(cell), ux = static_cast<uint32_t>(rx), uy = static_cast<uint32_t>(ry);
    // The cell is split along the diagonal from z00 to z11, and the corners of the point's
    // triangle are blended with weights that add up to the cell size. With a cell of 200, rx 150
    // and ry 50, heights z00 100, z10 200 and z11 300 give (100 * 50 + 200 * 100 + 300 * 50) / 200
    // = 200. The comparison also keeps the unsigned differences from going below zero; on the
    // diagonal both forms agree.
    if (rx > ry)
        return (z00 * (c - ux) + z10 * (ux - uy) + z11 * uy) / c;
    return (z00 * (c - uy) + z01 * (uy - ux) + z11 * ux) / c;
}

uint16_t Terrain::GetHeight(const KSL::Point& point) const
{
    // Height queries read the visible grid; m_heights is hashed and saved but not consulted here.
    return static_cast<uint16_t>(InterpolateGrid(point, kHeightCell, m_visibleHeights, m_pointsAcross, m_pointsDown));
}

uint16_t Terrain::GetWaterHeight(const KSL::Point& point) const
{
    return static_cast<uint16_t>(InterpolateGrid(point, kWaterCell, m_water, m_waterAcross, m_waterDown));
}

uint16_t Terrain::GetSurfaceHeight(const KSL::Point& point) const
{
    return std::max(GetHeight(point), GetWaterHeight(point));
}

namespace {

template <class Sample>
void NormalOf(const KSL::Point& p, Sample sample, float normal[3])
{
    // The samples lie 100 units apart, so the factor 0.01 turns their difference into a slope.
    // Ground that climbs 100 units over that span towards +x gives dx = -1 and the normal (-0.71,
    // 0, 0.71). The 1 under the root keeps the length from being zero.
    const float dx = 0.01f * (float(sample(KSL::Point(p.x - 50, p.y))) - float(sample(KSL::Point(p.x + 50, p.y))));
    const float dy = 0.01f * (float(sample(KSL::Point(p.x, p.y - 50))) - float(sample(KSL::Point(p.x, p.y + 50))));
    const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    normal[0] = dx / length;
    normal[1] = dy / length;
    normal[2] = 1.0f / length;
}

} // namespace

void Terrain::GetNormal(const KSL::Point& point, float normal[3]) const
{
    NormalOf(
        point, [this](const KSL::Point& p) { return GetHeight(p); }, normal);
}

void Terrain::GetSurfaceNormal(const KSL::Point& point, float normal[3]) const
{
    NormalOf(
        point, [this](const KSL::Point& p) { return GetSurfaceHeight(p); }, normal);
}

bool Terrain::IsPointInBounds(const KSL::Point& point) const
{
    return point.x >= 0 && point.x < m_width && point.y >= 0 && point.y < m_height;
}

bool Terrain::IsUnderWater(const KSL::Point& point) const
{
    return GetWaterHeight(point) > GetHeight(point);
}

bool Terrain::IsOceanWater(const KSL::Point& point) const
{
    const KSL::HierarchicalBitGrid64* ocean = m_grids[kOcean].get();
    if (!ocean || !IsUnderWater(point))
        return false;
    const int32_t x = std::clamp(point.x, 0, std::max(m_width - 1, 0)) / kWaterCell;
    const int32_t y = std::clamp(point.y, 0, std::max(m_height - 1, 0)) / kWaterCell;
    // SetGrid accepts a grid of whatever size, so the indices are checked against the grid itself
    // and not against the map.
    if (static_cast<uint32_t>(x) >= ocean->Width() || static_cast<uint32_t>(y) >= ocean->Height())
        return false;
    return ocean->Get(static_cast<uint32_t>(y), static_cast<uint32_t>(x));
}

bool Terrain::IsWaterInRange(const KSL::Point& p, int32_t radius) const
{
    if (radius <= 0)
        return false;
    const int64_t r2 = int64_t(radius) * radius;
    const AxisSamples xs(int64_t(p.x) - radius, int64_t(p.x) + radius, m_width, p.x);
    const AxisSamples ys(int64_t(p.y) - radius, int64_t(p.y) + radius, m_height, p.y);
    bool found = false;
    xs.ForEach([&](int32_t x, int64_t, int64_t dx) {
        ys.ForEach([&](int32_t y, int64_t, int64_t dy) {
            // The distance test cuts the corners off the sampled square: with radius 300 the
            // offset (300, 300) gives 180000, above 90000. Once water is found, the remaining
            // samples skip the height reads.
            found = found || (dx * dx + dy * dy <= r2 && IsUnderWater(KSL::Point(x, y)));
        });
    });
    return found;
}

namespace {

// The box clipped to the map in x and y, without height; false when nothing of it is left.
bool ClipToMap(const KSL::Box& box, int32_t width, int32_t height, KSL::Box& out)
{
    out = KSL::Box(KSL::Point(std::max(box.min.x, 0), std::max(box.min.y, 0)),
                   KSL::Point(std::min(box.max.x, width), std::min(box.max.y, height)));
    return out.min.x < out.max.x && out.min.y < out.max.y;
}

} // namespace

void Terrain::InvalidateHeightRect(const KSL::Box& box)
{
    KSL::Box clipped;
    std::lock_guard<std::mutex> held(m_dirtyLock);
    if (ClipToMap(box, m_width, m_height, clipped))
        Grow(m_heightDirty, clipped);
    // The stamp is reset even when the box misses the map, and under the same lock as the dirty
    // box.
    heightStamp = -1;
}

void Terrain::InvalidateTypeRect(const KSL::Box& box)
{
    KSL::Box clipped;
    std::lock_guard<std::mutex> held(m_dirtyLock);
    if (ClipToMap(box, m_width, m_height, clipped))
        Grow(m_typeDirty, clipped);
}

void Terrain::InvalidatePassRect(const KSL::Box& box)
{
    KSL::Box clipped;
    std::lock_guard<std::mutex> held(m_dirtyLock);
    if (ClipToMap(box, m_width, m_height, clipped))
        Grow(m_passDirty, clipped);
}

bool Terrain::HasDirtyRects() const
{
    std::lock_guard<std::mutex> held(m_dirtyLock);
    return !m_heightDirty.IsEmpty() || !m_typeDirty.IsEmpty() || !m_passDirty.IsEmpty();
}

bool Terrain::TakeHeightDirty(KSL::Box& out)
{
    return Take(m_dirtyLock, m_heightDirty, out);
}

bool Terrain::TakeTypeDirty(KSL::Box& out)
{
    return Take(m_dirtyLock, m_typeDirty, out);
}

bool Terrain::TakePassDirty(KSL::Box& out)
{
    return Take(m_dirtyLock, m_passDirty, out);
}

void Terrain::SetWorkRegion(const KSL::Box& box)
{
    // The margin stops at the integer limits: a region given out there stays the widest one, never
    // wrapped round into an inverted one.
    KSL::Box world = box;
    auto grown = [](int32_t v, int32_t by) { return KSL::ClampToInt32(int64_t{v} + by); };
    world.min.x = grown(world.min.x, -600);
    world.min.y = grown(world.min.y, -600);
    world.max.x = grown(world.max.x, 600);
    world.max.y = grown(world.max.y, 600);
    if (world.HasHeight()) {
        world.min.z = grown(world.min.z, -600);
        world.max.z = grown(world.max.z, 600);
    }
    world.min.x = std::max(world.min.x, 0);
    world.min.y = std::max(world.min.y, 0);
    world.max.x = std::min(world.max.x, m_width);
    world.max.y = std::min(world.max.y, m_height);
    m_workRegion[0] = world;
    auto cells = [&](int32_t size, int32_t across, int32_t down) {
        // The lower corner rounds down and the upper one up, so cells the region only partly
        // covers are included: with a size of 200, 450 to 850 becomes 2 to 5. The upper corner has
        // already been clipped to the map, so adding size - 1 stays within range.
        auto up = [&](int32_t v) { return (v + size - 1) / size; };
        return KSL::Box(KSL::Point(std::max(0, world.min.x / size), std::max(0, world.min.y / size), world.min.z),
                        KSL::Point(std::min(up(world.max.x), across), std::min(up(world.max.y), down), world.max.z));
    };
    m_workRegion[1] = cells(kHeightCell, m_pointsAcross, m_pointsDown);
    m_workRegion[2] = cells(kHeightCell, m_typesAcross, m_typesDown);
    m_workRegion[3] = cells(kWaterCell, m_waterAcross, m_waterDown);
    m_workRegion[4] = cells(kPassCell, m_passAcross, m_passDown);
    m_workRegion[5] = cells(kGrassTile, m_tilesAcross, m_tilesDown);
    m_workRegionNarrowed = true;
}

void Terrain::ResetWorkRegion()
{
    auto box = [](int32_t x, int32_t y) { return KSL::Box(KSL::Point(0, 0), KSL::Point(x, y)); };
    m_workRegion[0] = box(m_width, m_height);
    m_workRegion[1] = box(m_width / kHeightCell, m_height / kHeightCell);
    m_workRegion[2] = box(m_width / kHeightCell, m_height / kHeightCell);
    m_workRegion[3] = box(m_width / kWaterCell, m_height / kWaterCell);
    m_workRegion[4] = box(m_width / kPassCell, m_height / kPassCell);
    m_workRegion[5] = box(m_width / kGrassTile, m_height / kGrassTile);
    m_workRegionNarrowed = false;
}

uint32_t Terrain::HashHeights() const
{
    if (!m_heights)
        return 0;
    // Heights are folded two at a time: each 32-bit word is rotated right by one bit and combined
    // by exclusive or. The count rounds down, so with an odd number of points the last height
    // takes no part.
    const size_t words = HeightCount() * 2 / 4;
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_heights);
    uint32_t hash = 0;
    for (size_t i = 0; i < words; ++i) {
        uint32_t word;
        std::memcpy(&word, bytes + 4 * i, 4);
        hash ^= (word >> 1) | (word << 31);
    }
    return hash;
}

void Terrain::ResetPassGrids()
{
    if (!m_grids[kLandPassable])
        return;
    const auto across = static_cast<uint32_t>(m_passAcross), down = static_cast<uint32_t>(m_passDown);
    for (int grid = 0; grid < kOcean; ++grid)
        m_grids[grid] = std::make_unique<KSL::HierarchicalBitGrid64>(down, across, grid == kLandPassable);
    // The new grid takes its size from the old one, which is still alive while the arguments are
    // read and is destroyed only by the assignment.
    m_grids[kOcean] =
        std::make_unique<KSL::HierarchicalBitGrid64>(m_grids[kOcean]->Height(), m_grids[kOcean]->Width(), false);
}

void Terrain::OwnArrays()
{
    // The counts must be set already, since they give the sizes. Letting go here frees the shared
    // buffers for another terrain, and the pointers are taken last because assign may move a
    // vector's storage.
    LetGoOfSharedBuffers(this);
    m_ownHeights.assign(HeightCount(), 0);
    m_ownVisibleHeights.assign(HeightCount(), 0);
    m_ownWater.assign(WaterCount(), 0);
    m_ownTypes.assign(TypeCount(), 0);
    m_ownVisibleTypes.assign(TypeCount(), 0);
    m_heights = m_ownHeights.data();
    m_visibleHeights = m_ownVisibleHeights.data();
    m_water = m_ownWater.data();
    m_types = m_ownTypes.data();
    m_visibleTypes = m_ownVisibleTypes.data();
}

void Terrain::ReleaseOwnArrays()
{
    // Swapping with a temporary gives the memory back, which clear() would not. The grid pointers
    // are left as they were, so a caller whose pointers led here must set them anew, as SetSize
    // does.
    for (auto* grid : {&m_ownHeights, &m_ownVisibleHeights, &m_ownWater})
        std::vector<uint16_t>().swap(*grid);
    for (auto* grid : {&m_ownTypes, &m_ownVisibleTypes})
        std::vector<uint8_t>().swap(*grid);
}

const char* Terrain::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    int32_t counts[12] = {m_pointsAcross, m_pointsDown, m_typesAcross, m_typesDown, m_waterAcross, m_waterDown,
                          m_passAcross,   m_passDown,   m_tilesAcross, m_tilesDown, m_width,       m_height};
    // Reading overwrites only the local copies, so the members stay as they were until the size
    // has been checked.
    for (int32_t& count : counts)
        f.Int(count);
    if (f.Failed())
        return f.Error();
    if (!f.IsWriting()) {
        // Every count follows from the two point counts: a save whose counts disagree, or name a map
        // larger than any realm, is refused before anything is allocated.
        if (!IsValidSize(counts[0], counts[1]))
            return TerrainError("saved terrain size out of range");
        ComputeCounts(counts[0], counts[1]);
        const int32_t expected[12] = {m_pointsAcross, m_pointsDown, m_typesAcross, m_typesDown,
                                      m_waterAcross,  m_waterDown,  m_passAcross,  m_passDown,
                                      m_tilesAcross,  m_tilesDown,  m_width,       m_height};
        if (!std::equal(counts, counts + 12, expected))
            return TerrainError("saved terrain counts disagree with its size");
        // Its arrays follow whole: a save too short to hold them is refused before they are made.
        if (HeightCount() * 4 + WaterCount() * 2 + TypeCount() * 2 > stream->Remaining())
            return TerrainError("saved terrain arrays are larger than the rest of the save");
        // A terrain that reads a save leaves the shared buffers and fills arrays of its own, so
        // the grids of a running terrain are not written over.
        OwnArrays();
        instance = ++s_instances;
        ResetWorkRegion();
    }
    f.Bytes(m_heights, static_cast<uint32_t>(HeightCount() * 2));
    f.Bytes(m_visibleHeights, static_cast<uint32_t>(HeightCount() * 2));
    f.Bytes(m_water, static_cast<uint32_t>(WaterCount() * 2));
    f.Bytes(m_types, static_cast<uint32_t>(TypeCount()));
    f.Bytes(m_visibleTypes, static_cast<uint32_t>(TypeCount()));
    for (int grid = 0; grid < kGridCount && !f.Failed(); ++grid) {
        KSL::IPersistent* object = m_grids[grid].get();
        f.Ptr(object);
        if (f.IsWriting() || f.Failed())
            continue;
        // The grid is kept only once its type and size match and the stream has let it be claimed;
        // m_grids owns it from then on. A null or foreign object fails the cast and ends the read
        // with an error.
        auto* bits = dynamic_cast<KSL::HierarchicalBitGrid64*>(object);
        const uint32_t across = grid == kOcean ? RoundUp64(m_width / kWaterCell) : static_cast<uint32_t>(m_passAcross);
        const uint32_t down = grid == kOcean ? RoundUp64(m_height / kWaterCell) : static_cast<uint32_t>(m_passDown);
        if (!bits || bits->Width() != across || bits->Height() != down || !stream->ClaimObject(bits))
            return TerrainError("a saved passability grid has another size");
        m_grids[grid].reset(bits);
    }
    if (!f.IsWriting())
        m_grass.assign(size_t(m_tilesAcross) * m_tilesDown, {});
    // The grass class names the records are numbered by; read records are renumbered by the current
    // list, and those of classes it lacks are dropped.
    std::vector<KSL::StrID> classNames = GrassClasses();
    uint32_t classCount = static_cast<uint32_t>(classNames.size());
    f.UInt(classCount);
    // The list is capped at kMaxGrassClasses, but the loop below still reads every name the save
    // announces and drops the surplus, so the tiles that follow are found at the right place.
    if (!f.IsWriting())
        classNames.assign(std::min<uint32_t>(classCount, kMaxGrassClasses), KSL::StrID());
    for (uint32_t i = 0; i < classCount && !f.Failed(); ++i) {
        KSL::StrID name = i < classNames.size() ? classNames[i] : KSL::StrID();
        f.Id(name);
        if (i < classNames.size())
            classNames[i] = name;
    }
    const std::vector<uint8_t> remap = GrassInfo::BuildRemap(classNames);
    for (std::vector<uint32_t>& tile : m_grass) {
        uint32_t count = static_cast<uint32_t>(tile.size());
        f.UInt(count);
        if (!f.IsWriting())
            tile.clear();
        for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
            // The tile grows by one record per read, so a count larger than the save can hold
            // stops at the first failure and does not allocate that much beforehand.
            if (!f.IsWriting())
                tile.push_back(0);
            f.UInt(tile[i]);
        }
        // Done once the whole tile is read, since dropping records earlier would shift the indices
        // the loop uses.
        if (!f.IsWriting())
            GrassInfo::RemapTileRecords(tile, remap);
    }
    return f.Error();
}

void Terrain::ReportMemory() const
{
    KSL::DebugCategory& log = KSL::g_catDebug;
    const int heightKb = static_cast<int>(HeightCount() * 2 / 1024);
    const int waterKb = static_cast<int>(WaterCount() * 2 / 1024);
    const int typeKb = static_cast<int>(TypeCount() / 1024);
    int total = 2 * heightKb + waterKb + 2 * typeKb;
    KSL_PRINTF(log, "Terrain memory usage %d x %d:\n", m_pointsAcross * kHeightCell, m_pointsDown * kHeightCell);
    KSL_PRINTF(log, "  height map:         %5d Kb\n", heightKb);
    KSL_PRINTF(log, "  vis height map:     %5d Kb\n", heightKb);
    KSL_PRINTF(log, "  water map:          %5d Kb\n", waterKb);
    KSL_PRINTF(log, "  type map:           %5d Kb\n", typeKb);
    KSL_PRINTF(log, "  vis type map:       %5d Kb\n", typeKb);
    // Each line serves as a format string for a single int, so it must hold exactly one such
    // conversion.
    static const struct {
        int grid;
        const char* line;
    } kLines[] = {
        {kLandPassable, "   land pass grid:    %5d Kb\n"},   {kForcedImpassable, "   force impass grid: %5d Kb\n"},
        {kForcedPassable, "   force pass grid:   %5d Kb\n"}, {kWaterPassable, "   water pass grid:   %5d Kb\n"},
        {kDeepWater, "   deep water grid:   %5d Kb\n"},      {kGate, "   gate grid:         %5d Kb\n"},
        {kRoad, "   road grid:         %5d Kb\n"},           {kOcean, "   ocean water grid:  %5d Kb\n"}};
    for (const auto& entry : kLines) {
        const KSL::HierarchicalBitGrid64* bits = m_grids[entry.grid].get();
        if (!bits)
            continue;
        size_t bytes = 0;
        const uint32_t blocks = bits->BlocksPerRow() * bits->BlockRows();
        // Each block costs its four-byte entry, and only entries above 1 add a stored block: 10
        // blocks with 3 such entries count as 40 + 3 * kBytesPerBlock bytes.
        for (uint32_t b = 0; b < blocks; ++b)
            bytes += 4 + (bits->BlockEntry(b) > 1 ? KSL::HierarchicalBitGrid64::kBytesPerBlock : 0);
        const int kb = static_cast<int>(bytes / 1024);
        total += kb;
        KSL_PRINTF(log, entry.line, kb);
    }
    size_t records = 0;
    for (const auto& tile : m_grass)
        records += tile.size();
    const int grassKb = static_cast<int>(records * 4 / 1024);
    total += grassKb;
    KSL_PRINTF(log, "   grass list:        %5d Kb\n", grassKb);
    KSL_PRINTF(log, "   total:           %5d Kb\n", total);
}

} // namespace KGE
