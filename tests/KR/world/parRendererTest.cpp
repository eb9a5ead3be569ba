// The particle renderer on the null device: the 16-byte vertices byte by byte, the operations of a
// system, the budget, rebuilds only after a step, the depth order, placed systems, an unknown
// system, and the statistics line.
#include "ParticleFixture.h"

#include "KR/dev/device/krFrameParity.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/materials/krRenderQueueInterface.h"
#include "KR/world/particles/parRenderObj.h"
#include "KR/world/particles/parRenderer.h"
#include "platform/sys/sysThread.h"
#include "support/LogCapture.h"

#include <cstring>

namespace {

using namespace partest;
using KR::RenderOpGeometry;
using KR::Particles::Particle;
using KR::Particles::ParticleVertex;

// Takes what the renderer submits.
class RecordingQueue final : public KR::IRenderQueue {
public:
    void SetPass(int) override {}
    int GetPass() override { return KR::QueuePass::Scene; }
    void Clear() override { ops.clear(); }
    // Keeps bare pointers in the order of submission, unsorted. The queue owns none of them, so an
    // entry is good only while its operation lives.
    void Add(KR::IRenderOp* op, bool) override { ops.push_back(op); }
    void RenderOpaque() override {}
    void RenderZPass() override {}
    void RenderBlended() override {}
    int GetCount() override { return int(ops.size()); }
    void SetDrawHook(KR::IRenderQueueDrawHook*) override {}
    void Prepare() override {}

