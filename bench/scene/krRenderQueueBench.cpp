// One build of a view's queue: Clear, every op added as the object visit adds a mesh's op (its
// drawing values read when drawn), and Prepare (the opaque sort by key, layer mask and distance).
// The peer copies the same (key, layer mask, distance) records into a vector and sorts them with
// std::sort by the same comparison. A third run adds the ops without sorting them. A fourth is the
// floor the keys set: the adds, then the cheapest sort of their keys, a radix sort of 16-byte
// records over the bytes in which the keys differ, without the rest of Prepare. The last two are
// the floor of the adds themselves, free of the queue: each op's record (the queue's own entry,
// the same fields read from the op) written by a plain push_back into an array reserved once,
// alone and then with the same radix sort. The ops draw from 64 vertex streams with 200 sort keys,
// as a view of many objects sharing few materials does.
//
// The frame builder's visit writes each op's distance for the frame just before adding the op.
// The runs do the same: they visit the ops in batches and time only the queue's work (clearing,
// adding each batch, preparing), since the visit's writes are not the queue's work. The times are
// the thread's processor time: on a busy machine the wall time of such short stretches measured the
// other programs as much as the queue (0.7 to 8 ms a build of 10,000 ops at a load of 40). The
// timing's pauses read the clocks themselves, which counts against the queue, never for it. The
// queue runs with the instance cap the game's device sets (32), so that Prepare splits the
// instanced runs as in the game, and builds one untimed frame first: the game's queue is warm after
// its first frame.
//
// Each iteration's visit starts at another of eight ops and walks on through memory from there, and
// the peer sorts the keys in that same order. Sorting one order over and over lets the processor's
// branch predictor learn that one sort: at 1,000 keys it made the plain sort's comparisons nearly
// free (9 ns a key, against 75 ns at 10,000), which the frames of a moving camera never see.
#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/shaders/krShader.h"
#include "KR/scene/views/krOpaqueOrder.h"
#include "KR/scene/views/krRenderQueue.h"
#include "bench/support/benchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
        for (size_t v = 0; v < kVisitOrders; ++v) {
            // Each frame's visit starts at another op and walks on through memory from there.
            std::vector<uint32_t>& order = orders.emplace_back(count);
            for (size_t i = 0; i < count; ++i)
                order[i] = uint32_t((i + v * count / kVisitOrders) % count);
            std::vector<Key>& visited = keysInOrder.emplace_back();
            for (const uint32_t i : order)
                visited.push_back(keys[i]);
        }
    }

    // What the visit does to each op before adding it: it writes the op's distance for the frame.
    void Visit(const std::vector<uint32_t>& order, size_t begin, size_t end)
    {
        const int parity = KR::GetFrameParity();
        for (size_t i = begin; i < end; ++i)
            ops[order[i]]->SetDistance(parity, keys[order[i]].distance);
    }

    static constexpr size_t kVisitOrders = 8;

    KR::Shader shader;
    std::vector<KR::VertexBuffer> vertices;
    std::vector<KR::IndexBuffer> indices;
    std::vector<std::unique_ptr<BenchOp>> ops;
    std::vector<Key> keys;
    // The orders the frames visit the ops in, and the keys in each order.
    std::vector<std::vector<uint32_t>> orders;
    std::vector<std::vector<Key>> keysInOrder;
};

// Ops the visit brings into the cache between two timed stretches of adding.
constexpr size_t kVisitBatch = 1024;

// Fills the queue as the frame builder does, leaving the visit out of the timing when `timing`.
// One copy of the code for every run, so that the floor and the queue add alike: the copies that
// were inlined into each run took 1.9 ms to add 100,000 ops in one run and 4.9 ms in another of
// the same program, the same code placed at other addresses.
[[gnu::noinline]] void Fill(KR::RenderQueue& queue, View& view, size_t frame, benchmark::State* timing)
{
    const std::vector<uint32_t>& order = view.orders[frame % View::kVisitOrders];
    queue.Clear();
    for (size_t begin = 0; begin < view.ops.size(); begin += kVisitBatch) {
        const size_t end = std::min(view.ops.size(), begin + kVisitBatch);
        if (timing)
            timing->PauseTiming();
        view.Visit(order, begin, end);
        if (timing)
            timing->ResumeTiming();
        for (size_t i = begin; i < end; ++i)
            queue.Add(view.ops[order[i]].get(), false);
    }
}

// The floor of the adds: the record the queue keeps of each op, read from the same fields of the op
// and appended to an array whose storage was reserved once, with no pass, threshold, thread or
// bucket to look at. The visit is left out of the timing as in Fill.
[[gnu::noinline]] void PushBackRecords(std::vector<KR::RenderQueueEntry>& records, View& view, size_t frame,
                                       benchmark::State* timing)
{
    const std::vector<uint32_t>& order = view.orders[frame % View::kVisitOrders];
    const int parity = KR::GetFrameParity();
    records.clear();
    for (size_t begin = 0; begin < view.ops.size(); begin += kVisitBatch) {
        const size_t end = std::min(view.ops.size(), begin + kVisitBatch);
        if (timing)
            timing->PauseTiming();
        view.Visit(order, begin, end);
        if (timing)
            timing->ResumeTiming();
        for (size_t i = begin; i < end; ++i) {
            const KR::IRenderOp& op = *view.ops[order[i]];
            const float distance = op.GetDistance(parity);
            KR::RenderQueueEntry record;
            record.op = view.ops[order[i]].get();
            record.shader = op.m_pShaders[KR::QueuePass::Scene];
            record.sortKey = op.m_nSortKey;
            record.lightSetKey = op.m_nLightSetKey;
            record.layerAndDistance = KR::LayerAndDistance(op.m_nLayerMask, distance);
            record.layerMask = op.m_nLayerMask;
            record.distance = distance;
            record.size = op.m_fSize;
            record.instanced = op.m_pInstancedShaders[KR::QueuePass::Scene] != nullptr;
            records.push_back(record);
        }
    }
}

