/*
 * Turns the surroundings of a planned move into flat obstacles: triangles from object surfaces and
 * terrain, circles from units. CollectCollideObstacles converts the script's values to world units
 * and runs EnumCollectObstacles over the objects near the path. During that pass surfaces are cut
 * to a height band above the ground, while units are only noted. ApplyUnitFilter has to follow, as
 * it alone makes circles of them, after asking the script's filter if there is one. Terrain cells
 * are added last.
 */
#include "KGE/map/collision/geCollisionObstacles.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/lua/luaBase.h"
#include "KGE/lua/luaCallbackScope.h"
#include "KGE/lua/luaCalls.h"
#include "KGE/lua/luaHeaders.h"
#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/queries/geMapEnumerators.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geTerrainPassability.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/objects/objLuaTable.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>

namespace KGE {

namespace {

// Heights above the ground between which a surface blocks. What hangs more than 200 above the
// ground or lies more than 5 below it is no obstacle.
constexpr int32_t kBandLow = -5;
constexpr int32_t kBandHigh = 200;
constexpr int64_t kLongEdgeSquared = 150 * 150;
// A triangle is halved at most six times over, which makes up to 64 pieces.
constexpr int kMaxSplitDepth = 6;
// Steep: a rise of more than 200 along a cell side or 282.8 along its diagonal.
constexpr int32_t kSteepSide = 200;
// This is 200 times the square root of two, so the diagonal is held to the same slope as the
// sides.
constexpr float kSteepDiagonal = 282.8f;
// Flooded: water more than 60 deep on average over the triangle's corners.
constexpr int32_t kFloodedSum = 3 * 60;

// Height is dropped here, leaving an outline on the map in collision units. Terrain triangles
// carry a null object.
ObstacleTriangle ToObstacle(const KSL::Point& a, const KSL::Point& b, const KSL::Point& c, GameObject* object)
{
    return {{a.x * kCollisionScale, b.x * kCollisionScale, c.x * kCollisionScale},
            {a.y * kCollisionScale, b.y * kCollisionScale, c.y * kCollisionScale},
            object};
}

int64_t EdgeSquared(const KSL::Point& a, const KSL::Point& b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

// The sums are taken in 64 bits because two large coordinates can exceed 32. The middle has a
// height only when both ends have one.
KSL::Point Midpoint(const KSL::Point& a, const KSL::Point& b)
{
    const bool height = a.HasHeight() && b.HasHeight();
    return KSL::Point(static_cast<int32_t>((int64_t(a.x) + b.x) / 2), static_cast<int32_t>((int64_t(a.y) + b.y) / 2),
                      height ? static_cast<int32_t>((int64_t(a.z) + b.z) / 2) : KSL::Point::NoHeight);
}

// Height above the visible ground, in 64 bits: a corner without a height lies far above the band.
int64_t HeightAboveGround(const Terrain& terrain, const KSL::Point& p)
{
    return int64_t(p.z) - terrain.GetHeight(p);
}

// Cuts a surface down to the part within the band, in two stages. Long triangles are split first,
// because the ground is sampled only at corners and the smaller pieces follow its shape more
// closely. Pieces that are short enough, or at the depth limit, are then clipped.
void BandCut(const Terrain& terrain, const KSL::Point (&c)[3], GameObject* object, int depth,
             std::vector<ObstacleTriangle>& out)
{
    const int64_t h[3] = {HeightAboveGround(terrain, c[0]), HeightAboveGround(terrain, c[1]),
                          HeightAboveGround(terrain, c[2])};
    // Drops a triangle only when its three corners lie beyond the same limit. With one corner
    // above and another below, the surface passes through the band and has to be cut.
    if ((h[0] > kBandHigh && h[1] > kBandHigh && h[2] > kBandHigh) ||
        (h[0] < kBandLow && h[1] < kBandLow && h[2] < kBandLow))
        return;

    // Edges c1-c2, c1-c3, c2-c3 with their opposite corners; the first longest wins a tie.
    static constexpr int kEdges[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
    int longest = 0;
    int64_t longestSquared = -1;
    for (int e = 0; e < 3; ++e) {
        const int64_t squared = EdgeSquared(c[kEdges[e][0]], c[kEdges[e][1]]);
        if (squared > longestSquared) {
            longestSquared = squared;
            longest = e;
        }
    }
    // Halving the longest edge takes 600 to 300 and then 150, which is no longer above the limit.
    // At the depth limit a longer edge is accepted as it is.
    if (longestSquared > kLongEdgeSquared && depth < kMaxSplitDepth) {
        const KSL::Point& first = c[kEdges[longest][0]];
        const KSL::Point& second = c[kEdges[longest][1]];
        const KSL::Point& opposite = c[kEdges[longest][2]];
        const KSL::Point middle = Midpoint(first, second);
        BandCut(terrain, {opposite, middle, first}, object, depth + 1, out);
        BandCut(terrain, {opposite, middle, second}, object, depth + 1, out);
        return;
    }

    auto inBand = [](int64_t height) { return height >= kBandLow && height <= kBandHigh; };
    if (inBand(h[0]) && inBand(h[1]) && inBand(h[2])) {
        out.push_back(ToObstacle(c[0], c[1], c[2], object));
        return;
    }

    // Each corner in the band stays; one outside gives way to where its edges enter the band.
    static constexpr int kPartners[3][2] = {{2, 1}, {0, 2}, {1, 0}};
    // Three corners yield at most two points each, hence six. The partners are listed previous
    // corner first, so the points follow the outline in order, as the fan below needs.
    KSL::Point polygon[6];
    int count = 0;
    for (int p = 0; p < 3; ++p) {
        if (inBand(h[p])) {
            polygon[count++] = c[p];
            continue;
        }
        for (int x : kPartners[p]) {
            // The share of the way from p to x at which the edge enters the band. From 300 down to
            // 100 it is (300 - 200) / (300 - 100) = 0.5. An edge that runs right through the band
            // is cut once from each end. A partner exactly on the limit gives no cut, since it is
            // a polygon point itself.
            double t;
            if (h[p] < kBandLow && h[x] > kBandLow)
                t = double(kBandLow - h[p]) / double(h[x] - h[p]);
            else if (h[p] > kBandHigh && h[x] < kBandHigh)
                t = double(h[p] - kBandHigh) / double(h[p] - h[x]);
            else
                continue;
            polygon[count++] = KSL::Point(static_cast<int32_t>(c[p].x + (c[x].x - c[p].x) * t),
                                          static_cast<int32_t>(c[p].y + (c[x].y - c[p].y) * t), 0);
        }
    }
    // Fans the outline out from its first point: five points make three triangles, and fewer than
    // three make none.
    for (int k = 2; k < count; ++k)
        out.push_back(ToObstacle(polygon[0], polygon[k - 1], polygon[k], object));
}

} // namespace

// A delta without a height counts as level. The squares are taken in double, where large deltas do
// not overflow.
float MotionLength(const KSL::Point& delta)
{
    const double x = delta.x, y = delta.y, z = delta.HasHeight() ? delta.z : 0;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

void AddBandCut(const Terrain& terrain, const Entity::Surface& surface, GameObject* object,
                std::vector<ObstacleTriangle>& out)
{
    BandCut(terrain, surface.v, object, 0, out);
}

EnumCollectObstacles::EnumCollectObstacles(Obstacles& out, const KSL::Point& mover, const IMapArea& area, bool units,
                                           KSL::StrID unitClass, Terrain* terrain)
    : m_out(out), m_mover(mover), m_area(area), m_unitClass(units ? KSL::StrID("Unit") : unitClass), m_terrain(terrain)
{}

uint32_t EnumCollectObstacles::GetRequiredFlags()
{
    return efCollision;
}

uint32_t EnumCollectObstacles::GetAnyFlags()
{
    return efCollision;
}

int EnumCollectObstacles::OnObject(GameObject* object)
{
    if ((object->enumFlags & efTemplate) || !object->GetEntity())
        return kContinue;
    AddSurfaces(object);
    // Units are only noted during the enumeration. Their circles wait for ApplyUnitFilter, so no
    // filter runs while the map is being walked. An empty class name means that no units are
    // wanted.
    if (m_unitClass != KSL::StrID() && object->classInfo && g_pClassManager &&
        g_pClassManager->HasAncestor(object->classInfo->name, m_unitClass))
        m_candidates.push_back(object);
    return kContinue;
}

void EnumCollectObstacles::AddSurfaces(GameObject* object)
{
    KSL::Box box;
    // Without terrain there is no ground to measure the band from, so surfaces are left out. The
    // box test spares fetching the surfaces of objects away from the path.
    if (!m_terrain || !GetWorldSurfaceBox(object, box) || m_area.Intersects(box) == 0)
        return;
    m_surfaces.clear();
    object->GetWorldSurfaces(kSurfaceType, m_surfaces);
    for (const Entity::Surface& surface : m_surfaces)
        AddBandCut(*m_terrain, surface, object, m_out.triangles);
}

void EnumCollectObstacles::AddCircle(GameObject* object)
{
    // A unit filter may have taken the object off the map: with no place it blocks nothing.
    const KSL::Point at = object->GetVisualPos(object->GetTime());
    if (at == ptInvalidPos || (object->flags & gofWaitingGC))
        return;
    // The mover is known only by its place, so an object at exactly the same point is taken for
    // the mover and does not block.
    if (at.x == m_mover.x && at.y == m_mover.y && at.z == m_mover.z)
        return;
    const int32_t r = object->GetRadius();
    // The circle's box stops at the range's ends.
    const KSL::Box box(KSL::Point(KSL::ClampToInt32(int64_t{at.x} - r), KSL::ClampToInt32(int64_t{at.y} - r),
                                  KSL::Point::NoHeight),
                       KSL::Point(KSL::ClampToInt32(int64_t{at.x} + r), KSL::ClampToInt32(int64_t{at.y} + r),
                                  KSL::Point::NoHeight));
    if (m_area.Intersects(box) == 0)
        return;
    m_out.circles.push_back({at.x * kCollisionScale, at.y * kCollisionScale, r * kCollisionScale, object});
}

// Expects the filter on top of the stack when L is given and leaves it there. Each round pushes
// the error handler, a copy of the filter and the object's table; the call uses up the last two
// and leaves one result, and the pop of two removes that and the handler. With a null L the
// candidates become circles unasked.
void EnumCollectObstacles::ApplyUnitFilter(lua_State* L)
{
    ScriptCallbackScope scope("a unit filter");
    for (GameObject* object : m_candidates) {
        // An object the filter destroyed blocks nothing.
        if (object->flags & gofWaitingGC)
            continue;
        if (L) {
            // The filter takes the object's Lua table as its argument, so an object without one is
            // passed over when there is a filter.
            if (!object->classInfo || !(object->classInfo->classFlags & cfLuaObject))
                continue;
            // The error value is the filter's own and need not be a text.
            lua_pushcfunction(L, LuaErrorHandler);
            lua_pushvalue(L, -2);
            PushLuaTable(object);
            // An error in the filter counts as a refusal, the same as false or nil.
            const bool keep = LuaProtectedCall(L, 1, 1, "unit filter") == 0 && lua_toboolean(L, -1) != 0;
            lua_pop(L, 2);
            if (!keep)
                continue;
        }
        AddCircle(object);
    }
    // The candidates are plain object pointers, so none are kept after this pass.
    m_candidates.clear();
}

void CollectTerrainObstacles(const IMapArea& area, Terrain& terrain, std::vector<ObstacleTriangle>& out)
{
    const KSL::Box box = area.GetBox();
    const int32_t across = terrain.PointsAcross(), down = terrain.PointsDown();
    const int32_t cell = Terrain::kHeightCell;
    // The first vertex is rounded down and the last one up, so cells partly inside the box are
    // included: with cells of 100, a box from 250 to 410 takes vertices 2 to 5. The limits are
    // held to the grid, and the upper ones are worked out in 64 bits because adding a cell could
    // overflow.
    const int32_t c0 = std::max(0, box.min.x / cell), r0 = std::max(0, box.min.y / cell);
    const int32_t c1 = static_cast<int32_t>(std::min<int64_t>((int64_t(box.max.x) + cell - 1) / cell, across - 1));
    const int32_t r1 = static_cast<int32_t>(std::min<int64_t>((int64_t(box.max.y) + cell - 1) / cell, down - 1));
    if (c1 <= c0 || r1 <= r0 || !terrain.Heights())
        return;

    const int32_t columns = c1 - c0 + 1;
    // Heights are gathered once per vertex, since neighbouring cells share their corners. The
    // arrays cover just the window and are indexed from c0 and r0, not from the map's origin.
    std::vector<int32_t> ground(size_t(columns) * size_t(r1 - r0 + 1));
    std::vector<int32_t> water(ground.size());
    for (int32_t row = r0; row <= r1; ++row)
        for (int32_t column = c0; column <= c1; ++column) {
            const KSL::Point vertex(column * cell, row * cell, 0);
            int32_t height = terrain.Heights()[size_t(row) * size_t(across) + size_t(column)];
            // A walkable surface above the ground replaces its height, so both steepness and water
            // depth are judged from where a unit would stand.
            if (terrain.walkable)
                height = std::max(height, terrain.walkable->GetHeight(vertex, nullptr));
            const size_t at = size_t(row - r0) * size_t(columns) + size_t(column - c0);
            ground[at] = height;
            water[at] = terrain.GetWaterHeight(vertex);
        }

    for (int32_t row = r0; row < r1; ++row)
        for (int32_t column = c0; column < c1; ++column) {
            const int32_t x0 = column * cell, y0 = row * cell, x1 = x0 + cell, y1 = y0 + cell;
            // The cell's box is widened by one unit on each side, so an area that just touches its
            // edge still takes it in.
            if (area.Intersects(KSL::Box(KSL::Point(x0 - 1, y0 - 1, KSL::Point::NoHeight),
                                         KSL::Point(x1 + 1, y1 + 1, KSL::Point::NoHeight))) == 0)
                continue;
            const size_t i00 = size_t(row - r0) * size_t(columns) + size_t(column - c0);
            const size_t i10 = i00 + 1, i01 = i00 + size_t(columns), i11 = i01 + 1;
            // The diagonal from i00 to i11 belongs to both triangles of the cell, so when it is
            // too steep both are blocked.
            const bool steepDiagonal = std::abs(ground[i00] - ground[i11]) > kSteepDiagonal;
            // Takes the triangle's three corners for the water test and then the end points of its
            // two cell sides for the slope test. The pairs must match the triangle, as nothing
            // here checks them.
            auto obstacle = [&](size_t a, size_t b, size_t c, size_t sideA0, size_t sideA1, size_t sideB0,
                                size_t sideB1) {
                const bool steep = steepDiagonal || std::abs(ground[sideA0] - ground[sideA1]) > kSteepSide ||
                                   std::abs(ground[sideB0] - ground[sideB1]) > kSteepSide;
                // Compares sums to avoid a division: water at 100 on three corners over ground at
                // 30, 40 and 40 gives 300 - 110 = 190, which is above 180 and so flooded.
                const bool flooded =
                    (water[a] + water[b] + water[c]) - (ground[a] + ground[b] + ground[c]) > kFloodedSum;
                return steep || flooded;
            };
            if (obstacle(i00, i11, i01, i11, i01, i00, i01))
                out.push_back(ToObstacle({x0, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, nullptr));
            if (obstacle(i00, i10, i11, i00, i10, i10, i11))
                out.push_back(ToObstacle({x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, nullptr));
        }
}

void CollectCollideObstacles(int32_t scale, const KSL::Point& position, const KSL::Point& delta, int32_t radius,
                             Obstacles& out, bool units, KSL::StrID unitClass, lua_State* filter)
{
    IRealm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    // A scale of zero is refused here because everything below divides by it.
    if (!realm || scale == 0)
        return;
    // Every value comes from the script: the sums and quotients are taken in 64 bits (INT32_MIN / -1
    // included) and kept in the 32-bit range.
    const auto scaled = [scale](int64_t value) { return KSL::ClampToInt32(value / scale); };
    const KSL::Point from(scaled(position.x), scaled(position.y), KSL::Point::NoHeight);
    const KSL::Point to(scaled(int64_t(position.x) + delta.x), scaled(int64_t(position.y) + delta.y),
                        KSL::Point::NoHeight);
    // Length of the move plus the mover's radius, both in world units. A delta of (300, 400) with
    // radius 50 at scale 10 gives 50 + 5 = 55, so objects are searched with 1555 and terrain with
    // 255.
    const int64_t reach =
        int64_t(KSL::SaturateToInt32(MotionLength(delta) / static_cast<float>(scale))) + int64_t(radius) / scale;

    const CMapAreaLine objectArea(from, to, KSL::ClampToInt32(reach + 1500));
    EnumCollectObstacles collector(out, KSL::Point(from.x, from.y, position.z), objectArea, units, unitClass,
                                   realm->GetTerrain());
    realm->GetMap()->EnumArea(objectArea, collector);
    // Has to follow the enumeration, which fills the candidate list. The filter may run script
    // code, and the terrain is asked for again after it.
    collector.ApplyUnitFilter(filter);

    if (Terrain* terrain = realm->GetTerrain())
        CollectTerrainObstacles(CMapAreaLine(from, to, KSL::ClampToInt32(reach + 200)), *terrain, out.triangles);
}

} // namespace KGE