    std::vector<KR::IRenderOp*> ops;
};

// Positions are stored in 16 bits as a share of the box's half extent: 0.5 / 1 in x and -0.25 /
// 0.5 in z give half the range, 16384 and -16384. Corners are bytes around 128, scaled by the
// box's largest size: width 1 of 2 moves them 63 either way, height 2 of 2 moves them 126.
TEST(ParticleVertices, ACameraFacingQuadByteByByte)
{
    Particle p;
    p.Position = {0.5f, 0, -0.25f};
    p.SizeX = 1;
    p.SizeY = 2;
    p.Color = 0x80FF0000u;
    p.Angle = 400;
    p.FrameColumn = 1;
    const KR::Particles::QuantBox box{{0, 0, 0}, {1, 1, 0.5f}, 2};
    ParticleVertex quad[4];
    KR::Particles::WriteFacing(p, box, KR::Particles::AtlasCell(p, 2, 1, 0.001f), quad);
    const int expected[4][6] = {// corner x, corner y, u, v   (left bottom, right bottom, right top, left top)
                                {65, 2, 94, 170},
                                {191, 2, 175, 170},
                                {191, 254, 175, 9},
                                {65, 254, 94, 9}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(quad[i].x, 16384);
        EXPECT_EQ(quad[i].y, 0);
        EXPECT_EQ(quad[i].z, -16384);
        EXPECT_EQ(quad[i].cornerX, expected[i][0]);
        EXPECT_EQ(quad[i].cornerY, expected[i][1]);
        EXPECT_EQ(quad[i].u, expected[i][2]);
        EXPECT_EQ(quad[i].v, expected[i][3]);
        EXPECT_EQ(quad[i].angle, 28) << "400 degrees: 40 × 255 / 360";
        EXPECT_EQ(quad[i].color, 0x80FF0000u);
    }
    // Copying the raw memory pins where the fields lie, which comparing them by name cannot:
    // colour starts at byte 8, u is at 12, the angle at 14 and cornerY at 15.
    uint8_t bytes[16];
    std::memcpy(bytes, &quad[0], 16);
    EXPECT_EQ(bytes[8], 0x00) << "blue first";
    EXPECT_EQ(bytes[10], 0xFF);
    EXPECT_EQ(bytes[11], 0x80) << "alpha last";
    EXPECT_EQ(bytes[12], 94);
    EXPECT_EQ(bytes[14], 28);
    EXPECT_EQ(bytes[15], 2);

    // -30 × 255 / 360 is -21.25, cut to -21 and stored as the byte 235.
    EXPECT_EQ(KR::Particles::AngleByte(-30), uint8_t(-21)) << "a negative angle keeps the remainder's sign";
    // Extents and size of zero cannot serve as divisors, so positions fall back to 0 and corners
    // to their middle, 128.
    const KR::Particles::QuantBox flat{{0, 0, 0}, {0, 0, 0}, 0};
    KR::Particles::WriteFacing(p, flat, KR::Particles::AtlasCell(p, 1, 1, 0), quad);
    EXPECT_EQ(quad[0].x, 0) << "a flat box has no steps";
    EXPECT_EQ(quad[0].cornerX, 128);
}

// An oriented quad has its corners worked into the positions: size 1 reaches 0.5 either way, which
// is 16384 for a half extent of 1. That frees the corner and angle bytes for the normal, where 0
// is stored as 128 and 1 as 255.
TEST(ParticleVertices, OrientedQuadsCarryTheirCornersAndNormal)
{
    Particle p;
    p.Position = {0, 0, 0};
    p.SizeX = 1;
    p.Facing = {0, 0, 1};
    p.OrientFlags = KR::Particles::kOrientFacing;
    const KR::Particles::QuantBox box{{0, 0, 0}, {1, 1, 1}, 1};
    const KR::Particles::ViewAxes view{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    ParticleVertex quad[4];
    KR::Particles::WriteOriented(p, box, KR::Particles::AtlasCell(p, 1, 1, 0), view, quad);
    // Facing +z: the edges are +x and +y, half the size either way.
    const int corners[4][2] = {{-16384, -16384}, {16384, -16384}, {16384, 16384}, {-16384, 16384}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quad[i].x, corners[i][0]) << i;
        EXPECT_EQ(quad[i].y, corners[i][1]) << i;
        EXPECT_EQ(quad[i].z, 0);
        EXPECT_EQ(quad[i].angle, 128) << "normal x";
        EXPECT_EQ(quad[i].cornerY, 128) << "normal y";
        EXPECT_EQ(quad[i].cornerX, 255) << "normal z";
    }
    // Stretched along a movement straight at the camera: the camera's up axis is the other edge.
    p.OrientFlags = KR::Particles::kOrientAlongMovement;
    // The movement is parallel to the third view axis, so the two give no sideways direction for
    // the second edge. Its length of 3 does not stretch the quad, which still reaches 16384 in y.
    p.Velocity = {0, 3, 0};
    KR::Particles::WriteOriented(p, box, KR::Particles::AtlasCell(p, 1, 1, 0), view, quad);
    EXPECT_EQ(quad[0].y, -16384);
    EXPECT_EQ(quad[0].z, -16384);
    EXPECT_EQ(quad[2].y, 16384);
    EXPECT_EQ(quad[2].z, 16384);
}

// Each argument has a bit of its own, so no two combinations share a number. The singles give 1,
// 2, 4 and 8, and the total of 31 leaves 16 for the last flag.
TEST(ParticleVertices, VariantNumbers)
{
    EXPECT_EQ(KR::ParRenderer::VariantOf(0, false, false, false, false), 0);
    EXPECT_EQ(KR::ParRenderer::VariantOf(1, false, false, false, false), 1);
    EXPECT_EQ(KR::ParRenderer::VariantOf(0, true, false, false, false), 2);
    EXPECT_EQ(KR::ParRenderer::VariantOf(0, false, true, false, false), 4);
    EXPECT_EQ(KR::ParRenderer::VariantOf(0, false, false, true, false), 8);
    EXPECT_EQ(KR::ParRenderer::VariantOf(1, true, true, true, true), 31);
}

// Runs whole frames with a recording queue in place of the real one. Each test starts the renderer
// itself, after loading its definitions and setting the variables the renderer reads when it is
// made.
class ParticleRendering : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        KR::g_bResourceFailure = false;
        m_device = std::make_unique<KR::RenderDevice>();
        ASSERT_TRUE(m_device->Init(640, 480, 0, 0));
        KR::g_pBufferDevice = KR::s_pDevice;
        m_savedRenderThread = KR::g_RenderThreadId;
        Set(KR::cv::kr_RenderParticles, 1);
    }
    void TearDown() override
    {
        // The renderer's end releases the instances, so it comes before Done drops the
        // definitions. The device goes after the renderer that uses it.
        m_renderer.reset();
        KR::Particles::Done();
        KR::g_pBufferDevice = nullptr;
        m_device.reset();
        KR::g_RenderThreadId = m_savedRenderThread;
        ParticleTest::TearDown();
    }

    void StartRenderer() { m_renderer = std::make_unique<KR::ParRenderer>(); }
    std::unique_ptr<KR::ParRenderObj> Object(const std::string& name, KR::Particles::Vec3 at = {})
    {
        auto object = std::make_unique<KR::ParRenderObj>(Name(name), 0, nullptr);
        object->m_Transform.SetPosition({at.x, at.y, at.z});
        object->UpdateBounds();
        return object;
    }
    // One frame: simulate to `clock`, queue the objects, build and commit.
    void Frame(const std::vector<KR::ParRenderObj*>& objects, int32_t clock,
               const KR::Matrix4& view = KR::Particles::IdentityMatrix())
    {
        for (KR::ParRenderObj* object : objects)
            object->UpdateBounds();
        // An object with nothing alive is refused by AddToQueue, so the step comes first.
        // RenderAll adds the placed systems to the queue itself, so the queue has to be cleared
        // before it.
        KR::Particles::Simulate(clock, 0);
        queue.Clear();
        for (KR::ParRenderObj* object : objects)
            object->AddToQueue(&queue);
        KR::ParRenderer::RenderAll(view, &queue);
        KR::ParRenderer::CommitSimulation();
    }

    RecordingQueue queue;
    std::unique_ptr<KR::ParRenderer> m_renderer;

