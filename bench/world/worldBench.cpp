// The map of object slots against a plain scan: a realm of 128 by 128 slots holds 100,000 objects
// spread evenly, and each query covers 1% of it (a box a tenth of the side across, or a circle of
// the same area) at positions drawn once. The scan tests every object's flags and position, as a
// realm without the map would have to. Beside them, an entity pack of 2,000 descriptions is loaded
// from memory, against compiling the same descriptions from their files. The map's answers must be
// the scan's for every query position, and the pack must give back as many entities as compiling
// made. With --check: 10,000 objects and 200 descriptions, run once.
#include "bench/support/benchCheck.h"
#include "KGE/lua/luaState.h"
#include "KGE/map/queries/geMap.h"
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/entities/objEntityXml.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/core/crProgressiveLoad.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"
#include "KSL/fs/fsNativeFS.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using KGE::GameObject;
using KSL::Box;
using KSL::Point;

constexpr int32_t kSide = 128 * KGE::CMap::kSlotSize;
// Not constant, because main lowers it for a check; it must be set before the first call of
// TheWorld, which reads it once. At 100,000 objects a slot holds about 6 on average, at 10,000
// about 0.6.
uint32_t kObjects = 100000;
constexpr size_t kQueries = 256;
constexpr int32_t kBoxSide = kSide / 10;
// From pi * r * r = 0.01 * side * side: the radius is about 0.0564 of the side, or 7.2 slots,
// against 12.8 slots for the side of the box.
const int32_t kRadius = static_cast<int32_t>(kSide * std::sqrt(0.01 / 3.14159265358979));

