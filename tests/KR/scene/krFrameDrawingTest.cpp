/*
 * Draws whole frames through the engine fixture and checks the trace of named steps, the phases of
 * the render hooks and the state left in the engine. A hook writes each phase into the same trace
 * as the engine's own steps, so one list shows the order of both. Tests set config variables, then
 * let Frame apply them, record, build and draw, or call these steps singly where a draw is meant
 * to fail or only the built views matter. The fixture registers its hook once the engine is up and
 * takes it out before the engine goes down.
 */
#include "EngineFixture.h"
#include "TraceRecorder.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/dev/models/krGrannyRenderObj.h"
#include "KR/scene/overlays/krDebugRenderables.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/terrain/trTerrain.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/world/picking/krPreciseSelection.h"
#include "KR/world/renderobjects/krRenderObjDebug.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Puts the render phases into the trace, between the steps of the frame.
class TracingHook : public KR::IRenderHook {
public:
    void OnRenderPhase(int phase) override
    {
        const std::string name = "hook " + std::to_string(phase);
        KR::RenderTrace::Step(name.c_str());
        // The last run of a phase wins: with a reflection view phase 5 runs twice in a frame, and
        // the entry then holds the parameters of the second run.
        contexts[phase] = KR::g_pShaderParams;
    }
    // Indexed by phase, so the ten entries cover phases 0 to 9. The pointers are only compared,
    // not owned.
    KR::ShaderParams* contexts[10] = {};
};

// Reduces a trace to the phases in it, in order: "hook 5" loses its first five characters and
// leaves "5", and steps of other names are dropped.
std::vector<std::string> Hooks(const std::vector<std::string>& steps)
{
    std::vector<std::string> hooks;
    for (const std::string& step : steps)
        if (step.rfind("hook ", 0) == 0)
            hooks.push_back(step.substr(5));
    return hooks;
}

class FrameDrawing : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        KR::Engine::AddRenderHook(&hook);
    }
    void TearDown() override
    {
        KR::Engine::RemoveRenderHook(&hook);
        vars.Set(KR::cv::kr_WaterReflection, 0);
        vars.Set(KR::cv::kr_Shadowmap, 0);
        vars.Set(KR::cv::kr_InterfaceInScreenshot, 0);
        // Applied while the engine is still up, so that it sees the values just put back before
        // the base class takes it down.
        KR::ApplyRenderSettings();
        EngineTest::TearDown();
    }
    // Builds and draws one frame with the settings the scripts chose.
    std::vector<std::string> Frame()
    {
        KR::ApplyRenderSettings();
        // Made after the settings are applied, so the returned list holds the steps of this build
        // and this draw.
        krtest::TraceRecorder trace;
        Build();
        EXPECT_TRUE(Draw());
        return trace.steps;
    }

    TracingHook hook;
};

} // namespace

