// Cells per second of filling triangles on the 200-unit height grid: the span rasteriser (edges
// drawn into per-row spans, rows filled between their ends) beside the plain way, testing every
// cell of the triangle's bounding box with a point-in-polygon test. Both count the cells they
// cover; the check finds every cell the scan finds inside a triangle in that triangle's spans.
#include "KSL/math/crPoly2D.h"
#include "Src/construction/SpanRaster.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int32_t kCell = 200;
constexpr int32_t kRows = 2049;

struct Triangle {
    KSL::Point v[3];
};

int g_triangles = 4096;

// Buildings and road pieces: triangles of 400 to 4000 units across, wound either way.
const std::vector<Triangle>& Triangles()
{
    static const std::vector<Triangle> triangles = [] {
        std::mt19937 random(5);
        std::vector<Triangle> out(static_cast<size_t>(g_triangles));
        for (Triangle& t : out) {
            const int32_t x = 10000 + int32_t(random() % 380000), y = 10000 + int32_t(random() % 380000);
            const int32_t size = 400 + int32_t(random() % 3600);
            for (KSL::Point& p : t.v)
                p = KSL::Point(x + int32_t(random() % size), y + int32_t(random() % size));
        }
        return out;
    }();
    return triangles;
}

int64_t RasterCells(SpanRaster& raster, const Triangle& t)
{
    int64_t cells = 0;
    raster.AddTriangle(t.v[0], t.v[1], t.v[2], false);
    raster.ForEachSpan([&](int32_t, int32_t xMin, int32_t xMax) {
        cells += xMax - xMin + 1;
        return true;
    });
    return cells;
}

// Calls visit(x, y) for every cell whose centre lies inside the triangle.
template <class Visit>
void ForEachInsideCell(const Triangle& t, Visit&& visit)
{
    const KSL::Point reversed[3] = {t.v[2], t.v[1], t.v[0]};
    const int32_t x0 = std::min({t.v[0].x, t.v[1].x, t.v[2].x}) / kCell;
    const int32_t x1 = std::max({t.v[0].x, t.v[1].x, t.v[2].x}) / kCell;
    const int32_t y0 = std::min({t.v[0].y, t.v[1].y, t.v[2].y}) / kCell;
    const int32_t y1 = std::max({t.v[0].y, t.v[1].y, t.v[2].y}) / kCell;
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            const KSL::Point centre(x * kCell + kCell / 2, y * kCell + kCell / 2);
            if (KSL::IsPointInsidePoly2D(3, t.v, centre) || KSL::IsPointInsidePoly2D(3, reversed, centre))
                visit(x, y);
        }
}

int64_t ScanCells(const Triangle& t)
{
    int64_t cells = 0;
    ForEachInsideCell(t, [&](int32_t, int32_t) { ++cells; });
    return cells;
}

// The spans hold every cell whose centre is inside the triangle, and the edge cells besides.
bool SpansHoldTheInsideCells(SpanRaster& raster, const Triangle& t)
{
    std::map<int32_t, SpanRaster::Span> rows;
    raster.AddTriangle(t.v[0], t.v[1], t.v[2], false);
    raster.ForEachSpan([&](int32_t row, int32_t xMin, int32_t xMax) {
        rows[row] = {xMin, xMax};
        return true;
    });
    bool held = true;
    ForEachInsideCell(t, [&](int32_t x, int32_t y) {
        const auto row = rows.find(y);
        held = held && row != rows.end() && row->second.xMin <= x && x <= row->second.xMax;
    });
    return held;
}

void SpanRasteriser(benchmark::State& state)
{
    SpanRaster raster(kCell);
    raster.Resize(kRows);
    int64_t covered = 0;
    for (const Triangle& t : Triangles()) {
        if (!SpansHoldTheInsideCells(raster, t))
            return state.SkipWithError("the spans miss a cell the scan finds inside");
        covered += RasterCells(raster, t);
    }
    for (auto _ : state)
        for (const Triangle& t : Triangles())
            benchmark::DoNotOptimize(RasterCells(raster, t));
    state.counters["cells/s"] =
        benchmark::Counter(double(covered) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void PointInPolygonScan(benchmark::State& state)
{
    int64_t inside = 0;
    for (const Triangle& t : Triangles())
        inside += ScanCells(t);
    for (auto _ : state)
        for (const Triangle& t : Triangles())
            benchmark::DoNotOptimize(ScanCells(t));
    state.counters["cells/s"] =
        benchmark::Counter(double(inside) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (check)
        g_triangles = 64;
    benchmark::RegisterBenchmark("triangle_fill/span_raster", SpanRasteriser)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("triangle_fill/point_in_polygon", PointInPolygonScan)->Unit(benchmark::kMillisecond);
    return benchcheck::RunBenchmarks(check);
}