// The queue draws its ops in the order std::sort gives their keys (equal keys in any order).
bool DrawsInPlainSortOrder(View& view)
{
    std::vector<Key> expected = view.keys;
    std::sort(expected.begin(), expected.end(), Before);
    for (size_t frame = 0; frame < View::kVisitOrders; ++frame) {
        KR::RenderQueue queue(nullptr, nullptr);
        queue.SetPass(KR::QueuePass::Scene);
        Fill(queue, view, frame, nullptr);
        queue.Prepare();
        const KR::RenderQueueList& list = queue.GetBuckets().at(0);
        if (list.order.size() != expected.size())
            return false;
        for (size_t i = 0; i < expected.size(); ++i) {
            const KR::RenderQueueEntry& e = list.entries[list.order[i]];
            if (e.sortKey != expected[i].sortKey || e.layerMask != expected[i].layerMask ||
                e.distance != expected[i].distance)
                return false;
        }
    }
    return true;
}

// What a run does once the ops are added.
enum class AfterAdds { Nothing, Prepare, SortKeys };

template <AfterAdds After>
void QueueBuild(benchmark::State& state)
{
    View view(size_t(state.range(0)));
    if (After == AfterAdds::Prepare && !DrawsInPlainSortOrder(view))
        return state.SkipWithError("the queue's order differs from std::sort's");
    KR::RenderQueue queue(nullptr, nullptr);
    queue.SetPass(KR::QueuePass::Scene);
    Fill(queue, view, 0, nullptr);
    queue.Prepare();
    KR::OpaqueOrder sorter;
    std::vector<uint32_t> order(view.ops.size());
    size_t frame = 0;
    for (auto _ : state) {
        Fill(queue, view, ++frame, &state);
        if constexpr (After == AfterAdds::Prepare)
            queue.Prepare();
        if constexpr (After == AfterAdds::SortKeys) {
            sorter.Sort(queue.GetBuckets().at(0).entries, order.data());
            benchmark::DoNotOptimize(order.data());
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The floor free of the queue: the plain appends, then (when Sorted) the same radix sort.
template <bool Sorted>
void PlainRecords(benchmark::State& state)
{
    View view(size_t(state.range(0)));
    std::vector<KR::RenderQueueEntry> records;
    records.reserve(view.ops.size());
    PushBackRecords(records, view, 0, nullptr);
    KR::OpaqueOrder sorter;
    std::vector<uint32_t> order(view.ops.size());
    // The records must hold what the queue's entries hold, or this is no floor of its adds.
    KR::RenderQueue queue(nullptr, nullptr);
    queue.SetPass(KR::QueuePass::Scene);
    Fill(queue, view, 0, nullptr);
    const std::vector<KR::RenderQueueEntry>& entries = queue.GetBuckets().at(0).entries;
    const auto same = [](const KR::RenderQueueEntry& a, const KR::RenderQueueEntry& b) {
        return a.op == b.op && a.shader == b.shader && a.sortKey == b.sortKey && a.lightSetKey == b.lightSetKey &&
               a.layerAndDistance == b.layerAndDistance && a.layerMask == b.layerMask &&
               a.distance == b.distance && a.size == b.size && a.instanced == b.instanced;
    };
    if (!std::equal(records.begin(), records.end(), entries.begin(), entries.end(), same))
        return state.SkipWithError("the plain records differ from the queue's entries");
    size_t frame = 0;
    for (auto _ : state) {
        PushBackRecords(records, view, ++frame, &state);
        if constexpr (Sorted)
            sorter.Sort(records, order.data());
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(order.data());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void PlainSortOfTheKeys(benchmark::State& state)
{
    View view(size_t(state.range(0)));
    std::vector<Key> keys;
    keys.reserve(view.keys.size());
    size_t frame = 0;
    for (auto _ : state) {
        const std::vector<Key>& visited = view.keysInOrder[++frame % View::kVisitOrders];
        keys.assign(visited.begin(), visited.end());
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
    for (auto* b :
         {benchmark::RegisterBenchmark("QueueBuildAndSort", QueueBuild<AfterAdds::Prepare>),
          benchmark::RegisterBenchmark("PlainSortOfTheKeys", PlainSortOfTheKeys),
          benchmark::RegisterBenchmark("QueueAddOnly", QueueBuild<AfterAdds::Nothing>),
          benchmark::RegisterBenchmark("FloorAddOnlyThenRadixSortOfTheKeys", QueueBuild<AfterAdds::SortKeys>),
          benchmark::RegisterBenchmark("PlainPushBackOnly", PlainRecords<false>),
          benchmark::RegisterBenchmark("PlainPushBackThenRadixSort", PlainRecords<true>)}) {
        for (int64_t size : sizes)
            b->Arg(size);
        b->Complexity();
    }
    return benchcheck::RunBenchmarks(check);
}
