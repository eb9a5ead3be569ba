// What occlusion culling saves and costs the frame builder: whole frames built by the engine on the
// null back end (the terrain's object pass, then for each object visited its render object's
// update, cull and queueing, as the game builds them) over the object pass benchmark's realm and
// 10,000 houses, from its three views, with occlusion on and off. Each pair of builds is timed
// alternately and the median of each is reported with their difference.
#include "Src/app/appObjectPools.h"
#include "KGE/map/queries/geMap.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/scene/frame/krFrameSlot.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/world/cameras/krCamera.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/dev/materials/krMaterialManager.h"
#include "KR/dev/meshes/krStaticMesh.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "KSL/term/crTerminal.h"
#include "bench/support/benchCheck.h"
#include "bench/terrainrender/objectPassScene.h"
#include "mtlsetWriter.h"
#include "platform/window/winNullWindow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t kObjects = objectscene::kHouses;

void WriteFile(const std::filesystem::path& path, const void* bytes, size_t size)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), std::streamsize(size));
}

// The houses' content in a scratch folder the engine's file system reads: the sample's effects, a
// one-triangle static mesh and its material in a set of its own.
void WriteHouseContent(const std::filesystem::path& folder)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy(ENGINE_SAMPLE_SHADERS, folder / "shaders", std::filesystem::copy_options::recursive);
    std::vector<uint8_t> mesh;
    const auto add = [&mesh](const auto& value) {
        const size_t at = mesh.size();
        mesh.resize(at + sizeof(value));
        std::memcpy(mesh.data() + at, &value, sizeof(value));
    };
    // Header: magic, version, vertex and index counts, vertex format, flags; centre and radius; box.
    for (const uint32_t word : {KR::StaticMeshDefs::kMagic, 3u, 3u, 3u, 1u, 0u})
        add(word);
    for (const float value : {0.0f, 0.0f, 3.0f, 4.0f, -2.0f, -2.0f, 0.0f, 2.0f, 2.0f, 6.0f})
        add(value);
    // Three vertices of the narrow format: position, normal, texture coordinates.
    const float vertices[3][8] = {{-2, 0, 0, 0, -1, 0, 0, 0}, {2, 0, 0, 0, -1, 0, 1, 0}, {0, 0, 6, 0, -1, 0, 0, 1}};
    for (const auto& vertex : vertices)
        for (const float value : vertex)
            add(value);
    for (const uint16_t index : {uint16_t(0), uint16_t(1), uint16_t(2)})
        add(index);
    WriteFile(folder / "world/house.smsh", mesh.data(), mesh.size());
    mtlset::StoredMaterial material;
    material.name = "world/house.mtl";
    material.effect = "shaders/KR/SampleObject.fx";
    mtlset::SetWriter writer;
    writer.Add(material);
    const mtlset::SetFiles files = writer.Build();
    WriteFile(folder / "Materials/houses.mtlbin", files.index.data(), files.index.size());
    WriteFile(folder / "Materials/houses.mtlbin.materials", files.records.data(), files.records.size());
    WriteFile(folder / "Materials/houses.mtlbin.strings", files.strings.data(), files.strings.size());
}

// An engine on the null back end with the realm, its map and the houses; the calling thread is
// the render thread and builds run on another, as the game's "Build frames" thread does.
class ObjectWorld {
public:
    explicit ObjectWorld(int32_t points)
    {
        KSL::Terminal::SetWindowBackend(std::make_unique<plat::NullWindow>());
        KR::g_pEngine = new KR::Engine();
        KR::DeviceSettings settings;
        KR::Engine::FillDeviceSettings(settings);
        settings.m_nWidth = 1024;
        settings.m_nHeight = 768;
        started = KR::Engine::Init(settings) && KR::g_pEngine->PostInit() && KR::g_pEngine->LateInit();
        if (!started)
            return;
        engine = KR::g_pEngine;
        WriteHouseContent(folder);
        KSL::RCPtr<KSL::IFileSystem> root;
        started = KSL::CreateNativeFS(root, folder.string().c_str()) == nullptr;
        KSL::FS::SetRoot(root);
        started = started && engine->m_pMaterials->LoadSet("Materials/houses.mtlbin") == nullptr;
        if (!started)
            return;
        objectscene::RaiseHills(realm, points);
        KGE::g_EntityTables = KGE::EntityTables();
        KGE::g_EntityTables.stateCount = 1;
        // The objects lie in memory as the game lays them out: its pools are reserved at boot.
        gameObjects = KGE::Game::ReservePool(int(kObjects), KGE::kGameObjectBlockSize, "objects");
        extensions = KGE::Game::ReservePool(8, KGE::kGameObjectExBlockSize, "extensions");
        KGE::CreateGameObjectAllocators(gameObjects.count, gameObjects.start, extensions.count, extensions.start);
        renderObjects =
            KGE::Game::ReservePool(int(kObjects), uint32_t(KR::GameRenderObj::BlockSize()), "render objects");
        KR::GameRenderObj::InitAllocator(renderObjects.count, renderObjects.start);
        map.reset(KGE::CMap::Create(KSL::Point(realm.Width(), realm.Height()), 8));
        // Houses with a one-triangle mesh and its material.
        objectscene::ShapeHouse(house);
        house.states.back().lods.resize(1);
        house.states.back().lods[0].mesh = "world/house.smsh";
        KGE::Entity::State::MtlPair diffuse;
        diffuse.id = KSL::StrID("diffuse");
        diffuse.file = "world/house.mtl";
        house.states.back().lods[0].materials.push_back(diffuse);
        // Entered in the tables, where the engine releases its render data as it stops.
        house.name = KSL::StrID("house");
        KGE::g_EntityTables.entities[house.name] = &house;
        KGE::g_EntityTables.loadOrder.push_back(house.name);
        houses.entity = &house;
        houses.radius = 400;
        // At a height of their own: there is no realm here to find the ground under an object whose
        // height the engine's marks clear.
        objectscene::ForEachHousePlace(realm, [&](const KSL::Point& position) {
            auto* object = new KGE::GameObject();
            object->classInfo = &houses;
            object->state = 0;
            object->enumFlags = KGE::efVisible | KGE::efVisibleAfterFCR | 1;
            map->MoveObject(object, position);
            object->pos = position;
        });
        engine->SetTerrain(map.get(), &realm);
        engine->SetGameCamera(&camera);
    }
    ~ObjectWorld()
    {
        if (engine) {
            engine->SetGameCamera(nullptr);
            engine->SetTerrain(nullptr, nullptr);
        }
        if (KR::g_pEngine) {
            KR::g_pEngine->Shutdown();
            delete KR::g_pEngine;
            KR::g_pEngine = nullptr;
        }
        // The objects go with their pool, after the map and the render objects that refer to them.
        map.reset();
        if (engine) {
            KGE::ReleaseGameObjectAllocators();
            KR::GameRenderObj::DoneAllocator();
        }
        KGE::g_EntityTables = KGE::EntityTables();
        KSL::FS::Shutdown();
        std::filesystem::remove_all(folder);
    }

