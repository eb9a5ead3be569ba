// The scripts' overlap questions: objects against objects, composites, platforms, polygons,
// splines and points.
#include "KGE/lua/luaArgs.h"
#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/math/crSpline.h"
#include "KSL/math/crTruncToInt.h"
#include "Src/construction/EntityShape.h"
#include "Src/construction/ObjectShape.h"
#include "Src/construction/ShapeIntersections.h"
#include "Src/construction/luaConstruction.h"

#include <algorithm>

namespace {

using Objects = std::vector<KGE::GameObject*>;

int ReturnObjects(lua_State* L, const Objects& objects)
{
    KGE::LuaPushObjList(L, objects);
    return 1;
}

// Reports the error and still answers a list, an empty one, so a script that loops over the answer
// needs no separate case for bad arguments.
int ReportAndReturnObjects(lua_State* L, const char* error)
{
    KGE::LuaReportError(L, error, 1);
    return ReturnObjects(L, {});
}

int ReportAndReturnFalse(lua_State* L, const char* error)
{
    KGE::LuaReportError(L, error, 1);
    return KGE::LuaReturnBool(L, false);
}

bool NoPoints(const std::vector<Polygon>& list)
{
    return std::all_of(list.begin(), list.end(), [](const Polygon& p) { return p.empty(); });
}

// The shape a candidate of a composite query is compared with.
ConstructionShape CandidateShape(KGE::GameObject* object, const Objects& composite, int32_t offset, bool vegetation)
{
    if (!vegetation)
        return BuildObjectShape(object);
    // Vegetation gets a shape that depends on the offset and on the composite's first object, or
    // on none when the composite is empty.
    if (IsVegetation(object))
        return VegetationShape(object, composite.empty() ? nullptr : composite[0], offset);
    ConstructionShape shape = BuildObjectShape(object);
    FinalizeSurfaceShape(shape);
    return shape;
}

// The composite grows by the offset beyond 20 units; an offset at the bottom of the range stays the
// widest shrink rather than wrapping into a growth.
int32_t CompositeGrowth(int32_t offset)
{
    // An offset of 50 grows the composite by 30, one of 20 leaves it as it is, and one of 0
    // shrinks it by 20.
    return KSL::ClampToInt32(int64_t{offset} - 20);
}

// The bounds come first as the cheaper test. A footprint counts against the other's footprint or
// service area, but two service areas meeting do not count; GetCompositeIntersections adds that
// case itself for shapes without footprints.
bool FootprintMeets(const ConstructionShape& a, const ConstructionShape& b)
{
    return a.bounds.Overlaps(b.bounds) &&
           (ListsIntersect(a.footprint, b.footprint) || ListsIntersect(a.footprint, b.service) ||
            ListsIntersect(a.service, b.footprint));
}

// Objects separated in height are dropped before the outlines are compared. Null entries are
// skipped, the answer keeps the order of the list given, and the object itself is not filtered out
// here if the list holds it.
int GetIntersections(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    Objects others;
    bool serviceToo = false;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj_ObjList_Bool(L, object, others, serviceToo), 1, object))
        return ReportAndReturnObjects(L, error);
    const ConstructionShape a = BuildObjectShape(object);
    Objects result;
    for (KGE::GameObject* other : others) {
        if (!other)
            continue;
        const ConstructionShape b = BuildObjectShape(other);
        if (!HeightsSeparate(a, b) && ShapesTouch(a, b, serviceToo))
            result.push_back(other);
    }
    return ReturnObjects(L, result);
}

int GetCompositeIntersections(lua_State* L)
{
    Objects composite, others;
    int32_t offset = 0;
    bool heightTest = false, vegetation = false;
    // Four arguments leave vegetation false; any other count goes to the reader of five.
    const KGE::LuaArgs::Result read =
        lua_gettop(L) == 4
            ? KGE::LuaArgs::Read_ObjList_ObjList_Int_Bool(L, composite, others, offset, heightTest)
            : KGE::LuaArgs::Read_ObjList_ObjList_Int_Bool_Bool(L, composite, others, offset, heightTest, vegetation);
    if (read.error)
        return ReportAndReturnObjects(L, read.error);
    ConstructionShape c;
    if (!BuildCompositeShape(composite, CompositeGrowth(offset), false, c))
        return ReturnObjects(L, {});
    Objects result;
    for (KGE::GameObject* other : others) {
        if (!other)
            continue;
        const ConstructionShape s = CandidateShape(other, composite, offset, vegetation);
        if (heightTest && HeightsSeparate(c, s))
            continue;
        // Two service areas count as meeting just when neither side has a single footprint point;
        // otherwise a footprint has to be involved.
        if (FootprintMeets(c, s) || (c.bounds.Overlaps(s.bounds) && NoPoints(c.footprint) && NoPoints(s.footprint) &&
                                     ListsIntersect(c.service, s.service)))
            result.push_back(other);
    }
    return ReturnObjects(L, result);
}

