/*
 * Turns two integer points into a walkable integer route. The realm's navigation mesh supplies a
 * corridor of polygons, string pulling reduces it to float corners, and these are copied out in
 * reverse order. When no corridor joins the points, the output stays empty.
 */
#include "KGE/pf/navmesh/pfGeometricRoute.h"

#include <cmath>

#include "KGE/pf/navmesh/pfNavCorridor.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

namespace KGE {

namespace {

KSL::VecF ToFloats(const KSL::Point& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

// Truncated toward zero; values a float cannot bring into range give 0.
int32_t Truncate(float v)
{
    // The negated comparison also catches NaN, for which any comparison is false.
    if (!(std::fabs(v) < 2.0e9f))
        return 0;
    return static_cast<int32_t>(v);
}

} // namespace

bool FindGeometricRoute(const KSL::Point& start, const KSL::Point& destination, std::vector<KSL::Point>& backToFront)
{
    backToFront.clear();
    KSL::VecF s = ToFloats(start), e = ToFloats(destination);
    NavPolygonList corridor;
    if (!g_RealmNavMesh.FindCorridor(s, e, corridor))
        return false;
    std::vector<KSL::VecF> route, debugPoints;
    NavPolygonList debugPolygons;
    PullStringThroughCorridor(s, e, corridor, route, debugPoints, debugPolygons);
    for (auto p = route.rbegin(); p != route.rend(); ++p) {
        // A height of 0.00005 becomes NoHeight, while 0.5 truncates to a real height of 0.
        int32_t z = std::fabs(p->z) < 0.0001f ? KSL::Point::NoHeight : Truncate(p->z);
        backToFront.emplace_back(Truncate(p->x), Truncate(p->y), z);
    }
    return true;
}

} // namespace KGE
