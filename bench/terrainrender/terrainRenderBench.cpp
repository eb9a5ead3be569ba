// CPU time per frame of the terrain's visible-patch walk (frustum culling, level of detail, the
// distance sort) and of the near patches' vertex pool for one view of the strategy camera, and the
// triangles drawn against the full-resolution count of the map: the selected patches that hold
// near vertices and the selected level-of-detail blocks.
#include "Src/app/appObjectPools.h"
#include "KGE/map/queries/geMap.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/terrain/trObjectVisitor.h"
#include "KR/terrain/trPatchSlots.h"
#include "KR/terrain/trSplatSlots.h"
#include "KR/terrain/trSplatTiles.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainAO.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/terrain/trTerrainPatchGrid.h"
#include "KR/terrain/trTerrainVb.h"
#include "KR/terrain/trWaterBuffers.h"
#include "KR/terrain/trWaterCells.h"
#include "KR/world/cameras/krCamera.h"
#include "bench/support/benchCheck.h"
#include "bench/terrainrender/objectPassScene.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

KGE::Terrain& Realm(int32_t points)
{
    static std::unique_ptr<KGE::Terrain> terrain;
    if (!terrain || terrain->PointsAcross() != points) {
        terrain = std::make_unique<KGE::Terrain>();
        objectscene::RaiseHills(*terrain, points);
    }
    return *terrain;
}

