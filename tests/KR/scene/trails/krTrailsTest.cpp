// The trail module set up once with two slots of four samples, its ring index buffers, and trails
// taking slots, keeping their ring and describing the strip they draw; game objects sampling theirs.
#include "KGE/obj/objects/objAllocators.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/scene/trails/krObjectTrails.h"
#include "KR/scene/trails/krTrails.h"
#include "KR/world/renderobjects/krGameRenderObj.h"
#include "KR/world/renderobjects/krRenderObjGC.h"
#include "KR/support/KrVars.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace KR;

namespace {

// Checks the trail module on the null back end, so indices, vertices and slots are read back as
// data and nothing is drawn. The suite sets the module up a single time with two slots of four
// samples, and the tests share it, which is why each must let go of its slots when it ends.
// Samples go into a trail's ring, the trail describes its strip as a range of a shared index
// buffer, and a queue that merely records what is added shows when a trail offers itself for
// drawing.
class CollectedOps : public IRenderQueue {
public:
    void SetPass(int) override {}
    int GetPass() override { return 0; }
    void Clear() override { ops.clear(); }
    void Add(IRenderOp* op, bool prepareNow) override { ops.push_back({op, prepareNow}); }
    void RenderOpaque() override {}
    void RenderZPass() override {}
    void RenderBlended() override {}
    int GetCount() override { return int(ops.size()); }
    void SetDrawHook(IRenderQueueDrawHook*) override {}
    void Prepare() override {}

    std::vector<std::pair<IRenderOp*, bool>> ops;
};

// The set-up is per suite rather than per test because the module ignores a second initialisation
// while it is up. The variables must hold their sizes before InitTrails, which reads them.
class Trails : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        device = std::make_unique<RenderDevice>();
        ASSERT_TRUE(device->Init(64, 48, 0, 0)); // the null back end
        g_pBufferDevice = s_pDevice;
        values = std::make_unique<krtest::ScriptValues>();
        values->Set(cv::kr_MaxTrails, 2);
        values->Set(cv::kr_MaxTrailLength, 4);
        InitTrails();
        // A second call that took effect would give five slots; the slot test later finds the
        // third trail without one, so the pool stayed at two.
        values->Set(cv::kr_MaxTrails, 5);
        InitTrails(); // set up once only
    }
    static void TearDownTestSuite()
    {
        // The trails' buffers go first, while the device they were made on still exists.
        ReleaseTrails();
        values->Set(cv::kr_MaxTrails, 0);
        values->Set(cv::kr_MaxTrailLength, 0);
        values.reset();
        g_pBufferDevice = nullptr;
        device.reset();
    }
    // Reads the whole index buffer of one width back through a lock, so tests can compare the
    // ring's triangles as plain numbers.
    static std::vector<uint16_t> Indices(int width)
    {
        IndexBuffer* buffer = GetTrailIndexBuffer(width);
        const uint16_t* at = buffer->Lock(BufferLock::NoOverwrite, 0, buffer->GetCount());
        std::vector<uint16_t> indices(at, at + buffer->GetCount());
        buffer->Unlock();
        return indices;
    }
    // Adds one row across the ribbon: all its vertices share x, and y counts 0, 1, 2 and so on.
    // Any vertex read back thus tells which sample and which place in the row it came from.
    static void Sample(TrailRenderObj& trail, float x)
    {
        std::vector<float> row;
        for (int k = 0; k < trail.GetWidth(); ++k)
            row.insert(row.end(), {x, float(k), 0});
        trail.AddSample(row.data(), int16_t(x));
    }

    static inline std::unique_ptr<RenderDevice> device;
    static inline std::unique_ptr<krtest::ScriptValues> values;
};

} // namespace

