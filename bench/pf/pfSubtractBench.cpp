// Subtracting one convex polygon from another, 100,000 seeded random pairs at realm-sized
// coordinates, beside Clipper's integer difference of the same pairs (coordinates scaled by 10,000,
// so that Clipper's rounding stays far below the 1e-6 it is compared at).
// The counter "disagreements" counts pairs whose remaining area differs from Clipper's by more
// than 1e-6 of the subject's area; "beyond_1e-4" and "beyond_1e-3" count the larger differences.
// Corners are floats (a float's step is about 0.008 at the batch's outer corners), welded within 3
// units, and cuts count corners within 1 unit as on them, so differences of that order are the
// mesh's own tolerance: the larger ones are thin subjects a few units wide. A difference larger
// than moving every edge of both polygons by the weld distance could make ("beyond_tolerance") is
// a wrong result and fails the run.
#include <benchmark/benchmark.h>
#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfNavSplit.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfPolygonClip.h"
#include "bench/pf/pfBenchSettings.h"

namespace {

// Pairs of one batch lie on a grid 11,000 units apart around the origin, so that no corner welds to
// another pair's and floats keep as much precision as the layout allows; the pool is emptied between
// batches.
constexpr int kBatch = 256;
constexpr int kBatchSide = 16;
constexpr double kSpacing = 11000;
constexpr double kScale = 10000;

struct Pair {
    std::vector<KSL::VecF> a, b;
};

std::vector<KSL::VecF> RandomConvex(std::mt19937& rng, double cx, double cy)
{
    std::uniform_int_distribution<int> count(3, 9);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), radius(300, 2500);
    double rx = radius(rng), ry = radius(rng);
    std::vector<double> angles(static_cast<size_t>(count(rng)));
    for (double& a : angles)
        a = angle(rng);
    std::sort(angles.begin(), angles.end());
    std::vector<KSL::VecF> corners;
    for (double a : angles) {
        KSL::VecF p{static_cast<float>(cx + rx * std::cos(a)), static_cast<float>(cy + ry * std::sin(a)), 0};
        // Corners closer than the weld distance would merge in the pool but not in Clipper.
        if (corners.empty() || KGE::PointDist2DSquared(p, corners.back()) > 100)
            corners.push_back(p);
    }
    if (corners.size() > 3 && KGE::PointDist2DSquared(corners.front(), corners.back()) <= 100)
        corners.pop_back();
    return corners;
}

const std::vector<Pair>& Pairs()
{
    static const std::vector<Pair> pairs = [] {
        std::mt19937 rng(2024);
        std::uniform_real_distribution<double> offset(-2500, 2500);
        std::vector<Pair> out;
        const int count = pfbench::g_check ? 5000 : 100000;
        out.reserve(size_t(count));
        for (int k = 0; k < count; ++k) {
            int slot = k % kBatch;
            double cx = kSpacing * (slot % kBatchSide - 7.5), cy = kSpacing * (slot / kBatchSide - 7.5);
            Pair pair{RandomConvex(rng, cx, cy), RandomConvex(rng, cx + offset(rng), cy + offset(rng))};
            if (pair.a.size() >= 3 && pair.b.size() >= 3)
                out.push_back(std::move(pair));
        }
        return out;
    }();
    return pairs;
}

KGE::NavPolygon ToPolygon(const std::vector<KSL::VecF>& corners, int32_t id)
{
    KGE::NavPolygon poly(id);
    for (const KSL::VecF& c : corners)
        poly.ring.push_back(KGE::g_PointPool.AddPoint(c));
    return poly;
}

ClipperLib::Path ToPath(const std::vector<KSL::VecF>& corners)
{
    ClipperLib::Path path;
    for (const KSL::VecF& c : corners)
        path.push_back({static_cast<ClipperLib::cInt>(std::llround(c.x * kScale)),
                        static_cast<ClipperLib::cInt>(std::llround(c.y * kScale))});
    return path;
}

