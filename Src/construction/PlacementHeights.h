#pragma once
// Ground heights under a planned object: samples along the outline and over the inside of its
// footprint, and the heights of the walkable surfaces, the ground and the water beneath them.
#include "Src/construction/ObjectShape.h"

#include <vector>

namespace KGE {
class GameObject;
}

enum class GroundKind {
    Walkable, // the highest walkable surface, or the ground
    Surface,  // the higher of ground and water
    Water,    // the water surface where it lies above the ground
};

struct HeightRange {
    bool found = false;
    int32_t min = 0, max = 0;
};

// The heights of the kind above each point's own z; with owners, for Walkable, the object owning
// the surface at each point (null for the ground).
HeightRange GroundRange(const std::vector<KSL::Point>& points, GroundKind kind,
                        std::vector<KGE::GameObject*>* owners = nullptr);
// The same at the object's spots of a type, placed like its footprint.
HeightRange SpotGroundRange(const char* spotType, const PlaceDesc& desc, GroundKind kind);

// The height of the point of the lists' polygons nearest to p in x and y, among those with a
// height (the first on ties); false when none has one.
bool NearestHeight(const std::vector<Polygon>& list, const KSL::Point& p, int32_t& z);

// The distance between samples every `step` along `length`, widened so that no more than
// `mostSamples` are taken.
int64_t SampleStep(int64_t length, int64_t step, int64_t mostSamples);
// The point t of length along the segment (0 <= t <= length, length > 0), at the height of `from`.
KSL::Point PointAlong(const KSL::Point& from, const KSL::Point& to, int64_t t, int64_t length);

// Outline samples every 100 units around the footprint's octagonal bounds grown by grow (shrunk by
// 5 when grow is 0) and, when asked, samples every 200 units on rings inside it; heights relative
// to the object's base. A footprint too large for a few thousand outline samples, or tens of
// thousands inside, is sampled coarser.
void FootprintSamples(PlaceDesc desc, int32_t grow, std::vector<KSL::Point>& border, std::vector<KSL::Point>* interior);