    // One frame: built on another thread (timed, in microseconds) and drawn on this one.
    double Frame()
    {
        double micros = 0;
        std::thread builder([&] {
            const auto start = std::chrono::steady_clock::now();
            engine->RenderFrame();
            micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        });
        builder.join();
        queued = engine->m_pBuildSlot.load() ? engine->m_pBuildSlot.load()->MainView()->m_pQueue->GetCount() : 0;
        hidden = KR::Terrain::GetOcclusionCounts().occluded;
        engine->RenderFrame();
        return micros;
    }

    // One of its own for each run: the checks of several builds may run at once.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("bench_objectframe-" + std::to_string(getpid()));
    bool started = false;
    KR::Engine* engine = nullptr;
    KR::Camera camera;
    KGE::Terrain realm;
    std::unique_ptr<KGE::CMap> map;
    KGE::Entity house;
    KGE::ClassInfo houses;
    KGE::Game::PoolMemory gameObjects, extensions, renderObjects;
    int queued = 0;
    uint32_t hidden = 0;
};

// Made by the first run and stopped before the program ends, while the engine's globals live.
std::unique_ptr<ObjectWorld> s_world;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// state.range(0): the view. Timed are the builds with occlusion on; the builds without it alternate
// with them and are reported beside them.
void BM_ObjectFrame(benchmark::State& state)
{
    std::unique_ptr<ObjectWorld>& world = s_world;
    if (!world)
        world = std::make_unique<ObjectWorld>(2049);
    if (!world->started) {
        state.SkipWithError("the engine did not start on the null back end");
        return;
    }
    objectscene::AimObjectView(world->camera, world->realm, int(state.range(0)));
    // The first frames make the render objects of what comes into view.
    for (int warm = 0; warm < 4; ++warm)
        for (const int occlusion : {0, 1}) {
            KR::cv::kr_EnableOC.SetValue(occlusion);
            world->Frame();
        }
    std::vector<double> on, off;
    int queuedOn = 0, queuedOff = 0;
    uint32_t hidden = 0;
    for (auto _ : state) {
        KR::cv::kr_EnableOC.SetValue(0);
        off.push_back(world->Frame());
        queuedOff = world->queued;
        KR::cv::kr_EnableOC.SetValue(1);
        const double micros = world->Frame();
        on.push_back(micros);
        queuedOn = world->queued;
        hidden = world->hidden;
        state.SetIterationTime(micros * 1e-6);
    }
    KR::cv::kr_EnableOC.SetValue(1);
    // Occlusion takes away only what it counts as hidden (some of which the frustum would have culled).
    if (queuedOff == 0)
        state.SkipWithError("nothing was queued");
    else if (queuedOn > queuedOff || queuedOn + int(hidden) < queuedOff)
        state.SkipWithError("occlusion queued other objects than it left visible");
    state.counters["queued_on"] = queuedOn;
    state.counters["queued_off"] = queuedOff;
    state.counters["hidden"] = double(hidden);
    state.counters["on_median_us"] = Median(on);
    state.counters["off_median_us"] = Median(off);
    state.counters["saved_us"] = Median(off) - Median(on);
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("ObjectFrame", BM_ObjectFrame)
        ->ArgName("view")
        ->DenseRange(0, 2)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    const int status = benchcheck::RunBenchmarks(check);
    s_world.reset();
    return status;
}