// A strip may start at any ring position and run over the seam, so the segments are laid out past
// the end of the ring. With four samples the last start is 3 and a strip has three segments, so
// segments 0 to 5 are enough: 6 segments x 2 quads x 6 indices = 72 for width 3.
TEST_F(Trails, EachWidthHoldsTheRingTwice)
{
    EXPECT_EQ(GetTrailLength(), 4);
    EXPECT_EQ(GetTrailIndexBuffer(1), nullptr);
    EXPECT_EQ(GetTrailIndexBuffer(8), nullptr);
    const std::vector<uint16_t> three = Indices(3);
    ASSERT_EQ(three.size(), 72u) << "12 x (L - 1) x (width - 1)";
    EXPECT_EQ(std::vector<uint16_t>(three.begin(), three.begin() + 6), (std::vector<uint16_t>{0, 1, 4, 0, 4, 3}));
    EXPECT_EQ(std::vector<uint16_t>(three.begin() + 36, three.begin() + 42), (std::vector<uint16_t>{9, 10, 1, 9, 1, 0}))
        << "segment 3 joins sample 3 to sample 0";
    EXPECT_EQ(Indices(2).size(), 36u);
    EXPECT_EQ(Indices(7).size(), 216u);
}

// Widths are clamped to 2 to 7, so 9 becomes 7 and 1 becomes 2. A trail that finds no free slot is
// still built, with slot -1, and a destroyed trail's slot is the next one handed out.
TEST_F(Trails, TrailsTakeFreeSlotsAndGiveThemBack)
{
    Material material;
    material.ownsTextures = false;
    auto first = std::make_unique<TrailRenderObj>(3, material);
    auto second = std::make_unique<TrailRenderObj>(9, material);
    TrailRenderObj third(1, material);
    EXPECT_EQ(first->GetSlot(), 0);
    EXPECT_EQ(second->GetSlot(), 1);
    EXPECT_EQ(third.GetSlot(), -1) << "two slots";
    EXPECT_EQ(second->GetWidth(), 7);
    EXPECT_EQ(third.GetWidth(), 2);
    first.reset();
    TrailRenderObj again(2, material);
    EXPECT_EQ(again.GetSlot(), 0);
    EXPECT_EQ(again.GetTypeID(), 0x2BA);
    EXPECT_TRUE(again.CastsNoShadow());
}

TEST_F(Trails, TheRingKeepsTheNewestSamplesAsOneStrip)
{
    Material material;
    material.ownsTextures = false;
    TrailRenderObj spare(2, material); // slot 0, so that the trail's vertices start past it
    TrailRenderObj trail(3, material);
    ASSERT_EQ(trail.GetSlot(), 1);
    CollectedOps queue;
    Sample(trail, 0);
    EXPECT_FALSE(trail.AddToQueue(&queue)) << "one sample is no strip";
    // Six samples in a ring of four: x = 4 and 5 overwrite positions 0 and 1, so the oldest kept
    // is x = 2 at position 2.
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        Sample(trail, x);
    EXPECT_EQ(trail.GetSampleCount(), 4u);
    EXPECT_EQ(trail.GetStartSample(), 2) << "samples 0 and 1 were overwritten";

    RenderOpGeometry geometry;
    trail.GetGeometry(geometry);
    EXPECT_EQ(geometry.vertexCount, 12u);
    // Start sample 2 x 2 quads per segment x 6 indices = 24. The count is 2 quads x 3 segments x 6
    // = 36, so the strip ends at index 60 of 72.
    EXPECT_EQ(geometry.startIndex, 2u * 2 * 6);
    EXPECT_EQ(geometry.indexCount, 2u * 3 * 6);
    EXPECT_LE(geometry.startIndex + geometry.indexCount, Indices(3).size());
    EXPECT_EQ(geometry.indices, GetTrailIndexBuffer(3));
    VertexBuffer* vertices = nullptr;
    uint32_t first = 0;
    trail.GetVertexStream(vertices, first);
    EXPECT_EQ(first, 32u) << "slot 1 of 4 samples x 8 vertices";
    // Ring position 1 holds the newest sample, x = 5.
    const auto* bytes = static_cast<const float*>(vertices->Lock(first + 3, 3, BufferLock::NoOverwrite));
    // Position 1 begins three vertices into the slot at width 3. A vertex takes four floats here,
    // so index 4 + 1 is the y of the second one.
    EXPECT_EQ(bytes[0], 5.0f);
    EXPECT_EQ(bytes[4 + 1], 1.0f) << "the second vertex across";
    vertices->Unlock();
    // The box still reaches back to x = 0, although the oldest sample left in the ring is x = 2.
    EXPECT_EQ(trail.GetBoundBox()[0], 0.0f);
    EXPECT_EQ(trail.GetBoundBox()[3], 5.0f);

    EXPECT_TRUE(trail.AddToQueue(&queue));
    ASSERT_EQ(queue.ops.size(), 1u);
    EXPECT_EQ(queue.ops[0], (std::pair<IRenderOp*, bool>(&trail, true)));
    EXPECT_TRUE(static_cast<IRenderOp&>(trail).IsTransparent());
    values->Set(cv::kr_RenderTrails, 0);
    EXPECT_FALSE(trail.AddToQueue(&queue));
    values->Set(cv::kr_RenderTrails, 1);

    uint64_t before = 0, after = 0;
    trail.GetSortKey(before);
    // A seventh sample moves the start from position 2 to 3.
    Sample(trail, 6);
    trail.GetSortKey(after);
    EXPECT_NE(before, after) << "the key follows the start index";
}