// The strategy camera over the middle of the map, seeing as far as the far plane.
void PlaceCamera(KR::Camera& camera, KR::FrustumPlanes& frustum, float mapMetres)
{
    objectscene::AimStrategyCamera(camera, mapMetres);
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
// The splat layers' index lists of one frame as the camera flies along the realm at 50 m a frame:
// the frame builder's production (weight maps and lists of the pairs near the camera) and the
// device thread's upload into the slots, with the default splat radius of 250 + 32 m.
// The type grid of a 2049 x 2049-point realm: sand in round pools over grass.
const std::vector<uint8_t>& PoolTypes()
{
    static const std::vector<uint8_t> types = [] {
        constexpr int32_t cells = 2048;
        std::vector<uint8_t> grid(size_t(cells) * size_t(cells));
        for (int32_t y = 0; y < cells; ++y)
            for (int32_t x = 0; x < cells; ++x)
                grid[size_t(y) * size_t(cells) + size_t(x)] =
                    (x % 40 - 20) * (x % 40 - 20) + (y % 40 - 20) * (y % 40 - 20) < 100;
        return grid;
    }();
    return types;
}

// Loading a realm of 2049 x 2049 points: the weight tiles of every patch and layer, blurred and
// packed as DXT1.
void BM_SplatTilesAtLoad(benchmark::State& state)
{
    const int32_t cells = 2048, patches = cells / 16;
    const KR::TerrainSplat::TypeGrid grid{PoolTypes().data(), cells, 16, patches, patches};
    std::unique_ptr<plat::GfxSystem> system = plat::GfxSystem::CreateNull();
    std::unique_ptr<plat::GfxDevice> device;
    system->CreateDevice(plat::GfxPresentParams{}, &device);
    for (auto _ : state) {
        KR::SplatTiles tiles(device.get(), 16, patches, patches, {2, 2});
        for (int32_t row = 0; row < patches; ++row)
            for (int32_t column = 0; column < patches; ++column)
                tiles.RebuildPatch(grid, column, row, 0);
        state.counters["textures"] = double(tiles.TextureCount());
    }
}

void BM_SplatLists(benchmark::State& state)
{
    const int32_t cells = 2048, patches = cells / 16;
    const std::vector<uint8_t>& types = PoolTypes();
    std::unique_ptr<plat::GfxSystem> system = plat::GfxSystem::CreateNull();
    std::unique_ptr<plat::GfxDevice> device;
    system->CreateDevice(plat::GfxPresentParams{}, &device);
    KR::SplatSlots slots(device.get(), patches, patches, 0, {2, 2}, 250);
    for (int32_t row = 0; row < patches; ++row)
        for (int32_t column = 0; column < patches; ++column)
            slots.UpdatePatchLayers(column, row);
    const KR::TerrainSplat::TypeGrid grid{types.data(), cells, 16, patches, patches};
    float x = 300;
    for (auto _ : state) {
        slots.ProduceIndexLists(grid, x, 2048.0f, 250.0f);
        slots.UploadIndexLists();
        x = x > 3800.0f ? 300.0f : x + 50.0f;
    }
}

// The engine's side of the object pass: the view it was given, and a count of the objects visited.
class CountingVisitor final : public KR::IObjectVisitor {
public:
    uint32_t GetVisitFlags(const void*, bool& reflection) override
    {
        reflection = false;
        return 0;
    }
    uint32_t GetVisitStamp() override { return 2; }
    KR::TerrainView GetTerrainView(const void*) override { return view; }
    void SetCullPlanes(const void*, uint32_t) override {}
    float GetSteepness() override { return 1.0f; }
    bool VisitObject(KGE::GameObject*, uint32_t, uint32_t, int, int, uint32_t) override
    {
        ++visited;
        return true;
    }

    KR::TerrainView view;
    size_t visited = 0;
};

// The object pass of one view over a 2049 x 2049-point realm with 10,000 houses standing on the
// ground scattered over the 640 x 640 metres in front of the camera, with occlusion culling off and
// on (state.range(0)), for the views of objectPassScene.h (state.range(1)): the map queried block by block, the
// range test, and with occlusion the sort and the horizon's tests and raises. With occlusion on it
// also times passes without it, alternating, and reports the ratio of the fastest of each; and it
// checks that every object found without occlusion is either visited or counted as hidden.
void BM_ObjectPass(benchmark::State& state)
{
    constexpr uint32_t kObjects = objectscene::kHouses;
    const int32_t points = 2049;
    KGE::Terrain& realm = Realm(points);
    // The objects lie in memory as the game lays them out: its pools are reserved at boot.
    const KGE::Game::PoolMemory pool = KGE::Game::ReservePool(int(kObjects), KGE::kGameObjectBlockSize, "objects");
    const KGE::Game::PoolMemory exPool = KGE::Game::ReservePool(8, KGE::kGameObjectExBlockSize, "extensions");
    KGE::CreateGameObjectAllocators(pool.count, pool.start, exPool.count, exPool.start);
    std::unique_ptr<KGE::CMap> map(KGE::CMap::Create(KSL::Point(realm.Width(), realm.Height()), 8));
    KGE::g_EntityTables.stateCount = 1;
    KGE::Entity house;
    objectscene::ShapeHouse(house);
    KGE::ClassInfo houses;
    houses.entity = &house;
    objectscene::ForEachHousePlace(realm, [&](const KSL::Point& place) {
        auto* object = new KGE::GameObject();
        object->classInfo = &houses;
        object->state = 0;
        object->enumFlags = KGE::efVisible | KGE::efVisibleAfterFCR | 1;
        const KSL::Point position(place.x, place.y);
        map->MoveObject(object, position);
        object->pos = position;
        // Standing on the ground: the height the game keeps for an object without its own.
        object->groundZ = place.z;
    });
    auto terrain = std::make_unique<KR::Terrain>(map.get(), &realm, nullptr);
    KR::Camera camera;
    KR::FrustumPlanes frustum;
    objectscene::AimObjectView(camera, realm, int(state.range(1)));
    KR::Camera::BuildFrustumPlanes(camera, frustum);
    std::vector<KR::TerrainPatchRecord> records;
    CountingVisitor visitor;
    visitor.view.camera = &camera;
    visitor.view.frustum = &frustum;
    visitor.view.cameraPos[0] = camera.frame.position.x;
    visitor.view.cameraPos[1] = camera.frame.position.y;
    visitor.view.cameraPos[2] = camera.frame.position.z;
    visitor.view.records = &records;
    terrain->CollectVisible(visitor.view);
    KR::SetObjectVisitor(&visitor);
    const bool occlusion = state.range(0) != 0;
    const auto pass = [&](bool withOcclusion) {
        KR::cv::kr_EnableOC.SetValue(withOcclusion ? 1 : 0);
        visitor.visited = 0;
        terrain->CollectVisibleObjects(nullptr);
    };
    for (auto _ : state)
        pass(occlusion);
    const size_t visited = visitor.visited;
    const uint32_t hidden = KR::Terrain::GetOcclusionCounts().occluded;
    if (visited == 0)
        state.SkipWithError("no object was visited");
    state.counters["blocks"] = double(records.size());
    state.counters["visited"] = double(visited);
    state.counters["occluded"] = double(hidden);
    if (occlusion) {
        using Clock = std::chrono::steady_clock;
        double fastest[2] = {1e30, 1e30};
        for (int round = 0; round < 15; ++round)
            for (const bool withOcclusion : {false, true}) {
                const Clock::time_point start = Clock::now();
                pass(withOcclusion);
                fastest[withOcclusion] = std::min(
                    fastest[withOcclusion], std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                if (!withOcclusion && visitor.visited != visited + hidden)
                    state.SkipWithError("occlusion lost or added objects");
            }
        state.counters["off_us"] = fastest[0];
        state.counters["ratio_to_off"] = fastest[1] / fastest[0];
    }
    KR::cv::kr_EnableOC.SetValue(1);
    KR::SetObjectVisitor(nullptr);
    terrain.reset();
    // The objects go with their pool.
    map.reset();
    KGE::ReleaseGameObjectAllocators();
    KGE::g_EntityTables = KGE::EntityTables();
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

// A realm of the same hills flooded to their middle height: half of it under water, with shores
// winding through every block.
KGE::Terrain& FloodedRealm(int32_t points)
{
    static std::unique_ptr<KGE::Terrain> terrain;
    if (!terrain || terrain->PointsAcross() != points) {
        terrain = std::make_unique<KGE::Terrain>();
        terrain->SetSize(points, points);
        const KGE::Terrain& hills = Realm(points);
        std::copy(hills.VisibleHeights(), hills.VisibleHeights() + hills.HeightCount(), terrain->VisibleHeights());
        std::fill(terrain->Water(), terrain->Water() + terrain->WaterCount(), 2000);
    }
    return *terrain;
}

// The water pass's CPU work of one frame: the water cells of the visible records of the strategy
// camera's view (levels of detail off and on), each shore patch's triangles read from its span.
void BM_WaterCells(benchmark::State& state)
{
    const int32_t points = int32_t(state.range(0));
    SetLevelsOfDetail(state.range(1) != 0);
    KGE::Terrain& realm = FloodedRealm(points);
    KR::TerrainPatchGrid grid(realm);
    KR::Camera camera;
    KR::FrustumPlanes frustum;
    PlaceCamera(camera, frustum, float(points - 1) * 2.0f);
    std::vector<KR::TerrainPatchRecord> records;
    KR::TerrainView view;
    view.camera = &camera;
    view.frustum = &frustum;
    view.records = &records;
    grid.CollectVisible(view, 0, 0.0f);
    std::vector<KR::WaterCell> cells;
    for (auto _ : state) {
        cells.clear();
        for (const KR::TerrainPatchRecord& record : records)
            if (record.IsSelected())
                KR::CollectWaterCells(grid, record.x, record.y, record.size, cells);
        benchmark::DoNotOptimize(cells.data());
    }
    size_t partial = 0;
    for (const KR::WaterCell& cell : cells)
        partial += cell.partial;
    if (cells.empty())
        state.SkipWithError("no water in view");
    SetLevelsOfDetail(false);
    state.counters["cells"] = double(cells.size());
    state.counters["partial_cells"] = double(partial);
}

// The water of the whole flooded realm built as the terrain renderer makes its device objects:
// every patch's 25 packed vertices and its span of triangles (in memory, no device).
void BM_WaterAtLoad(benchmark::State& state)
{
    const int32_t points = int32_t(state.range(0));
    KGE::Terrain& realm = FloodedRealm(points);
    const int32_t patches = (points - 1) / 16;
    uint32_t vertices[KR::TerrainVb::kWaterPatchVertices];
    uint32_t indexBytes = 0;
    for (auto _ : state) {
        KR::TerrainVb::WaterBuffers water(nullptr);
        water.CreateWaterBuffer(patches, patches);
        std::vector<KR::TerrainVb::WaterIndexRecord> records(size_t(patches) * size_t(patches));
        for (int32_t row = 0; row < patches; ++row)
            for (int32_t column = 0; column < patches; ++column) {
                KR::TerrainVb::BuildWaterPatchVertices(row, column, realm, vertices);
                benchmark::DoNotOptimize(vertices);
                water.BuildWaterIndices(row, column, realm, records[size_t(row) * size_t(patches) + size_t(column)]);
            }
        indexBytes = water.IndexBytes();
    }
    state.counters["index_bytes"] = double(indexBytes);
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
    benchmark::RegisterBenchmark("WaterCells", BM_WaterCells)
        ->ArgNames({"points", "lod"})
        ->Args({check ? 257 : 2049, 0})
        ->Args({check ? 257 : 2049, 1})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("WaterAtLoad", BM_WaterAtLoad)
        ->ArgName("points")
        ->Arg(check ? 257 : 2049)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("SplatTilesAtLoad", BM_SplatTilesAtLoad)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("SplatLists", BM_SplatLists)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ObjectPass", BM_ObjectPass)
        ->ArgNames({"occlusion", "view"})
        ->ArgsProduct({{0, 1}, {objectscene::kStrategyView, objectscene::kOpenView, objectscene::kGroundView}})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("AmbientOcclusionBake", BM_AmbientOcclusionBake)
        ->ArgName("points")
        ->Arg(check ? 257 : 2049)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    return benchcheck::RunBenchmarks(check);
}
