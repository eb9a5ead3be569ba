// Rays per second against the terrain: the engine's march with bisection beside a brute-force walk
// that tests the two triangles of every 200-unit height cell the ray passes over, in ray order.
#include "KGE/map/geTerrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using KGE::Terrain;

Terrain& Realm()
{
    static Terrain* terrain = [] {
        auto* t = new Terrain();
        t->SetSize(2049, 2049);
        for (int32_t j = 0; j < 2049; ++j)
            for (int32_t i = 0; i < 2049; ++i)
                t->Heights()[size_t(j) * 2049 + size_t(i)] = t->VisibleHeights()[size_t(j) * 2049 + size_t(i)] =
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
    for (Ray& r : rays) {
        r.o[0] = float(50000 + random() % 300000);
        r.o[1] = float(50000 + random() % 300000);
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

bool BruteForce(const Terrain& t, const Ray& r, double hit[3])
{
    const double length = std::sqrt(double(r.v[0]) * r.v[0] + double(r.v[1]) * r.v[1] + double(r.v[2]) * r.v[2]);
    const double d[3] = {r.v[0] / length, r.v[1] / length, r.v[2] / length};
    const double o[3] = {r.o[0], r.o[1], r.o[2]};
    const uint16_t* h = t.VisibleHeights();
    const int32_t across = t.PointsAcross();
    int32_t lastCell = -1;
    for (double s = 0; s < 200000; s += 25) {
        const double x = o[0] + d[0] * s, y = o[1] + d[1] * s;
        if (x < 0 || y < 0 || x >= t.Width() || y >= t.Height())
            return false;
        const int32_t i = int32_t(x) / 200, j = int32_t(y) / 200, cell = j * across + i;
        if (cell == lastCell)
            continue;
        lastCell = cell;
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
    }
    return false;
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

BENCHMARK_MAIN();
