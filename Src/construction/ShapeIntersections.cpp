/*
 * Overlap, height and distance tests on integer polygons. The overlap path goes from cheap to
 * costly: bounds first, then polygon pairs until one pair meets. Heights play no part in it, so a
 * caller that lets shapes pass above one another must ask HeightsSeparate as well. The spline test
 * samples the polygon's corners and their mean instead of measuring an exact curve distance.
 */
#include "Src/construction/ShapeIntersections.h"

#include "KGE/lua/luaClassManager.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crGeom2D.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/math/crSpline.h"
#include "KSL/math/crTruncToInt.h"
#include "Src/construction/ConstructionConstants.h"
#include "Src/construction/ObjectShape.h"

#include <algorithm>
#include <limits>

namespace {

bool PolygonsIntersect(const Polygon& a, const Polygon& b)
{
    return a.size() >= 3 && b.size() >= 3 &&
           KSL::IntersectPolyWithPoly2D(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()));
}

// A bottom at most 10 units below the other's top still counts as above it.
bool Above(int32_t bottom, int32_t otherTop)
{
    // A missing height on either side gives false, so shapes without heights never count as
    // separated. With a top of 105, a bottom of 95 passes and 94 does not.
    return bottom != KSL::Point::NoHeight && otherTop != KSL::Point::NoHeight && bottom + 10 >= otherTop;
}

KSL::Point ClosestOnSpline(const KSL::Point control[4], const KSL::Point& target)
{
    KSL::Point closest;
    int32_t t = 0;
    KSL::CubicSpline::GetClosestPoint(control, closest, target, 0, KSL::CubicSpline::kParamOne, t, 5);
    return closest;
}

bool Inside(const Polygon& polygon, const KSL::Point& p)
{
    return KSL::IsPointInsidePoly2D(static_cast<int32_t>(polygon.size()), polygon.data(), p);
}

// The square root of a 64-bit square, taken on its upper bits when it does not fit 32 bits.
int64_t CoarseSqrt(int64_t square)
{
    uint64_t value = static_cast<uint64_t>(square);
    int shifts = 0;
    // Each step divides the square by 4 and so halves its root, which the final shift makes good.
    // For 2^34 two steps leave 2^30, whose root 2^15 shifted by 2 gives 2^17.
    while (value >> 32) {
        value >>= 2;
        ++shifts;
    }
    return static_cast<int64_t>(KSL::ISqrt(static_cast<uint32_t>(value))) << shifts;
}

int32_t DistanceToPolygon(const Polygon& polygon, const KSL::Point& p)
{
    if (Inside(polygon, p))
        return 0;
    int32_t best = std::numeric_limits<int32_t>::max();
    for (size_t i = 0; i < polygon.size(); ++i)
        best = std::min(best, KSL::DistSegmentToPt2D(polygon[i], polygon[(i + 1) % polygon.size()], p));
    return best;
}

} // namespace

bool ListsIntersect(const std::vector<Polygon>& a, const std::vector<Polygon>& b)
{
    for (const Polygon& pa : a)
        for (const Polygon& pb : b)
            if (PolygonsIntersect(pa, pb))
                return true;
    return false;
}

bool HeightsSeparate(const ConstructionShape& a, const ConstructionShape& b)
{
    return Above(a.zMin, b.zMax) || Above(b.zMin, a.zMax);
}

bool ShapesTouch(const ConstructionShape& a, const ConstructionShape& b, bool withServiceService)
{
    return a.bounds.Overlaps(b.bounds) &&
           (ListsIntersect(a.footprint, b.footprint) || ListsIntersect(a.footprint, b.service) ||
            ListsIntersect(a.service, b.footprint) || (withServiceService && ListsIntersect(a.service, b.service)));
}

bool IsVegetation(KGE::GameObject* object)
{
    const KSL::StrID className = MakePlaceDesc(object).entityName;
    return KGE::g_pClassManager && (KGE::g_pClassManager->IsKindOf(className, ClassKind::Tree()) ||
                                    KGE::g_pClassManager->IsKindOf(className, ClassKind::Bush()));
}

ConstructionShape VegetationShape(KGE::GameObject* object, KGE::GameObject* compositeFirst, int32_t offset)
{
    const int32_t r = object->GetRadius();
    // Vegetation leading the composite can only shrink this, and not below r / 6. With r = 60, a
    // first radius of 40 and offset 5, w is (30 + 20) / 2 - 5 = 20 and so is h; with offset 20, w
    // is 5 and h becomes 10.
    int32_t h = r / 2;
    if (compositeFirst && IsVegetation(compositeFirst)) {
        // In 64 bits: an offset at either end of the range moves w past it, not round to the other end.
        const int64_t w = (int64_t{h} + compositeFirst->GetRadius() / 2) / 2 - offset;
        if (w < r / 6)
            h = r / 6;
        else if (h >= w)
            h = KSL::ClampToInt32(w); // w lies in r / 6 .. h here
    }
    KSL::Box box = KSL::Box::FromPoint(object->GetVisualPos());
    box.Inflate(h, h, h);
    ConstructionShape shape;
    shape.stateBox = BoxToPolygon(box);
    FinalizeSurfaceShape(shape);
    return shape;
}

bool PolygonNearSpline(const Polygon& polygon, const KSL::Point control[4], int32_t maxDist, bool centreOnly)
{
    if (polygon.empty())
        return false;
    int64_t nearest = std::numeric_limits<int64_t>::max();
    int64_t sumX = 0, sumY = 0;
    for (const KSL::Point& p : polygon) {
        sumX += p.x;
        sumY += p.y;
        if (centreOnly)
            continue;
        const KSL::Point c = ClosestOnSpline(control, p);
        if (Inside(polygon, c))
            return true;
        nearest = std::min(nearest, KSL::Point::Dist2DSquared(c, p));
    }
    // The limit is strict: a corner exactly maxDist away does not count.
    if (!centreOnly && CoarseSqrt(nearest) < maxDist)
        return true;
    // Corners alone can miss a spline that crosses a long edge between them, so the point closest
    // to their mean is tried too. The sums are 64-bit because many large coordinates would
    // overflow 32.
    const int64_t count = static_cast<int64_t>(polygon.size());
    const KSL::Point centroid(static_cast<int32_t>(sumX / count), static_cast<int32_t>(sumY / count));
    return DistanceToPolygon(polygon, ClosestOnSpline(control, centroid)) < maxDist;
}