// Takes four arguments like the short form of GetCompositeIntersections, but here the last one
// chooses the vegetation shapes, and HeightsSeparate is not asked. The composite is finalised
// once, before the loop, since the candidates are all compared with the same shape.
int GetCompositeSurfaceIntersections(lua_State* L)
{
    Objects composite, others;
    int32_t offset = 0;
    bool vegetation = false;
    if (const char* error = KGE::LuaArgs::Read_ObjList_ObjList_Int_Bool(L, composite, others, offset, vegetation).error)
        return ReportAndReturnObjects(L, error);
    ConstructionShape c;
    if (!BuildCompositeShape(composite, CompositeGrowth(offset), true, c))
        return ReturnObjects(L, {});
    FinalizeSurfaceShape(c);
    Objects result;
    for (KGE::GameObject* other : others)
        if (other && ShapesTouch(c, CandidateShape(other, composite, offset, vegetation), false))
            result.push_back(other);
    return ReturnObjects(L, result);
}

// The objects of `platforms` that reach under the objects of `standing`, near their heights.
int GetPlatfromIntersections(lua_State* L)
{
    Objects platforms, standing;
    bool anyHeight = false;
    if (const char* error = KGE::LuaArgs::Read_ObjList_ObjList_Bool(L, platforms, standing, anyHeight).error)
        return ReportAndReturnObjects(L, error);
    KSL::Box region;
    for (KGE::GameObject* s : standing)
        if (s)
            region.AddPoint(s->pos);
    // A coarse filter built from positions, reaching 150 units around them and 300 up. Objects
    // standing at z 100 and 400 give a greatest z of 700 and top = 690, so a platform whose zMin
    // is 500 passes here, then fails against the first object (500 >= 390) and is compared in
    // outline with the second.
    region.Inflate(150, 150, region.HasHeight() ? 300 : KSL::Point::NoHeight);
    // Objects taken off the map stand at the smallest coordinates: heights are compared in 64 bits.
    const int64_t top = int64_t{region.max.z} - 10;
    const OctBounds regionBounds = OctBounds::OfBox(region);
    Objects result;
    for (KGE::GameObject* q : platforms) {
        if (!q)
            continue;
        const ConstructionShape qs = BuildObjectShape(q);
        if ((!anyHeight && !(qs.zMin < top)) || !qs.bounds.Overlaps(regionBounds))
            continue;
        for (KGE::GameObject* s : standing) {
            if (!s || (!anyHeight && qs.zMin >= int64_t{s->pos.z} + 290))
                continue;
            if (FootprintMeets(qs, BuildObjectShape(s))) {
                result.push_back(q);
                // One hit is enough, and leaving here keeps the platform from being added once per
                // object it reaches.
                break;
            }
        }
    }
    return ReturnObjects(L, result);
}

// Compares the footprint alone. A miss returns no value, which a script sees as nil, while bad
// arguments answer false; both fail a plain test, but a comparison with false tells them apart.
int IntersectObjectWithPoly(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    std::vector<KSL::Point> polygon;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj_PointVec(L, object, polygon), 1, object))
        return ReportAndReturnFalse(L, error);
    if (ListsIntersect(BuildObjectShape(object).footprint, {polygon}))
        return KGE::LuaReturnBool(L, true);
    return 0;
}

int IntersectObjectWithSpline(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    std::vector<KSL::Point> points;
    int32_t maxDist = 0;
    if (const char* error = KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj_PointVec_Int(L, object, points, maxDist), 1, object))
        return ReportAndReturnFalse(L, error);
    static const KSL::StrID crossroad("RoadCrossroad");
    const PlaceDesc desc = MakePlaceDesc(object);
    // The spline calls below take a bare pointer to the control points, and a cubic needs four, so
    // the count has to be checked before them.
    if (points.size() < 4)
        return KGE::LuaReturnBool(L, false);
    // Crossroads are measured on the quad the road system gives them.
    if (KGE::g_pClassManager && KGE::g_pClassManager->IsKindOf(desc.entityName, crossroad)) {
        KGE::IRoadSystem* roads = KGE::GetCurrentRoadSystem();
        if (!roads)
            return KGE::LuaReturnBool(L, false);
        Polygon quad(4);
        roads->GetSplinePoints(object, quad.data());
        return KGE::LuaReturnBool(L, PolygonNearSpline(quad, points.data(), maxDist, false));
    }
    const KGE::Entity* entity = object->GetEntity();
    if (!entity)
        return KGE::LuaReturnBool(L, false);
    // A quick way out before the shape is built: the flat distance from the object to the curve,
    // less the reach of the bounding sphere. With the curve 900 away, slack 300 and maxDist 500,
    // the test 500 < 600 answers false.
    KSL::Point centre;
    int32_t slack = 0;
    entity->GetBSphere(object->state, centre, slack);
    const KSL::Point pos = object->GetVisualPos();
    KSL::Point closest;
    int32_t t = 0;
    KSL::CubicSpline::GetClosestPoint(points.data(), closest, pos, 0, KSL::CubicSpline::kParamOne, t, 5);
    if (maxDist < KSL::Point(closest.x - pos.x, closest.y - pos.y).Len2D() - slack)
        return KGE::LuaReturnBool(L, false);
    const ConstructionShape shape = BuildObjectShape(desc);
    const bool centreOnly = IsVegetation(object);
    for (const Polygon& polygon : shape.footprint)
        if (PolygonNearSpline(polygon, points.data(), maxDist, centreOnly))
            return KGE::LuaReturnBool(L, true);
    return KGE::LuaReturnBool(L, false);
}

