/*
 * Answers how high a unit stands where bridges, walls or stairs rise over the terrain, and which
 * object carries it. Changes only mark tiles dirty; Update later gathers the objects around each
 * dirty tile, turns their triangles into planes, joins pairs into quads and writes per-cell lists
 * of them. A height query picks the tile and cell, then takes the highest of the ground and the
 * listed planes. All of this works on one shared state that Init fills and Release empties. The
 * terrain reaches the same heights through a pointer that Init sets and Release takes back.
 */
#include "KGE/map/passability/geWalkableSurfaces.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objMap.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/mem/memStatsSender.h"
#include "KSL/settings/crConfigVar.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace KGE {

namespace {

using Poly = WalkableSurfaces::Poly;
using Tile = WalkableSurfaces::Tile;
// The index arithmetic relies on kTile being kCell times kCells: 200 x 16 = 3200. These constants
// can only change together.
constexpr int32_t kTile = WalkableSurfaces::kTile;
constexpr int32_t kCell = WalkableSurfaces::kCell;
constexpr int32_t kCells = WalkableSurfaces::kCells;

// Registered for the scripts' debug views; the engine reads nothing from it.
LuaInt s_debugWalkableSurfaces("kr.DebugWalkableSurfaces", nullptr, 0, kOnOff);

class WalkHeights : public IWalkableHeights {
public:
    bool AnyTileIn(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const override
    {
        const int32_t c = Terrain::kPassCell;
        // The arguments are inclusive passability cells, so the box ends at the far side of the
        // last one: cells 2 to 3 span 2c to 4c.
        return WalkableSurfaces::AnyTileIn(
            KSL::Box(KSL::Point(x0 * c, y0 * c), KSL::Point((x1 + 1) * c, (y1 + 1) * c)));
    }
    int32_t GetHeight(const KSL::Point& point, GameObject** owner) const override
    {
        return WalkableSurfaces::GetHeight(point, false, owner);
    }
};

// The per-tile vectors run row by row, at ty * across + tx: with 3 tiles across, tile (1, 2) is
// entry 7.
struct State {
    IRealm* realm = nullptr;
    Terrain* terrain = nullptr;
    int32_t width = 0, height = 0;
    int32_t across = 0, down = 0;
    std::vector<uint8_t> dirty;
    // Spares Update the scan over all tiles when nothing was marked.
    bool anyDirty = false;
    // A null slot holds no surfaces, because none reach the tile or it is not built yet; the
    // ground alone answers there.
    std::vector<std::unique_ptr<Tile>> tiles;
    std::vector<std::unique_ptr<Tile>> retired;
    // The terrain keeps a pointer to this member, so the state must stay at one address.
    WalkHeights heights;
};

State& S()
{
    // Created on the first call, so code that runs during static construction can use it too.
    static State state;
    return state;
}

class Stats : public KSL::StatsSender {
public:
    Stats() : KSL::StatsSender(850) {}
    int GetStats(float, int, int detail, char* buffer, int bufferSize) override
    {
        if (detail < 1)
            return 0;
        int patches = 0, surfaces = 0, references = 0;
        size_t bytes = 0;
        for (const auto& tile : S().tiles)
            if (tile) {
                ++patches;
                surfaces += static_cast<int>(tile->polys.size());
                // Counts raw list entries, so the count that heads each cell's list is included.
                references += static_cast<int>(tile->lists.size());
                bytes += WalkableSurfaces::EstimateTileBytes(*tile);
            }
        // snprintf returns the length of the uncut text, which can exceed the buffer, so the size
        // is passed along with it.
        return KSL::StatsTextLength(std::snprintf(buffer, static_cast<size_t>(bufferSize),
                                                  "Walk surf: %d patches, %d kb, %d surfaces\n   %d tiles\n", patches,
                                                  static_cast<int>(bytes / 1024), surfaces, references),
                                    bufferSize);
    }
};
Stats s_stats;

int32_t FloorDiv(int32_t v, int32_t d)
{
    // Plain division rounds towards zero and would put -1 and 1 into the same cell. Here -1 / 200
    // and -200 / 200 give -1, and -201 / 200 gives -2.
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

int64_t Cross(const KSL::Point& a, const KSL::Point& b, const KSL::Point& p)
{
    // Positive on the left with y pointing up: from (0, 0) to (10, 0), the point (0, 5) gives 5 *
    // 10 = 50.
    return int64_t(p.y - a.y) * (b.x - a.x) - int64_t(p.x - a.x) * (b.y - a.y);
}

int32_t Z(const KSL::Point& p)
{
    // Corners without a height count as 0, which keeps the NoHeight marker out of the plane
    // arithmetic.
    return p.HasHeight() ? p.z : 0;
}

// The plane of a walk triangle, its corners wound with the inside to the right; false for walls.
bool MakeTriangle(const Entity::Surface& surface, GameObject* object, Poly& poly)
{
    KSL::Point c[3] = {surface.v[0], surface.v[1], surface.v[2]};
    for (KSL::Point& p : c)
        p.z = Z(p);
    // Two edges from the first corner; their cross product is the normal of the plane.
    const int64_t u[3] = {c[1].x - c[0].x, c[1].y - c[0].y, int64_t(c[1].z) - c[0].z};
    const int64_t v[3] = {c[2].x - c[0].x, c[2].y - c[0].y, int64_t(c[2].z) - c[0].z};
    double n[3] = {double(u[1] * v[2] - u[2] * v[1]), double(u[2] * v[0] - u[0] * v[2]),
                   double(u[0] * v[1] - u[1] * v[0])};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero normal means the corners coincide or lie on one line, so they define no plane.
    if (length <= 0)
        return false;
    int64_t k[3];
    // The normal is scaled to length 10000 so that integers suffice from here on: a 45 degree
    // slope rising along x gives (-7071, 0, 7071).
    for (int i = 0; i < 3; ++i)
        k[i] = static_cast<int64_t>(n[i] * 10000.0 / length);
    int64_t d = -(k[0] * c[0].x + k[1] * c[0].y + k[2] * c[0].z);
    // A triangle facing down is turned over. Swapping two corners reverses the winding, while
    // negating k and d together leaves the plane the same. d came from the old first corner but
    // holds for all three, as they share the plane.
    if (k[2] < 0) {
        std::swap(c[0], c[1]);
        for (int64_t& e : k)
            e = -e;
        d = -d;
    }
    // Drops planes within about 0.6 degrees of vertical, and keeps the divisions by k[2] below
    // away from zero.
    if (k[2] <= 100)
        return false;
    // Upward-facing corners run anticlockwise; the inside test wants them clockwise.
    poly.c[0] = c[0];
    poly.c[1] = c[2];
    poly.c[2] = c[1];
    poly.c[3] = KSL::Point(0, 0, KSL::Point::NoHeight);
    // Solves the plane equation for z, with slopes in ten-thousandths: the normal (-7071, 0, 7071)
    // gives kx = 70710000 / 7071 = 10000, one unit up per unit of x.
    poly.kx = -k[0] * 10000 / k[2];
    poly.ky = -k[1] * 10000 / k[2];
    poly.z0 = -d / k[2];
    poly.object = object;
    return true;
}

bool Near(const KSL::Point& a, const KSL::Point& b)
{
    // Corners up to 4 units apart on each axis count as the same one.
    return std::abs(a.x - b.x) < 5 && std::abs(a.y - b.y) < 5 && std::abs(a.z - b.z) < 5;
}

// Merges `second` into `first` when it lies in first's plane, shares one edge and the quad is convex.
bool MergeIntoQuad(Poly& first, const Poly& second)
{
    int64_t deviation = 0;
    // The height errors of the three corners add up: 3 + 3 + 3 = 9 still merges, 4 + 3 + 3 = 10
    // does not.
    for (int i = 0; i < 3; ++i)
        deviation += std::llabs(Poly::GetZ(first, second.c[i]) - second.c[i].z);
    if (deviation >= 10)
        return false;
    bool shared[3] = {};
    int sharedCount = 0, outside = -1;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            if (Near(second.c[i], first.c[j]))
                shared[i] = true;
        if (shared[i])
            ++sharedCount;
        else
            outside = i;
    }
    // Three shared corners mean the same triangle again, fewer than two mean no common edge;
    // neither makes a quad.
    if (sharedCount != 2)
        return false;
    // Insert the new corner on the shared edge of the first triangle.
    for (int e = 0; e < 3; ++e) {
        const KSL::Point& a = first.c[e];
        const KSL::Point& b = first.c[(e + 1) % 3];
        const bool aShared = std::any_of(second.c, second.c + 3, [&](const KSL::Point& p) { return Near(p, a); });
        const bool bShared = std::any_of(second.c, second.c + 3, [&](const KSL::Point& p) { return Near(p, b); });
        if (!aShared || !bShared)
            continue;
        // Placing the new corner between a and b keeps the winding. Triangle (0, 0), (0, 100),
        // (100, 0) with the new corner (100, 100) becomes (0, 100), (100, 100), (100, 0), (0, 0).
        const KSL::Point quad[4] = {a, second.c[outside], b, first.c[(e + 2) % 3]};
        // A left turn would make the quad concave, and Contains2D's test against every edge only
        // works for convex shapes.
        for (int i = 0; i < 4; ++i)
            if (Cross(quad[i], quad[(i + 1) % 4], quad[(i + 2) % 4]) > 0)
                return false;
        // Only the corners change: first keeps its own plane and object, so both triangles should
        // belong to one object.
        std::copy(quad, quad + 4, first.c);
        return true;
    }
    return false;
}

// The cell columns each of 18 rows reaches (one margin row above and below the tile).
struct Spans {
    static constexpr int kRows = kCells + 2;
    int32_t min[kRows], max[kRows];

