// Immediate-mode drawing: what GrEnd hands the device for each primitive kind and state, the
// shader variants the components select, and the pixels it draws on OpenGL.
#include "EngineFixture.h"
#include "EngineGLFixture.h"

#include "KR/dev/SampleShaders.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsNativeFS.h"
#include "platform/gfx/gfxDevice.h"
#include "platform/gfx/gfxNullBackend.h"
#include "platform/gfx/gfxRenderStates.h"

#include <string>
#include <vector>

namespace {

// The engine on the null back end with the sample's effects in the working folder.
class ImmediateNull : public EngineTest {
protected:
    void SetUp() override
    {
        // The engine goes up first. The file root is set before the sample shaders are copied, and
        // the back end can only be fetched once the engine has made its device.
        EngineTest::SetUp();
        KSL::RCPtr<KSL::IFileSystem> root;
        ASSERT_EQ(KSL::CreateNativeFS(root), nullptr);
        KSL::FS::SetRoot(root);
        CopySampleShaders();
        // The unchecked cast holds only while the fixture's device runs on the null back end,
        // whose trace the tests read.
        backend = static_cast<plat::GfxNullBackend*>(&KR::s_pDevice->Backend());
        // The drawing state is set through free functions and not kept in the fixture, so it is
        // reset here lest a colour source or depth setting from one test reach the next.
        KR::GrResetState();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the engine goes while the file system it may still use is there.
        EngineTest::TearDown();
        KSL::FS::Shutdown();
    }
    // The draws the device received since the last call.
    std::vector<std::string> Draws()
    {
        std::vector<std::string> draws;
        for (const std::string& line : backend->trace)
            if (line.rfind("Draw", 0) == 0)
                draws.push_back(line);
        // Emptying the trace makes each call report only what came after the one before it.
        backend->trace.clear();
        return draws;
    }
    void Primitive(int flags, int kind, int vertices)
    {
        // The null back end makes no pixels, so the vertices may all lie on one line; only their
        // number matters.
        KR::GrBegin(flags, 0, kind);
        for (int i = 0; i < vertices; ++i)
            KR::GrVertex(float(i), 0, 0);
        KR::GrEnd();
    }

    // Borrowed from the device, which owns it; valid from SetUp until the engine is torn down.
    plat::GfxNullBackend* backend = nullptr;
};

std::string Defines(uint32_t bits)
{
    // The text is built in this local buffer and must become a std::string before the function
    // returns.
    char text[256];
    return KR::GrDefinesText(bits, text, int(sizeof text));
}

} // namespace

TEST_F(ImmediateNull, EachKindDrawsItsPrimitiveCount)
{
    // Leftover vertices are dropped: 5 in a line list make 5 / 2 = 2 lines and 7 in a triangle
    // list 7 / 3 = 2 triangles. A line strip gives n - 1, strips and fans of triangles n - 2, so a
    // strip of 2 gives none and must not reach the device at all. The bare kind 7 must draw
    // nothing either.
    struct Case {
        int kind, vertices;
        std::vector<std::string> draws;
    } cases[] = {
        {KR::GrPrim::kLineList, 5, {"Draw memory lines prims=2 start=0"}},
        {KR::GrPrim::kLineStrip, 3, {"Draw memory linestrip prims=2 start=0"}},
        {KR::GrPrim::kTriangleList, 7, {"Draw memory triangles prims=2 start=0"}},
        {KR::GrPrim::kTriangleStrip, 2, {}},
        {KR::GrPrim::kTriangleFan, 5, {"Draw memory trifan prims=3 start=0"}},
        {KR::GrPrim::kPointList, 3, {"Draw memory points prims=3 start=0"}},
        {7, 3, {}},
    };
    // Throws away whatever was drawn during set-up, so that the first case sees only its own draw.
    Draws();
    for (const Case& c : cases) {
        Primitive(KR::GrFlags::kDiffuse | KR::GrFlags::kTex0, c.kind, c.vertices);
        EXPECT_EQ(Draws(), c.draws) << "kind " << c.kind;
    }
    KR::GrEnd();
    EXPECT_TRUE(Draws().empty()) << "an end without a begin draws nothing";
    KR::GrBegin(KR::GrFlags::kDiffuse, 0, KR::GrPrim::kLineList);
    KR::GrEnd();
    EXPECT_TRUE(Draws().empty()) << "nor does a primitive without vertices";
}

TEST_F(ImmediateNull, DepthTestChoosesTheComparisonTheDeviceGets)
{
    for (bool test : {false, true}) {
        KR::GrSetDepthTest(test);
        KR::GrSetDepthWrite(test);
        Primitive(KR::GrFlags::kDiffuse, KR::GrPrim::kLineList, 2);
        // Read after a complete begin and end, so these are the states the device was left with by
        // a draw, not just what the setters stored.
        const plat::GfxState& state = KR::s_pDevice->State();
        EXPECT_EQ(state.renderStates[plat::GfxRS::ZFunc], test ? 4u : 8u);
        EXPECT_EQ(state.renderStates[plat::GfxRS::ZWriteEnable], test ? 1u : 0u);
    }
}