private:
    std::unique_ptr<KR::RenderDevice> m_device;
    uint32_t m_savedRenderThread = 0;
};

TEST_F(ParticleRendering, EmittersDifferingOnlyInBlendingGetGroupsOfTheirOwn)
{
    const std::string same = Value("texture", "fx/smoke.tga") + Value("max-live-count", "1");
    Write("mixed",
          Behavior("emitter", same + Value("shader", "add")) + Behavior("emitter", same) + Behavior("emitter", same));
    Load();
    StartRenderer();
    KR::Particles::Done();
    Load();
    auto object = Object("mixed");
    EXPECT_EQ(object->GetInstance()->GetEmitterGroups(), 2) << "the two blending emitters share a group";
    // A group has two operations, one for camera-facing and one for oriented quads, so two groups
    // make 2 × 2 = 4.
    EXPECT_EQ(object->GetOpCount(), 4u);
}

TEST_F(ParticleRendering, NothingIsQueuedWithoutRenderParticlesOrWithoutLiveParticles)
{
    Write("one", OneParticleEmitter());
    Load();
    StartRenderer();
    auto object = Object("one");
    EXPECT_FALSE(object->AddToQueue(&queue)) << "not stepped yet: nothing alive";
    Frame({object.get()}, 50);
    EXPECT_EQ(queue.GetCount(), 1);
    Set(KR::cv::kr_RenderParticles, 0);
    Frame({object.get()}, 100);
    EXPECT_EQ(queue.GetCount(), 0);
}

TEST_F(ParticleRendering, AnUnknownSystemDrawsNothingAndIsReportedOnce)
{
    testsupport::LogCapture log("particle-log");
    Load();
    StartRenderer();
    auto first = Object("missing");
    // A second object asks for the same missing name, so a report made per object would appear
    // twice in the log.
    auto second = Object("missing");
    EXPECT_EQ(first->GetInstance(), nullptr);
    EXPECT_EQ(first->GetOpCount(), 0u);
    EXPECT_FALSE(first->AddToQueue(&queue));
    const std::string text = log.Text();
    const std::string line = "Particle system '" + std::string(Name("missing").c_str()) + "' has no definition";
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "once";
}

