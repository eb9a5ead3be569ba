/*
 * Draws the occlusion debug segments that are shown at the moment as one batch of coloured lines;
 * with none, it leaves the render state alone.
 */
#include "KR/scene/overlays/krOcclusionDebugRenderable.h"

#include "KR/scene/overlays/krImmediate.h"
#include "KR/terrain/trOcclusionDebug.h"

namespace KR {

OcclusionDebugRenderable& OcclusionDebugRenderable::Get()
{
    static OcclusionDebugRenderable renderable;
    return renderable;
}

void OcclusionDebugRenderable::Render()
{
    const std::vector<OcclusionDebug::Segment> segments = OcclusionDebug::Shown();
    if (segments.empty())
        return;
    GrSetDepthWrite(false);
    GrSetDepthTest(false);
    GrBegin(GrFlags::kDiffuse, 0, GrPrim::kLineList);
    for (const OcclusionDebug::Segment& segment : segments) {
        // The colour comes first because each vertex carries the one current when it is issued.
        GrSetColor(segment.colour);
        GrVertex(segment.a[0], segment.a[1], segment.a[2]);
        GrVertex(segment.b[0], segment.b[1], segment.b[2]);
    }
    GrEnd();
}

} // namespace KR
