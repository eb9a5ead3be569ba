#pragma once
// The ground units walk on above the terrain: the walk surfaces of bridges, walls, stairs and
// platforms, cut into 3200-unit tiles of 16 x 16 cells. A cell holds a fixed height, nothing, or a
// short list of the surface polygons over it. Tiles are rebuilt on the script thread when objects
// with walk surfaces change; a replaced tile lives until the next update, so readers on other
// threads never see freed memory.
#include "KGE/map/terrain/geRayMarch.h"
#include "KGE/obj/entities/objEntity.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace KGE {

class GameObject;
class IRealm;

// Whether p lies strictly left of the line from a to b.
bool IsLeftOfLine2D(const KSL::Point& a, const KSL::Point& b, const KSL::Point& p);

class WalkableSurfaces {
public:
    static constexpr int32_t kTile = 3200;
    static constexpr int32_t kCell = 200;
    static constexpr int32_t kCells = 16;
    static constexpr int32_t kMaxCellReferences = 8;
    static constexpr size_t kMaxObjectSurfaces = 64;

    // A triangle, or a quad when the fourth corner has a height. The corners wind so that the
    // inside lies right of every edge; the plane is z = (y ky + x kx) / 10000 + z0.
    struct Poly {
        KSL::Point c[4];
        int64_t kx = 0, ky = 0, z0 = 0;
        GameObject* object = nullptr;
        static bool Contains2D(const Poly& poly, const KSL::Point& p);
        static int64_t GetZ(const Poly& poly, const KSL::Point& p);
    };

    // Cell entries: > 0 a fixed height, 0 nothing, e < 0 the list at position -e - 1 of `lists`
    // (a count, then references: +k polygon k covers the cell, -k it covers part of it).
    struct Tile {
        int16_t owners[kCells * kCells] = {};
        int16_t plain[kCells * kCells] = {};
        std::vector<Poly> polys;
        std::vector<int32_t> lists;
    };

    // One object's walk triangles in world coordinates.
    struct ObjectTriangles {
        GameObject* object = nullptr;
        std::vector<Entity::Surface> triangles;
    };

    static void Init(IRealm* realm);
    static void Release();
    static IRealm* HeldRealm();
    static void InvalidateRect(const KSL::Box& box);
    static bool AnyTileIn(const KSL::Box& box);
    // Frees the retired tiles, then rebuilds the dirty ones while a game session runs.
    static void Update();
    static void RebuildTile(int32_t tx, int32_t ty);
    // Builds and installs a tile from the given objects' walk triangles.
    static void BuildTile(int32_t tx, int32_t ty, const std::vector<ObjectTriangles>& objects);
    // The highest of the ground (or the water surface) and the surfaces over the point; 0 before
    // Init. With `owner` the surface's object, or null for the ground.
    static int32_t GetHeight(const KSL::Point& point, bool useWater, GameObject** owner = nullptr);
    static RayHit IntersectRay(bool useWater, const float origin[3], const float direction[3], int32_t width,
                               int32_t height);
    static const Tile* TileAt(int32_t tx, int32_t ty);
    // The memory a tile is reported to use in the statistics.
    static size_t EstimateTileBytes(const Tile& tile);
};

} // namespace KGE