    Spans()
    {
        // A row no edge touches keeps min above max, so a loop over its columns runs zero times
        // and Inside answers false.
        std::fill(min, min + kRows, INT32_MAX);
        std::fill(max, max + kRows, INT32_MIN);
    }
    void Mark(int32_t column, int32_t row)
    {
        // Rows outside the band are dropped, but columns are stored unclipped, so Inside still
        // knows when a polygon goes on past the tile's side.
        if (row < 0 || row >= kRows)
            return;
        min[row] = std::min(min[row], column);
        max[row] = std::max(max[row], column);
    }
    // An integer line walk from cell to cell.
    void Edge(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int32_t error = dx + dy;
        for (;;) {
            Mark(x0, y0);
            if (x0 == x1 && y0 == y1)
                return;
            // One error term serves both axes, so a step may go diagonally: from (0, 0) to (2, 1)
            // the walk marks (0, 0), (1, 1) and (2, 1).
            const int32_t twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x0 += sx;
            }
            if (twice <= dx) {
                error += dx;
                y0 += sy;
            }
        }
    }
    // Strict on both sides, because the outermost marked cells hold an edge and may be covered
    // only in part.
    bool Inside(int32_t row, int32_t column) const { return min[row] < column && column < max[row]; }
};

int32_t TerrainHeight(const KSL::Point& point, bool useWater)
{
    const Terrain* terrain = S().terrain;
    if (!terrain)
        return 0;
    return useWater ? terrain->GetSurfaceHeight(point) : terrain->GetHeight(point);
}

int32_t HeightInTile(const Tile& tile, const KSL::Point& point, bool useWater, GameObject** owner)
{
    // Needs coordinates of 0 or more, which GetHeight's clamping provides. Point (3450, 650) is at
    // x 250 within its tile, so column 1, row 3, entry 3 * 16 + 1 = 49.
    const size_t cell = size_t((point.y % kTile) / kCell * kCells + (point.x % kTile) / kCell);
    // A fixed height carries no object, so a caller who wants the owner reads the table that keeps
    // its lists.
    const int32_t entry = owner ? tile.owners[cell] : tile.plain[cell];
    if (entry > 0)
        return entry;
    int32_t result = TerrainHeight(point, useWater);
    if (entry == 0)
        return result;
    const size_t at = size_t(-entry - 1);
    const int32_t count = tile.lists[at];
    for (int32_t k = 1; k <= count; ++k) {
        const int32_t reference = tile.lists[at + size_t(k)];
        const Poly& poly = tile.polys[size_t(std::abs(reference) - 1)];
        // A positive reference covers the whole cell and skips the corner test.
        if (reference <= 0 && !Poly::Contains2D(poly, point))
            continue;
        const int64_t h = Poly::GetZ(poly, point);
        // Strictly higher, so on a tie the ground or the earlier surface keeps the point.
        if (h > result) {
            result = static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
            // An object waiting for collection still lends its height here but is not handed out
            // as the owner.
            if (owner && poly.object && !(poly.object->flags & gofWaitingGC))
                *owner = poly.object;
        }
    }
    return result;
}

bool HasSurfacesUpTheChain(const GameObject* object)
{
    // One ancestor without surfaces, or one marked as a template, rules the object out, so an
    // attached part counts only while its whole chain does.
    for (; object; object = object->GetParent())
        if (!(object->enumFlags & efSurfaces) || (object->enumFlags & efTemplate))
            return false;
    return true;
}

} // namespace

