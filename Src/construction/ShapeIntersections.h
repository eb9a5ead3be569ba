#pragma once
// The overlap tests of construction shapes that the intersection, snapping and placement queries
// share.
#include "Src/construction/ConstructionShape.h"

namespace KGE {
class GameObject;
}

// Some polygon of a meets some polygon of b; polygons of fewer than 3 points meet nothing.
bool ListsIntersect(const std::vector<Polygon>& a, const std::vector<Polygon>& b);
// One shape lies above the other, allowing 10 units of overlap.
bool HeightsSeparate(const ConstructionShape& a, const ConstructionShape& b);
// The bounds overlap and a footprint meets the other's footprint or service area (or, when asked,
// the service areas meet).
bool ShapesTouch(const ConstructionShape& a, const ConstructionShape& b, bool withServiceService);

// The class of the object that its kind is judged by: a shapeshifter's current class.
bool IsVegetation(KGE::GameObject* object);
// A tree or bush as one square about its position, sized against the composite's first object.
ConstructionShape VegetationShape(KGE::GameObject* object, KGE::GameObject* compositeFirst, int32_t offset);

// The polygon reaches within maxDist of the cubic spline of the four control points; with
// centreOnly only the polygon's centroid is measured from.
bool PolygonNearSpline(const Polygon& polygon, const KSL::Point control[4], int32_t maxDist, bool centreOnly);
