// An object lit by a light object on OpenGL: under a dim sky and a black sun a wall shows the light
// of a small lamp before it, brightest where the lamp is near and gone when the lamp is hidden.
#include "EngineGLFixture.h"
#include "SceneRealm.h"
#include "WorldFixture.h"

#include "KR/dev/MeshFiles.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/world/lights/krPointLights.h"

#include <optional>

namespace {

constexpr uint32_t kSky = 0xFF202020u, kBlack = 0xFF000000u;

class ObjectLightsGL : public EngineGL, public krtest::World {
protected:
    void SetUp() override
    {
        EngineGL::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartWorld(engine);
        KR::g_ObjectLights.clear();
        // A 2 x 2 quad facing south.
        const std::vector<std::vector<float>> quad = {{-1, 0, -1, 0, -1, 0, 0, 0},
                                                      {1, 0, -1, 0, -1, 0, 1, 0},
                                                      {-1, 0, 1, 0, -1, 0, 0, 1},
                                                      {1, 0, 1, 0, -1, 0, 1, 1}};
        WriteFile("world/quad.smsh", meshtest::StaticFile(1, quad, {0, 1, 2, 2, 1, 3}).bytes);
        mtlset::StoredMaterial material;
        material.name = "world/quad.mtl";
        material.effect = "shaders/KR/SampleObject.fx";
        material.options |= KR::MaterialOption::kTwoSided;
        AddMaterials({material});
        KGE::Entity& entity = MakeEntity("quad", {State("world/quad.smsh", "world/quad.mtl")});
        // The wall spans 4 x 4 metres, 2 to 6 metres up, 16 metres ahead of the eye.
        KGE::GameObject& wall = MakeObject(MakeClass("Wall", &entity), {0, 600, 400});
        wall.scale = 200;
        // An orange lamp 2 metres before the wall's middle and 1.5 metres right of it, a tenth of
        // a metre across; full light within 1 metre of it, none beyond 6.
        KGE::ClassInfo& lampClass = MakeClass("Lamp", &entity);
        lampClass.classFlags = KGE::cfPointLight;
        lampClass.light.colourA = 0xFF8000;
        lampClass.light.intensities = 100u << 16;
        lampClass.light.innerRadius = 100;
        lampClass.light.outerRadius = 600;
        lamp = &MakeObject(lampClass, {150, 400, 400});
        lamp->scale = 5;
        realm.emplace();
        KGE::SceneParams& params = (*realm)->params;
        params.farZ = {10000, 10000, 0, 0};
        KGE::TimedColor::Set(params.skyColor, kSky, 0, 0);
        KGE::TimedColor::Set(params.sunColor, kBlack, 0, 0);
        engine->SetTerrain(&map, &terrain);
        krtest::PlaceCamera(camera, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -10, 2});
        engine->SetGameCamera(&camera);
    }
    void TearDown() override
    {
        if (engine) {
            engine->SetGameCamera(nullptr);
            realm.reset();
            DropObjects();
        }
        EngineGL::TearDown();
        if (world)
            StopWorld();
        KR::g_ObjectLights.clear();
    }
    static uint32_t Red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }

    std::optional<krtest::CurrentRealm> realm;
    KR::Camera camera;
    KGE::GameObject* lamp = nullptr;
};

} // namespace

TEST_F(ObjectLightsGL, TheLampLightsTheWallNearItAndNothingOnceHidden)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Frame());
    const plat::Image lit = Shot("lit.png");
    // The wall's middle, 2.5 metres from the lamp: (6 - 2.5) / (6 - 1) of the light, at 0.8 of it
    // facing the lamp: 0.56 of orange over the sky's grey.
    const uint32_t middle = Pixel(lit, 48, 26);
    EXPECT_TRUE(Near(middle, 0xFFAF6720u, 8)) << "the lamp's orange";
    // The wall's left edge is nearly 4 metres from the lamp and turned further away: darker.
    const uint32_t left = Pixel(lit, 43, 26);
    EXPECT_GT(Red(left), Red(kSky) + 10) << "still lit";
    EXPECT_LT(Red(left) + 40, Red(middle));

    lamp->enumFlags &= ~KGE::efVisible;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Frame());
    EXPECT_TRUE(Near(Pixel(Shot("dark.png"), 48, 26), kSky)) << "the hidden lamp gives no light";
}