bool IsLeftOfLine2D(const KSL::Point& a, const KSL::Point& b, const KSL::Point& p)
{
    // In 64 bits: world coordinates of a large map overflow the 32-bit products.
    return Cross(a, b, p) > 0;
}

bool Poly::Contains2D(const Poly& poly, const KSL::Point& p)
{
    const KSL::Point* c = poly.c;
    // A point on an edge gives a cross product of 0 and counts as inside, so polygons sharing an
    // edge leave no gap along it.
    if (IsLeftOfLine2D(c[0], c[1], p))
        return false;
    if (!c[3].HasHeight())
        return !IsLeftOfLine2D(c[1], c[2], p) && !IsLeftOfLine2D(c[2], c[0], p);
    return !IsLeftOfLine2D(c[1], c[2], p) && !IsLeftOfLine2D(c[2], c[3], p) && !IsLeftOfLine2D(c[3], c[0], p);
}

int64_t Poly::GetZ(const Poly& poly, const KSL::Point& p)
{
    // With kx = 10000, ky = 0 and z0 = -3000, a point at x = 3200 gets 3200 - 3000 = 200. The
    // formula also answers outside the polygon, which MergeIntoQuad uses to test foreign corners.
    return (int64_t(p.y) * poly.ky + int64_t(p.x) * poly.kx) / 10000 + poly.z0;
}

