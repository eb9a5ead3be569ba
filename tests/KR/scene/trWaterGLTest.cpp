// The water on the GL back end through whole frames: a map under water drawn from above with a
// water effect that shows what it is given, the phase of the water's time in red, the defines of
// its permutation as bits of green and the pictures and values it was given (and whether it applies
// the gamma of 16-bit textures itself) as bits of blue, while
// the game's clocks are set as the game frame sets them before a build and the water options
// change.
#include "EngineGLFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KR/scene/engine/krDeviceScript.h"
#include "KR/terrain/trTerrain.h"

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

constexpr const char kPhaseWater[] =
    "float4x4 ViewProjection;\n"
    "float4x4 WorldViewProjection;\n"
    "float4 WaterParams = {0, 0, 0, 0};\n"
    "float4 WorldOffset = {1, 1, 0, 0};\n"
    "float4 InvRTSize = {0, 0, 0, 0};\n"
    "float4 BullOffset = {0, 0, 0, 0};\n"
    "texture WaterRefl;\n"
    "texture WaterRefr;\n"
    "sampler ReflSampler = sampler_state { Texture = <WaterRefl>; };\n"
    "sampler RefrSampler = sampler_state { Texture = <WaterRefr>; };\n"
    "vertexshader WaterVS { void main() {\n"
    "#ifdef HORIZON\n"
    "    gl_Position = ViewProjection * vec4(WorldOffset.zw + gfx_Position.xy * WorldOffset.xy, WaterParams.z, 1.0);\n"
    "#else\n"
    "    vec4 bytes = floor(gfx_Color0 * 255.0 + 0.5);\n"
    "    gl_Position = WorldViewProjection * vec4(gfx_Position.xy, (bytes.b * 256.0 + bytes.a) / 255.0, 1.0);\n"
    "#endif\n"
    "} }\n"
    "pixelshader WaterPS { void main() {\n"
    "    int bits = 0;\n"
    "#ifdef REFRACTION\n bits += 1;\n#endif\n"
    "#ifdef REFLECTION\n bits += 2;\n#endif\n"
    "#ifdef FRESNEL\n bits += 4;\n#endif\n"
    "#ifdef SPECULAR\n bits += 8;\n#endif\n"
    "#ifdef FOAM\n bits += 16;\n#endif\n"
    "#ifdef SHIFTANIM\n bits += 32;\n#endif\n"
    "#ifdef SHADOW\n bits += 64;\n#endif\n"
    "#ifdef NODEPTH\n bits += 128;\n#endif\n"
    "    int given = 0;\n"
    "    if (textureSize(ReflSampler, 0).x > 1) given += 1;\n"
    "    if (textureSize(RefrSampler, 0).x > 1) given += 2;\n"
    "    if (abs(InvRTSize.x * 96.0 - 1.0) < 0.01 && abs(InvRTSize.y * 64.0 - 1.0) < 0.01) given += 4;\n"
    "    if (BullOffset.x == 0.25 && BullOffset.y == -0.5) given += 8;\n"
    "#ifdef GAMMA565INPS\n given += 16;\n#endif\n"
    "    gfx_Color = vec4(WaterParams.x, float(bits) / 255.0, float(given) / 255.0, 1.0); } }\n"
    "technique Water { pass p0 { VertexShader = WaterVS; PixelShader = WaterPS; ZEnable = false; CullMode = None; "
    "} }\n";

class WaterGL : public EngineGL {
protected:
    void SetUp() override
    {
        EngineGL::SetUp();
        if (IsSkipped())
            return;
        CopySampleShaders();
        std::ofstream("shaders/KR/water.fx") << kPhaseWater;
        camera.aspect = 96.0f / 64.0f;
        camera.frame.LookAt({32, 30, 0}, {32, 26, 60}, {0, 0, 1});
        camera.frame.SetPosition({32, 26, 60});
        camera.UpdateMatrices();
        engine->SetGameCamera(&camera);
        // Ground at 10 m under water standing at 20 m, everywhere.
        map.SetSize(33, 33);
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(2000));
        engine->SetTerrain(nullptr, &map);
    }
    void TearDown() override
    {
        if (engine) {
            engine->SetTerrain(nullptr, nullptr);
            engine->SetGameCamera(nullptr);
        }
        for (KGE::LuaInt* variable : {&KR::cv::kr_WindGameTime, &KR::cv::kr_WaterAnimType, &KR::cv::kr_Shadowmap})
            vars.Set(*variable, 0);
        for (KGE::LuaInt* variable :
             {&KR::cv::kr_WaterFresnel, &KR::cv::kr_WaterFoam, &KR::cv::kr_WaterShadow, &KR::cv::kr_RenderWater})
            vars.Set(*variable, 1);
        EngineGL::TearDown();
    }
    // The red of the water in the middle of a frame built at these clocks.
    int WaterRed(int32_t gameTime, int32_t realTime, const char* name)
    {
        engine->m_nSceneTime = gameTime;
        engine->m_nAnimClock = realTime;
        return int((Pixel(Shot(name), 48, 32) >> 16) & 0xFF);
    }
    // The defines of the water's permutation in the middle of the next frame, as the effect's bits.
    int WaterDefines(const char* name) { return int((Pixel(Shot(name), 48, 32) >> 8) & 0xFF); }
    // What the water was given in the middle of the next frame, as the effect's bits.
    int WaterGiven(const char* name) { return int(Pixel(Shot(name), 48, 32) & 0xFF); }

    KGE::Terrain map;
    KR::Camera camera;
};