// An object's trail takes a sample at the first visit and then once each sampling time of the
// object's clock, at once again when the clock goes back (a loaded game); from the second sample on
// every visit queues it, prepared at once, since the ring moves under the frame being built.
TEST_F(Trails, AnObjectSamplesItsTrailOnceEachSamplingTime)
{
    // Whole 64-bit words keep the block aligned, and the extra one makes up for the division
    // rounding down.
    std::vector<uint64_t> storage(KR::GameRenderObj::BlockSize() / sizeof(uint64_t) + 1);
    KR::GameRenderObj::InitAllocator(1, storage.data());
    std::vector<unsigned char> objects(2 * KGE::kGameObjectBlockSize), extensions(2 * KGE::kGameObjectExBlockSize);
    KGE::CreateGameObjectAllocators(2, objects.data(), 2, extensions.data());
    values->Set(cv::kr_TrailSamplingTime, 100);
    {
        KR::RenderObjGC gc; // owns the game render object, and with it the trail
        KGE::GameObject object;
        object.pos = {1000, 2000, 300};
        auto* render = new GameRenderObj(&object, 0);
        CollectedOps queue;
        const struct {
            int32_t time;
            uint32_t samples;
        } visits[] = {{0, 1}, {50, 1}, {99, 1}, {100, 2}, {150, 2}, {260, 3}, {40, 4}};
        // With a sampling time of 100, time 99 adds nothing and 100 does; 150 is only 50 after
        // that, 260 is 160 after it, and 40 lies before the last sample, so it samples at once.
        for (const auto& visit : visits) {
            queue.Clear();
            QueueObjectTrail(object, *render, visit.time, &queue);
            if (visit.samples < 2) {
                EXPECT_TRUE(queue.ops.empty()) << "one sample is no strip yet, at " << visit.time;
                continue;
            }
            ASSERT_EQ(queue.ops.size(), 1u) << visit.time;
            EXPECT_TRUE(queue.ops[0].second);
            auto* trail = dynamic_cast<TrailRenderObj*>(queue.ops[0].first);
            ASSERT_NE(trail, nullptr);
            EXPECT_EQ(trail->GetSampleCount(), std::min(visit.samples, 4u)) << "at " << visit.time;
            const float* box = trail->GetBoundBox();
            EXPECT_FLOAT_EQ(box[0], 10.0f) << "renderer units, world units / 100";
            EXPECT_FLOAT_EQ(box[2], 3.1f) << "from just above the feet";
            EXPECT_FLOAT_EQ(box[5], 3.9f);
        }
        // The render object is detached while the game object is still alive, and released before
        // the allocators holding their memory are taken down.
        render->DetachObject();
        gc.ReleaseAll();
    }
    // The trail went with its render object: both slots are free again.
    const TrailRenderObj first(2, Material()), second(2, Material());
    // With two slots in all, the second trail gets one only if the object's trail gave its own
    // back.
    EXPECT_GE(second.GetSlot(), 0);
    values->Set(cv::kr_TrailSamplingTime, 0);
    KR::GameRenderObj::DoneAllocator();
    KGE::ReleaseGameObjectAllocators();
}
