// One build of a view's queue: Clear, every op added as the object visit adds a mesh's op (its
// drawing values read when drawn), and Prepare (the opaque sort by key, layer mask and distance).
// The peer copies the same (key, layer mask, distance) records into a vector and sorts them with
// std::sort by the same comparison. A third run adds the ops without sorting them. The ops draw
// from 64 vertex streams with 200 sort keys, as a view of many objects sharing few materials does.
//
// The frame builder's visit writes each op's distance for the frame just before adding the op.
// The runs do the same: they visit the ops in batches and time only the queue's work (clearing,
// adding each batch, preparing), since the visit's writes are not the queue's work. The queue runs
// with the instance cap the game's device sets (32), so that Prepare splits the instanced runs as in
// the game, and builds one untimed frame first: the game's queue is warm after its first frame.
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/scene/views/krRenderQueue.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

class BenchOp final : public KR::IRenderOp {
public:
    void GetGeometry(KR::RenderOpGeometry& out) override { out = {vertexCount, indices, 0, 96, 4}; }
    void GetVertexStream(KR::VertexBuffer*& buffer, uint32_t& firstVertex) override
    {
        buffer = vertices;
        firstVertex = 0;
    }

    KR::VertexBuffer* vertices = nullptr;
    KR::IndexBuffer* indices = nullptr;
    uint32_t vertexCount = 0;
};

struct Key {
    uint64_t sortKey;
    uint32_t layerMask;
    float distance;
};

bool Before(const Key& a, const Key& b)
{
    if (a.sortKey != b.sortKey)
        return a.sortKey < b.sortKey;
    if (a.layerMask != b.layerMask)
        return a.layerMask < b.layerMask;
    return a.distance < b.distance;
}

// The ops of a view, in the order the object visit submits them.
struct View {
    explicit View(size_t count) : vertices(64), indices(64)
    {
        std::mt19937 random(1234);
        std::uniform_int_distribution<int> stream(0, 63), material(0, 199), layer(0, 3);
        std::uniform_real_distribution<float> distance(1.0f, 500.0f);
        for (size_t i = 0; i < count; ++i) {
            auto op = std::make_unique<BenchOp>();
            const int s = stream(random);
            op->vertices = &vertices[size_t(s)];
            op->indices = &indices[size_t(s)];
            op->vertexCount = 64;
            op->m_nSortKey = uint64_t(material(random)) * 0x9E3779B97F4A7C15ull;
            op->m_nLayerMask = 1u << layer(random);
            op->m_fSize = 100;
            const float d = distance(random);
            op->SetDistance(0, d);
            op->SetDistance(1, d);
            for (KR::Shader*& pass : op->m_pShaders)
                pass = &shader;
            keys.push_back({op->m_nSortKey, op->m_nLayerMask, d});
            ops.push_back(std::move(op));
        }
    }

    // What the visit does to each op before adding it: it writes the op's distance for the frame.
    void Visit(size_t begin, size_t end)
    {
        const int parity = KR::GetFrameParity();
        for (size_t i = begin; i < end; ++i)
            ops[i]->SetDistance(parity, keys[i].distance);
    }

    KR::Shader shader;
    std::vector<KR::VertexBuffer> vertices;
    std::vector<KR::IndexBuffer> indices;
    std::vector<std::unique_ptr<BenchOp>> ops;
    std::vector<Key> keys;
};

// Ops the visit brings into the cache between two timed stretches of adding.
constexpr size_t kVisitBatch = 1024;

using Clock = std::chrono::steady_clock;

// Fills the queue as the frame builder does; the time the queue took.
Clock::duration Fill(KR::RenderQueue& queue, View& view)
{
    Clock::time_point start = Clock::now();
    queue.Clear();
    Clock::duration spent = Clock::now() - start;
    for (size_t begin = 0; begin < view.ops.size(); begin += kVisitBatch) {
        const size_t end = std::min(view.ops.size(), begin + kVisitBatch);
        view.Visit(begin, end);
        start = Clock::now();
        for (size_t i = begin; i < end; ++i)
            queue.Add(view.ops[i].get(), false);
        spent += Clock::now() - start;
    }
    return spent;
}

// The queue draws its ops in the order std::sort gives their keys (equal keys in any order).
bool DrawsInPlainSortOrder(View& view)
{
    KR::RenderQueue queue(nullptr, nullptr);
    queue.SetPass(KR::QueuePass::Scene);
    Fill(queue, view);
    queue.Prepare();
    std::vector<Key> expected = view.keys;
    std::sort(expected.begin(), expected.end(), Before);
    const KR::RenderQueueList& list = queue.GetBuckets().at(0);
    if (list.order.size() != expected.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        const KR::RenderQueueEntry& e = list.entries[list.order[i]];
        if (e.sortKey != expected[i].sortKey || e.layerMask != expected[i].layerMask ||
            e.distance != expected[i].distance)
            return false;
    }
    return true;
}

template <bool Sort>
void QueueBuild(benchmark::State& state)
{
    View view(size_t(state.range(0)));
    if (Sort && !DrawsInPlainSortOrder(view))
        return state.SkipWithError("the queue's order differs from std::sort's");
    KR::RenderQueue queue(nullptr, nullptr);
    queue.SetPass(KR::QueuePass::Scene);
    Fill(queue, view);
    queue.Prepare();
    for (auto _ : state) {
        Clock::duration spent = Fill(queue, view);
        if (Sort) {
            const Clock::time_point start = Clock::now();
            queue.Prepare();
            spent += Clock::now() - start;
        }
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void PlainSortOfTheKeys(benchmark::State& state)
{
    View view(size_t(state.range(0)));
    std::vector<Key> keys;
    keys.reserve(view.keys.size());
    for (auto _ : state) {
        keys.assign(view.keys.begin(), view.keys.end());
        std::sort(keys.begin(), keys.end(), Before);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

int main(int argc, char** argv)
{
    const bool check = benchcheck::TakeCheckFlag(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The cap the game's device asks for.
    KR::g_MaxInstances = 32;
    const std::vector<int64_t> sizes =
        check ? std::vector<int64_t>{1000, 10000} : std::vector<int64_t>{1000, 10000, 100000};
    for (auto* b : {benchmark::RegisterBenchmark("QueueBuildAndSort", QueueBuild<true>)->UseManualTime(),
                    benchmark::RegisterBenchmark("PlainSortOfTheKeys", PlainSortOfTheKeys),
                    benchmark::RegisterBenchmark("QueueAddOnly", QueueBuild<false>)->UseManualTime()}) {
        for (int64_t size : sizes)
            b->Arg(size);
        b->Complexity();
    }
    return benchcheck::RunBenchmarks(check);
}