void WalkableSurfaces::Init(IRealm* realm)
{
    // Detaches the previous terrain first, which would otherwise go on pointing at these heights.
    Release();
    State& s = S();
    s.realm = realm;
    s.terrain = realm ? realm->GetTerrain() : nullptr;
    const KSL::Point size = realm && realm->GetMap() ? realm->GetMap()->GetSize() : KSL::Point(0, 0);
    s.width = std::max(size.x, 0);
    s.height = std::max(size.y, 0);
    // Rounded up so that a partial tile at the edge counts: a width of 6500 gives 9699 / 3200 = 3
    // tiles.
    s.across = (s.width + kTile - 1) / kTile;
    s.down = (s.height + kTile - 1) / kTile;
    // Everything starts dirty, so the first Update during a session builds the whole map.
    s.dirty.assign(size_t(s.across) * size_t(s.down), 1);
    s.anyDirty = true;
    s.tiles.clear();
    s.tiles.resize(s.dirty.size());
    if (s.terrain)
        s.terrain->walkable = &s.heights;
}

void WalkableSurfaces::Release()
{
    State& s = S();
    // Taken back only while it is still ours, so heights set by someone else stay in place.
    if (s.terrain && s.terrain->walkable == &s.heights)
        s.terrain->walkable = nullptr;
    s.dirty.clear();
    s.tiles.clear();
    s.retired.clear();
    s.realm = nullptr;
    s.terrain = nullptr;
    // With zero tiles each way, the range checks in TileAt, RebuildTile and BuildTile refuse every
    // index.
    s.across = s.down = 0;
    s.anyDirty = false;
}

IRealm* WalkableSurfaces::HeldRealm()
{
    return S().realm;
}