// Not inlined: tools/count-subtract counts the instructions inside it.
[[gnu::noinline]] double ClipperRemainder(const Pair& pair)
{
    ClipperLib::Clipper clipper;
    clipper.AddPath(ToPath(pair.a), ClipperLib::ptSubject, true);
    clipper.AddPath(ToPath(pair.b), ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    clipper.Execute(ClipperLib::ctDifference, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    double area = 0;
    for (const ClipperLib::Path& path : out)
        area += ClipperLib::Area(path);
    return area / (kScale * kScale);
}

using Subtraction = void (*)(KGE::NavPolygon&, KGE::NavPolygon&, KGE::NavPolygonList&);

// Subtracts every pair; returns the remaining areas. Not inlined: tools/count-subtract counts the
// instructions inside it.
[[gnu::noinline]] std::vector<double> SubtractAll(Subtraction subtract)
{
    const std::vector<Pair>& pairs = Pairs();
    std::vector<double> areas(pairs.size());
    KGE::NavPolygonList pieces;
    for (size_t k = 0; k < pairs.size(); ++k) {
        if (k % kBatch == 0)
            KGE::g_PointPool.Clear();
        KGE::NavPolygon a = ToPolygon(pairs[k].a, 1), b = ToPolygon(pairs[k].b, 2);
        pieces.clear();
        subtract(a, b, pieces);
        double area = 0;
        for (const KGE::NavPolygon& piece : pieces)
            area += KGE::NavGeom::Area2D(piece);
        areas[k] = area;
    }
    return areas;
}

double Perimeter(const std::vector<KSL::VecF>& corners)
{
    double sum = 0;
    for (size_t k = 0; k < corners.size(); ++k)
        sum += std::sqrt(KGE::PointDist2DSquared(corners[k], corners[(k + 1) % corners.size()]));
    return sum;
}

void Report(benchmark::State& state, const std::vector<double>& areas)
{
    const std::vector<Pair>& pairs = Pairs();
    int disagreements = 0, beyond4 = 0, beyond = 0, beyondTolerance = 0;
    double worst = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        double whole = std::fabs(ClipperLib::Area(ToPath(pairs[k].a))) / (kScale * kScale);
        double difference = std::fabs(areas[k] - ClipperRemainder(pairs[k]));
        double relative = difference / whole;
        worst = std::max(worst, relative);
        disagreements += relative > 1e-6;
        beyond4 += relative > 1e-4;
        beyond += relative > 1e-3;
        beyondTolerance += difference > KGE::PointPool::kWeldDistance * (Perimeter(pairs[k].a) + Perimeter(pairs[k].b));
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
    state.counters["disagreements"] = disagreements;
    state.counters["worst_relative"] = worst;
    state.counters["beyond_1e-4"] = beyond4;
    state.counters["beyond_1e-3"] = beyond;
    state.counters["beyond_tolerance"] = beyondTolerance;
    if (beyondTolerance > 0) {
        const std::string message = std::to_string(beyondTolerance) +
                                    " remaining areas differ from Clipper's by more than the weld distance explains";
        state.SkipWithError(message.c_str());
    }
}

// The subtraction empties the point pool between batches; the corridor benchmarks' mesh points into
// it, so the pool is given back as it was, whatever order the benchmarks run in.
class KeepPointPool {
public:
    KeepPointPool() : m_saved(KGE::g_PointPool) {}
    ~KeepPointPool() { KGE::g_PointPool = m_saved; }
    KeepPointPool(const KeepPointPool&) = delete;
    KeepPointPool& operator=(const KeepPointPool&) = delete;

private:
    KGE::PointPool m_saved;
};

// Times the subtraction of every pair and reports its areas. The pairs are made before the timing,
// as Clipper's side makes them.
void TimeSubtraction(benchmark::State& state, Subtraction subtract)
{
    Pairs();
    std::vector<double> areas;
    {
        KeepPointPool keep;
        for (auto _ : state)
            areas = SubtractAll(subtract);
    }
    Report(state, areas);
}

void BM_SubtractConvex2D(benchmark::State& state)
{
    TimeSubtraction(state, KGE::NavGeom::SubtractConvex2D);
}
BENCHMARK(BM_SubtractConvex2D)->Unit(benchmark::kMillisecond);

void BM_SubtractPolygonByClipping(benchmark::State& state)
{
    TimeSubtraction(state, KGE::NavGeom::SubtractPolygon);
}
BENCHMARK(BM_SubtractPolygonByClipping)->Unit(benchmark::kMillisecond);

void BM_ClipperDifference(benchmark::State& state)
{
    const std::vector<Pair>& pairs = Pairs();
    for (auto _ : state) {
        double total = 0;
        for (const Pair& pair : pairs)
            total += ClipperRemainder(pair);
        benchmark::DoNotOptimize(total);
    }
    state.counters["pairs"] = static_cast<double>(pairs.size());
}
BENCHMARK(BM_ClipperDifference)->Unit(benchmark::kMillisecond);

} // namespace
