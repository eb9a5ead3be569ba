// CPU time per frame of the terrain's visible-patch walk (frustum culling, level of detail, the
// distance sort) and of the near patches' vertex pool for one view of the strategy camera, and the
// triangles drawn against the full-resolution count of the map: the selected patches that hold
// near vertices and the selected level-of-detail blocks.
#include "KGE/map/geTerrain.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/terrain/trPatchSlots.h"
#include "KR/terrain/trTerrainAO.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainVb.h"
#include "KR/world/krCamera.h"
#include "bench/support/benchCheck.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxSystem.h"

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

// The strategy camera as the sample places it: 45 m over the ground, looking 47 m ahead and 34 m
// down, over the middle of the map, seeing as far as the far plane.
void PlaceCamera(KR::Camera& camera, KR::FrustumPlanes& frustum, float mapMetres)
{
    const float centre = mapMetres / 2;
    const KR::Vec3F eye{centre, centre - 47.0f, 65.0f}, target{centre, centre, 31.0f}, up{0, 0, 1};
    camera.aspect = 4.0f / 3.0f;
    camera.frame.LookAt(target, eye, up);
    camera.frame.SetPosition(eye);
    camera.UpdateMatrices();
    camera.UpdatePitchFactor();
    KR::Camera::BuildFrustumPlanes(camera, frustum);
}

// Levels of detail on (state.range(1)): blocks of 2 patches from 100 m, 4 from 200 m, 8 from 400 m
// and 16 from 800 m, each drawn as one block of 18 x 18 cells. Off, the full-resolution patches
// reach as far as the sample game draws them: 250 + 32 m.
void SetLevelsOfDetail(bool on)
{
    namespace cv = KR::cv;
    cv::kr_BuildTerrainLOD.SetValue(on ? 1 : 0);
    cv::kr_UseTerrainLOD.SetValue(on ? 1 : 0);
    cv::kr_LOD2Distance.SetValue(on ? 100.0f : 250.0f);
    cv::kr_LOD4Distance.SetValue(on ? 200.0f : 0.0f);
    cv::kr_LOD8Distance.SetValue(on ? 400.0f : 0.0f);
    cv::kr_LOD16Distance.SetValue(on ? 800.0f : 0.0f);
}

void BM_VisiblePatches(benchmark::State& state)
{
    const int32_t points = int32_t(state.range(0));
    SetLevelsOfDetail(state.range(1) != 0);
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
    std::unique_ptr<plat::GfxSystem> system = plat::GfxSystem::CreateNull();
    std::unique_ptr<plat::GfxDevice> device;
    system->CreateDevice(plat::GfxPresentParams{}, &device);
    KR::PatchSlots near(device.get(), grid.PatchColumns(), grid.PatchRows(),
                        KR::PatchSlots::NearRadius(KR::cv::kr_LODToleranceTerrain, KR::cv::kr_LOD2Distance));
    for (auto _ : state) {
        grid.CollectVisible(view, 0, 0.0f);
        near.EnsureFarPatches(view.cameraPos[0], view.cameraPos[1], realm);
        benchmark::DoNotOptimize(records.data());
    }
    // A patch draws 16 x 16 cells and a level-of-detail block 18 x 18 (with its skirt), two
    // triangles a cell.
    constexpr double kPatchTriangles = 2.0 * KR::TerrainPatchGrid::kPatchCells * KR::TerrainPatchGrid::kPatchCells;
    constexpr double kBlockTriangles = KR::TerrainVb::kLodIndices / 3.0;
    double drawn = 0, selected = 0;
    for (const KR::TerrainPatchRecord& record : records) {
        if (!record.IsSelected())
            continue;
        const double triangles = record.size > 1 ? kBlockTriangles : kPatchTriangles;
        selected += triangles;
        if (record.size > 1 || near.FindFarSlot(record.x, record.y))
            drawn += triangles;
    }
    const double full = 2.0 * double(points - 1) * double(points - 1);
    if (drawn == 0 || drawn > full)
        state.SkipWithError("no patch is drawn, or more than the map holds");
    state.counters["records"] = double(records.size());
    state.counters["near_slots"] = double(near.Count());
    SetLevelsOfDetail(false);
    state.counters["triangles"] = drawn;
    state.counters["full_triangles"] = full;
    state.counters["drawn_percent"] = 100.0 * drawn / full;
    state.counters["selected_percent"] = 100.0 * selected / full;
}
// The editor's ambient-occlusion bake of the whole realm: horizon scan, blur, stretch to 2048 x 2048
// and the DXT1 chain.
void BM_AmbientOcclusionBake(benchmark::State& state)
{
    KGE::Terrain& realm = Realm(int32_t(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state)
        bytes = KR::TerrainAO::EncodeDDS(KR::TerrainAO::Bake(realm, 500, 180, {})).size();
    if (bytes <= 128)
        state.SkipWithError("no picture");
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("VisiblePatches", BM_VisiblePatches)
        ->ArgNames({"points", "lod"})
        ->Args({check ? 257 : 2049, 0})
        ->Args({check ? 257 : 2049, 1})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AmbientOcclusionBake", BM_AmbientOcclusionBake)
        ->ArgName("points")
        ->Arg(check ? 257 : 2049)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return benchcheck::RunBenchmarks(check);
}
