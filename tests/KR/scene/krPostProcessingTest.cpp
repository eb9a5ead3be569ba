// Post-processing: the chain read from its script, its registers and stages, the phases it is
// drawn in and its predicates; and its pixels on OpenGL.
#include "EngineGLFixture.h"
#include "SceneRealm.h"
#include "WorldFixture.h"

#include "KGE/lua/luaState.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/device/krGpuClass.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/scene/postprocessing/krPostProcessing.h"
#include "platform/gfx/gfxNullBackend.h"
#include "support/LogCapture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// An effect file for the card class in force, its registers and stages in script text.
std::string Effect(const std::string& registers, const std::string& stages, const std::string& fxfile = "")
{
    // The render path has to name the GPU class in force for the effect to be taken; one written
    // for GPU_OTHER loads no stages.
    return "pp_effect = { { renderpath = '" + std::string(KR::GetCurrentGPUClass().c_str()) + "', fxfile = '" + fxfile +
           "', registers = {" + registers + "}, stages = {" + stages + "} } }\n";
}

// Runs the chain on the null backend, where draws leave lines of text in a trace instead of
// pixels. Tests load a script with Load, then read the registers and stages or count the draws of
// a phase.
class PostProcessing : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        KGE::g_pLuaState = KGE::LuaCreateState();
        ASSERT_NE(KGE::g_pLuaState, nullptr);
        // The cast is unchecked, so the world fixture must have created its device on the null
        // backend.
        backend = static_cast<plat::GfxNullBackend*>(&KR::s_pDevice->Backend());
        vars.Set(KR::cv::kr_EnablePostprocess, 1);
    }
    void TearDown() override
    {
        // These variables are global and would carry over into the next test, so each goes back to
        // the value the tests start from.
        vars.Set(KR::cv::kr_EnablePostprocess, 0);
        vars.Set(KR::cv::kr_PostProcPhases, 1);
        vars.Set(KR::cv::kr_PostProcSubdivison, 1);
        WorldTest::TearDown();
        // The script state is closed last, after the world that ran with it has been torn down.
        KGE::LuaCloseState();
    }
    void Load(const std::string& text)
    {
        // The text goes through a real file, so the loader takes its usual path. A further call
        // replaces the chain, so registers and stages have to be fetched again after it.
        WriteFile("world/pp.lua", std::vector<uint8_t>(text.begin(), text.end()));
        engine->LoadPostProcessing("world/pp.lua");
    }
    // The post-processing draws of a phase.
    int DrawsOf(int phase)
    {
        // Emptied first, so that lines of loading or of an earlier phase are not counted.
        backend->trace.clear();
        engine->RunPostProcessing(phase);
        // rfind with position 0 can match at the start of a line and nowhere else, so this counts
        // lines with that prefix.
        int draws = 0;
        for (const std::string& line : backend->trace)
            draws += line.rfind("Draw memory triangles", 0) == 0;
        return draws;
    }
    // reg indexes the register list, so it must be a found register and not the -1 or -2 of a
    // failed or '#none' lookup.
    int Size(int reg, bool height = false)
    {
        int w = 0, h = 0;
        engine->GetDevice()->GetRenderTargetSize(KR::GetPostProcRegisters()[size_t(reg)].slot, w, h);
        return height ? h : w;
    }

    plat::GfxNullBackend* backend = nullptr;
};

// Four entries but three stages: the phase marker is not stored as a stage, it ends the first
// phase after 'a'. The last stage has a predicate and is not drawn until that is set.
const char* kCopyStages = "{ output = '#screen', inputs = {'#scene'}, pass = 'copy', name = 'a' },"
                          "{ phase_marker = 'solid' },"
                          "{ output = '#screen', inputs = {'#scene'}, pass = 'copy', name = 'b' },"
                          "{ output = '#screen', inputs = {'#scene'}, pass = 'copy', predicate = 'glow' }";

} // namespace

