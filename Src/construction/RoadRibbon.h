#pragma once
// The height vertices under a road and a crossroad, as the road system shapes them: the ribbon of a
// road is walked chunk by chunk along its spline, a crossroad is the quad of its four points. The
// terrain block grid claims them, and the road smoothing reshapes them.
#include "Src/construction/SpanRaster.h"

#include <functional>

namespace KGE {
class GameObject;
}

// Hands the raster's spans to `visit` once per chunk of the road's ribbon (about an eighth of its
// spline), with the spline parameter the chunk reaches to; visit returns false to stop. Nothing without a road system, for an object that is no
// road or for a road of no length.
void RoadRibbon(KGE::GameObject* road, SpanRaster& raster,
                const std::function<bool(SpanRaster&, int32_t chunkEnd)>& visit);