void WalkableSurfaces::InvalidateRect(const KSL::Box& box)
{
    State& s = S();
    if (!s.realm || s.tiles.empty() || box.max.x < 0 || box.max.y < 0 || box.min.x > s.width || box.min.y > s.height)
        return;
    // A box partly off the map is pulled in to the border tiles; x from 3100 to 3300 marks tiles 0
    // and 1. The early return on empty tiles guarantees a count of at least 1, which the clamp
    // needs.
    const auto clampTile = [](int32_t v, int32_t count) { return std::clamp(v / kTile, 0, count - 1); };
    for (int32_t ty = clampTile(box.min.y, s.down); ty <= clampTile(box.max.y, s.down); ++ty)
        for (int32_t tx = clampTile(box.min.x, s.across); tx <= clampTile(box.max.x, s.across); ++tx)
            s.dirty[size_t(ty) * size_t(s.across) + size_t(tx)] = 1;
    s.anyDirty = true;
}

bool WalkableSurfaces::AnyTileIn(const KSL::Box& box)
{
    const State& s = S();
    if (s.tiles.empty())
        return false;
    const int32_t x0 = std::max(0, box.min.x / kTile), y0 = std::max(0, box.min.y / kTile);
    // Errs on the wide side: a box ending at 3201 looks as far as tile 2, though 3201 lies in tile
    // 1. A true answer therefore means a tile may be near, while false rules it out.
    const int32_t x1 = std::min((box.max.x + kTile - 1) / kTile, s.across - 1);
    const int32_t y1 = std::min((box.max.y + kTile - 1) / kTile, s.down - 1);
    for (int32_t ty = y0; ty <= y1; ++ty)
        for (int32_t tx = x0; tx <= x1; ++tx)
            if (s.tiles[size_t(ty) * size_t(s.across) + size_t(tx)])
                return true;
    return false;
}

void WalkableSurfaces::Update()
{
    State& s = S();
    // Done before the early return, so old tiles are freed even when nothing is dirty. Those
    // retired by the rebuilds below wait for the next call.
    s.retired.clear();
    if (!s.realm || !s.anyDirty || !g_pGameSession)
        return;
    // BuildTile clears each tile's own mark. Without a session the return above leaves all marks
    // standing for a later call.
    s.anyDirty = false;
    for (int32_t ty = 0; ty < s.down; ++ty)
        for (int32_t tx = 0; tx < s.across; ++tx)
            if (s.dirty[size_t(ty) * size_t(s.across) + size_t(tx)])
                RebuildTile(tx, ty);
}

void WalkableSurfaces::RebuildTile(int32_t tx, int32_t ty)
{
    State& s = S();
    if (!s.realm || tx < 0 || ty < 0 || tx >= s.across || ty >= s.down)
        return;
    std::vector<ObjectTriangles> objects;
    // Reaches 4000 units past the tile, within the map, because an object standing in a
    // neighbouring tile can extend its surfaces into this one.
    KSL::Box search(
        KSL::Point(std::max(tx * kTile - 4000, 0), std::max(ty * kTile - 4000, 0)),
        KSL::Point(std::min((tx + 1) * kTile + 4000, s.width), std::min((ty + 1) * kTile + 4000, s.height)));
    ObjectVector found;
    if (IMap* map = s.realm->GetMap())
        map->CollectBox(search, found, efVisible | efSurfaces | efWalkable, ~0u);
    const KSL::Box tile(KSL::Point(tx * kTile, ty * kTile), KSL::Point((tx + 1) * kTile, (ty + 1) * kTile));
    for (GameObject* object : found) {
        if (!HasSurfacesUpTheChain(object))
            continue;
        const Entity* entity = object->GetEntity();
        if (!entity || entity->GetSurfaceCount(object->state, kSurfWalk) == 0)
            continue;
        const int32_t v = entity->GetSurfacesRadius(object->state);
        const KSL::Box reach(KSL::Point(object->pos.x - v, object->pos.y - v),
                             KSL::Point(object->pos.x + v + 1, object->pos.y + v + 1));
        // Touching borders do not count. For a tile starting at 3200, an object at 3000 with
        // radius 199 reaches 3200 and is dropped; radius 200 reaches 3201 and stays.
        if (reach.max.x <= tile.min.x || reach.min.x >= tile.max.x || reach.max.y <= tile.min.y ||
            reach.min.y >= tile.max.y)
            continue;
        ObjectTriangles entry;
        entry.object = object;
        object->GetSurfaces(entry.triangles, kSurfWalk);
        // Only the first 64 triangles of an object take part; of 70, the last six are ignored.
        if (entry.triangles.size() > kMaxObjectSurfaces)
            entry.triangles.resize(kMaxObjectSurfaces);
        objects.push_back(std::move(entry));
    }
    BuildTile(tx, ty, objects);
}

