/*
 * Finds the outline of an object's surfaces above ground and water and keeps it in one shared
 * array of points. PoolPolygon looks the object up by handle; if nothing is stored,
 * AboveGroundPoints draws the surface triangles not wholly sunk in the ground on a 50-unit raster
 * and keeps the grid points where the triangle's plane is high enough, and their convex hull is
 * appended. EnsureSurfacePool has to run first for the terrain: it sizes the raster, without whose
 * rows no point is found, and empties the pool when the terrain changes.
 */
#include "Src/construction/SurfacePolygonPool.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crPoly2D.h"
#include "Src/construction/SpanRaster.h"

#include <unordered_map>
#include <vector>

namespace {

constexpr size_t kPoolPoints = 20000;
constexpr int32_t kCell = 50;

struct Pool {
    int32_t terrain = 0; // the instance number of the terrain it was filled for
    int32_t width = 0, height = 0;
    std::vector<KSL::Point> points;
    // Per object (by handle) its range as (first << 16) | last.
    std::unordered_map<uint32_t, uint32_t> ranges;
};

Pool g_pool;
SpanRaster g_fineRaster(kCell);

// The plane through the triangle, as z at (x, y).
struct Plane {
    int64_t nx, ny, nz, d;
    bool Valid() const { return nz != 0; }
    int64_t HeightAt(int64_t x, int64_t y) const { return (d - nx * x - ny * y) / nz; }
};

// The normal is the cross product of two sides; its nz is zero for an upright triangle, which has
// no single height at (x, y). Corners (0, 0, 0), (100, 0, 0) and (0, 100, 50) give ny = -5000, nz
// = 10000 and d = 0, so the height at (0, 50) is 25.
Plane PlaneOf(const KSL::Point v[3])
{
    const int64_t ax = v[1].x - v[0].x, ay = v[1].y - v[0].y, az = v[1].z - v[0].z;
    const int64_t bx = v[2].x - v[0].x, by = v[2].y - v[0].y, bz = v[2].z - v[0].z;
    Plane plane{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0};
    plane.d = plane.nx * v[0].x + plane.ny * v[0].y + plane.nz * v[0].z;
    return plane;
}

bool AllAtOrBelowGround(const KSL::Point v[3], const KGE::Terrain& terrain)
{
    // A corner without a height counts as above, so its triangle is still drawn.
    for (int i = 0; i < 3; ++i)
        if (!v[i].HasHeight() || v[i].z > terrain.GetHeight(v[i]))
            return false;
    return true;
}

std::vector<KSL::Point> AboveGroundPoints(KGE::GameObject* object, const KGE::Terrain& terrain)
{
    std::vector<KGE::Entity::Surface> surfaces;
    object->GetWorldSurfaces(KGE::kSurfBlockPass, surfaces);
    std::vector<KSL::Point> points;
    for (const KGE::Entity::Surface& s : surfaces) {
        if (AllAtOrBelowGround(s.v, terrain))
            continue;
        const Plane plane = PlaneOf(s.v);
        g_fineRaster.AddTriangle(s.v[0], s.v[1], s.v[2], true);
        g_fineRaster.ForEachSpan([&](int32_t row, int32_t xMin, int32_t xMax) {
            for (int32_t cx = xMin; cx <= xMax; ++cx) {
                const KSL::Point p(cx * kCell, row * kCell);
                const int64_t ground = std::max(terrain.GetHeight(p), terrain.GetWaterHeight(p));
                if (plane.Valid() && plane.HeightAt(p.x, p.y) >= ground)
                    points.push_back(p);
            }
            return true;
        });
    }
    return points;
}

} // namespace

void EnsureSurfacePool(KGE::Terrain& terrain)
{
    // By instance, not address: a new realm's terrain may be allocated where the old one was.
    if (g_pool.terrain == terrain.instance && g_pool.width == terrain.PointsAcross() &&
        g_pool.height == terrain.PointsDown())
        return;
    g_pool.terrain = terrain.instance;
    g_pool.width = terrain.PointsAcross();
    g_pool.height = terrain.PointsDown();
    g_pool.points.clear();
    g_pool.points.reserve(kPoolPoints);
    // The words name points of the emptied pool: they go with it.
    g_pool.ranges.clear();
    g_fineRaster.Resize(terrain.PointsDown() * 4);
}

std::span<const KSL::Point> PoolPolygon(KGE::GameObject* object, KGE::Terrain& terrain)
{
    uint32_t& range = g_pool.ranges[object->handle];
    if (range == 0) {
        const std::vector<KSL::Point> points = AboveGroundPoints(object, terrain);
        std::vector<KSL::Point> hull;
        KSL::ConvexHull2D(points.data(), static_cast<int32_t>(points.size()), hull);
        const size_t first = g_pool.points.size();
        // Staying within the reserved points means the array does not move, so spans handed out
        // earlier keep pointing at their outlines until the pool is emptied.
        if (!hull.empty() && hull.size() <= kPoolPoints - first) {
            g_pool.points.insert(g_pool.points.end(), hull.begin(), hull.end());
            // Four points stored from index 3 give 3 << 16 | 6; indexes stay below 20000, so each
            // half has room.
            range = static_cast<uint32_t>(first << 16 | (g_pool.points.size() - 1));
        }
    }
    if (range == 0)
        return {};
    const size_t first = range >> 16, last = range & 0xffff;
    return std::span<const KSL::Point>(g_pool.points.data() + first, last - first + 1);
}