TEST_F(PostProcessing, RegistersTakeTheirSizesFormatsAndTextures)
{
    Load(Effect("half = { size = '0.5' }, third = { size_div = 3, format = 'R16F' }, dot = { size = '0.0001' },"
                "noise = { texture = 'textures/noise_norm.dds' }",
                "{ output = '#screen', inputs = {'#scene'} }"));
    const auto& registers = KR::GetPostProcRegisters();
    // Four built-in registers and the four named in the script.
    ASSERT_EQ(registers.size(), 8u);
    for (const char* name : {"#screen", "#scene", "#depth", "#linear_depth"})
        EXPECT_GE(KR::FindPostProcRegister(name), 0) << name;
    const int half = KR::FindPostProcRegister("half"), third = KR::FindPostProcRegister("third");
    const int dot = KR::FindPostProcRegister("dot"), noise = KR::FindPostProcRegister("noise");
    // Half of the 320 x 240 back buffer.
    EXPECT_EQ(Size(half), 160);
    EXPECT_EQ(Size(half, true), 120);
    // 320 / 3 is 106.67 and is rounded down; 240 / 3 is exactly 80.
    EXPECT_EQ(Size(third), 106);
    EXPECT_EQ(Size(third, true), 80);
    EXPECT_EQ(engine->GetDevice()->GetRenderTargetFormat(registers[size_t(third)].slot), plat::GfxFormat::R16F);
    // 0.0001 * 320 is 0.032, which would round down to an empty target.
    EXPECT_EQ(Size(dot), 1) << "at least one pixel";
    EXPECT_EQ(registers[size_t(noise)].kind, KR::PostProcRegister::kTexture);
    // '#none' is a valid name for no register, so it has a value of its own, apart from the -1 of
    // an unknown name.
    EXPECT_EQ(KR::FindPostProcRegister("#none"), -2);
    EXPECT_EQ(KR::FindPostProcRegister("missing"), -1);

    // The same sizes and formats again take the same targets.
    const int halfSlot = registers[size_t(half)].slot;
    Load(Effect("half = { size = '0.5' }", "{ output = '#screen', inputs = {'#scene'} }"));
    EXPECT_EQ(KR::GetPostProcRegisters()[size_t(KR::FindPostProcRegister("half"))].slot, halfSlot);
}

TEST_F(PostProcessing, StagesAreSplitIntoPhasesAndSkippedByTheirPredicates)
{
    Load(Effect("", kCopyStages, "KR/PostProcCommon.fx"));
    const auto& stages = KR::GetPostProcStages();
    ASSERT_EQ(stages.size(), 3u);
    // The split is the index of the first stage of the second phase: stage 0 runs in phase 0,
    // stages 1 and 2 in phase 1.
    EXPECT_EQ(KR::GetPostProcPhaseSplit(), 1u);
    EXPECT_EQ(DrawsOf(0), 1);
    EXPECT_EQ(DrawsOf(1), 1) << "the stage of 'glow' waits for its predicate";
    EXPECT_FALSE(KR::Engine::GetPostProcPredicate("glow"));
    KR::Engine::SetPostProcPredicate("glow", true);
    EXPECT_EQ(DrawsOf(1), 2);

    vars.Set(KR::cv::kr_PostProcPhases, 0);
    // With phases off, phase 0 draws nothing and phase 1 takes all three stages, 'glow' being
    // still set.
    EXPECT_EQ(DrawsOf(0), 0);
    EXPECT_EQ(DrawsOf(1), 3) << "one phase at the end of the frame";
    vars.Set(KR::cv::kr_EnablePostprocess, 0);
    EXPECT_EQ(DrawsOf(1), 0);
}

TEST_F(PostProcessing, StageFieldsAndEmptyEffects)
{
    Load(Effect("",
                "{ output = '#screen', inputs = {'#scene'}, pass = 'missing' },"
                "{ shader = 'shaders/KR/PostProcCommon.fx' },"
                "{ output = '#none', resolve = '#scene', beginPredicate = 'scope' },"
                "{ output = '#screen', inputs = {'#scene', '#depth'}, endPredicate = 'x' },"
                "{ output = '#screen' }",
                "KR/PostProcCommon.fx"));
    const auto& stages = KR::GetPostProcStages();
    // Five entries make four stages: the entry with just a shader is not stored, so later stages
    // sit one index lower than in the script.
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(stages[0].pass, -1) << "a pass the shader lacks";
    EXPECT_EQ(stages[1].output, -2);
    // Registers are referred to by index: '#scene' is 1 and '#depth', checked below, is 2.
    EXPECT_EQ(stages[1].resolve, 1);
    // A scope opens at beginPredicate and runs through the stage with endPredicate. That stage
    // still carries 'scope', although its own field says 'x', and the stage after it has no
    // predicate.
    EXPECT_EQ(stages[1].predicate, stages[2].predicate) << "the scope covers the stage that closes it";
    EXPECT_GE(stages[1].predicate, 0);
    EXPECT_EQ(stages[3].predicate, -1);
    EXPECT_EQ(stages[2].inputs[1], 2);
    // The position counts script entries from 0, with the shader entry included, so stages[3] gets
    // pass 4.
    EXPECT_EQ(stages[3].pass, 4) << "without a pass name, the stage's position";
    KR::Engine::SetPostProcPredicate("scope", true);
    // stages[2] is the one that draws, once 'scope' is set. The script has no phase marker, and
    // its stages run in phase 1.
    EXPECT_EQ(DrawsOf(1), 1) << "a missing pass, '#none' and a position past the passes draw nothing";

    Load("pp_effect = { { renderpath = 'GPU_OTHER', stages = { { output = '#screen' } } } }");
    EXPECT_TRUE(KR::GetPostProcStages().empty()) << "no effect for this card";
    Load(Effect("", "{ output = '' }, { output = '#screen' }"));
    // The valid second stage does not save the chain: nothing is kept.
    EXPECT_TRUE(KR::GetPostProcStages().empty()) << "a first stage without output";
}

