/*
 * Drives the render queue with fake ops that log the calls it makes on them, and checks which ops
 * are queued, in what order they are drawn and when equal ones are drawn as instances. A test
 * makes a queue for one pass, fills it with Add and, where drawing matters, calls Prepare before
 * one of the Render functions. Prepare has to come in between because it sorts the list that the
 * Render functions walk. The queue holds plain pointers to ops the fixture owns, so these must
 * live until drawing is done. The instance limit and the settings are global, and the fixture puts
 * them back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KR/dev/ShaderFixture.h"
#include "KR/dev/device/krBufferLists.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/dev/materials/krRenderOp.h"
#include "KR/scene/views/krRenderQueue.h"

using namespace KR;

namespace {

// What the queue did with the ops, in order.
struct DrawLog {
    // Each line starts with a verb and a space, then the op's name if there is one; Drawn picks
    // lines by that beginning.
    std::vector<std::string> events;
    void Note(const std::string& e) { events.push_back(e); }
};

// An op whose answers are plain fields, so a test can change one property at a time and see how
// the queue reacts. Drawing calls do nothing but write to the log.
class TestOp : public IRenderOp {
public:
    TestOp(std::string name, DrawLog& log) : name(std::move(name)), log(log) {}

    void SetDrawParams(Shader*, int queuePass, int shaderPass) override
    {
        // The passes are logged too, so a test can see which queue pass the op was drawn for:
        // "draw x q1 p0" is queue pass 1, shader pass 0.
        log.Note("draw " + name + " q" + std::to_string(queuePass) + " p" + std::to_string(shaderPass));
    }
    // Logged once for a run of instances, whereas "instance" is logged for each op in it. The
    // space after the verb keeps the two apart when lines are picked by prefix.
    void SetInstancedParams(Shader*, int, int) override { log.Note("instanced " + name); }
    void AddInstance(Shader*, int) override { log.Note("instance " + name); }
    void GetGeometry(RenderOpGeometry& out) override { out = geometry; }
    void GetVertexStream(VertexBuffer*& buffer, uint32_t& firstVertex) override
    {
        buffer = vertices;
        firstVertex = 0;
    }
    bool IsTransparent() override { return transparent; }
    uint8_t GetStencilRef() override { return stencil; }

    std::string name;
    DrawLog& log;
    RenderOpGeometry geometry;
    VertexBuffer* vertices = nullptr;
    bool transparent = false;
    // The default sets no reference and leaves the op free to be instanced; 8, for example, rules
    // that out.
    uint8_t stencil = kNoStencilRef;
};

// Writes to the same log as the ops, which shows where the callback falls between the draws.
class Callback : public IRenderObjCallback {
public:
    explicit Callback(DrawLog& log) : log(log) {}
    void OnRender(Shader*, const Material*) override { log.Note("callback"); }
    DrawLog& log;
};

class Hook : public IRenderQueueDrawHook {
public:
    void OnDraw() override { ++draws; }
    int draws = 0;
};

// Provides real buffers and compiled shaders for the ops to point at, and owns the ops themselves.
class RenderQueueTest : public ShaderTest {
protected:
    void SetUp() override
    {
        ShaderTest::SetUp();
        // Set before the buffer lists are created and cleared only after they have released
        // everything.
        g_pBufferDevice = s_pDevice;
        vertexList.reset(VertexBufferChunkedList::Create(65536));
        indexList.reset(IndexBufferChunkedList::Create(65536));
        ASSERT_TRUE(vertexList->Allocate(&vertices, 64, 16));
        // A second buffer lets a test add ops that cannot share an instanced run with those on the
        // first.
        ASSERT_TRUE(vertexList->Allocate(&otherVertices, 64, 16));
        ASSERT_TRUE(indexList->Allocate(&indices, 96, 0));
        const std::string path = Write("queue.fx", Effect(""));
        for (int i = 0; i < 2; ++i) {
            // Two shader objects made from one effect. Ops draw with the first unless told
            // otherwise; the instancing tests use the second as the instanced shader, so the two
            // can be told apart.
            shaders[i] = KSL::RCPtr<Shader>(new Shader());
            ASSERT_TRUE(shaders[i]->CreateEffectFromSource(path.c_str(), ShaderVariant{}, i));
        }
        savedMaxInstances = g_MaxInstances;
    }
    void TearDown() override
    {
        g_MaxInstances = savedMaxInstances;
        // Tests rely on these values without setting them: the depth pass test expects 30 entries,
        // and the instancing test expects a run of two to be too short.
        vars.Set(cv::kr_SceneThreshold, "0");
        vars.Set(cv::kr_ZPassRenderOps, 30);
        vars.Set(cv::kr_MinRopsToInstance, 3);
        // Taken down from the users to what they use: the ops point at shaders and buffers, and
        // the buffers are parts of the lists.
        ops.clear();
        for (KSL::RCPtr<Shader>& shader : shaders)
            shader = nullptr;
        for (VertexBuffer* buffer : {&vertices, &otherVertices})
            buffer->Release();
        indices.Release();
        vertexList->ReleaseAll();
        indexList->ReleaseAll();
        g_pBufferDevice = nullptr;
        ShaderTest::TearDown();
    }

    // The caller owns the queue. A test that wants its own threshold has to set it before calling
    // this, as the queue takes the value up here and not at each Add.
    std::unique_ptr<RenderQueue> MakeQueue(int pass)
    {
        auto queue = std::make_unique<RenderQueue>(device.get(), nullptr);
        queue->SetPass(pass);
        queue->Clear();
        return queue;
    }
    // An op on the shared geometry, with the given shader in every pass.
    TestOp& AddOp(const std::string& name, uint64_t sortKey = 0, float distance = 10, int shader = 0)
    {
        // Each op has its own allocation, so references and queued pointers stay valid while the
        // vector grows.
        ops.push_back(std::make_unique<TestOp>(name, log));
        TestOp& op = *ops.back();
        op.geometry = {32, &indices, 0, 12, 4};
        op.vertices = &vertices;
        op.m_nSortKey = sortKey;
        op.m_fSize = 100;
        // Both distance slots get the same value, so the result does not depend on which one the
        // queue reads.
        op.SetDistance(0, distance);
        op.SetDistance(1, distance);
        // An op without a shader for the queue's pass is not queued, so all passes get one here.
        for (int pass = 0; pass < kRenderQueuePasses; ++pass)
            op.m_pShaders[pass] = shaders[shader].Get();
        return op;
    }
    // The ops drawn, in order.
    std::vector<std::string> Drawn(const std::string& prefix = "draw ") const
    {
        std::vector<std::string> names;
        // The name runs from the end of the prefix to the next space: "draw near q0 p0" gives
        // "near". In "instance five" no space follows, so find returns npos, the length becomes
        // huge and substr takes the rest.
        for (const std::string& e : log.events)
            if (e.rfind(prefix, 0) == 0)
                names.push_back(e.substr(prefix.size(), e.find(' ', prefix.size()) - prefix.size()));
        return names;
    }

    std::unique_ptr<VertexBufferChunkedList> vertexList;
    std::unique_ptr<IndexBufferChunkedList> indexList;
    VertexBuffer vertices, otherVertices;
    IndexBuffer indices;
    KSL::RCPtr<Shader> shaders[2];
    std::vector<std::unique_ptr<TestOp>> ops;
    DrawLog log;
    // Read in SetUp rather than assumed, because the limit may depend on the device.
    int savedMaxInstances = 1;
};

using Names = std::vector<std::string>;

} // namespace

TEST_F(RenderQueueTest, OpaqueOpsAreDrawnBySortKeyThenNearToFarWithHookAndCallbackPerDraw)
{
    auto queue = MakeQueue(QueuePass::Scene);
    Callback callback(log);
    Hook hook;
    queue->SetDrawHook(&hook);
    // Added as c, far, near, a, so the order they are drawn in cannot be the order they were added
    // in. Key 0 puts "a" first, key 3 puts "c" last, and the two with key 1 go by distance, 5
    // before 50.
    for (TestOp* op : {&AddOp("c", 3), &AddOp("far", 1, 50), &AddOp("near", 1, 5), &AddOp("a", 0)}) {
        op->m_pCallback = &callback;
        queue->Add(op, false);
    }
    EXPECT_EQ(queue->GetCount(), 4);
    queue->Prepare();
    queue->RenderOpaque();
    EXPECT_EQ(Drawn(), (Names{"a", "near", "far", "c"}));
    EXPECT_EQ(hook.draws, 4);
    // The op sets its parameters before its callback runs, so a callback can still change what the
    // op has set.
    EXPECT_EQ(log.events[0], "draw a q0 p0");
    EXPECT_EQ(log.events[1], "callback");

    // A cleared queue can be prepared and drawn again; it draws nothing and keeps no order from
    // the last frame.
    queue->Clear();
    EXPECT_EQ(queue->GetCount(), 0);
    log.events.clear();
    queue->Prepare();
    queue->RenderOpaque();
    EXPECT_TRUE(log.events.empty());
}

TEST_F(RenderQueueTest, BlendedOpsGoByGroupThenFarToNear)
{
    auto queue = MakeQueue(QueuePass::Scene);
    struct Spec {
        const char* name;
        uint8_t group;
        float distance;
    } specs[] = {{"g1near", 1, 5}, {"g2near", 2, 5}, {"g1far", 1, 50}, {"g2far", 2, 50}};
    for (const Spec& s : specs) {
        TestOp& op = AddOp(s.name, 0, s.distance);
        op.transparent = true;
        // The higher group is drawn first, whatever the distances: both ops of group 2 come before
        // group 1, even though "g1far" at 50 is farther than "g2near" at 5.
        op.m_nSortGroup = s.group;
        queue->Add(&op, false);
    }
    queue->Prepare();
    // Blended ops are queued with the rest, but the opaque step passes over them.
    queue->RenderOpaque();
    EXPECT_TRUE(Drawn().empty());
    queue->RenderBlended();
    EXPECT_EQ(Drawn(), (Names{"g2far", "g2near", "g1far", "g1near"}));
}

TEST_F(RenderQueueTest, ReflectionQueueKeepsInsertionOrderAndUsesItsPassShader)
{
    auto queue = MakeQueue(QueuePass::Reflection);
    TestOp& withoutShader = AddOp("none", 0);
    // With no shader for this pass, Add leaves the op out, and so three of the four are counted.
    withoutShader.m_pShaders[QueuePass::Reflection] = nullptr;
    for (TestOp* op : {&AddOp("x", 9), &withoutShader, &AddOp("y", 1), &AddOp("z", 5)})
        queue->Add(op, false);
    EXPECT_EQ(queue->GetCount(), 3);
    queue->Prepare();
    queue->RenderOpaque();
    // Sorted by their keys 9, 1 and 5 they would come out as y, z, x.
    EXPECT_EQ(Drawn(), (Names{"x", "y", "z"}));
    EXPECT_EQ(log.events[0], "draw x q1 p0");
}

TEST_F(RenderQueueTest, ThresholdDropsSmallOrDistantOpsFromTheNextClear)
{
    vars.Set(cv::kr_SceneThreshold, "0.5");
    auto queue = MakeQueue(QueuePass::Scene);
    EXPECT_FLOAT_EQ(queue->GetThreshold(), 0.5f);
    struct Case {
        float distance;
        bool queued;
    } cases[] = {{2, true}, {3, false}, {0.2f, true}};
    // The size is 1, so the ratio of size to distance is 1 / 2 = 0.5, which just meets the
    // threshold, then 1 / 3 = 0.33, which is dropped, and 1 / 0.2 = 5. The ops stay in the queue,
    // so the check compares the count before and after.
    for (const Case& c : cases) {
        TestOp& op = AddOp("op", 0, c.distance);
        op.m_fSize = 1;
        const int before = queue->GetCount();
        queue->Add(&op, false);
        EXPECT_EQ(queue->GetCount() - before, c.queued ? 1 : 0) << c.distance;
    }
}

TEST_F(RenderQueueTest, ZPassKeepsTheLargestRatiosAndSkipsTransparentAndAlphaTestedOps)
{
    auto queue = MakeQueue(QueuePass::ZPass);
    Material alphaTested;
    alphaTested.options = MaterialOption::kAlphaTested;
    TestOp& transparent = AddOp("transparent");
    transparent.transparent = true;
    TestOp& tested = AddOp("tested");
    tested.m_pMaterial = &alphaTested;
    // Both are turned away by Add itself, before the limit on the number of entries comes into
    // play.
    queue->Add(&transparent, false);
    queue->Add(&tested, false);
    EXPECT_EQ(queue->GetCount(), 0);

    for (int i = 0; i < 40; ++i) {
        TestOp& op = AddOp("op" + std::to_string(i), 0, 1);
        // At distance 1 the ratios are simply 1 to 40. The limit of 30 drops the ten smallest, so
        // 11 is the least that remains. They are added smallest first, so keeping just the first
        // 30 would fail.
        op.m_fSize = float(i + 1);
        queue->Add(&op, false);
    }
    queue->Prepare();
    ASSERT_EQ(queue->GetZPass().entries.size(), 30u);
    float smallest = 1e9f;
    for (const RenderQueueEntry& e : queue->GetZPass().entries)
        smallest = std::min(smallest, e.ratio);
    EXPECT_FLOAT_EQ(smallest, 11);
    queue->RenderZPass();
    EXPECT_EQ(Drawn().size(), 30u);

    // The limit is also read when drawing: at 0 nothing is drawn, although the prepared entries
    // are still there.
    vars.Set(cv::kr_ZPassRenderOps, 0);
    log.events.clear();
    queue->RenderZPass();
    EXPECT_TRUE(log.events.empty());
}

TEST_F(RenderQueueTest, EqualCandidatesFormInstancedRunsOfAtLeastTheMinimum)
{
    // Without a limit above 1 nothing would be instanced.
    g_MaxInstances = 32;
    Shader* instancedShader = shaders[1].Get();
    auto queue = MakeQueue(QueuePass::Scene);
    auto add = [&](const std::string& name, VertexBuffer* buffer, uint32_t vertexCount, uint8_t stencil) {
        // The key follows the buffer, so that ops on the same buffer end up next to each other
        // after sorting, as a run needs.
        TestOp& op = AddOp(name, buffer == &vertices ? 1 : 2);
        op.vertices = buffer;
        op.geometry.vertexCount = vertexCount;
        op.stencil = stencil;
        op.m_pInstancedShaders[QueuePass::Scene] = instancedShader;
        queue->Add(&op, false);
    };
    // Five equal ops reach the minimum of 3 and become one run: a single "instanced" line and five
    // "instance" lines. The two on the other buffer fall short and are drawn one by one with their
    // ordinary shader. The stencil value 0 does not stand in the way of instancing.
    for (int i = 0; i < 5; ++i)
        add("five", &vertices, 32, 0);
    add("pair", &otherVertices, 32, kNoStencilRef);
    add("pair", &otherVertices, 32, kNoStencilRef);
    queue->Prepare();
    queue->RenderOpaque();
    EXPECT_EQ(Drawn("instance "), (Names{"five", "five", "five", "five", "five"}));
    EXPECT_EQ(Drawn("instanced "), (Names{"five"}));
    EXPECT_EQ(Drawn(), (Names{"pair", "pair"}));
}

// Four equal ops would be enough for a run, so each case shows that its one changed value prevents
// it.
TEST_F(RenderQueueTest, LargeOrStencilledEntriesAndAnInstanceLimitOfOneAreDrawnSingly)
{
    struct Case {
        const char* what;
        int limit;
        uint32_t vertexCount;
        uint8_t stencil;
    } cases[] = {
        {"limit 1", 1, 32, kNoStencilRef}, {"1025 vertices", 32, 1025, kNoStencilRef}, {"stencil 8", 32, 32, 8}};
    for (const Case& c : cases) {
        g_MaxInstances = c.limit;
        log.events.clear();
        // Ops of earlier cases are still owned by the fixture, but this new queue does not know
        // them.
        auto queue = MakeQueue(QueuePass::Scene);
        for (int i = 0; i < 4; ++i) {
            TestOp& op = AddOp("op");
            op.geometry.vertexCount = c.vertexCount;
            op.stencil = c.stencil;
            op.m_pInstancedShaders[QueuePass::Scene] = shaders[1].Get();
            queue->Add(&op, false);
        }
        queue->Prepare();
        queue->RenderOpaque();
        EXPECT_EQ(Drawn().size(), 4u) << c.what;
        EXPECT_TRUE(Drawn("instance ").empty()) << c.what;
        if (c.stencil != kNoStencilRef) {
            // The op's reference must really reach the device, and it is still set after the last
            // draw.
            uint32_t reference = 0;
            s_pDevice->GetRenderState(plat::GfxRS::StencilRef, &reference);
            EXPECT_EQ(reference, 8u);
        }
    }
}

// The queue notes at Add which ops may be instanced; what it draws instanced is decided by the
// shaders the ops have when it reads their drawing values.
TEST_F(RenderQueueTest, OpsThatLoseTheirInstancedShaderAfterBeingAddedAreDrawnSingly)
{
    g_MaxInstances = 32;
    auto queue = MakeQueue(QueuePass::Scene);
    for (int i = 0; i < 4; ++i) {
        TestOp& op = AddOp("op");
        op.m_pInstancedShaders[QueuePass::Scene] = shaders[1].Get();
        queue->Add(&op, false);
    }
    // Taken away after Add but before Prepare. The four ops would otherwise make a run; now they
    // must fall back to their ordinary shaders instead of being drawn with none.
    for (const std::unique_ptr<TestOp>& op : ops)
        op->m_pInstancedShaders[QueuePass::Scene] = nullptr;
    queue->Prepare();
    queue->RenderOpaque();
    EXPECT_EQ(Drawn().size(), 4u);
    EXPECT_TRUE(Drawn("instance ").empty());
}

TEST_F(RenderQueueTest, OpsAddedFromSeveralThreadsAreAllQueued)
{
    auto queue = MakeQueue(QueuePass::Scene);
    constexpr int kThreads = 4, kPerThread = 500;
    // All ops exist before the first thread starts, because AddOp changes the shared vector
    // without a lock.
    for (int i = 0; i < kThreads * kPerThread; ++i)
        AddOp("op", uint64_t(i), 10, i % 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Every thread has its own range, thread 1 for instance the ops 500 to 999, so no op
            // is added twice and only the queue is shared. The flag alternates to mix both kinds
            // of Add.
            for (int i = 0; i < kPerThread; ++i)
                queue->Add(ops[size_t(t * kPerThread + i)].get(), i % 2 == 0);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Checked only after the joins. The count and the sum over the buckets must both be 2000, so
    // an op lost or doubled by a race would show.
    EXPECT_EQ(queue->GetCount(), kThreads * kPerThread);
    size_t queued = 0;
    for (const RenderQueueList& bucket : queue->GetBuckets())
        queued += bucket.entries.size();
    EXPECT_EQ(queued, size_t(kThreads * kPerThread));
    queue->Prepare();
    queue->RenderOpaque();
    EXPECT_EQ(Drawn().size(), size_t(kThreads * kPerThread));
}

// Ops another thread added wait apart until Prepare; they join the instanced runs all the same.
TEST_F(RenderQueueTest, OpsAddedFromAnotherThreadFormInstancedRuns)
{
    g_MaxInstances = 32;
    auto queue = MakeQueue(QueuePass::Scene);
    // Added from the test's own thread first, so the ops that follow come from a different thread
    // than the one already filling the queue. Its key 0 also keeps it ahead of the run with key 1.
    queue->Add(&AddOp("filling", 0), false);
    std::vector<TestOp*> staged;
    for (int i = 0; i < 4; ++i) {
        TestOp& op = AddOp("staged", 1);
        op.m_pInstancedShaders[QueuePass::Scene] = shaders[1].Get();
        staged.push_back(&op);
    }
    std::thread([&] {
        for (TestOp* op : staged)
            queue->Add(op, false);
    }).join();
    queue->Prepare();
    queue->RenderOpaque();
    EXPECT_EQ(Drawn("instance "), (Names{"staged", "staged", "staged", "staged"}));
    EXPECT_EQ(Drawn(), (Names{"filling"}));
}

// A list holds more entries than a 16-bit draw order can count, and draws them all in order.
TEST_F(RenderQueueTest, ListsBeyondSixtyFiveThousandEntriesAreDrawnWhole)
{
    // More than the number of ops, so no run could be long enough and every op is drawn by itself.
    vars.Set(cv::kr_MinRopsToInstance, 1000000);
    auto queue = MakeQueue(QueuePass::Scene);
    constexpr int kOps = 70000;
    // The keys fall from 70000 to 1, so the drawing order is the exact reverse of the adding
    // order: op 69999 comes first and op 0 last. An index cut to 16 bits would wrap at 65536 and
    // repeat early ops.
    for (int i = 0; i < kOps; ++i)
        queue->Add(&AddOp(std::to_string(i), uint64_t(kOps - i)), false);
    EXPECT_EQ(queue->GetBuckets()[0].entries.size(), size_t(kOps));
    queue->Prepare();
    queue->RenderOpaque();
    const Names drawn = Drawn();
    ASSERT_EQ(drawn.size(), size_t(kOps));
    EXPECT_EQ(drawn.front(), std::to_string(kOps - 1)) << "the smallest sort key first";
    EXPECT_EQ(drawn.back(), "0");
}

TEST_F(RenderQueueTest, LongAndShortListsSortByKeyLayerAndDistanceKeepingEqualOpsInAddedOrder)
{
    // Two very different lengths, as a queue may sort short and long lists in different ways; both
    // must give the same order.
    for (const size_t count : {size_t(100), size_t(5000)}) {
        auto queue = MakeQueue(QueuePass::Scene);
        ops.clear();
        // The fixed seed gives the same ops on every run, so a failure can be repeated.
        std::mt19937 random(7);
        for (size_t i = 0; i < count; ++i) {
            // Few keys, masks and distances, so that many ops are equal; one negative distance.
            TestOp& op = AddOp("", uint64_t(random() % 5) << 40 | (random() % 3), float(random() % 4) * 10.0f);
            // With 15 possible keys, 4 distances and 2 masks there are 120 combinations, so the
            // 5000 ops are bound to repeat them. Part of the key lies above bit 40, where a
            // comparison of the low 32 bits would miss it.
            op.m_nLayerMask = 1u << (random() % 2);
            // A negative float has its top bit set, so a sort on the raw bits would put it after
            // the positive ones; it has to come first among ops of equal key and mask.
            if (i == count / 2) {
                op.SetDistance(0, -5.0f);
                op.SetDistance(1, -5.0f);
            }
            queue->Add(&op, true);
        }
        queue->Prepare();
        const RenderQueueList& list = queue->GetBuckets()[0];
        std::vector<uint32_t> expected(count);
        std::iota(expected.begin(), expected.end(), 0u);
        // Worked out separately from the queue's own sort: the entries stay where they were added
        // and only indices are ordered. Being stable, it leaves equal entries in rising index
        // order, which is what the queue must match.
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            const RenderQueueEntry &x = list.entries[a], &y = list.entries[b];
            if (x.sortKey != y.sortKey)
                return x.sortKey < y.sortKey;
            if (x.layerMask != y.layerMask)
                return x.layerMask < y.layerMask;
            return x.distance < y.distance;
        });
        EXPECT_EQ(list.order, expected) << count << " ops";
    }
}

// The builder changes ops for the next frame while the render thread sorts this one's queue.
TEST_F(RenderQueueTest, OpsSortByTheKeyAndLayerMaskTheyHadWhenQueued)
{
    auto queue = MakeQueue(QueuePass::Scene);
    TestOp& a = AddOp("a", 1);
    TestOp& b = AddOp("b", 1);
    TestOp& c = AddOp("c", 2);
    a.m_nLayerMask = c.m_nLayerMask = 1;
    b.m_nLayerMask = 2;
    for (TestOp* op : {&a, &b, &c})
        queue->Add(op, false);
    // Both changes would alter the order if read from the ops now: "c" with key 0 would come
    // first, and "a" with mask 4 would fall behind "b", giving c, b, a. The entries must hold the
    // values copied at Add: key 1 with mask 1, key 1 with mask 2, then key 2.
    a.m_nLayerMask = 4;
    c.m_nSortKey = 0;
    queue->Prepare();
    queue->RenderOpaque();
    EXPECT_EQ(Drawn(), (Names{"a", "b", "c"}));
}
