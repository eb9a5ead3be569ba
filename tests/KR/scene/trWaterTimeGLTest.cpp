// The water's time on the GL back end through whole frames: a map under water drawn from above
// with a water effect that shows the phase it is given, while the game's clocks are set as the
// game frame sets them before a build.
#include "EngineGLFixture.h"

#include "KGE/map/geTerrain.h"
#include "KR/terrain/trTerrain.h"

#include <algorithm>
#include <fstream>

namespace {

// The phase of the water's time (WaterParams.x) in red, over the map and beyond it.
constexpr const char kPhaseWater[] =
    "float4x4 ViewProjection;\n"
    "float4 WaterParams = {0, 0, 0, 0};\n"
    "float4 WorldOffset = {1, 1, 0, 0};\n"
    "vertexshader WaterVS { void main() {\n"
    "#ifdef HORIZON\n"
    "    gl_Position = ViewProjection * vec4(WorldOffset.zw + gfx_Position.xy * WorldOffset.xy, WaterParams.z, 1.0);\n"
    "#else\n"
    "    gl_Position = ViewProjection * vec4(gfx_Position.xyz, 1.0);\n"
    "#endif\n"
    "} }\n"
    "pixelshader WaterPS { void main() { gfx_Color = vec4(WaterParams.x, 0.0, 1.0, 1.0); } }\n"
    "technique Water { pass p0 { VertexShader = WaterVS; PixelShader = WaterPS; ZEnable = false; CullMode = None; "
    "} }\n";

class WaterTimeGL : public EngineGL {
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
        vars.Set(KR::cv::kr_WindGameTime, 0);
        EngineGL::TearDown();
    }
    // The red of the water in the middle of a frame built at these clocks.
    int WaterRed(int32_t gameTime, int32_t realTime, const char* name)
    {
        engine->m_nSceneTime = gameTime;
        engine->m_nAnimClock = realTime;
        return int((Pixel(Shot(name), 48, 32) >> 16) & 0xFF);
    }

    KGE::Terrain map;
    KR::Camera camera;
};

TEST_F(WaterTimeGL, TheWaterFollowsGameTimeUnderTheVariableAndRealTimeOtherwise)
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

} // namespace