TEST_F(PostProcessing, AFailedSceneTargetStopsTheLoad)
{
    vars.Set(KR::cv::kr_TestPostProcAllocationFailure, 1);
    Load(Effect("", kCopyStages, "KR/PostProcCommon.fx"));
    EXPECT_TRUE(KR::GetPostProcStages().empty());
    // The load sets the variable back to 0, so the forced failure strikes once and later loads are
    // not affected.
    EXPECT_EQ(KR::cv::kr_TestPostProcAllocationFailure, 0);
    EXPECT_TRUE(KR::g_bResourceFailure);
    // The flag is global and has to be cleared by hand, or later tests would start with a failure
    // pending.
    KR::g_bResourceFailure = false;
}

TEST_F(PostProcessing, ARegisterLargerThanTheLargestTextureIsRefusedByName)
{
    const uint32_t largest = KR::s_pDevice->GetDeviceCaps().maxTextureWidth;
    // 1e9 times the width does not fit a 32-bit integer and 1e40 does not fit a float. The last
    // case is the smallest whole factor past the limit: with a largest width of 16384, 16384 / 320
    // + 1 is 52, and 52 * 320 is 16640.
    const std::string cases[] = {"huge = { size = '1e9' }", "huge = { size = '1e40' }",
                                 "huge = { size = '" + std::to_string(largest / 320 + 1) + "' }"};
    for (const std::string& registers : cases) {
        // A new capture for each case, so the message found below belongs to this load.
        testsupport::LogCapture log("pp_huge_register");
        Load(Effect(registers, kCopyStages, "KR/PostProcCommon.fx"));
        EXPECT_TRUE(KR::GetPostProcStages().empty()) << registers;
        // A refused size is an error in the script, not a failed allocation, so the resource
        // failure flag stays clear.
        EXPECT_FALSE(KR::g_bResourceFailure) << registers;
        EXPECT_NE(log.Text().find("register 'huge' asks for"), std::string::npos) << registers;
    }
    // One factor lower must load: with the same width of 16384, 51 * 320 is 16320 and fits.
    Load(Effect("edge = { size = '" + std::to_string(largest / 320) + "' }", kCopyStages, "KR/PostProcCommon.fx"));
    EXPECT_FALSE(KR::GetPostProcStages().empty()) << "a register within the largest texture";
}

TEST_F(PostProcessing, AHugeSubdivisionIsHeldToTheLargestGrid)
{
    vars.Set(KR::cv::kr_PostProcSubdivison, 2147483647);
    // The variable itself reads back as 256, so code that uses it never sees the huge number,
    // whose square would overflow a count of cells.
    EXPECT_EQ(KR::cv::kr_PostProcSubdivison.GetValue(), 256);
    EXPECT_EQ(KR::BuildPostProcGrid(64, 32).size(), 256u * 256 * 24) << "256 cells per side, 6 vertices of 4 floats";
    vars.Set(KR::cv::kr_PostProcSubdivison, 256);
    EXPECT_EQ(KR::BuildPostProcGrid(64, 32).size(), 256u * 256 * 24);
}

TEST_F(PostProcessing, GridCellsFollowTheSubdivision)
{
    vars.Set(KR::cv::kr_PostProcSubdivison, 2);
    const std::vector<float>& grid = KR::BuildPostProcGrid(64, 32);
    // 2 x 2 cells of 6 vertices make 24 vertices of 4 floats each.
    ASSERT_EQ(grid.size(), 24u * 4);
    // Clip space is 2 wide over 64 pixels, so half a pixel is 1 / 64. The shift goes left in x and
    // up in y, where half of 32 rows gives 1 / 32.
    EXPECT_FLOAT_EQ(grid[0], -1.0f - 1.0f / 64) << "shifted by half a pixel";
    EXPECT_FLOAT_EQ(grid[1], 1.0f + 1.0f / 32);
    vars.Set(KR::cv::kr_PostProcSubdivison, 0);
    // No cells means an empty grid, not a grid of one cell.
    EXPECT_TRUE(KR::BuildPostProcGrid(64, 32).empty());
}

