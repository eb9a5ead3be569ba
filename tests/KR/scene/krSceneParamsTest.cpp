// The realm's scene parameters evaluated into the engine's shader values, the game camera's lenses
// and the clear colour at the scene time of each built frame.
#include "EngineFixture.h"
#include "SceneRealm.h"

#include "KGE/map/realms/geSceneParams.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krConfigVars.h"
#include "KR/scene/frame/krSceneParams.h"
#include "KR/terrain/trTerrainRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

using P = KGE::SceneParams;

// A typical test writes raw script values into params() or a config variable, runs BuildAt, and
// reads what the engine derived from them through Vector, Scalar or the game camera. Lengths go in
// as centimetres and come out as metres.
class SceneParamsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        realm.emplace();
        engine->SetGameCamera(&camera);
    }
    void TearDown() override
    {
        // The engine holds a pointer to the fixture's camera, so it is cleared while the engine
        // still exists. The config variables are globals that outlive the fixture; without a reset
        // their test values could reach the next test.
        engine->SetGameCamera(nullptr);
        realm.reset();
        for (KGE::LuaVar* v : {static_cast<KGE::LuaVar*>(&KR::cv::kr_DisableSkyColor),
                               static_cast<KGE::LuaVar*>(&KR::cv::kr_DisableSunColor),
                               static_cast<KGE::LuaVar*>(&KR::cv::kr_LockCamera)})
            vars.Set(*v, 0);
        vars.Set(KR::cv::kr_FovAngle, 90);
        EngineTest::TearDown();
    }
    // One build at a scene time.
    void BuildAt(int32_t time)
    {
        engine->m_nSceneTime = time;
        Build();
        Draw();
    }
    KR::Float4 Vector(int index) { return engine->m_pShaderParams->GetVector(index); }
    float Scalar(int index) { return engine->m_pShaderParams->GetScalar(index); }

    static KSL::LerpRange Constant(int32_t value) { return {value, value, 0, 0}; }
    static void SetColour(P::Colour& colour, uint32_t argb) { KGE::TimedColor::Set(colour, argb, 0, 0); }

    std::optional<krtest::CurrentRealm> realm;
    P& params() { return (*realm)->params; }
    KR::Camera camera;
};

} // namespace

TEST_F(SceneParamsTest, TimedValuesAreReadAtTheSceneTimeOfTheBuild)
{
    // The ramp runs from 1000 to 3000 between the times 0 and 1000. At 500 it is halfway, at 2000
    // cm, which the shader gets as 20 m.
    params().fogStart = {1000, 3000, 0, 1000};
    // The factor is 1 / (1 + density): 3 gives 1 / 4 = 0.25.
    params().heightFogDensity = Constant(3);
    params().bloom[4] = Constant(50);
    params().ssao[2] = Constant(7);
    BuildAt(500);
    EXPECT_FLOAT_EQ(Scalar(KR::ShaderScalar::FogStart), 20.0f);
    EXPECT_FLOAT_EQ(Scalar(KR::ShaderScalar::FarZ), 5.0f);
    EXPECT_FLOAT_EQ(Vector(KR::ShaderVector::HeightFog).w, 0.25f);
    EXPECT_FLOAT_EQ(Vector(KR::ShaderVector::PostProcSSAOParams).z, 0.07f);
    EXPECT_FLOAT_EQ(Vector(KR::ShaderVector::PostProcBloomScene).x, 0.5f);
    EXPECT_FLOAT_EQ(camera.farZ, 5.0f) << "the far plane also goes to the game camera";
    EXPECT_EQ(engine->GetDevice()->GetClearColor(), 0x7F000000u) << "50% of 255 truncates to 127";

    // Past the ramp's last time the value holds at its end, 3000 cm or 30 m, instead of growing on
    // to 5000.
    BuildAt(2000);
    EXPECT_FLOAT_EQ(Scalar(KR::ShaderScalar::FogStart), 30.0f);
}

// Scripts set the height fog's density to any integer: the fog never thins past density 0, and no
// density makes its factor infinite or negative.
TEST_F(SceneParamsTest, HeightFogFactorStaysBetweenZeroAndOneForAnyDensity)
{
    // Densities below 0 count as 0, so -1, which would divide by zero in 1 / (1 + density), gives
    // 1. The largest int must have its 1 added outside 32-bit integer arithmetic, where it would
    // overflow; the result is 1 / 2^31. The smallest int is written as a difference because
    // 2147483648 does not fit an int.
    const struct {
        int32_t density;
        float factor;
    } cases[] = {{0, 1.0f}, {3, 0.25f}, {-1, 1.0f}, {-2147483647 - 1, 1.0f}, {2147483647, 1.0f / 2147483648.0f}};
    for (const auto& c : cases) {
        params().heightFogDensity = Constant(c.density);
        BuildAt(0);
        EXPECT_FLOAT_EQ(Vector(KR::ShaderVector::HeightFog).w, c.factor) << c.density;
    }
}

