#pragma once
#include <cstdint>
#include <vector>

#include "KGE/pf/navmesh/pfNavPolygon.h"

namespace KGE::NavGeom {

// A minus B as convex pieces with A's id, by the overlap case: A unchanged when apart, nothing when
// covered, a keyhole ring around a hole, the vertex-list clipping otherwise.
void SubtractPolygon(NavPolygon& a, NavPolygon& b, NavPolygonList& out);

} // namespace KGE::NavGeom

// Subtraction by vertex-list clipping: both rings get their crossing and touching points, each such
// vertex is flagged by the sides before and after it, and the result rings are traced by walking
// the lists and switching at the crossings.
namespace KGE::pfPolygon {

enum CrossingFlag : int32_t { kUndef = 0, kExit = 1, kEnter = 2, kExitEnter = 3, kEnterExit = 4 };

// The flag a crossing keeps once the walk has passed it in the given direction.
int32_t ResolveCrossingFlag(int32_t flag, bool forward);
// Appends the convex pieces of the subject outside the clipper.
void Subtract(NavPolygon& subject, NavPolygon& clipper, NavPolygonList& out);
// While set, each subtraction writes both flagged vertex lists to the "Debug" category.
extern bool g_TraceVertexLists;

} // namespace KGE::pfPolygon
