// Rays per second against the terrain: the engine's march with bisection beside a brute-force walk
// that tests the two triangles of every 200-unit height cell the ray passes over, in ray order.
// The engine's hits must be the walk's: a ray one of them hits and the other misses, or hits more
// than a cell's width apart, fails the run. With --check: a 513 x 513-point realm, run once.
#include "KGE/map/terrain/geTerrain.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using KGE::Terrain;

int32_t g_points = 2049;

Terrain& Realm()
{
    static Terrain* terrain = [] {
        auto* t = new Terrain();
        const int32_t n = g_points;
        t->SetSize(n, n);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i)
                t->Heights()[size_t(j) * size_t(n) + size_t(i)] =
                    t->VisibleHeights()[size_t(j) * size_t(n) + size_t(i)] =
                        static_cast<uint16_t>(2000 + 800 * std::sin(i * 0.05) * std::cos(j * 0.07));
        std::fill(t->Water(), t->Water() + t->WaterCount(), 0);
        return t;
    }();
    return *terrain;
}

struct Ray {
    float o[3], v[3];
};

std::vector<Ray> Rays()
{
    std::mt19937 random(7);
    std::vector<Ray> rays(1024);
    // Origins over the middle of the realm, as on the full one: from 50,000 to 350,000 of its 409,600.
    const uint32_t side = uint32_t(g_points - 1) * 200, low = side / 8, span = side * 3 / 4;
    for (Ray& r : rays) {
        r.o[0] = float(low + random() % span);
        r.o[1] = float(low + random() % span);
        r.o[2] = 6000;
        r.v[0] = float(int(random() % 2001) - 1000);
        r.v[1] = float(int(random() % 2001) - 1000);
        r.v[2] = -float(200 + random() % 600);
    }
    return rays;
}

// Ray against triangle (a, b, c): the distance along the unit direction, or -1.
double HitTriangle(const double o[3], const double d[3], const double a[3], const double b[3], const double c[3])
{
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (std::fabs(det) < 1e-12)
        return -1;
    const double t0[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    const double u = (t0[0] * p[0] + t0[1] * p[1] + t0[2] * p[2]) / det;
    if (u < 0 || u > 1)
        return -1;
    const double q[3] = {t0[1] * e1[2] - t0[2] * e1[1], t0[2] * e1[0] - t0[0] * e1[2], t0[0] * e1[1] - t0[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    if (v < 0 || u + v > 1)
        return -1;
    return (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
}

// Every cell the ray's track crosses, in order (a grid walk that steps across one cell side at a
// time, so that no corner a ray clips is skipped), and both triangles of each.
bool BruteForce(const Terrain& t, const Ray& r, double hit[3])
{
    const double length = std::sqrt(double(r.v[0]) * r.v[0] + double(r.v[1]) * r.v[1] + double(r.v[2]) * r.v[2]);
    const double d[3] = {r.v[0] / length, r.v[1] / length, r.v[2] / length};
    const double o[3] = {r.o[0], r.o[1], r.o[2]};
    const uint16_t* h = t.VisibleHeights();
    const int32_t across = t.PointsAcross();
    int32_t i = int32_t(o[0]) / 200, j = int32_t(o[1]) / 200;
    const int32_t stepI = d[0] > 0 ? 1 : -1, stepJ = d[1] > 0 ? 1 : -1;
    // Distances along the ray to the next cell side in x and in y, and between two sides.
    auto firstSide = [](double origin, double direction, int32_t cell) {
        if (direction == 0)
            return 1e300;
        const double side = (direction > 0 ? cell + 1 : cell) * 200.0;
        return (side - origin) / direction;
    };
    double nextX = firstSide(o[0], d[0], i), nextY = firstSide(o[1], d[1], j);
    const double acrossX = d[0] == 0 ? 1e300 : 200 / std::fabs(d[0]),
                 acrossY = d[1] == 0 ? 1e300 : 200 / std::fabs(d[1]);
    const int32_t cells = across - 1;
    while (i >= 0 && j >= 0 && i < cells && j < cells) {
        const int32_t cell = j * across + i;
        const double p00[3] = {i * 200.0, j * 200.0, double(h[cell])};
        const double p10[3] = {i * 200.0 + 200, j * 200.0, double(h[cell + 1])};
        const double p01[3] = {i * 200.0, j * 200.0 + 200, double(h[cell + across])};
        const double p11[3] = {i * 200.0 + 200, j * 200.0 + 200, double(h[cell + across + 1])};
        for (const double* other : {p10, p01}) {
            const double at = HitTriangle(o, d, p00, other, p11);
            if (at >= 0) {
                for (int c = 0; c < 3; ++c)
                    hit[c] = o[c] + d[c] * at;
                return true;
            }
        }
        if (nextX < nextY) {
            i += stepI;
            nextX += acrossX;
        } else {
            j += stepJ;
            nextY += acrossY;
        }
    }
    return false;
}

// Rays whose hits differ between the engine and the walk, and the largest distance of two hits.
void CompareHits(benchmark::State& state, const Terrain& t, const std::vector<Ray>& rays)
{
    int differ = 0, onlyOne = 0;
    double largest = 0;
    for (const Ray& r : rays) {
        double hit[3];
        const bool walked = BruteForce(t, r, hit);
        const KGE::RayHit engine = t.IntersectRay(r.o, r.v);
        if (walked != engine.hit) {
            ++differ;
            ++onlyOne;
            continue;
        }
        if (!walked)
            continue;
        const double distance =
            std::hypot(engine.point[0] - hit[0], engine.point[1] - hit[1], engine.point[2] - hit[2]);
        largest = std::max(largest, distance);
        differ += distance > 200;
    }
    state.counters["hits_apart"] = differ;
    state.counters["largest_distance"] = largest;
    if (differ > 0) {
        const std::string message = std::to_string(differ) + " of the engine's hits differ from the triangle walk's (" +
                                    std::to_string(onlyOne) + " found by one of them only)";
        state.SkipWithError(message.c_str());
    }
}

void TerrainIntersectRay(benchmark::State& state)
{
    const Terrain& t = Realm();
    const std::vector<Ray> rays = Rays();
    size_t k = 0;
    for (auto _ : state) {
        const Ray& r = rays[k++ % rays.size()];
        benchmark::DoNotOptimize(t.IntersectRay(r.o, r.v));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    CompareHits(state, t, rays);
}

void BruteForceTriangleWalk(benchmark::State& state)
{
    const Terrain& t = Realm();
    const std::vector<Ray> rays = Rays();
    size_t k = 0;
    double hit[3];
    for (auto _ : state) {
        const Ray& r = rays[k++ % rays.size()];
        benchmark::DoNotOptimize(BruteForce(t, r, hit));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(TerrainIntersectRay);
BENCHMARK(BruteForceTriangleWalk);

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    if (check)
        g_points = 513;
    benchmark::Initialize(&argc, argv);
    return benchcheck::RunBenchmarks(check);
}