TEST_F(ParticleRendering, TheBudgetKeepsTheSameShareOfEverySystem)
{
    // 80000 × 0.05 s fills each system to 4000, 12000 in all. Thinning by share gives each 2000,
    // where first come, first served would leave the last system with nothing.
    Write("crowd", Behavior("emitter", Value("parts-per-sec", "80000") + Value("max-live-count", "4000")));
    Load();
    StartRenderer();
    auto a = Object("crowd"), b = Object("crowd"), c = Object("crowd");
    Frame({a.get(), b.get(), c.get()}, 50);
    for (auto* object : {a.get(), b.get(), c.get()})
        EXPECT_EQ(object->GetInstance()->GetParticleCount(), 2000) << "6000 of 12000: every second particle";
}

TEST_F(ParticleRendering, VerticesAreRebuiltOnlyAfterAStep)
{
    Write("one", OneParticleEmitter());
    Load();
    StartRenderer();
    auto object = Object("one");
    // The platform buffer behind operation 0 tells which of the alternating buffers was built
    // last. Null means that the operation has no vertices yet.
    auto bufferOf = [&] {
        KR::VertexBuffer* buffer = nullptr;
        uint32_t first = 0;
        object->GetOp(0)->GetVertexStream(buffer, first);
        return buffer ? buffer->GetBuffer() : nullptr;
    };
    Frame({object.get()}, 50);
    plat::GfxBuffer* built = bufferOf();
    ASSERT_NE(built, nullptr);
    Frame({object.get()}, 60);
    EXPECT_EQ(bufferOf(), built) << "no step since: the same vertices again";
    Frame({object.get()}, 100);
    EXPECT_NE(bufferOf(), built) << "a step: built into the other buffer";
    // A clock set back a second, as a loaded game sets it, restarts the system at the earlier time.
    Frame({object.get()}, 1100);
    // Read again because the buffers take turns: the restart has to be compared with the build at
    // 1100, not with the one at 50.
    built = bufferOf();
    Frame({object.get()}, 100);
    EXPECT_NE(bufferOf(), built) << "the restart is a step too";
}