namespace {

// The same chain on a real OpenGL context, checked by reading pixels back from rendered frames.
class PostProcessingGL : public EngineGL {
protected:
    void SetUp() override
    {
        EngineGL::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before the engine is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        CopySampleShaders();
        KGE::g_pLuaState = KGE::LuaCreateState();
        // The scene into a texture target of the back buffer's size, which post-processing reads.
        vars.Set(KR::cv::kr_SceneWidth, -100);
        vars.Set(KR::cv::kr_SceneHeight, -100);
        vars.Set(KR::cv::kr_EnablePostprocess, 1);
        vars.Set(KR::cv::kr_Postprocess, "world/pp.lua");
        realm.emplace();
        (*realm)->params.postProcessing[0] = {500, 500, 0, 0};
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so the realm is released by hand
        // while the engine still exists.
        realm.reset();
        vars.Set(KR::cv::kr_EnablePostprocess, 0);
        vars.Set(KR::cv::kr_Postprocess, "");
        EngineGL::TearDown();
        // After a skipped SetUp no Lua state was created here, so there may be none to close.
        if (KGE::g_pLuaState)
            KGE::LuaCloseState();
    }

    std::optional<krtest::CurrentRealm> realm;
};

} // namespace

TEST_F(PostProcessingGL, AStageDarkensTheSceneAndOffLeavesIt)
{
    // A stage that scales the scene copy by the first post-processing parameter (500 = 0.5).
    std::filesystem::create_directories("shaders/test");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the engine reads it.
    std::ofstream("shaders/test/scale.fx")
        << "texture tex0; float4 params;\n"
           "sampler S = sampler_state { Texture = <tex0>; MinFilter = Point; MagFilter = Point; MipFilter = None; };\n"
           "vertexshader VS { out vec2 uv; void main() { gl_Position = vec4(gfx_Position.xy, 0.5, 1.0); uv = "
           "gfx_TexCoord0.xy; } }\n"
           "pixelshader PS { in vec2 uv; void main() { gfx_Color = vec4(texture(S, uv).rgb * params.x, 1.0); } }\n"
           "technique T { pass scale { VertexShader = VS; PixelShader = PS; ZEnable = false; CullMode = None; } }\n";
    const std::string effect =
        Effect("", "{ output = '#screen', inputs = {'#scene'}, pass = 'scale' }", "test/scale.fx");
    std::filesystem::create_directories("world");
    std::ofstream("world/pp.lua") << effect;
    // The scene is one colour, drawn over the whole target before post-processing.
    struct Painter : KR::IRenderHook {
        void OnRenderPhase(int phase) override
        {
            // The hook is called for other phases too; painting in this one puts the colour into
            // the scene before the stage reads it.
            if (phase != KR::RenderPhase::kViewOpaqueDone)
                return;
            KR::GrResetState();
            KR::GrBegin(KR::GrFlags::kDiffuse, KR::GrMode::kClipSpace, KR::GrPrim::kTriangleStrip);
            KR::GrSetColor(0xFFC08040u);
            // Top left, top right, bottom left, bottom right: the order in which a strip of two
            // triangles fills the target.
            for (float y : {1.0f, -1.0f})
                for (float x : {-1.0f, 1.0f})
                    KR::GrVertex(x, y, 0.5f);
            KR::GrEnd();
        }
    } painter;
    KR::Engine::AddRenderHook(&painter);
    ASSERT_TRUE(Frame());
    const plat::Image on = Shot("pp-on.png");
    // Each channel of 0xC08040 times 0.5: C0 becomes 60, 80 becomes 40 and 40 becomes 20. Alpha
    // stays FF because the shader writes 1.0.
    EXPECT_TRUE(Near(Pixel(on, 40, 30), 0xFF604020u)) << "half of the scene";
    // A device reset releases the chain's targets and the forced reload builds them again.
    vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
    ASSERT_TRUE(engine->GetDevice()->CheckDevice());
    EXPECT_FALSE(Frame()) << "the frame built before the reset was flushed";
    const plat::Image afterReset = Shot("pp-reset.png");
    // The same darkened colour as before the reset shows that the stage runs again on the rebuilt
    // targets.
    EXPECT_TRUE(Near(Pixel(afterReset, 40, 30), 0xFF604020u));
    vars.Set(KR::cv::kr_EnablePostprocess, 0);
    const plat::Image off = Shot("pp-off.png");
    KR::Engine::RemoveRenderHook(&painter);
    // The colour as painted, which shows that the halving came from the stage and not from the
    // painter or the scene target.
    EXPECT_TRUE(Near(Pixel(off, 40, 30), 0xFFC08040u));
}
