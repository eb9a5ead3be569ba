/*
 * Measures and reshapes construction geometry held as lists of convex polygons. TransformShape
 * scales, turns and moves the polygons but leaves the bounds and the height range as they were, so
 * its caller computes both again with ShapeBounds and ComputeHeightRange. A z equal to the
 * no-height marker means that the point has no height, so scaling, averaging and moving test for
 * it before they calculate with z.
 */
#include "Src/construction/ConstructionShape.h"

#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crPoly2D.h"
#include "KSL/math/crTruncToInt.h"

namespace {

constexpr int32_t kNoHeight = KSL::Point::NoHeight;

void AddListBounds(OctBounds& bounds, const std::vector<Polygon>& list)
{
    for (const Polygon& polygon : list)
        bounds.Add(OctBounds::OfPolygon(polygon));
}

void AddListHeights(ConstructionShape& shape, const std::vector<Polygon>& list)
{
    for (const Polygon& polygon : list) {
        if (polygon.empty())
            continue;
        // The marker also means "not set yet" here, so the first polygon with points, in whichever
        // list, seeds both ends.
        if (shape.zMin == kNoHeight)
            shape.zMin = polygon.front().z;
        if (shape.zMax == kNoHeight)
            shape.zMax = polygon.front().z;
        for (const KSL::Point& p : polygon) {
            if (p.z < shape.zMin)
                shape.zMin = p.z;
            else if (p.z > shape.zMax)
                shape.zMax = p.z;
        }
    }
}

void ScalePoint(KSL::Point& p, int32_t scale)
{
    // Whole-number division drops the fraction towards zero: 150 percent of 5 is 7, and of -5 is
    // -7.
    p.x = scale * p.x / 100;
    p.y = scale * p.y / 100;
    if (p.HasHeight())
        p.z = scale * p.z == kNoHeight ? kNoHeight : scale * p.z / 100;
}

KSL::Point RotatePoint(const KSL::Point& p, int32_t angle, const KSL::Point& axis)
{
    // Turning about a tilted axis needs a height, so a point without one turns in the plane, as
    // every point does when the axis is upright.
    if ((axis.x == 0 && axis.y == 0 && axis.z > 0) || !p.HasHeight())
        return p.Rotate(angle);
    KSL::Point out;
    KSL::RotateAroundAxis(axis, KSL::SinDegF(angle), KSL::CosDegF(angle), out, p);
    return out;
}

void TransformPolygon(Polygon& polygon, const KSL::Point& pos, int32_t angle, const KSL::Point& axis, int32_t scale,
                      bool negate)
{
    for (KSL::Point& p : polygon) {
        if (scale != 100)
            ScalePoint(p, scale);
        // Negating both coordinates is a half turn about the origin. It has to come before the
        // move, while the points still lie around the entity's own origin.
        if (negate) {
            p.x = -p.x;
            p.y = -p.y;
        }
        p = MovedWithinRange(RotatePoint(p, angle, axis), pos);
    }
}

// Rounds the coordinate outward to the centre of the 200-unit cell past it: up for the high
// side, down for the low side.
int32_t HighCellCentre(int32_t c, int32_t offset)
{
    // With offset 0, 250 gives 549 / 200 * 200 - 100 = 300; 300 is already a centre and stays 300.
    return (c + offset + 299) / 200 * 200 - 100;
}
int32_t LowCellCentre(int32_t c, int32_t offset)
{
    // With offset 0, 250 gives 150 / 200 * 200 + 100 = 100, and 300 stays 300.
    return (c - offset - 100) / 200 * 200 + 100;
}

// The convex hull of the points, simplified.
Polygon HullPolygon(const std::vector<KSL::Point>& points)
{
    Polygon hull;
    KSL::ConvexHull2D(points.data(), static_cast<int32_t>(points.size()), hull);
    SimplifyPolygon(hull);
    return hull;
}

} // namespace

OctBounds ShapeBounds(const ConstructionShape& shape, uint32_t lists)
{
    OctBounds bounds;
    if (lists & kFootprintList)
        AddListBounds(bounds, shape.footprint);
    if (lists & kServiceList)
        AddListBounds(bounds, shape.service);
    if (lists & kWalkList)
        AddListBounds(bounds, shape.walk);
    if (lists & kTerrainList)
        AddListBounds(bounds, shape.terrainPolys);
    return bounds;
}

void ComputeHeightRange(ConstructionShape& shape)
{
    // The reset is needed because AddListHeights takes any other value than the marker for a range
    // already begun.
    shape.zMin = shape.zMax = kNoHeight;
    AddListHeights(shape, shape.footprint);
    AddListHeights(shape, shape.service);
    AddListHeights(shape, shape.walk);
}