TEST_F(SceneParamsTest, SunAndSkyColoursFollowTheirSwitches)
{
    SetColour(params().sunColor, 0x00406080u);
    SetColour(params().skyColor, 0xFF204060u);
    SetColour(params().sunBackColor, 0xFF101010u);
    // The real sun colour is 2 * sun - sky in all four components, without clamping. Red with both
    // on is 2 * 0x40 - 0x20 = 0x60. Without the sky it is 0x80 and w becomes 2; without the sun it
    // is -0x20 and w is -1. A colour that is switched off is zero in w too.
    struct Case {
        int disableSun, disableSky;
        KR::Float4 sun, sky, sunReal;
    } cases[] = {
        {0,
         0,
         {0x40 / 255.f, 0x60 / 255.f, 0x80 / 255.f, 1},
         {0x20 / 255.f, 0x40 / 255.f, 0x60 / 255.f, 1},
         {0x60 / 255.f, 0x80 / 255.f, 0xA0 / 255.f, 1}},
        {0,
         1,
         {0x40 / 255.f, 0x60 / 255.f, 0x80 / 255.f, 1},
         {0, 0, 0, 0},
         {0x80 / 255.f, 0xC0 / 255.f, 0x100 / 255.f, 2}},
        {1,
         0,
         {0, 0, 0, 0},
         {0x20 / 255.f, 0x40 / 255.f, 0x60 / 255.f, 1},
         {-0x20 / 255.f, -0x40 / 255.f, -0x60 / 255.f, -1}},
    };
    for (const Case& c : cases) {
        vars.Set(KR::cv::kr_DisableSunColor, c.disableSun);
        vars.Set(KR::cv::kr_DisableSkyColor, c.disableSky);
        BuildAt(0);
        const KR::Float4 sun = Vector(KR::ShaderVector::SunColor), sky = Vector(KR::ShaderVector::SkyColor),
                         real = Vector(KR::ShaderVector::SunRealColor);
        for (auto [got, want] : {std::pair{sun, c.sun}, {sky, c.sky}, {real, c.sunReal}}) {
            EXPECT_NEAR(got.x, want.x, 1e-6f) << c.disableSun << c.disableSky;
            EXPECT_NEAR(got.y, want.y, 1e-6f);
            EXPECT_NEAR(got.z, want.z, 1e-6f);
            EXPECT_NEAR(got.w, want.w, 1e-6f);
        }
    }
}

TEST_F(SceneParamsTest, SunPulseWithoutStrengthKeepsTheBaseColour)
{
    EXPECT_EQ(KR::PulseSunColor(0x00406080u, 0xFF7F7F7Fu), 0xFF406080u);
}

TEST_F(SceneParamsTest, SunDirectionIsClampedAndFollowsTheProjectionOffset)
{
    params().sunWidth = Constant(0);
    // The angle is in thousandths of a degree: 170 degrees and the offset's 20 make 190, past the
    // limit of 180. With a width of 0 the direction has x = cos 180 = -1 and z = sin 180 = 0.
    params().sunHeight = Constant(170000);
    camera.projOffset[1] = 0.05f; // x 400 = 20 degrees more
    BuildAt(0);
    const KR::Float4 sun = Vector(KR::ShaderVector::SunDirWorld);
    EXPECT_NEAR(sun.x, -1.0f, 1e-5f) << "elevation clamped to 180 degrees";
    EXPECT_NEAR(sun.z, 0.0f, 1e-5f);
}

TEST_F(SceneParamsTest, CameraLensesComeFromTheSettingsAndTheBackBuffer)
{
    BuildAt(0);
    EXPECT_FLOAT_EQ(camera.fovX, 3.14159265f / 2.0f);
    // The vertical angle follows from the back buffer's shape: tan(45 degrees) * 240 / 320 = 0.75,
    // so it is about 73.7 degrees.
    EXPECT_NEAR(camera.fovY, 2.0f * std::atan(0.75f), 1e-6f) << "320 x 240 back buffer";
    EXPECT_FLOAT_EQ(camera.nearZ, float(KR::cv::kr_NearZ));
}