TEST_F(ImmediateNull, VariantDefinesFollowComponentsSourcesAndSpace)
{
    // 40 is 101000 in binary, so masking it with 31 would leave the single bit 8; four component
    // names in the text show that it is clamped instead.
    KR::GrBegin(40, 0, KR::GrPrim::kLineList);
    EXPECT_EQ(Defines(KR::GrGetDefineBits()), "|NORMAL|PSIZE|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF")
        << "flags above 31 are cut to 31";
    KR::GrEnd();
    KR::GrSetColorSource(KR::GrColor::kNone);
    // Negative flags count as no components beyond the position. Both spaces are asked for, and
    // only the clip space define comes out, so it wins over camera space.
    KR::GrBegin(-1, KR::GrMode::kCameraSpace | KR::GrMode::kClipSpace, KR::GrPrim::kLineList);
    EXPECT_EQ(Defines(KR::GrGetDefineBits()), "|ALPHA_DIFF|PPSPACE") << "position only, no colour define";
    KR::GrEnd();
    KR::GrSetColorSource(KR::GrColor::kDepthTexture);
    KR::GrBegin(KR::GrFlags::kTex0, KR::GrMode::kCameraSpace, KR::GrPrim::kLineList);
    EXPECT_EQ(Defines(KR::GrGetDefineBits()), "|TEX0|ALPHA_DIFF|CAMERASPACE|CLR_DEPTHTEX");
    KR::GrEnd();
}

TEST_F(ImmediateNull, ShapesShareTheCallersLineList)
{
    const float box[6] = {0, 0, 0, 1, 1, 1};
    const float centre[3] = {0, 0, 0};
    Draws();
    // The first call begins the list and leaves it open, the second adds to it, and the third,
    // without kLeaveOpen, ends it. One draw carries 12 + 3 + 12 = 27 lines.
    KR::GrDrawBox(box, 0xFFFFFFFFu, KR::GrShape::kLeaveOpen);
    KR::GrDrawCross(centre, 1.0f, 0xFFFFFFFFu, KR::GrShape::kBegun | KR::GrShape::kLeaveOpen);
    KR::GrDrawBox(box, 0xFFFFFFFFu, KR::GrShape::kBegun);
    EXPECT_EQ(Draws(), std::vector<std::string>{"Draw memory lines prims=27 start=0"});
    const float sphere[4] = {0, 0, 0, 1};
    // Without flags the sphere begins and ends its own list: 11 * 24 + 8 * 12 = 264 + 96 = 360
    // lines.
    KR::GrDrawSphere(sphere, 0xFFFF0000u);
    EXPECT_EQ(Draws(), std::vector<std::string>{"Draw memory lines prims=360 start=0"})
        << "11 latitude bands of 24 lines and 8 meridians of 12";
    EXPECT_TRUE(KR::GrGetDepthTest());
}

TEST_F(EngineGL, ImmediateTrianglesAndLinesReachThePixels)
{
    CopySampleShaders();
    engine->GetDevice()->SetClearColor(kBlue);
    struct Drawer : KR::IRenderHook {
        void OnRenderPhase(int phase) override
        {
            // The hook hears of more than one phase; drawing in a second one would blend the red
            // twice and spoil the half-and-half colour.
            if (phase != KR::RenderPhase::kViewBlendedDone)
                return;
            KR::GrResetState();
            KR::GrSetAlphaBlend(true);
            KR::GrBegin(KR::GrFlags::kDiffuse, KR::GrMode::kClipSpace, KR::GrPrim::kTriangleList);
            // Alpha 0x80 is about one half: red 255 becomes 128 and the blue beneath falls to
            // about 127, hence 0xFF800080 within the tolerance of Near.
            KR::GrSetColor(0x80FF0000u);
            KR::GrVertex(-1, 1, 0.5f);
            KR::GrVertex(1, 1, 0.5f);
            KR::GrVertex(-1, -1, 0.5f);
            KR::GrEnd();
        }
    } drawer;
    KR::Engine::AddRenderHook(&drawer);
    const plat::Image image = Shot("gr.png");
    // The engine was given a pointer to a local object, so the hook must be removed before the
    // test returns.
    KR::Engine::RemoveRenderHook(&drawer);
    EXPECT_TRUE(Near(Pixel(image, 5, 5), 0xFF800080u)) << "half red over blue, top left";
    EXPECT_TRUE(Near(Pixel(image, 90, 60), kBlue)) << "bottom right stays clear";
}

TEST_F(EngineGL, DepthBufferViewShowsTheDepthOfWhatWasDrawnInGrey)
{
    CopySampleShaders();
    vars.Set(KR::cv::kr_ShowDepthBuffer, 1);
    // A quad over the left half at depth 0.99: the deepest grey quad still in front of it is 21.
    struct Drawer : KR::IRenderHook {
        void OnRenderPhase(int phase) override
        {
            if (phase != KR::RenderPhase::kViewOpaqueDone)
                return;
            KR::GrResetStateDepthWrite();
            KR::GrSetDepthTest(true);
            // Four strip vertices make two triangles from x = -1 to 0. No colour is set, because
            // the greys checked below come from depth.
            KR::GrBegin(KR::GrFlags::kDiffuse, KR::GrMode::kClipSpace, KR::GrPrim::kTriangleStrip);
            KR::GrVertex(-1, 1, 0.99f);
            KR::GrVertex(0, 1, 0.99f);
            KR::GrVertex(-1, -1, 0.99f);
            KR::GrVertex(0, -1, 0.99f);
            KR::GrEnd();
        }
    } drawer;
    KR::Engine::AddRenderHook(&drawer);
    const plat::Image image = Shot("depth.png");
    KR::Engine::RemoveRenderHook(&drawer);
    vars.Set(KR::cv::kr_ShowDepthBuffer, 0);
    // 0x15 is 21, the grey of the quad named above.
    EXPECT_TRUE(Near(Pixel(image, 10, 30), 0xFF151515u));
    EXPECT_TRUE(Near(Pixel(image, 80, 30), 0xFFFFFFFFu)) << "the cleared depth shows the last grey";
}