TEST_F(WaterGL, TheWaterFollowsGameTimeUnderTheVariableAndRealTimeOtherwise)
{
    // Frames of a game paused at 22.5 s of game time while its real time goes on from 9 s to 18 s.
    const struct {
        int windGameTime;
        int before, after; // red of the phase in the two frames
    } cases[] = {{1, 128, 128}, {0, 51, 102}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windGameTime);
        vars.Set(KR::cv::kr_WindGameTime, c.windGameTime);
        ASSERT_TRUE(Frame());
        EXPECT_NEAR(WaterRed(22500, 9000, "before.png"), c.before, 2);
        EXPECT_NEAR(WaterRed(22500, 18000, "after.png"), c.after, 2);
    }
    // The phase runs over 45 s and starts again.
    vars.Set(KR::cv::kr_WindGameTime, 1);
    EXPECT_NEAR(WaterRed(45000 + 11250, 0, "cycle.png"), 64, 2);
}

// Each change of the water options is drawn with the permutation made for it; the water's shadow
// needs both its own switch and the shadow map.
TEST_F(WaterGL, TheWaterOptionsChooseThePermutationItIsDrawnWith)
{
    const int noDepth = engine->m_pLinearDepth ? 0 : 128;
    ASSERT_TRUE(Frame());
    EXPECT_EQ(WaterDefines("defaults.png"), 4 + 8 + 16 + noDepth) << "fresnel, specular and foam";
    const struct {
        const char* name;
        KGE::LuaInt* variable;
        int value;
        int defines;
    } cases[] = {
        {"fresnel-off", &KR::cv::kr_WaterFresnel, 0, 8 + 16},
        {"foam-off", &KR::cv::kr_WaterFoam, 0, 8},
        {"shifted", &KR::cv::kr_WaterAnimType, 1, 8 + 32},
        {"shadow-map", &KR::cv::kr_Shadowmap, 1, 8 + 32 + 64},
        {"water-shadow-off", &KR::cv::kr_WaterShadow, 0, 8 + 32},
        {"reflection", &KR::cv::kr_WaterReflection, 1, 2 + 8 + 32},
        {"refraction", &KR::cv::kr_WaterRefraction, 1, 1 + 2 + 8 + 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vars.Set(*c.variable, c.value);
        KR::ApplyRenderSettings();
        ASSERT_TRUE(Frame());
        EXPECT_EQ(WaterDefines((std::string(c.name) + ".png").c_str()), c.defines + noDepth);
    }
}

// The water samples the scene's small reflection and refraction only while they are switched on,
// and is given the size of the target it draws into and the camera's projection offset.
TEST_F(WaterGL, TheWaterIsGivenTheScenesPicturesWhileTheyAreOn)
{
    camera.projOffset[0] = 0.25f;
    camera.projOffset[1] = -0.5f;
    // 16: the adapter reads 16-bit textures without sRGB conversion, so the water applies the gamma.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(WaterGiven("plain.png"), 4 + 8 + 16);
    vars.Set(KR::cv::kr_WaterReflection, 1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(WaterGiven("reflection.png"), 1 + 4 + 8 + 16);
    vars.Set(KR::cv::kr_WaterRefraction, 1);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(WaterGiven("refraction.png"), 1 + 2 + 4 + 8 + 16);
}

// The mirrored ground is lit by the point lights as the ground the camera sees: the frame builder
// gives the reflection's records their own copies of the lights' values.
TEST_F(WaterGL, TheReflectedGroundTakesThePointLightsOfTheFrameItWasBuiltIn)
{
    vars.Set(KR::cv::kr_WaterReflection, 1);
    AddRedLight(32, 32, 22);
    KR::ApplyRenderSettings();
    std::thread([this] { engine->RenderFrame(); }).join();
    const KR::FrameData* reflection = engine->m_pBuildSlot.load()->ReflectionView();
    KR::g_ObjectLights.clear();
    ASSERT_TRUE(reflection->m_bEnabled);
    const auto lit = std::count_if(reflection->m_TerrainPatches.begin(), reflection->m_TerrainPatches.end(),
                                   [](const KR::TerrainPatchRecord& record) { return record.lightParams.size() == 8; });
    EXPECT_GT(lit, 0);
    engine->RenderFrame();
}

// The water is drawn only while kr.RenderWater is on and the view has water: once an edit lowers
// the water under the ground everywhere, the frame shows the bare ground.
TEST_F(WaterGL, TheWaterIsDrawnWhileSwitchedOnAndWhileTheViewHasWater)
{
    ASSERT_TRUE(Frame());
    const uint32_t water = Pixel(Shot("water.png"), 48, 32);
    vars.Set(KR::cv::kr_RenderWater, 0);
    ASSERT_TRUE(Frame());
    const uint32_t ground = Pixel(Shot("switched-off.png"), 48, 32);
    EXPECT_NE(ground, water);

    vars.Set(KR::cv::kr_RenderWater, 1);
    std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(900));
    map.InvalidateHeightRect(KSL::Box(KSL::Point(0, 0), KSL::Point(map.Width(), map.Height())));
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Pixel(Shot("drained.png"), 48, 32), ground);
}

} // namespace