void WalkableSurfaces::BuildTile(int32_t tx, int32_t ty, const std::vector<ObjectTriangles>& objects)
{
    State& s = S();
    if (tx < 0 || ty < 0 || tx >= s.across || ty >= s.down)
        return;
    auto tile = std::make_unique<Tile>();
    std::array<std::vector<int32_t>, size_t(kCells * kCells)> references;
    // One cell is taken off y so that span row 0 is the margin above the tile and rows 1 to 16 are
    // its own.
    const KSL::Point origin(tx * kTile, ty * kTile - kCell);
    for (const ObjectTriangles& source : objects) {
        std::vector<Poly> polys;
        for (const Entity::Surface& triangle : source.triangles) {
            Poly poly;
            if (MakeTriangle(triangle, source.object, poly))
                polys.push_back(poly);
        }
        std::vector<bool> merged(polys.size(), false);
        // Merging stays within one object, so each polygon has a single owner. A triangle stops
        // looking once it has become a quad, and its absorbed partner is skipped below.
        for (size_t i = 0; i < polys.size(); ++i)
            for (size_t j = i + 1; j < polys.size() && !polys[i].c[3].HasHeight(); ++j)
                if (!merged[j] && !polys[j].c[3].HasHeight() && MergeIntoQuad(polys[i], polys[j]))
                    merged[j] = true;
        for (size_t i = 0; i < polys.size(); ++i) {
            if (merged[i])
                continue;
            const Poly& poly = polys[i];
            const int corners = poly.c[3].HasHeight() ? 4 : 3;
            Spans spans;
            for (int k = 0; k < corners; ++k) {
                const KSL::Point& a = poly.c[k];
                const KSL::Point& b = poly.c[(k + 1) % corners];
                spans.Edge(FloorDiv(a.x - origin.x, kCell), FloorDiv(a.y - origin.y, kCell),
                           FloorDiv(b.x - origin.x, kCell), FloorDiv(b.y - origin.y, kCell));
            }
            // Numbered from 1, because the sign tells whole from partial cover and 0 has no sign.
            const auto k = static_cast<int32_t>(tile->polys.size() + 1);
            bool reached = false;
            for (int32_t row = 1; row <= kCells; ++row) {
                const int32_t first = std::max(spans.min[row], 0), last = std::min(spans.max[row], kCells - 1);
                for (int32_t column = first; column <= last; ++column) {
                    auto& list = references[size_t(row - 1) * kCells + size_t(column)];
                    // A full cell ignores further surfaces, so the order of objects and polygons
                    // decides which eight it keeps.
                    if (list.size() >= size_t(kMaxCellReferences))
                        continue;
                    // The rows above and below must be inside too, since an edge can cut a cell's
                    // corner while the line walk marks only its neighbour.
                    const bool whole =
                        spans.Inside(row - 1, column) && spans.Inside(row, column) && spans.Inside(row + 1, column);
                    list.push_back(whole ? k : -k);
                    reached = true;
                }
            }
            // A polygon no cell accepted is not stored, and its number goes to the next one; no
            // list refers to it yet.
            if (reached)
                tile->polys.push_back(poly);
        }
    }
    for (size_t cell = 0; cell < references.size(); ++cell) {
        if (references[cell].empty())
            continue;
        // The first list, at position 0, becomes entry -1; after its count and three references
        // the next starts at 4 and becomes -5. At most 256 * 9 = 2304 entries arise, which fits 16
        // bits.
        const auto entry = static_cast<int16_t>(-static_cast<int32_t>(tile->lists.size()) - 1);
        tile->owners[cell] = tile->plain[cell] = entry;
        tile->lists.push_back(static_cast<int32_t>(references[cell].size()));
        tile->lists.insert(tile->lists.end(), references[cell].begin(), references[cell].end());
    }
    const size_t index = size_t(ty) * size_t(s.across) + size_t(tx);
    if (s.tiles[index])
        s.retired.push_back(std::move(s.tiles[index]));
    s.dirty[index] = 0;
    // Without polygons the slot stays null, and queries go straight to the terrain.
    if (tile->polys.empty())
        return;
    // Cells whose corners all lie at one height answer without a polygon test. Cells without a
    // surface keep asking the ground, which shaping may change without touching the tile.
    for (int32_t j = 0; j < kCells; ++j)
        for (int32_t i = 0; i < kCells; ++i) {
            if (references[size_t(j) * kCells + size_t(i)].empty())
                continue;
            const int32_t x = tx * kTile + i * kCell, y = ty * kTile + j * kCell;
            // Asked without an owner, so it reads the plain table, where this cell still holds its
            // list.
            const int32_t h = HeightInTile(*tile, KSL::Point(x, y), false, nullptr);
            const bool level = std::abs(HeightInTile(*tile, KSL::Point(x + 199, y), false, nullptr) - h) < 4 &&
                               std::abs(HeightInTile(*tile, KSL::Point(x, y + 199), false, nullptr) - h) < 4 &&
                               std::abs(HeightInTile(*tile, KSL::Point(x + 199, y + 199), false, nullptr) - h) < 4;
            // Zero and negative entries have other meanings and the table is 16 bits wide, so only
            // heights 1 to 32767 can be fixed. Corners at 500, 502, 503 and 501 store 500. The
            // owners table keeps the list.
            if (level && h > 0 && h < 32768)
                tile->plain[size_t(j) * kCells + size_t(i)] = static_cast<int16_t>(h);
        }
    s.tiles[index] = std::move(tile);
}

