// CPU time per frame of the terrain's visible-patch walk (frustum culling, level of detail, the
// distance sort) for one view of the strategy camera, and the triangles the selected patches draw
// against the full-resolution count of the map.
#include "KGE/map/geTerrain.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainVb.h"
#include "KR/world/krCamera.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

KGE::Terrain& Realm(int32_t points)
{
    static std::unique_ptr<KGE::Terrain> terrain;
    if (!terrain || terrain->PointsAcross() != points) {
        terrain = std::make_unique<KGE::Terrain>();
        terrain->SetSize(points, points);
        for (int32_t j = 0; j < points; ++j)
            for (int32_t i = 0; i < points; ++i)
                terrain->Heights()[size_t(j) * size_t(points) + size_t(i)] =
                    terrain->VisibleHeights()[size_t(j) * size_t(points) + size_t(i)] =
                        static_cast<uint16_t>(2000 + 800 * std::sin(i * 0.05) * std::cos(j * 0.07));
        std::fill(terrain->Water(), terrain->Water() + terrain->WaterCount(), 0);
    }
    return *terrain;
}

// The strategy camera at its highest, 60 m over the middle of the map, looking 40 m ahead and down.
void PlaceCamera(KR::Camera& camera, KR::FrustumPlanes& frustum, float mapMetres)
{
    const float centre = mapMetres / 2;
    const KR::Vec3F eye{centre, centre - 40.0f, 80.0f}, target{centre, centre, 20.0f}, up{0, 0, 1};
    camera.aspect = 4.0f / 3.0f;
    camera.frame.LookAt(target, eye, up);
    camera.frame.SetPosition(eye);
    camera.UpdateMatrices();
    camera.UpdatePitchFactor();
    KR::Camera::BuildFrustumPlanes(camera, frustum);
}

void BM_VisiblePatches(benchmark::State& state)
{
    const int32_t points = int32_t(state.range(0));
    KGE::Terrain& realm = Realm(points);
    KR::TerrainPatchGrid grid(realm);
    KR::Camera camera;
    KR::FrustumPlanes frustum;
    PlaceCamera(camera, frustum, float(points - 1) * 2.0f);
    std::vector<KR::TerrainPatchRecord> records;
    KR::TerrainView view;
    view.camera = &camera;
    view.frustum = &frustum;
    view.cameraPos[0] = camera.frame.position.x;
    view.cameraPos[1] = camera.frame.position.y;
    view.cameraPos[2] = camera.frame.position.z;
    view.records = &records;
    for (auto _ : state) {
        grid.CollectVisible(view, 0, 0.0f);
        benchmark::DoNotOptimize(records.data());
    }
    // Each selected record draws one patch of 16 x 16 cells, two triangles a cell.
    constexpr double kPatchTriangles = 2.0 * KR::TerrainPatchGrid::kPatchCells * KR::TerrainPatchGrid::kPatchCells;
    double drawn = 0;
    for (const KR::TerrainPatchRecord& record : records)
        drawn += record.IsSelected() ? kPatchTriangles : 0;
    const double full = 2.0 * double(points - 1) * double(points - 1);
    if (drawn == 0 || drawn > full)
        state.SkipWithError("the walk selected no patch, or more than the map holds");
    state.counters["records"] = double(records.size());
    state.counters["triangles"] = drawn;
    state.counters["full_triangles"] = full;
    state.counters["drawn_percent"] = 100.0 * drawn / full;
}
} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("VisiblePatches", BM_VisiblePatches)
        ->Arg(check ? 257 : 2049)
        ->Unit(benchmark::kMicrosecond);
    return benchcheck::RunBenchmarks(check);
}
