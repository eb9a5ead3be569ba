// Particle systems drawn on OpenGL through the render queue with the sample's particle effects: a
// quad of the particle's size at its place, in its colour, blended as its emitter says.
#include "KR/dev/GLDeviceFixture.h"
#include "KR/dev/SampleShaders.h"
#include "ParticleFixture.h"

#include "KR/dev/device/krGeometryBuffers.h"
#include "KR/dev/shaders/krShaderCache.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/scene/views/krRenderQueue.h"
#include "KR/world/particles/parRenderObj.h"
#include "KR/world/particles/parRenderer.h"
#include "platform/image/imgTGA.h"
#include "platform/sys/sysThread.h"

namespace {

using namespace partest;

// Draws small particle systems on an OpenGL device and checks single pixels of the saved
// screenshot. Start writes the definitions to disk, loads them and then makes the renderer and
// queue. At places an object on a loaded system, and Frame takes the objects through simulation,
// queueing, vertex building, commit and drawing and returns the picture. The fixture points engine
// globals at its own objects, so SetUp and TearDown must mirror each other, and a test calls Start
// before it makes objects or frames.
class GLParticles : public GLDevice {
protected:
    void SetUp() override
    {
        GLDevice::SetUp();
        // The base fixture may skip or fail. Returning here leaves m_cache null, which TearDown
        // reads as nothing to undo.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(CopySampleShaders());
        testsupport::FreshFolder("particles");
        // Opaque white, so the colours the tests expect come from the particles and not from the
        // texture.
        std::vector<uint32_t> white(16, 0xFFFFFFFFu);
        std::vector<uint8_t> file;
        plat::WriteTGA(reinterpret_cast<const uint8_t*>(white.data()), 16, 4, 4, true, &file);
        std::ofstream("scratch/particles/white.tga", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

        // One thread both builds and draws here, so it is named the render thread until TearDown
        // puts the old id back.
        m_savedRenderThread = KR::g_RenderThreadId;
        KR::g_RenderThreadId = plat::CurrentThreadId();
        KR::g_pBufferDevice = KR::s_pDevice;
        KR::Shader::InitStateCache(KR::s_pDevice);
        m_context.SetScalar(KR::ShaderScalar::FogStart, 10.0f);
        m_context.SetScalar(KR::ShaderScalar::FogEnd, 430.0f);
        KR::Shader::SetParameterContext(&m_context);
        KR::TextureManager::Create(false);
        KR::g_pTextureManager->SetDevice(KR::s_pDevice);
        m_cache.reset(KR::ShaderCache::Create());
        m_random.reset(KSL::CreateMersenneTwister());
        KSL::g_pRandom = m_random.get();
        m_renderParticles = KR::cv::kr_RenderParticles;
        KR::cv::kr_RenderParticles.SetValue(1);
    }
    void TearDown() override
    {
        // SetUp makes the cache after its last early return, so a cache means that the globals
        // were set and have to be put back.
        if (m_cache) {
            // The renderer goes first because its end releases the remaining instances.
            // Definitions, queue, shaders and textures follow, before the base fixture's teardown.
            m_renderer.reset();
            KR::Particles::Done();
            m_queue.reset();
            m_cache.reset();
            KR::TextureManager::Destroy();
            KR::Shader::SetParameterContext(nullptr);
            KR::Shader::InitStateCache(nullptr);
            KR::g_pBufferDevice = nullptr;
            KR::g_RenderThreadId = m_savedRenderThread;
            KSL::g_pRandom = nullptr;
            KR::cv::kr_RenderParticles.SetValue(m_renderParticles);
        }
        GLDevice::TearDown();
    }

    // Loads the definitions and makes the renderer, as the engine's late start-up does.
    void Start(const std::vector<std::pair<std::string, std::string>>& definitions)
    {
        for (const auto& [name, behaviors] : definitions)
            std::ofstream("scratch/particles/" + name + ".par.xml", std::ios::binary) << Definition(behaviors);
        std::unique_ptr<KSL::IProgressiveLoad> load(KR::Particles::CreateProgressiveLoad("scratch/particles"));
        KSL::RunProgressiveLoad(*load);
        // The renderer takes its budget from kr_MaxParticles when it is made, so a test sets that
        // variable before Start.
        m_renderer = std::make_unique<KR::ParRenderer>();
        m_queue.reset(KR::CreateRenderQueue(device.get(), nullptr));
    }

    // One frame: the objects are placed, simulated to `clock`, queued, built, committed and drawn.
    plat::Image Frame(const std::vector<KR::ParRenderObj*>& objects, int32_t clock, const char* shot)
    {
        for (KR::ParRenderObj* object : objects)
            object->UpdateBounds();
        // Simulation comes before queueing because an object without live particles is not queued.
        KR::Particles::Simulate(clock, 0);
        m_queue->SetPass(KR::QueuePass::Scene);
        m_queue->Clear();
        for (KR::ParRenderObj* object : objects)
            object->AddToQueue(m_queue.get());
        KR::ParRenderer::RenderAll(KR::Particles::IdentityMatrix(), m_queue.get());
        KR::ParRenderer::CommitSimulation();
        device->SetClearColor(kBlue);
        device->BeginScene();
        device->Clear(KR::ClearFlags::kColour | KR::ClearFlags::kDepth);
        m_queue->Prepare();
        m_queue->RenderBlended();
        device->EndScene();
        EXPECT_TRUE(device->SaveScreenshot(0, 0, shot));
        return ReadBack(shot);
    }

    static std::unique_ptr<KR::ParRenderObj> At(const std::string& name, float x, float y)
    {
        // The name has to repeat the folder that Start gives the loader, or the system is not
        // found.
        auto object = std::make_unique<KR::ParRenderObj>(KSL::StrID(("scratch/particles/" + name).c_str()), 0, nullptr);
        object->m_Transform.SetPosition({x, y, 0});
        return object;
    }

    KR::ShaderParams m_context;
    std::unique_ptr<KR::ShaderCache> m_cache;
    std::unique_ptr<KR::ParRenderer> m_renderer;
    std::unique_ptr<KR::IRenderQueue> m_queue;
    std::unique_ptr<KSL::IRandomGenerator> m_random;
    uint32_t m_savedRenderThread = 0;
    int32_t m_renderParticles = 0;
};

// A particle 0.5 wide in clip space, coloured by its colorize behaviour.
std::string Particle(const std::string& shader, int r, int g, int b, const std::string& more = "")
{
    // At 20 a second, the 50 ms frame gives 20 × 0.05 = 1 particle, which is also the limit. Equal
    // ends of the size and alpha ranges leave nothing to chance.
    return Behavior("emitter", Value("parts-per-sec", "20") + Value("max-live-count", "1") +
                                   Range("size", "0.5", "0.5") + Range("alpha", "255", "255") +
                                   Value("texture", "scratch/particles/white.tga") + Value("shader", shader)) +
           Behavior("colorize", Rgb("start-color-min", r, g, b) + Rgb("start-color-max", r, g, b)) + more;
}

TEST_F(GLParticles, ParticlesShowTheirColourWhereTheyAreAndBlendAsTheirEmitterSays)
{
    Start({{"red", Particle("blend", 255, 0, 0)},
           {"glow", Particle("add", 255, 0, 0)},
           {"flat", Particle("blend", 0, 255, 0, Behavior("face-direction", Vector("direction", 0, 0, -1)))}});
    auto red = At("red", -0.5f, 0.5f);
    auto glow = At("glow", 0.5f, 0.5f);
    auto flat = At("flat", 0, -0.5f);
    const plat::Image shot = Frame({red.get(), glow.get(), flat.get()}, 50, "shots/particles.png");
    // Clip x -0.5, y 0.5 is pixel (16, 12) of 64 x 48.
    EXPECT_EQ(Pixel(shot, 16, 12), kRed) << "blended over blue with full alpha";
    EXPECT_EQ(Pixel(shot, 48, 12), 0xFFFF00FFu) << "added to blue";
    EXPECT_EQ(Pixel(shot, 32, 36), kGreen) << "an oriented quad facing the camera";
    // A width of 0.5 out of clip space's 2 is 16 of 64 pixels, so the quad covers x 8 to 23 and
    // pixel 7 is the first one outside.
    EXPECT_EQ(Pixel(shot, 16 - 9, 12), kBlue) << "a quarter of the width off: outside the quad";
    EXPECT_EQ(Pixel(shot, 32, 12), kBlue);
    EXPECT_EQ(Pixel(shot, 32, 24), kBlue);
}

TEST_F(GLParticles, TheBudgetThinsEverySystemAlike)
{
    KR::cv::kr_MaxParticles.SetValue(2);
    Start({{"pair", Behavior("emitter", Value("parts-per-sec", "40") + Value("max-live-count", "2") +
                                            Range("size", "0.25", "0.25") + Range("alpha", "255", "255") +
                                            Value("texture", "scratch/particles/white.tga")) +
                        Behavior("displacer-circle-regular", Value("radius-inner", "0.5") + Value("segments", "2"))}});
    // The renderer already holds its budget of 2, so the variable can go back to 6000 before the
    // frame is drawn.
    KR::cv::kr_MaxParticles.SetValue(6000);
    auto left = At("pair", 0, 0.5f);
    auto right = At("pair", 0, -0.5f);
    const plat::Image shot = Frame({left.get(), right.get()}, 50, "shots/budget.png");
    // Each system emits 40 × 0.05 = 2 particles, four in all against a budget of 2, so half of
    // each system is kept.
    EXPECT_EQ(left->GetInstance()->GetParticleCount(), 1);
    EXPECT_EQ(right->GetInstance()->GetParticleCount(), 1);
    // Two segments at radius 0.5 put the particles at x 0.5 and -0.5, which are pixel columns 48
    // and 16.
    EXPECT_EQ(Pixel(shot, 48, 12), kBlue) << "the first of each pair (at +x) was thinned away";
    EXPECT_EQ(Pixel(shot, 48, 36), kBlue);
    EXPECT_EQ(Pixel(shot, 16, 12), 0xFFFFFFFFu) << "the second of each pair (at -x) is drawn";
    EXPECT_EQ(Pixel(shot, 16, 36), 0xFFFFFFFFu);
}

} // namespace