TEST_F(ParticleRendering, BlendedParticlesAreWrittenFarToNearAndOperationsSortByDepth)
{
    Write("row", Behavior("emitter", Value("parts-per-sec", "60") + Value("max-live-count", "3") +
                                         Range("size", "1", "1") + Value("draw-order", "4")) +
                     Behavior("displacer-circle-regular", Value("radius-inner", "2") + Value("segments", "3")));
    Load();
    StartRenderer();
    auto object = Object("row", {0, 0, 10});
    // A camera looking along +x from the origin.
    const KR::Matrix4 view{{0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
    Frame({object.get()}, 50, view);
    ASSERT_EQ(queue.GetCount(), 1);
    // The ring reaches from x -1 to 2, so its middle is 0.5, and the object's height of 10 does
    // not count along +x. Draw order 4 adds 4 × 0.25 = 1, which makes 1.5.
    EXPECT_FLOAT_EQ(queue.ops[0]->GetDistance(KR::GetFrameParity()), 0.5f + 4 * 0.25f)
        << "the depth of the box centre (0.5, 0, 10) along the view, plus the draw order";

    KR::VertexBuffer* buffer = nullptr;
    uint32_t first = 0;
    queue.ops[0]->GetVertexStream(buffer, first);
    ASSERT_NE(buffer, nullptr);
    // Three quads of four vertices make 12, so vertices 0, 4 and 8 each open a quad. NoOverwrite
    // gets the memory without discarding what the frame wrote.
    auto* vertices = static_cast<ParticleVertex*>(buffer->Lock(0, 12, KR::BufferLock::NoOverwrite));
    ASSERT_NE(vertices, nullptr);
    // The ring's points (2, 0), (-1, 1.73), (-1, -1.73): the one at +x is farthest.
    EXPECT_GT(vertices[0].x, 0);
    // Stored positions count from the box centre: x 2 lies 1.5 above 0.5 and x -1 lies 1.5 below
    // it, so the sign alone tells the particles apart.
    EXPECT_LT(vertices[4].x, 0);
    EXPECT_LT(vertices[8].x, 0);
    buffer->Unlock();
}

TEST_F(ParticleRendering, PlacedSystemsAreShownUntilTheyEndOrTheGameStateDoes)
{
    // Emission stops at 0.1 s and a particle lives 0.1 s, so nothing is left at 200 ms. The smoke
    // has no stop time and goes on.
    Write("puff", OneParticleEmitter(Value("time-stop", "0.1") + Range("lifetime", "0.1", "0.1")));
    Write("smoke", OneParticleEmitter());
    Load();
    StartRenderer();
    auto* puff = KR::Particles::CreateParticleSystem(Name("puff"));
    auto* smoke = KR::Particles::CreateParticleSystem(Name("smoke"));
    puff->SetPos(1, 2, 3);
    smoke->SetPos(-1, 0, 0);
    // The renderer takes the systems over, so the test does not release them. The frames below get
    // an empty list, and what they count was queued by RenderAll.
    KR::ParRenderer::AdoptPlacedSystem(puff);
    KR::ParRenderer::AdoptPlacedSystem(smoke);
    Frame({}, 0);
    Frame({}, 50);
    EXPECT_EQ(queue.GetCount(), 2) << "placed, simulated and queued";
    EXPECT_FLOAT_EQ(KR::Particles::Translation(puff->GetTransform()).z, 3.0f);
    Frame({}, 200);
    EXPECT_EQ(queue.GetCount(), 1) << "the puff has ended";
    KR::Particles::ResetInstances();
    Frame({}, 250);
    EXPECT_EQ(queue.GetCount(), 0) << "the game state ended";
    // The count has to be zero only after two further frames, which leaves room for a release that
    // trails the frame being drawn.
    Frame({}, 300);
    Frame({}, 350);
    EXPECT_EQ(KR::Particles::GetInstanceCount(), 0);
}

TEST_F(ParticleRendering, AReloadThatRebuildsTheSystemRebuildsItsOperations)
{
    Write("changing", OneParticleEmitter(Value("texture", "a.tga")));
    Load();
    StartRenderer();
    auto object = Object("changing");
    Frame({object.get()}, 50);
    ASSERT_EQ(object->GetOpCount(), 2u);
    KR::IRenderOp* drawn = queue.ops.at(0);
    // Different textures keep the two emitters out of one group, so the reload takes the system
    // from one group to two.
    Write("changing", OneParticleEmitter(Value("texture", "a.tga")) + OneParticleEmitter(Value("texture", "b.tga")));
    KR::Particles::ReloadAll();
    // The builder's half of the next frame, while the render thread still draws the last one.
    object->UpdateBounds();
    KR::Particles::Simulate(100, 0);
    queue.Clear();
    object->AddToQueue(&queue);
    KR::ParRenderer::RenderAll(KR::Particles::IdentityMatrix(), &queue);
    EXPECT_EQ(object->GetOpCount(), 4u) << "two render groups now";
    RenderOpGeometry geometry;
    // Has to be looked at before the commit, while the last frame may still use it. Six indices
    // are the two triangles of one quad.
    drawn->GetGeometry(geometry);
    EXPECT_EQ(geometry.indexCount, 6u) << "the replaced operation stays whole for the frame in flight";
    KR::ParRenderer::CommitSimulation();
    Frame({object.get()}, 150);
    EXPECT_EQ(queue.GetCount(), 2) << "each group's camera-facing operation";
}

TEST_F(ParticleRendering, StatisticsShowTheLiveSystemsAndKeepTheirFixedFigures)
{
    Write("one", OneParticleEmitter());
    Load();
    // Set before the renderer is made, which is when the budget is read. 65536 index values at
    // four vertices a quad give 16384 quads.
    Set(KR::cv::kr_MaxParticles, KR::ParRenderer::kMaxBudget);
    StartRenderer();
    EXPECT_EQ(m_renderer->GetBudget(), KR::ParRenderer::kMaxBudget) << "16-bit indices hold 16384 quads";
    KR::Particles::IRenderObj* system = KR::Particles::CreateParticleSystem(Name("one"));
    char text[128];
    m_renderer->GetStats(1.0f, 0, 1, text, sizeof text);
    EXPECT_STREQ(text, "ParSys( sim: 0, vis: 0 )  Particles( sim: -1, vis: 0 )\n");
    // The system exists for both reports, but it is counted as simulated only while this variable
    // is on.
    Set(KR::cv::kr_SimulateParticles, 1);
    m_renderer->GetStats(1.0f, 0, 1, text, sizeof text);
    EXPECT_STREQ(text, "ParSys( sim: 1, vis: 0 )  Particles( sim: -1, vis: 0 )\n");
    EXPECT_EQ(m_renderer->GetStats(1.0f, 0, 0, text, sizeof text), 0);
    // Made directly and not adopted by the renderer, so the test releases it itself.
    system->Release();
}

TEST_F(ParticleRendering, StatisticsShowTheVisibleSystemsAndParticlesPerFrame)
{
    Write("crowd", Behavior("emitter", Value("parts-per-sec", "400") + Value("max-live-count", "20")));
    Load();
    Set(KR::cv::kr_SimulateParticles, 1);
    StartRenderer();
    auto near = Object("crowd"), far = Object("crowd");
    // This frame shows 2 systems with 40 particles and the next 1 with 20. Over two frames that is
    // 60 / 2 = 30 particles and 3 / 2 systems, cut to 1. The far system stays alive unseen, so two
    // are still simulated.
    Frame({near.get(), far.get()}, 50);
    Frame({near.get()}, 60);
    ASSERT_EQ(near->GetInstance()->GetParticleCount(), 20) << "each system holds its 20 from its first step on";
    char text[128];
    m_renderer->GetStats(1.0f, 0, 1, text, sizeof text);
    EXPECT_STREQ(text, "ParSys( sim: 2, vis: 1 )  Particles( sim: -1, vis: 30 )\n")
        << "three systems of 20 shown over two frames";
    // A report starts the counts afresh, so this one also covers an average over no frames at all.
    m_renderer->GetStats(1.0f, 0, 1, text, sizeof text);
    EXPECT_STREQ(text, "ParSys( sim: 2, vis: 0 )  Particles( sim: -1, vis: 0 )\n") << "no frame since the last report";
}

TEST_F(ParticleRendering, WorldSpaceParticlesAreBoundedWhereTheyAre)
{
    Write("trail", Behavior("emitter", Value("parts-per-sec", "40") + Value("max-live-count", "2") +
                                           Range("size", "0", "0") + Value("global", "1")));
    Load();
    StartRenderer();
    auto object = Object("trail", {10, 0, 0});
    // Offset and scale together expose a transform applied twice: taking the world place 10 for a
    // local one would give 10 × 2 + 10 = 30.
    object->m_Transform.SetScale(2);
    Frame({object.get()}, 50);
    // Frame updates the bounds before it simulates, so it takes another update to include the
    // particles just born.
    object->UpdateBounds();
    EXPECT_NEAR(object->GetBoundSphere()[0], 0.0f, 0.01f) << "the system's own space";
    EXPECT_NEAR(object->m_vWorldSphere[0], 10.0f, 0.01f) << "born at the object, not twice as far";
}

TEST_F(ParticleRendering, BoundsInWorldUnitsAndDetachingAtShutdown)
{
    Write("wide",
          Behavior("emitter", Value("parts-per-sec", "40") + Value("max-live-count", "2") + Range("size", "0", "0")) +
              Behavior("displacer-line", Vector("pos1", -2, 0, 0) + Vector("pos2", 2, 0, 0)));
    Load();
    StartRenderer();
    auto object = Object("wide");
    Frame({object.get()}, 50);
    KSL::Point min, max;
    ASSERT_TRUE(object->GetBoundingBox(min, max));
    // The line's ends at x -2 and 2 become 2 × 0.5 × 100 = 100 units either way, and particles of
    // size 0 add nothing to that.
    EXPECT_GE(min.x, -100);
    EXPECT_LE(max.x, 100);
    EXPECT_EQ(min.z, 0) << "0 × 0.5 × 100 + 0.1, truncated";
    // The object outlives the renderer here, so releasing the instance must also clear the
    // object's pointer to it, or the object would be left pointing at freed memory.
    m_renderer.reset();
    EXPECT_EQ(object->GetInstance(), nullptr) << "the renderer's end releases every instance";
}

} // namespace