TEST_F(SceneParamsTest, PendingEnvironmentMapSwitchesOnceItsTimeIsReached)
{
    params().cubemap = "textures/sky.dds";
    params().cubemapSwitchTime = 1000;
    BuildAt(500);
    EXPECT_EQ(engine->m_pShaderParams->GetEnvMap(), KR::kNoTexture);
    BuildAt(1000);
    EXPECT_NE(engine->m_pShaderParams->GetEnvMap(), KR::kNoTexture);
    EXPECT_EQ(params().cubemapSwitchTime, -1);
}

TEST_F(SceneParamsTest, WithoutParametersTheLastValuesStay)
{
    params().fogEnd = Constant(12300);
    BuildAt(0);
    // Destroying the realm object leaves no current realm, so the next build has no parameters to
    // evaluate.
    realm.reset();
    BuildAt(0);
    EXPECT_FLOAT_EQ(Scalar(KR::ShaderScalar::FogEnd), 123.0f);
}

TEST_F(SceneParamsTest, LockedRenderCameraStaysWhileTheContextFollowsTheGameCamera)
{
    camera.frame.position = {1, 2, 3};
    // This build must come before the lock: it brings x = 1 into the render camera, the value the
    // locked build has to leave alone.
    BuildAt(0);
    vars.Set(KR::cv::kr_LockCamera, 1);
    camera.frame.position.x = 7;
    BuildAt(0);
    EXPECT_FLOAT_EQ(engine->m_pCamera->frame.position.x, 1.0f);
    EXPECT_FLOAT_EQ(Vector(KR::ShaderVector::EyePosWorld).x, 7.0f);
}

// Water standing 100 m high along the map's west edge: the fog colour keeps its red, green and blue
// and carries half that height in metres as its alpha.
TEST_F(SceneParamsTest, TheFogColoursAlphaIsHalfTheHighestMapBorderInMetres)
{
    SetColour(params().fogColor, 0xFF336699u);
    KGE::Terrain terrain;
    terrain.SetSize(33, 33);
    std::fill(terrain.VisibleHeights(), terrain.VisibleHeights() + terrain.HeightCount(), uint16_t(1000));
    std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), uint16_t(0));
    for (int32_t j = 0; j < 9; ++j)
        terrain.Water()[j * 9] = 10000;
    // A camera over the ground: the frame's terrain steps read its eye.
    krtest::PlaceCamera(camera, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {3, -10, 20});
    engine->SetTerrain(nullptr, &terrain);
    EXPECT_EQ(KR::TerrainRenderer::MeasureMapBorders(), 10000);
    BuildAt(0);
    const KR::Float4 fog = Vector(KR::ShaderVector::FogColor);
    // The 0xFF alpha set above is replaced: 10000 cm is 100 m, and half of that, 50, is stored as
    // 50 / 255.
    EXPECT_FLOAT_EQ(fog.w, 50.0f / 255.0f);
    EXPECT_FLOAT_EQ(fog.x, float(0x33) / 255.0f);
    EXPECT_FLOAT_EQ(fog.z, float(0x99) / 255.0f);
    // The terrain is a local of this test, so the engine has to drop its pointer before the body
    // ends; TearDown would come too late.
    engine->SetTerrain(nullptr, nullptr);
    BuildAt(0);
    EXPECT_FLOAT_EQ(Vector(KR::ShaderVector::FogColor).w, 0.0f) << "no terrain, no border";
}

// The game camera's matrices follow its frame at each build, before the render camera copies them.
TEST_F(SceneParamsTest, EachBuildBringsTheGameCamerasMatricesUpToDate)
{
    camera.frame.position = {4, 5, 6};
    BuildAt(0);
    EXPECT_FLOAT_EQ(camera.frame.position.x, 4.0f);
    // The squared length of the view's translation does not depend on where the camera looks,
    // since a rotation keeps lengths: 77 for an eye at (4, 5, 6).
    EXPECT_FLOAT_EQ(camera.view.m[12] * camera.view.m[12] + camera.view.m[13] * camera.view.m[13] +
                        camera.view.m[14] * camera.view.m[14],
                    16.0f + 25.0f + 36.0f)
        << "the view moves the eye to the origin";
    EXPECT_EQ(std::memcmp(&engine->m_pCamera->view, &camera.view, sizeof camera.view), 0);
}
