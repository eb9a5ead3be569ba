#pragma once
// The construction geometry of one object, or of several merged: the ground it occupies, its
// service area, its walkable tops and its terrain-changing polygons, each a list of convex
// polygons, with octagonal bounds and a height range over the first three lists.
#include "Src/construction/OctBounds.h"

#include <cstdint>
#include <vector>

struct ConstructionShape {
    OctBounds bounds;
    int32_t zMin = KSL::Point::NoHeight;
    int32_t zMax = KSL::Point::NoHeight;
    std::vector<Polygon> footprint;
    std::vector<Polygon> service;
    std::vector<Polygon> walk;
    std::vector<Polygon> terrainPolys;
    Polygon stateBox;
};

// The lists a bounds or height query looks at.
enum ShapeLists : uint32_t {
    kFootprintList = 1,
    kServiceList = 2,
    kWalkList = 4,
    kTerrainList = 8,
    kPlacedLists = kFootprintList | kServiceList | kWalkList,
};

OctBounds ShapeBounds(const ConstructionShape& shape, uint32_t lists);

// zMin and zMax from the footprint, service and walk polygons. A point without height raises zMax
// to the no-height marker, which the next polygon's first point then replaces.
void ComputeHeightRange(ConstructionShape& shape);

// Removes repeated points; two points left become a thin triangle and one point a small one, so
// that every polygon keeps an area for the intersection tests.
void SimplifyPolygon(Polygon& polygon);

// The convex hull of the points grown outward by distance (shrunk when negative); may be empty.
Polygon OffsetConvexHull(const std::vector<KSL::Point>& points, int32_t distance);

// p moved by `by` (z only when both have height), each coordinate stopping at the ends of the range
// rather than wrapping round to the far one: an object taken off the map stands at the smallest
// coordinates, and what is placed around it stays beside it.
KSL::Point MovedWithinRange(const KSL::Point& p, const KSL::Point& by);

// Scales (percent), half-turns the footprint, rotates by whole degrees about the axis and moves
// the shape to pos; the state box is scaled, rotated and moved only.
void TransformShape(ConstructionShape& shape, const KSL::Point& pos, int32_t angle, const KSL::Point& axis,
                    int32_t scale, bool halfTurn);

// The state box and the terrain polygons join the footprint; a shape that stays without bounds
// gets the unit square at the origin.
void FinalizeSurfaceShape(ConstructionShape& shape);

// Replaces the polygon by the hull of the centres of the 200-unit height cells that the polygon
// grown by offset touches.
void SnapPolygonToCells(int32_t offset, Polygon& polygon);