void SimplifyPolygon(Polygon& polygon)
{
    Polygon kept;
    // Drops only repeats that follow each other; the last and first points, neighbours on the
    // closed outline, are compared afterwards.
    for (const KSL::Point& p : polygon)
        if (kept.empty() || !(kept.back() == p))
            kept.push_back(p);
    if (kept.size() > 1 && kept.back() == kept.front())
        kept.pop_back();
    if (kept.size() == 2) {
        KSL::Point& a = kept[0];
        KSL::Point& b = kept[1];
        const bool heights = a.HasHeight() && b.HasHeight() && a.z + b.z != kNoHeight;
        KSL::Point m((a.x + b.x) / 2, (a.y + b.y) / 2, heights ? (a.z + b.z) / 2 : kNoHeight);
        const int32_t dx = b.x - a.x, dy = b.y - a.y;
        // True when the segment is longer along x than along y. The ends then move one way across
        // it and the middle the other, so the three points do not lie on one line: (0, 0) and (10,
        // 0) become (0, 1), (10, 1) and (5, -1).
        const bool flat = (dx - dy > 0 && dx + dy > 0) || (dx - dy < 0 && dx + dy < 0);
        if (flat) {
            ++a.y;
            ++b.y;
            --m.y;
        } else {
            ++a.x;
            ++b.x;
            --m.x;
        }
        // Appending may move the vector's storage, after which the references a and b must not be
        // used.
        kept.push_back(m);
    } else if (kept.size() == 1) {
        // Copied first, because the assignment replaces the element it is read from. The point (5,
        // 5) becomes (4, 4), (6, 4), (6, 6).
        const KSL::Point p = kept[0];
        kept = {{p.x - 1, p.y - 1}, {p.x + 1, p.y - 1}, {p.x + 1, p.y + 1}};
    }
    polygon = std::move(kept);
}

Polygon OffsetConvexHull(const std::vector<KSL::Point>& points, int32_t distance)
{
    Polygon hull;
    KSL::ConvexHull2D(points.data(), static_cast<int32_t>(points.size()), hull);
    // The plain hull is not simplified here, so callers that need an area pass the result to
    // SimplifyPolygon.
    if (distance == 0)
        return hull;
    Polygon grown;
    KSL::OffsetConvexPoly2D(hull.data(), static_cast<int32_t>(hull.size()), distance, grown);
    return grown;
}

KSL::Point MovedWithinRange(const KSL::Point& p, const KSL::Point& by)
{
    return {KSL::ClampToInt32(int64_t{p.x} + by.x), KSL::ClampToInt32(int64_t{p.y} + by.y),
            p.HasHeight() && by.HasHeight() ? KSL::ClampToInt32(int64_t{p.z} + by.z) : p.z};
}

void TransformShape(ConstructionShape& shape, const KSL::Point& pos, int32_t angle, const KSL::Point& axis,
                    int32_t scale, bool halfTurn)
{
    for (std::vector<Polygon>* list : {&shape.footprint, &shape.service, &shape.walk, &shape.terrainPolys})
        for (Polygon& polygon : *list) {
            TransformPolygon(polygon, pos, angle, axis, scale, halfTurn && list == &shape.footprint);
            // Scaling and turning in whole numbers can bring neighbouring points together, so each
            // polygon is simplified again.
            SimplifyPolygon(polygon);
        }
    TransformPolygon(shape.stateBox, pos, angle, axis, scale, false);
}

void FinalizeSurfaceShape(ConstructionShape& shape)
{
    if (!shape.stateBox.empty())
        shape.footprint.push_back(shape.stateBox);
    shape.footprint.insert(shape.footprint.end(), shape.terrainPolys.begin(), shape.terrainPolys.end());
    // Taken after the additions, because the state box and the terrain polygons count in these
    // bounds only as part of the footprint.
    shape.bounds = ShapeBounds(shape, kPlacedLists);
    if (shape.bounds.IsEmpty()) {
        shape.bounds = OctBounds::OfPoint(KSL::Point(0, 0, 0));
        shape.footprint.push_back(BoxToPolygon(KSL::Box(KSL::Point(0, 0), KSL::Point(1, 1))));
    }
}

void SnapPolygonToCells(int32_t offset, Polygon& polygon)
{
    Polygon hull;
    KSL::ConvexHull2D(polygon.data(), static_cast<int32_t>(polygon.size()), hull);
    std::vector<KSL::Point> centres;
    for (const KSL::Point& p : hull) {
        const int32_t hx = HighCellCentre(p.x, offset), lx = LowCellCentre(p.x, offset);
        const int32_t hy = HighCellCentre(p.y, offset), ly = LowCellCentre(p.y, offset);
        // Each hull corner gives the four centres around it: (250, 250) with offset 0 gives the
        // corners of the square from 100 to 300 on both axes.
        centres.insert(centres.end(), {{hx, hy}, {hx, ly}, {lx, hy}, {lx, ly}});
    }
    polygon = HullPolygon(centres);
}
