// One build of a view's queue: Clear, every op added with its entry prepared at once, and Prepare
// (the opaque sort by key, layer mask and distance, and the split into instanced runs). The peer
// copies the same (key, layer mask, distance) records into a vector and sorts them with std::sort
// by the same comparison. A third run adds the ops without sorting them: the part of the build that
// reads the ops. The ops draw from 64 vertex streams with 200 sort keys, as a view of
// many objects sharing few materials does.
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/scene/krRenderQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

    KR::Shader shader;
    std::vector<KR::VertexBuffer> vertices;
    std::vector<KR::IndexBuffer> indices;
    std::vector<std::unique_ptr<BenchOp>> ops;
    std::vector<Key> keys;
};

template <bool Sort>
void QueueBuild(benchmark::State& state)
{
    View view(size_t(state.range(0)));
    KR::RenderQueue queue(nullptr, nullptr);
    queue.SetPass(KR::QueuePass::Scene);
    for (auto _ : state) {
        queue.Clear();
        for (const std::unique_ptr<BenchOp>& op : view.ops)
            queue.Add(op.get(), true);
        if (Sort)
            queue.Prepare();
        benchmark::DoNotOptimize(queue.GetBuckets().data());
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

BENCHMARK(QueueBuild<true>)->Name("QueueBuildAndSort")->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();
BENCHMARK(PlainSortOfTheKeys)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();
BENCHMARK(QueueBuild<false>)->Name("QueueAddOnly")->Arg(1000)->Arg(10000)->Arg(100000)->Complexity();

} // namespace