// An empty octagon means the bare point is tested; otherwise the octagon stands for the point with
// a margin around it and has to meet one of the polygons.
bool FigureMeets(const std::vector<Polygon>& list, const KSL::Point& p, const Polygon& octagon)
{
    for (const Polygon& polygon : list) {
        if (octagon.empty() ? KSL::IsPointInsidePoly2D(static_cast<int32_t>(polygon.size()), polygon.data(), p)
                            : ListsIntersect({polygon}, {octagon}))
            return true;
    }
    return false;
}

int IsPointInsideObject(lua_State* L)
{
    KGE::GameObject* object = nullptr;
    KSL::Point* point = nullptr;
    int32_t grow = 0;
    bool withTerrain = false;
    if (const char* error =
            KGE::LuaArgs::RequireObject(KGE::LuaArgs::Read_Obj_Point_Int_Bool(L, object, point, grow, withTerrain), 1, object))
        return ReportAndReturnFalse(L, error);
    const PlaceDesc desc = MakePlaceDesc(object);
    // A copy, because its lists are cleared and placed in the world below, while the cached shape
    // has to stay in entity coordinates for other callers.
    ConstructionShape shape = CachedEntityShape(desc.entityFile);
    shape.service.clear();
    shape.walk.clear();
    TransformShape(shape, desc.pos, desc.angle, KSL::Point(desc.axis[0], desc.axis[1], desc.axis[2]), desc.scale,
                   desc.halfTurn);
    OctBounds bounds = ShapeBounds(shape, kFootprintList | kWalkList | (withTerrain ? kTerrainList : 0));
    if (grow != 0)
        bounds.Inflate(grow);
    const KSL::Point p = *point;
    const KSL::Box& a = bounds.axis;
    const KSL::Box& d = bounds.diagonal;
    // The diagonal frame has the axes x + y and x - y, so (30, 10) becomes (40, 20); 64 bits are
    // needed, as two large coordinates overflow 32.
    const int64_t u = int64_t{p.x} + p.y, v = int64_t{p.x} - p.y;
    // The least sides belong to the bounds, the greatest sides do not.
    if (p.x < a.min.x || p.y < a.min.y || p.x >= a.max.x || p.y >= a.max.y || u < d.min.x || v < d.min.y ||
        u >= d.max.x || v >= d.max.y)
        return KGE::LuaReturnBool(L, false);
    Polygon octagon;
    // The margin is put around the point and not the polygons. With a negative grow the bounds
    // have shrunk, but the polygons are still tested at full size with the bare point.
    if (grow >= 1) {
        OctBounds around = OctBounds::OfPoint(p);
        around.Inflate(grow);
        const auto corners = around.Corners();
        octagon.assign(corners.begin(), corners.end());
    }
    return KGE::LuaReturnBool(L, FigureMeets(shape.footprint, p, octagon) ||
                                     (withTerrain && FigureMeets(shape.terrainPolys, p, octagon)));
}

} // namespace

namespace {
// Scripts call these names as spelled here, so a respelling breaks them. There is no closing null
// entry, as the span made from the array carries its length.
const luaL_Reg kGlobals[] = {
    {"GetIntersections", GetIntersections},
    {"IntersectObjectWithSpline", IntersectObjectWithSpline},
    {"IntersectObjectWithPoly", IntersectObjectWithPoly},
    {"GetCompositeIntersections", GetCompositeIntersections},
    {"GetPlatfromIntersections", GetPlatfromIntersections},
    {"GetCompositeSurfaceIntersections", GetCompositeSurfaceIntersections},
    {"IsPointInsideObject", IsPointInsideObject},
};
} // namespace

std::span<const luaL_Reg> ConstructionIntersectionGlobals()
{
    return kGlobals;
}
