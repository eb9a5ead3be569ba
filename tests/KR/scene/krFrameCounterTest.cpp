// The developers' frame counter: its colours, what a number sends to the device, and its pixels.
#include "EngineFixture.h"
#include "EngineGLFixture.h"

#include "KGE/lua/luaBase.h"
#include "KR/dev/SampleShaders.h"
#include "KR/scene/overlays/krFrameCounter.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "platform/gfx/gfxNullBackend.h"

#include <string>
#include <vector>

namespace {

class FrameCounterNull : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
        CopySampleShaders();
        backend = static_cast<plat::GfxNullBackend*>(&KR::s_pDevice->Backend());
    }
    void TearDown() override
    {
        KGE::g_bDeveloper = false;
        vars.Set(KR::cv::kr_FpsCounter, 0);
        EngineTest::TearDown();
        KSL::FS::Shutdown();
    }
    // The triangle counts of the indexed memory draws since the last call.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> draws;
        for (const std::string& line : backend->trace)
            if (line.rfind("DrawIndexed memory", 0) == 0)
                draws.push_back(line.substr(0, line.find(" start")));
        backend->trace.clear();
        return draws;
    }

    plat::GfxNullBackend* backend = nullptr;
};

} // namespace

TEST(FrameCounter, ColourFollowsTheFrameTime)
{
    struct Case {
        uint32_t time, colour;
    } cases[] = {{1667, 0xff4040ffu}, {1668, 0xff00f000u}, {5000, 0xfff0f000u}, {6668, 0xffff0000u}};
    for (const Case& c : cases)
        EXPECT_EQ(KR::GetFrameTimeColour(c.time), c.colour) << c.time;
}

TEST_F(FrameCounterNull, NumbersDrawOnlyForDevelopersWithTheCounterOn)
{
    vars.Set(KR::cv::kr_FpsCounter, 2);
    Draws();
    KR::DrawCounterNumber(2, 0, 16, 3, 0xFFFFFFFFu);
    EXPECT_TRUE(Draws().empty()) << "not a developer";

    KGE::g_bDeveloper = true;
    KR::DrawCounterNumber(2, 0, 16, 3, 0xFFFFFFFFu);
    // The separator, then 6, 1 and 0 from the last digit up: first the shadow, then the digits.
    const std::string sep = "DrawIndexed memory triangles prims=2", six = "DrawIndexed memory triangles prims=12",
                      one = "DrawIndexed memory triangles prims=4", zero = six;
    EXPECT_EQ(Draws(), (std::vector<std::string>{sep, six, one, zero, sep, six, one, zero}));

    vars.Set(KR::cv::kr_FpsCounter, 1);
    KR::DrawCounterNumber(1, 1, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(Draws(), (std::vector<std::string>{zero, zero})) << "frames per second: no separator, one digit for 0";
}

TEST_F(EngineGL, CounterDigitsAreDrawnInTheirColourOverTheirShadow)
{
    CopySampleShaders();
    KGE::g_bDeveloper = true;
    vars.Set(KR::cv::kr_FpsCounter, 1);
    struct Drawer : KR::IRenderHook {
        void OnRenderPhase(int phase) override
        {
            if (phase == KR::RenderPhase::kMainViewDone)
                KR::DrawCounterNumber(4, 1, 8, 1, 0xFFFF0000u);
        }
    } drawer;
    KR::Engine::AddRenderHook(&drawer);
    engine->GetDevice()->SetClearColor(kBlue);
    const plat::Image image = Shot("counter.png");
    KR::Engine::RemoveRenderHook(&drawer);
    KGE::g_bDeveloper = false;
    vars.Set(KR::cv::kr_FpsCounter, 0);
    // Column 5 starts at x 0.5 + 17 * 5 - 51 = 34.5 and row 1 at y 32.5; pixel centres are whole
    // numbers, so the top bar covers pixels 35 to 47 and rows 33 to 35.
    EXPECT_TRUE(Near(Pixel(image, 40, 33), 0xFFFF0000u));
    EXPECT_TRUE(Near(Pixel(image, 48, 40), 0xFF000000u)) << "the shadow one pixel right of the upper right bar";
    EXPECT_TRUE(Near(Pixel(image, 41, 40), kBlue)) << "inside the upper loop of the 8";
}
