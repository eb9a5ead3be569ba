// One pass of the render-object collector over n live game render objects, all taken into the
// current frame so that every one stays (the steady state of a scene in view), beside a plain loop
// over the same quarter of the entries with the same age rule: what the pass costs above touching
// each entry once. Rates are objects examined per millisecond; the growth over n should be linear.
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kPoolBlocks = 100000;
constexpr uint32_t kFramesInFlight = 5;

// n game objects, each with its game render object, registered with one collector.
struct Scene {
    explicit Scene(uint32_t n)
    {
        objectPool.resize(size_t(n) * KGE::kGameObjectBlockSize);
        exPool.resize(size_t(8) * KGE::kGameObjectExBlockSize);
        KGE::CreateGameObjectAllocators(n, objectPool.data(), 8, exPool.data());
        renderPool.resize(size_t(kPoolBlocks) * KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1);
        KR::GameRenderObj::InitAllocator(kPoolBlocks, renderPool.data());
        gc = std::make_unique<KR::RenderObjGC>();
        for (uint32_t i = 0; i < n; ++i) {
            objects.emplace_back(std::make_unique<KGE::GameObject>());
            auto* render = new KR::GameRenderObj(objects.back().get(), 0);
            render->m_nFrameTag = int32_t(frame);
            renders.push_back(render);
        }
    }
    ~Scene()
    {
        for (KR::GameRenderObj* render : renders)
            render->DetachObject();
        gc.reset();
        objects.clear();
        KR::GameRenderObj::DoneAllocator();
        KGE::ReleaseGameObjectAllocators();
    }

    uint32_t frame = KR::g_PresentCount.load() + 1000;
    std::vector<unsigned char> objectPool, exPool;
    std::vector<uint64_t> renderPool;
    std::unique_ptr<KR::RenderObjGC> gc;
    std::vector<std::unique_ptr<KGE::GameObject>> objects;
    std::vector<KR::GameRenderObj*> renders;
};

void ReportRate(benchmark::State& state, uint32_t examinedPerPass)
{
    state.counters["objects_per_ms"] =
        benchmark::Counter(double(examinedPerPass) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
    state.SetComplexityN(state.range(0));
}

void CollectorPass(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    Scene scene(n);
    for (auto _ : state)
        scene.gc->Collect(scene.frame);
    if (scene.gc->GetLiveCount() != n)
        state.SkipWithError("the collector destroyed objects still in view");
    ReportRate(state, n / 4);
}

void PlainPass(benchmark::State& state)
{
    const uint32_t n = uint32_t(state.range(0));
    Scene scene(n);
    const uint32_t examined = n / 4;
    uint32_t cursor = 0;
    uint64_t kept = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < examined; ++i) {
            if (cursor >= n)
                cursor = 0;
            const KR::GameRenderObj* render = scene.renders[cursor++];
            const uint32_t age = scene.frame - uint32_t(render->m_nFrameTag);
            kept += age <= kFramesInFlight || render->GetObject();
        }
        benchmark::DoNotOptimize(kept);
    }
    // The same answer as the collector's: every object in view stays.
    if (kept != uint64_t(examined) * state.iterations())
        state.SkipWithError("the plain loop dropped objects still in view");
    ReportRate(state, examined);
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (auto* bench : {benchmark::RegisterBenchmark("CollectorPass", CollectorPass),
                        benchmark::RegisterBenchmark("PlainPass", PlainPass)}) {
        if (check)
            bench->Arg(1000);
        else
            bench->Arg(12500)->Arg(25000)->Arg(50000)->Complexity(benchmark::oN);
    }
    return benchcheck::RunBenchmarks(check);
}