int32_t WalkableSurfaces::GetHeight(const KSL::Point& point, bool useWater, GameObject** owner)
{
    const State& s = S();
    if (s.tiles.empty())
        return 0;
    // Points off the map take the height of the nearest border point. Existing tiles imply a width
    // and height of at least 1, so the clamp range is valid.
    const KSL::Point p(std::clamp(point.x, 0, s.width - 1), std::clamp(point.y, 0, s.height - 1));
    // HeightInTile writes the owner only when a surface wins, so null has to be set beforehand to
    // mean the ground.
    if (owner)
        *owner = nullptr;
    const Tile* tile = s.tiles[size_t(p.y / kTile) * size_t(s.across) + size_t(p.x / kTile)].get();
    if (!tile)
        return TerrainHeight(p, useWater);
    return HeightInTile(*tile, p, useWater, owner);
}

RayHit WalkableSurfaces::IntersectRay(bool useWater, const float origin[3], const float direction[3], int32_t width,
                                      int32_t height)
{
    // The march samples GetHeight, so the ray meets bridges and platforms as well as the ground.
    return MarchRay(origin, direction, std::max(width, 0), std::max(height, 0),
                    [useWater](int32_t x, int32_t y) { return GetHeight(KSL::Point(x, y), useWater); });
}

size_t WalkableSurfaces::EstimateTileBytes(const Tile& tile)
{
    // A tile record's reported size: its two 512-byte cell tables, 80 bytes per surface and 4 per
    // list entry, counted by capacity so that memory reserved but not yet filled shows too.
    constexpr size_t kCellTables = 1024, kSurface = 80, kListEntry = 4;
    // Room for 40 surfaces and 100 list entries gives 1024 + 3200 + 400 = 4624.
    return kCellTables + kSurface * tile.polys.capacity() + kListEntry * tile.lists.capacity();
}

const WalkableSurfaces::Tile* WalkableSurfaces::TileAt(int32_t tx, int32_t ty)
{
    const State& s = S();
    // Null also comes back for a tile inside the map that holds no surfaces.
    if (tx < 0 || ty < 0 || tx >= s.across || ty >= s.down)
        return nullptr;
    return s.tiles[size_t(ty) * size_t(s.across) + size_t(tx)].get();
}

} // namespace KGE
