/*
 * Walks a road's spline in small steps and marks the cells between its left and right edges in the
 * shared raster, handing them to visit one chunk at a time. Each sample adds its two edge points;
 * the first and the closing cross-sections also add the line between them. After each visit the
 * rows are cleared and the closing cross-section is added again, so that neighbouring chunks share
 * it and leave no gap. visit must therefore take what it needs before it returns.
 */
#include "Src/construction/RoadRibbon.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KSL/math/crSpline.h"

#include <algorithm>

namespace {

constexpr int32_t kCell = 200;
constexpr int32_t kParamEnd = KSL::CubicSpline::kParamOne;
constexpr int32_t kChunk = 512;

bool AllHaveHeight(const KSL::Point points[4])
{
    return std::all_of(points, points + 4, [](const KSL::Point& p) { return p.HasHeight(); });
}

} // namespace

void RoadRibbon(KGE::GameObject* road, SpanRaster& raster,
                const std::function<bool(SpanRaster&, int32_t chunkEnd)>& visit)
{
    KGE::IRoadSystem* roads = KGE::GetCurrentRoadSystem();
    if (!roads || !road || !road->IsRoad())
        return;
    int32_t width = 0, second = 0;
    KGE::GetRoadSizes(road, width, second);
    KSL::Point control[4];
    roads->GetSplinePoints(road, control);
    const int32_t length = KSL::CubicSpline::GetLength(control);
    if (length <= 0)
        return;
    // Samples about 50 units apart.
    const int32_t step = std::clamp(204800 / length, 1, kParamEnd);
    const int32_t half = width / 2;
    int32_t yMin = control[0].y, yMax = control[0].y;
    for (const KSL::Point& p : control) {
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    // A y range of 1,000 to 3,000 and a half width of 300 give rows 3 to 17; the extra row covers
    // the part cell at the top.
    const int32_t firstRow = (yMin - half) / kCell, lastRow = (yMax + half) / kCell + 1;
    // The raster is shared: spans a crossroad's triangles or plane left in these rows would merge
    // into the ribbon's first chunk and claim or free the vertices between them.
    raster.ResetRows(firstRow, lastRow + 1);

    KSL::CubicSpline spline;
    KSL::CubicSpline::Init(control, spline);
    const bool withHeight = AllHaveHeight(control);
    const auto at = [&](int32_t t) {
        KSL::Point p;
        if (withHeight)
            spline.Eval3D(t, p);
        else
            spline.Eval2D(t, p);
        return p;
    };
    KSL::Point prev = at(0);
    bool first = true;
    int32_t boundary = kChunk;
    for (int32_t t = step;; t = std::min(t + step, kParamEnd)) {
        const KSL::Point p = at(t);
        // Coinciding samples give no direction to set the edges off by.
        if (!(p == prev)) {
            KSL::Point d = p - prev;
            d.z = withHeight ? d.z : KSL::Point::NoHeight;
            d.SetLen(half);
            // The ribbon's direction is measured from the spline's start until the first sample
            // has been passed.
            if (!first)
                prev = p;
            // d turned by a quarter: for a road heading along +x, left lies towards +y.
            const KSL::Point left(p.x - d.y, p.y + d.x), right(p.x + d.y, p.y - d.x);
            raster.AddVertexCover(left);
            raster.AddVertexCover(right);
            // A chunk runs to the first sample past its boundary: at step 51 that is t = 561 for
            // the boundary 512, and visit gets 512. The first sample closes a chunk only if it is
            // also the end.
            const bool closes = t == kParamEnd || (!first && t > boundary);
            if (first)
                raster.AddEdgeVertices(left, right);
            first = false;
            if (closes) {
                raster.AddEdgeVertices(left, right);
                raster.SetWalkRows(firstRow, lastRow);
                const bool goOn = visit(raster, boundary);
                raster.ResetRows(firstRow, lastRow + 1);
                boundary += kChunk;
                if (!goOn || t == kParamEnd)
                    return;
                raster.AddEdgeVertices(left, right);
            }
        }
        if (t == kParamEnd)
            return;
    }
}