// A linear congruential step that wraps at 32 bits. The low bits of such a generator repeat after
// short cycles, the lowest one simply alternating, so they are shifted out and the results stay
// below 2^24.
uint32_t Next(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Holds the objects, the map over them and the query positions that the map and scan benchmarks
// share. The seed is fixed, so each benchmark of a run works on the same data.
struct World {
    World()
    {
        // Sized before the data pointers are handed over: a later resize could move the storage
        // away from under them.
        pool.resize(size_t(kObjects) * KGE::kGameObjectBlockSize);
        exPool.resize(size_t(8) * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(kObjects, pool.data(), 8, exPool.data());
        map.reset(KGE::CMap::Create(Point(kSide, kSide), 8));
        uint32_t seed = 7;
        for (uint32_t i = 0; i < kObjects; ++i) {
            auto* object = new GameObject();
            // Every object passes bit 0; a quarter of them carry the bit the queries ask for.
            object->enumFlags = (i % 4 == 0) ? 0x11 : 0x01;
            const Point position(static_cast<int32_t>(Next(seed) % kSide), static_cast<int32_t>(Next(seed) % kSide));
            // The map learns the position from this call and the scans read it from pos, so both
            // must be given the same point or the comparison fails.
            map->MoveObject(object, position);
            object->pos = position;
            objects.push_back(object);
        }
        for (size_t i = 0; i < kQueries; ++i) {
            // Drawn below kSide - kBoxSide, so that the whole box stays within the realm. The
            // circle shares the box's centre but reaches slightly further than half its side
            // (0.0564 against 0.05), so near an edge it can stick out a little.
            const int32_t x = static_cast<int32_t>(Next(seed) % (kSide - kBoxSide));
            const int32_t y = static_cast<int32_t>(Next(seed) % (kSide - kBoxSide));
            boxes.emplace_back(Point(x, y), Point(x + kBoxSide, y + kBoxSide));
            centres.emplace_back(x + kBoxSide / 2, y + kBoxSide / 2);
        }
    }
    ~World()
    {
        // Reset by hand so that the map goes while the allocators still stand; left to the
        // member's own destructor, it would go after them. The pools are freed last, once this
        // body has ended.
        map.reset();
        KGE::ReleaseGameObjectAllocators();
    }

    std::vector<unsigned char> pool, exPool;
    std::unique_ptr<KGE::CMap> map;
    std::vector<GameObject*> objects;
    std::vector<Box> boxes;
    std::vector<Point> centres;
};

// Built on the first call, which comes after main has settled the sizes and, in each benchmark,
// before the timed loop.
World& TheWorld()
{
    static World world;
    return world;
}

// All bits of required must be set, and at least one of any. Flags 0x01 against required 0x11
// leave 0x01, so the object fails; flags 0x11 pass.
bool Passes(const GameObject* object, uint32_t required, uint32_t any)
{
    return (object->enumFlags & required) == required && (object->enumFlags & any) != 0;
}

// Fails the run where the map's answer to a query differs from the scan's, as sets of objects.
template <class MapQuery, class Inside>
void CompareWithScan(benchmark::State& state, MapQuery mapQuery, Inside inside)
{
    World& world = TheWorld();
    const uint32_t required = static_cast<uint32_t>(state.range(0));
    KGE::ObjectVector fromMap;
    std::vector<GameObject*> fromScan;
    for (size_t query = 0; query < kQueries; ++query) {
        fromMap.clear();
        mapQuery(world, query, fromMap, required);
        fromScan.clear();
        for (GameObject* object : world.objects)
            if (Passes(object, required, 0xFFFFFFFF) && inside(world, query, object->pos))
                fromScan.push_back(object);
        // The two sides find objects in different orders, so both are sorted by pointer before
        // comparing. Duplicates are kept: an object the map returned twice makes the lists differ.
        std::vector<GameObject*> sorted(fromMap.begin(), fromMap.end());
        std::sort(sorted.begin(), sorted.end());
        std::sort(fromScan.begin(), fromScan.end());
        if (sorted != fromScan)
            return state.SkipWithError("the map's answer differs from the scan's");
    }
}

// Gives the box query the signature CompareWithScan expects, with the query named by its index;
// CollectCircle does the same for circles.
void CollectBox(World& world, size_t query, KGE::ObjectVector& out, uint32_t required)
{
    world.map->CollectBox(world.boxes[query], out, required, 0xFFFFFFFF);
}

bool InBox(const World& world, size_t query, const Point& p)
{
    return world.boxes[query].Contains2D(p);
}

void CollectCircle(World& world, size_t query, KGE::ObjectVector& out, uint32_t required)
{
    world.map->CollectCircle(world.centres[query], kRadius, out, required, 0xFFFFFFFF);
}

// Squared distances are compared in 64 bits, which avoids both a square root and an overflow of 32
// bits. A point exactly kRadius away counts as inside, as in ScanCircle.
bool InCircle(const World& world, size_t query, const Point& p)
{
    const int64_t dx = p.x - world.centres[query].x, dy = p.y - world.centres[query].y;
    return dx * dx + dy * dy <= int64_t(kRadius) * kRadius;
}

void MapBox(benchmark::State& state)
{
    World& world = TheWorld();
    const uint32_t required = static_cast<uint32_t>(state.range(0));
    KGE::ObjectVector out;
    size_t query = 0, found = 0;
    for (auto _ : state) {
        out.clear();
        // The queries are taken in turn and start over after 256, so iteration 300, counted from
        // 0, uses query 44.
        world.map->CollectBox(world.boxes[query++ % kQueries], out, required, 0xFFFFFFFF);
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // The average number of objects per query: with 100,000 objects about 1,000 for flags 0x01 and
    // 250 for 0x11. It can differ a little from the scan's when the two stop at different points
    // in the cycle of queries.
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
    // Runs after the timed loop, so checking all the queries adds nothing to the measured time.
    CompareWithScan(state, CollectBox, InBox);
}

void ScanBox(benchmark::State& state)
{
    World& world = TheWorld();
    const uint32_t required = static_cast<uint32_t>(state.range(0));
    KGE::ObjectVector out;
    size_t query = 0, found = 0;
    for (auto _ : state) {
        out.clear();
        const Box& box = world.boxes[query++ % kQueries];
        // Visits every object whatever the size of the box, so the cost grows with kObjects and
        // not with the number found.
        for (GameObject* object : world.objects)
            if (Passes(object, required, 0xFFFFFFFF) && box.Contains2D(object->pos))
                out.push_back(object);
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}

void MapCircle(benchmark::State& state)
{
    World& world = TheWorld();
    const uint32_t required = static_cast<uint32_t>(state.range(0));
    KGE::ObjectVector out;
    size_t query = 0, found = 0;
    for (auto _ : state) {
        out.clear();
        world.map->CollectCircle(world.centres[query++ % kQueries], kRadius, out, required, 0xFFFFFFFF);
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
    CompareWithScan(state, CollectCircle, InCircle);
}

void ScanCircle(benchmark::State& state)
{
    World& world = TheWorld();
    const uint32_t required = static_cast<uint32_t>(state.range(0));
    const int64_t radius2 = int64_t(kRadius) * kRadius;
    KGE::ObjectVector out;
    size_t query = 0, found = 0;
    for (auto _ : state) {
        out.clear();
        const Point& centre = world.centres[query++ % kQueries];
        for (GameObject* object : world.objects) {
            // The flags go first, as the cheaper test: for 0x11 three quarters of the objects
            // leave here without any distance arithmetic.
            if (!Passes(object, required, 0xFFFFFFFF))
                continue;
            const int64_t dx = object->pos.x - centre.x, dy = object->pos.y - centre.y;
            if (dx * dx + dy * dy <= radius2)
                out.push_back(object);
        }
        found += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = benchmark::Counter(static_cast<double>(found) / state.iterations());
}

// Required flags 0x01: every object passes; 0x11: a quarter of them.
BENCHMARK(MapBox)->Arg(0x01)->Arg(0x11);
BENCHMARK(ScanBox)->Arg(0x01)->Arg(0x11);
BENCHMARK(MapCircle)->Arg(0x01)->Arg(0x11);
BENCHMARK(ScanCircle)->Arg(0x01)->Arg(0x11);

// Two thousand descriptions of a few states each, some inheriting from one of the first ten, written
// once to a folder of the run's own under the system's temporary folder (the checks of several builds
// may run at once, and the folder the run starts in is left as it was) and compiled into the tables;
// the pack is those tables saved to memory.
int kDescriptions = 2000;

// Sets up the files, the file system root, the Lua state and the compiled tables in that order,
// and takes them down in reverse. The tables are global, so both entity benchmarks work on the
// same ones.
struct Entities {
    Entities()
    {
        folder = std::filesystem::temp_directory_path() / ("bench_world-" + std::to_string(getpid()));
        // A process number can come round again, so a folder left by an earlier run is emptied
        // first.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        KSL::RCPtr<KSL::IFileSystem> native;
        KSL::CreateNativeFS(native);
        KSL::RCPtr<KSL::IDispatchFS> root;
        KSL::CreateDispatchFS(root);
        root->Mount(native, "");
        KSL::FS::SetRoot(root);
        KGE::g_pLuaState = KGE::LuaCreateState();
        for (int i = 0; i < kDescriptions; ++i) {
            const std::string name = "Unit" + std::to_string(i);
            // The stream closes at the end of each pass, so every file is fully written before
            // Compile reads it.
            std::ofstream file(folder / (name + ".ent.xml"));
            file << "<entity path=\"Units/" << name << "\">\n";
            // Unit37 inherits from Unit7. The first ten inherit from nothing, so inheritance is
            // one level deep and cannot form a circle.
            if (i >= 10)
                file << "  <inherit entity=\"Unit" << i % 10 << "\" mesh_ref=\"_mesh\"/>\n";
            file << "  <mesh_description id=\"_mesh\"><mesh file=\"" << name << ".mesh\"/>"
                 << "<material id=\"body\" file=\"tex/" << name << ".mtl\"/>"
                 << "<lod idx=\"1\" distance=\"2000\"><mesh file=\"far.mesh\"/></lod>"
                 << "<attach name=\"Hand\" spot_pos=\"1,2,3\"/><attach name=\"Top\" spot_pos=\"0,0,9\"/>"
                 << "</mesh_description>\n";
            file << "  <state id=\"idle\"><mesh_ref ref=\"_mesh\"/><attach name=\"Origin\"/>"
                 << "<surf type=\"blockpass\" points=\"0,0;100,0;0,100,50\"/></state>\n";
            file << "  <state id=\"walk\"><mesh_ref ref=\"_mesh\"/><anim file=\"walk.anim\" duration=\"800\"/>"
                 << "<moment id=\"step\" time=\"400\"/></state>\n";
            // The state's number cycles through 0 to 6, so Unit37 gets attack2. Its Hand sits at
            // 7,8,9, where the mesh description has 1,2,3.
            file << "  <state id=\"attack" << i % 7 << "\"><mesh_ref ref=\"_mesh\"/>"
                 << "<anim file=\"attack.anim\" duration=\"600\"/><attach name=\"Hand\" spot_pos=\"7,8,9\"/></state>\n";
            file << "</entity>\n";
            files.emplace_back(KSL::StrID(name.c_str()), (folder / (name + ".ent.xml")).string());
        }
        Compile();
        KSL::CreateMemBlock(pack, 1 << 20);
        KSL::RCPtr<KSL::IWriteStream> writer;
        KSL::CreateWriteBlockStream(writer, pack);
        KSL::RCPtr<KSL::CStreamPSWrite> stream(new KSL::CStreamPSWrite(writer));
        // Both calls return nonzero on failure, and Close is not reached when saving fails.
        if (KGE::PersistEntities(stream.Get()) || stream->Close())
            std::fprintf(stderr, "the pack could not be written\n");
        // The count the compiled tables hold, kept as the number LoadPack must arrive at.
        entities = KGE::g_EntityTables.entities.size();
    }
    ~Entities()
    {
        KGE::FreeAllEntities();
        KGE::LuaCloseState();
        KSL::FS::Shutdown();
        std::filesystem::remove_all(folder);
    }

    // Also called by CompileDescriptions, so the timed work is the same as the compiling that
    // filled the pack.
    void Compile()
    {
        KGE::EntityManagerProgressiveLoad loader(files);
        KSL::RunProgressiveLoad(loader);
    }

    std::filesystem::path folder;
    std::vector<std::pair<KSL::StrID, std::string>> files;
    KSL::RCPtr<KSL::IBlock> pack;
    size_t entities = 0;
};

// Built on first use, so the descriptions are written and compiled outside the timed loops, and
// only if an entity benchmark runs.
Entities& TheEntities()
{
    static Entities entities;
    return entities;
}

void LoadPack(benchmark::State& state)
{
    Entities& entities = TheEntities();
    for (auto _ : state) {
        if (KGE::LoadEntitiesFromStream(entities.pack)) {
            state.SkipWithError("the pack did not load");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
    }
    state.counters["entities"] = static_cast<double>(KGE::g_EntityTables.entities.size());
    state.counters["bytes"] = static_cast<double>(entities.pack->GetSize());
    // Nothing here empties the tables between loads, so a load that made them grow would fail this
    // check as well.
    if (KGE::g_EntityTables.entities.size() != entities.entities)
        state.SkipWithError("the pack gave back another number of entities than compiling made");
}

void CompileDescriptions(benchmark::State& state)
{
    Entities& entities = TheEntities();
    for (auto _ : state) {
        // Each pass starts from empty tables. Freeing the previous ones is inside the loop and
        // counts towards the time.
        KGE::FreeAllEntities();
        entities.Compile();
    }
    state.counters["entities"] = static_cast<double>(KGE::g_EntityTables.entities.size());
}

BENCHMARK(LoadPack)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileDescriptions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    // The sizes are lowered before any benchmark runs, since TheWorld and TheEntities read them
    // only once, when first called. With 200 descriptions, 190 still inherit.
    if (check) {
        kObjects = 10000;
        kDescriptions = 200;
    }
    benchmark::Initialize(&argc, argv);
    return benchcheck::RunBenchmarks(check);
}