// The scene here holds neither ground nor objects, so with shadows on the shadow map has nothing to
// fit and switches the shadow view off before it is filled.
TEST_F(FrameDrawing, ReflectionViewOnlyWithWaterInViewAndShadowViewOnlyWithSomethingToFit)
{
    // Each row is one frame: its settings, then the phases expected. A reflection view needs both
    // the setting and a water level: rows with only one of them give 0, 5, 6, 7, 8, 9, while rows
    // with both gain 1, 5, 6, 7, 2 ahead of the main view's 5, 6, 7.
    struct Case {
        int reflection, waterLevel, shadows;
        std::vector<std::string> hooks;
    } cases[] = {
        {0, 0, 0, {"0", "5", "6", "7", "8", "9"}},  {1, 0, 0, {"0", "5", "6", "7", "8", "9"}},
        {0, 40, 0, {"0", "5", "6", "7", "8", "9"}}, {1, 40, 0, {"0", "1", "5", "6", "7", "2", "5", "6", "7", "8", "9"}},
        {0, 0, 1, {"0", "5", "6", "7", "8", "9"}},  {1, 40, 1, {"0", "1", "5", "6", "7", "2", "5", "6", "7", "8", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reflection " << c.reflection << ", water " << c.waterLevel << ", shadows "
                                        << c.shadows);
        vars.Set(KR::cv::kr_WaterReflection, c.reflection);
        vars.Set(KR::cv::kr_Shadowmap, c.shadows);
        engine->m_pTerrain->SetVisibleWaterLevel(c.waterLevel);
        const std::vector<std::string> steps = Frame();
        EXPECT_EQ(Hooks(steps), c.hooks);
        // This step shows up once for each view filled, so reflection 1 with water 40 expects 1 +
        // 1 = 2. The shadow setting adds none here.
        const int fills = int(std::count(steps.begin(), steps.end(), "Terrain::UpdateBoundObjects"));
        EXPECT_EQ(fills, 1 + (c.reflection && c.waterLevel ? 1 : 0)) << "views filled by the builder";
    }
}

TEST_F(FrameDrawing, AFrameRunsItsStepsInOrder)
{
    const std::vector<std::string> steps = Frame();
    // This recorder serves only for its InOrder check; its steps are replaced by the finished list
    // of the frame.
    krtest::TraceRecorder check;
    check.steps = steps;
    // The build.
    EXPECT_TRUE(check.InOrder({"TerrainPatchGrid::CollectVisible", "Terrain::ProcessVisibleBlocks",
                               "GrassRenderer::ApplyChangedCells", "BillboardObjects::RebuildDirtyCells",
                               "Terrain::UpdateCamera", "Terrain::UpdateBoundObjects", "ParRenderer::RenderAll"}));
    // The render thread's frame start, then the main view, then the end of the frame.
    EXPECT_TRUE(check.InOrder(
        {"RoadSystem::SwapFrameData", "Terrain::ProcessInfluenceUpdate", "TerrainRenderer::UpdatePatchIndices",
         "TerrainRenderer::UpdatePatchVertices", "ProcessSynthTextureQueue", "GrassRenderer::UpdateSlots",
         "ParRenderer::CommitSimulation", "BillboardObjects::UpdateBuffers", "Terrain::ApplyTerrainChanges",
         "Minimap::RenderObjects", "UpdateTerrainDecals", "hook 0", "TextureManager::ServiceReads",
         "TerrainRenderer::LoadTerrainTextures", "DelayedRenderer::EndFrame"}));
    // Within a view phase 5 comes before the terrain, phase 6 between the sky and the water, and
    // phase 7 after the first post-processing run.
    EXPECT_TRUE(check.InOrder({"BillboardRenderer::SetViewParams", "hook 5", "TerrainRenderer::SetupView",
                               "TerrainRenderer::RenderTerrain", "BillboardObjects::Render", "Sky::Render", "hook 6",
                               "TerrainRenderer::RenderWaterAndInfluence", "TerrainRenderer::RenderHorizonWater",
                               "Terrain::Stats::AddView", "RunPostProcessing(0)", "hook 7"}));
    EXPECT_EQ(hook.contexts[5], engine->m_pRenderSlot.load()->MainView()->m_pParams.get())
        << "a view is drawn with its own parameters";
    // Phase 0 runs outside a view and so sees the engine's own parameters.
    EXPECT_EQ(hook.contexts[0], engine->m_pShaderParams);
    EXPECT_EQ(KR::g_pShaderParams, engine->m_pShaderParams) << "outside a view the engine's parameters are in force";
    // Phase 8 lies between the second post-processing run and the interface, and phase 9 behind
    // the cursor, so a hook picks by phase whether the interface covers what it draws.
    EXPECT_TRUE(check.InOrder({"hook 7", "TextureManager::UpdateDtm", "RunPostProcessing(1)", "hook 8",
                               "RenderCodeRenderables", "BillboardRenderer::Render", "DrawRenderObjDebug",
                               "UIL::Render", "Cursor::Update", "hook 9", "FpsCounter::Draw"}));
}

TEST_F(FrameDrawing, ScreenshotIsTakenBeforeOrAfterTheInterfaceAsAsked)
{
    for (int withInterface : {0, 1}) {
        vars.Set(KR::cv::kr_InterfaceInScreenshot, withInterface);
        // A request is used up by one frame, so each round makes its own.
        ASSERT_TRUE(engine->RequestScreenshot("shots/frame.png", 0, 0));
        krtest::TraceRecorder check;
        check.steps = Frame();
        if (withInterface)
            EXPECT_TRUE(check.InOrder({"UIL::Render", "Cursor::Update", "hook 9", "Engine::ServiceScreenshot"}));
        else
            EXPECT_TRUE(check.InOrder({"hook 8", "Engine::ServiceScreenshot", "UIL::Render"}));
        // The frame has two places where the screenshot can be taken. The order checks alone would
        // miss a frame that took it at both.
        EXPECT_EQ(std::count(check.steps.begin(), check.steps.end(), "Engine::ServiceScreenshot"), 1);
    }
}

TEST_F(FrameDrawing, ResetBetweenFramesKeepsTheWaterTargetsAndFramesGoOn)
{
    vars.Set(KR::cv::kr_WaterReflection, 1);
    vars.Set(KR::cv::kr_WaterRefraction, 1);
    engine->m_pTerrain->SetVisibleWaterLevel(40);
    Frame();
    // Kept to compare after the reset: an index taken earlier must still name the target.
    const int reflection = engine->m_nReflectionTarget;
    ASSERT_GE(reflection, 0);
    EXPECT_GT(engine->m_nRefractionTarget, 0);
    int width = 0, height = 0;
    engine->GetDevice()->GetRenderTargetSize(reflection, width, height);
    EXPECT_EQ(width, 96) << "30 percent of 320, rounded up to a multiple of 4";
    EXPECT_EQ(height, 72);

    // Built and left waiting, so that the reset has a frame to flush.
    Build();
    // Raised by one so that the value differs from whatever it was before; CheckDevice then
    // carries out the reset.
    vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
    EXPECT_TRUE(engine->GetDevice()->CheckDevice());
    EXPECT_FALSE(KR::g_bResourceFailure);
    EXPECT_FALSE(Draw()) << "the reset flushed the built frame";
    const std::vector<std::string> steps = Frame();
    EXPECT_EQ(Hooks(steps), (std::vector<std::string>{"0", "1", "5", "6", "7", "2", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(engine->m_nReflectionTarget, reflection);
    vars.Set(KR::cv::kr_WaterRefraction, 0);
}

// The water samples the textures of its targets by name. A target the device cannot make is
// reported and not asked again at that size: the water goes without it and the frames go on; a new
// size is asked again.
TEST_F(FrameDrawing, AWaterTargetTheDeviceCannotMakeIsReportedOnceAndTheFramesGoOn)
{
    engine->m_pTerrain->SetVisibleWaterLevel(40);
    // Draws once with refraction still off, so that what the other steps of a frame need is made
    // before the device is told to fail.
    Frame();
    vars.Set(KR::cv::kr_WaterRefraction, 1);
    KR::ApplyRenderSettings();
    KR::s_pDevice->SetFaultPlan({0, 0, 1});
    // Not Frame, which expects its draw to succeed.
    Build();
    Draw();
    EXPECT_EQ(engine->m_nRefractionTarget, -1);
    EXPECT_EQ(engine->GetRefractionTexture(), nullptr);
    EXPECT_TRUE(KR::g_bResourceFailure) << "reported to scripts";

    // A while of skipped frames, then the frames go on.
    for (int calls = 0; calls < 100 && KR::g_bResourceFailure; ++calls)
        EXPECT_FALSE(Draw());
    // The loop above gives up after 100 draws, so a flag that stays up fails here instead of
    // hanging the test.
    EXPECT_FALSE(KR::g_bResourceFailure);
    // Refraction is still switched on, so only the remembered size keeps this frame from asking
    // for the target again and raising the flag.
    Frame();
    EXPECT_FALSE(KR::g_bResourceFailure) << "the size that failed is not asked again";
    EXPECT_EQ(engine->m_nRefractionTarget, -1);

    vars.Set(KR::cv::kr_RefractionRenderTargetSize, 40);
    Frame();
    ASSERT_GT(engine->m_nRefractionTarget, 0) << "another size is asked";
    EXPECT_EQ(engine->GetRefractionTexture(),
              engine->GetDevice()->GetRenderTarget(engine->m_nRefractionTarget)->colourTexture);
    // Refraction and reflection have separate targets, so making the first must not make the
    // second appear.
    EXPECT_EQ(engine->GetSmallReflectionTexture(), nullptr) << "no reflection";
    vars.Set(KR::cv::kr_WaterReflection, 1);
    Frame();
    ASSERT_GT(engine->m_nReflectionSmallTarget, 0);
    EXPECT_EQ(engine->GetSmallReflectionTexture(),
              engine->GetDevice()->GetRenderTarget(engine->m_nReflectionSmallTarget)->colourTexture);
    // TearDown does not touch the refraction settings, so both are set here for the tests that
    // follow.
    vars.Set(KR::cv::kr_RefractionRenderTargetSize, 50);
    vars.Set(KR::cv::kr_WaterRefraction, 0);
}

TEST_F(FrameDrawing, PostProcessingReloadsOnlyWhenItsFileOrTheSizeChangesOrAfterAReset)
{
    auto loads = [](const std::vector<std::string>& steps) {
        return std::count(steps.begin(), steps.end(), "LoadPostProcessing");
    };
    EXPECT_EQ(loads(Frame()), 0) << "off by default";
    vars.Set(KR::cv::kr_EnablePostprocess, 1);
    EXPECT_EQ(loads(Frame()), 1) << "the first frame loads it";
    EXPECT_EQ(loads(Frame()), 0);
    vars.Set(KR::cv::kr_Postprocess, "postprocess/other.lua");
    EXPECT_EQ(loads(Frame()), 1);
    vars.Set(KR::cv::kr_Wireframe, 1);
    // The new name must not be taken as loaded while wireframe holds the load back, or the frame
    // after wireframe is switched off would find nothing changed and count 0 instead of 1.
    vars.Set(KR::cv::kr_Postprocess, "postprocess/third.lua");
    EXPECT_EQ(loads(Frame()), 0) << "never while drawing wireframe";
    vars.Set(KR::cv::kr_Wireframe, 0);
    EXPECT_EQ(loads(Frame()), 1) << "the change made meanwhile is taken up";

    // Recording starts before the reset because the load is expected inside CheckDevice, with no
    // frame drawn.
    krtest::TraceRecorder trace;
    vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
    EXPECT_TRUE(engine->GetDevice()->CheckDevice());
    EXPECT_EQ(loads(trace.steps), 1) << "a reset reloads it";
    vars.Set(KR::cv::kr_EnablePostprocess, 0);
    vars.Set(KR::cv::kr_Postprocess, "");
}

TEST_F(FrameDrawing, EachFrameFlipsThePerFrameParitiesAndAdvancesTheLightStamp)
{
    // With 1 the stamp must rise by one and with 0 it must stay, while the parities flip in both
    // rounds.
    for (int updateLights : {1, 0}) {
        vars.Set(KR::cv::kr_UpdateLights, updateLights);
        const uint32_t stamp = KR::GetLightUpdateStamp();
        // Read right before a single frame: a parity flipped twice would look unchanged.
        const int selection = KR::PreciseSelection::GetFrameParity(), debug = KR::GetRenderObjDebugParity(),
                  delayed = KR::DelayedRenderer::Get().GetFrameParity(), granny = KR::g_GrannyBufferIndex;
        Frame();
        EXPECT_EQ(KR::GetLightUpdateStamp(), stamp + uint32_t(updateLights));
        EXPECT_NE(KR::PreciseSelection::GetFrameParity(), selection) << "the builder flips it";
        EXPECT_NE(KR::GetRenderObjDebugParity(), debug);
        EXPECT_NE(KR::DelayedRenderer::Get().GetFrameParity(), delayed);
        EXPECT_NE(KR::g_GrannyBufferIndex.load(), granny);
    }
    vars.Set(KR::cv::kr_UpdateLights, 1);
}

TEST_F(FrameDrawing, ReflectionIsMirroredInTheWaterAndClippedAboveItWithoutTheProjectionOffset)
{
    KR::Camera camera;
    krtest::PlaceCamera(camera, {1, 0, 0}, {0, 0.6f, 0.8f}, {0, 0.8f, -0.6f}, {0, 0, 10});
    // Gives the last check something to find; without an offset it could not tell whether the
    // reflection takes it out.
    camera.projOffset[0] = 0.3f;
    engine->SetGameCamera(&camera);
    vars.Set(KR::cv::kr_WaterReflection, 1);
    KR::ApplyRenderSettings();
    // Level 2 puts the mirror plane at z = 2.5, so the eye at z = 10 lands at 2 * 2.5 - 10 = -5,
    // and the z of the third row turns from -0.6 to 0.6.
    engine->m_pTerrain->SetVisibleWaterLevel(2);
    Build();
    const KR::FrameData* reflection = engine->m_pBuildSlot.load()->ReflectionView();
    // The camera lives on this test's stack, so the engine must let go of it before the test ends.
    // The mirrored camera read below belongs to the view.
    engine->SetGameCamera(nullptr);
    const KR::Camera& mirrored = reflection->m_Camera;
    EXPECT_FLOAT_EQ(mirrored.frame.position.z, -5.0f) << "mirrored in z = 2.5";
    EXPECT_FLOAT_EQ(mirrored.frame.rows[2].z, 0.6f);
    // Tells on which side of the clip plane the point (0, 20, z) lies. The plane is given in clip
    // space, so the point first goes through the mirrored view and projection, as a row vector
    // with the translation in elements 12 to 14, and is not divided by w.
    auto clipSide = [&](float z) {
        const float p[4] = {0, 20, z, 1};
        float v[4], c[4];
        for (int j = 0; j < 4; ++j)
            v[j] = p[0] * mirrored.view.m[j] + p[1] * mirrored.view.m[4 + j] + p[2] * mirrored.view.m[8 + j] +
                   mirrored.view.m[12 + j];
        for (int j = 0; j < 4; ++j)
            c[j] = v[0] * mirrored.projection.m[j] + v[1] * mirrored.projection.m[4 + j] +
                   v[2] * mirrored.projection.m[8 + j] + v[3] * mirrored.projection.m[12 + j];
        const float* plane = reflection->m_ClipPlane;
        return plane[0] * c[0] + plane[1] * c[1] + plane[2] * c[2] + plane[3] * c[3];
    };
    // Heights 4 and 1 lie on either side of the plane at 2.5 with the same x and y, so the height
    // alone decides the sign.
    EXPECT_GT(clipSide(4.0f), 0.0f) << "above the water is kept";
    EXPECT_LT(clipSide(1.0f), 0.0f) << "below it is clipped";
    EXPECT_NEAR(mirrored.projection.m[12], 0.0f, 1e-6f) << "the offset is taken back out";
}

// The sky and every shader of a view read the camera from the view's parameters, so the built views
// carry the game camera's matrices, not the identity they start with.
TEST_F(FrameDrawing, TheViewsCarryTheGameCamerasViewAndProjection)
{
    KR::Camera camera;
    // Turned and moved away from the origin, so its view matrix cannot be mistaken for the
    // identity.
    krtest::PlaceCamera(camera, {1, 0, 0}, {0, 0.6f, 0.8f}, {0, 0.8f, -0.6f}, {3, -4, 10});
    engine->SetGameCamera(&camera);
    vars.Set(KR::cv::kr_Shadowmap, 1);
    KR::ApplyRenderSettings();
    Build();
    engine->SetGameCamera(nullptr);
    KR::FrameSlot* slot = engine->m_pBuildSlot.load();
    // The shadow view is held to the same matrices: its parameters carry the game camera too, not
    // a camera of the light.
    for (KR::FrameData* view : {slot->MainView(), slot->ShadowView()}) {
        SCOPED_TRACE(view->m_bShadow ? "shadow view" : "main view");
        const KR::Matrix4& viewMatrix = view->m_pParams->GetMatrix(KR::ShaderMatrix::View);
        const KR::Matrix4& projection = view->m_pParams->GetMatrix(KR::ShaderMatrix::Projection);
        for (int i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(viewMatrix.m[i], camera.view.m[i]) << i;
            EXPECT_FLOAT_EQ(projection.m[i], camera.projection.m[i]) << i;
        }
    }
    // Guards the comparison itself: with no translation here, a view that lost the eye's position
    // could still pass.
    EXPECT_NE(camera.view.m[14], 0.0f) << "the eye away from the origin moves the view";
}
