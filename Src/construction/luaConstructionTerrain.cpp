// The scripts' claims on the terrain's height vertices, and the outlines of objects' surfaces.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaGeometryValues.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/objects/objSurfaceCache.h"
#include "KSL/math/crPoly2D.h"
#include "Src/construction/SurfacePolygonPool.h"
#include "Src/construction/TerrainBlockGrid.h"
#include "Src/construction/luaConstruction.h"

#include <bit>

namespace {

// Kept between calls so that its storage is reused; TerrainBlock fits it to the terrain's rows
// before drawing into it.
SpanRaster g_cellRaster(200);

// Claims or releases the terrain cells under the object's build surfaces, one triangle at a time.
// The answer is true when the object has any such surface, whether or not a cell changed.
int TerrainBlock(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    bool set = false;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj_Bool(L, object, set), 1, object)) {
        KGE::LuaReportError(L, error, 1);
        return KGE::LuaReturnBool(L, false);
    }
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    if (!realm) {
        KGE::LuaReportError(L, "pRealm", 1);
        return KGE::LuaReturnBool(L, false);
    }
    KGE::Terrain* terrain = realm->GetTerrain();
    if (!terrain) {
        KGE::LuaReportError(L, "pTerrain", 1);
        return KGE::LuaReturnBool(L, false);
    }
    TerrainBlockBits& grid = EnsureBlockGrid(*terrain);
    std::vector<KGE::Entity::Surface> surfaces;
    object->GetWorldSurfaces(KGE::kSurfBuild, surfaces);
    // The number of rows can differ after another terrain is loaded, so it is checked on each
    // call, and the raster is resized only when it no longer matches.
    if (g_cellRaster.Rows() != terrain->PointsDown())
        g_cellRaster.Resize(terrain->PointsDown());
    for (const KGE::Entity::Surface& s : surfaces) {
        g_cellRaster.AddTriangle(s.v[0], s.v[1], s.v[2], false);
        SetSpanCells(g_cellRaster, grid, set);
    }
    return KGE::LuaReturnBool(L, !surfaces.empty());
}

int TerrainBlockHash(lua_State* L)
{
    // Before any grid exists the hash is that of a grid of no blocks.
    const TerrainBlockBits* grid = CurrentBlockGrid();
    // The hash is converted to a signed number, so scripts may see a negative value; it is meant
    // for comparing, not for ordering.
    return KGE::LuaReturnInt(L, static_cast<int32_t>(grid ? grid->Hash() : TerrainBlockBits().Hash()));
}

// Works on a copy, so the pool's outline is not altered by the offset. A nonzero offset requires a
// convex polygon.
int ReturnPolygon(lua_State* L, const KSL::Point* points, size_t count, int32_t offset)
{
    std::vector<KSL::Point> polygon(points, points + count);
    if (offset != 0) {
        std::vector<KSL::Point> grown;
        KSL::OffsetConvexPoly2D(polygon.data(), static_cast<int32_t>(polygon.size()), offset, grown);
        polygon = std::move(grown);
    }
    return KGE::LuaReturnPointVec(L, polygon);
}

// Tries the pooled outline first, for classes flagged cf3DBlockPass, and otherwise builds a convex
// hull from the object's surfaces. The script gets false when neither gives a polygon.
int GetRelativeSurfacesPoly(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    int32_t typeMask = 0, offset = 0;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj_Int_Int(L, object, typeMask, offset), 1, object)) {
        KGE::LuaReportError(L, error, 1);
        return KGE::LuaReturnBool(L, false);
    }
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    KGE::Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (terrain && object->classInfo && (object->classInfo->classFlags & KGE::cf3DBlockPass)) {
        EnsureSurfacePool(*terrain);
        // The type mask plays no part on this path. An empty outline falls through to the surfaces
        // below.
        const std::span<const KSL::Point> outline = PoolPolygon(object, *terrain);
        if (!outline.empty())
            return ReturnPolygon(L, outline.data(), outline.size(), offset);
    }
    // An empty mask has no highest bit: the calculation below would give 31 - 32 = -1, which is no
    // surface type.
    if (typeMask == 0)
        return KGE::LuaReturnBool(L, false);
    // Takes the highest set bit and ignores the others. A mask of 20, binary 10100, has 27 leading
    // zeros and so gives type 4.
    const int32_t type = 31 - std::countl_zero(static_cast<uint32_t>(typeMask));
    std::vector<KGE::Entity::Surface> surfaces;
    if (!KGE::ObjSurfaceCache::Lookup(object, type, surfaces)) {
        object->GetWorldSurfaces(type, surfaces);
        // An empty result is stored like any other.
        KGE::ObjSurfaceCache::Store(object, type, surfaces);
    }
    if (surfaces.empty())
        return KGE::LuaReturnBool(L, false);
    // The corners of all triangles go into one hull, so separate or concave surfaces come back as
    // a single outline that also covers the gaps between them.
    std::vector<KSL::Point> corners;
    for (const KGE::Entity::Surface& s : surfaces)
        corners.insert(corners.end(), std::begin(s.v), std::end(s.v));
    std::vector<KSL::Point> hull;
    KSL::ConvexHull2D(corners.data(), static_cast<int32_t>(corners.size()), hull);
    return ReturnPolygon(L, hull.data(), hull.size(), offset);
}

const luaL_Reg kGlobals[] = {
    {"TerrainBlock", TerrainBlock},
    {"GetRelativeSurfacesPoly", GetRelativeSurfacesPoly},
    {"TerrainBlockHash", TerrainBlockHash},
};

} // namespace

// The table has no closing null entry; its length travels in the span.
std::span<const luaL_Reg> ConstructionTerrainGlobals()
{
    return kGlobals;
}
