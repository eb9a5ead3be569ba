// A realm's objects on OpenGL: the main view, the water reflection and the refraction copy all
// show the object the map holds, at the places the cameras put it.
#include "EngineGLFixture.h"
#include "SceneRealm.h"
#include "WorldFixture.h"

#include "KR/dev/MeshFiles.h"
#include "KR/dev/materials/krMaterial.h"
#include "KR/terrain/trTerrain.h"

#include <optional>

namespace {

constexpr uint32_t kSky = 0xFF80FF40u;

class SceneObjectsGL : public EngineGL, public krtest::World {
protected:
    void SetUp() override
    {
        EngineGL::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        StartWorld(engine);
        // A 2 x 2 quad facing south; the object doubles it.
        const std::vector<std::vector<float>> quad = {{-1, 0, -1, 0, -1, 0, 0, 0},
                                                      {1, 0, -1, 0, -1, 0, 1, 0},
                                                      {-1, 0, 1, 0, -1, 0, 0, 1},
                                                      {1, 0, 1, 0, -1, 0, 1, 1}};
        WriteFile("world/quad.smsh", meshtest::StaticFile(1, quad, {0, 1, 2, 2, 1, 3}).bytes);
        mtlset::StoredMaterial material;
        material.name = "world/quad.mtl";
        material.effect = "shaders/KR/SampleObject.fx";
        // Seen from the front in the views and from behind in the mirrored reflection.
        material.options |= KR::MaterialOption::kTwoSided;
        AddMaterials({material});
        KGE::ClassInfo& sign = MakeClass("Sign", &MakeEntity("sign", {State("world/quad.smsh", "world/quad.mtl")}));
        KGE::GameObject& object = MakeObject(sign, {0, 600, 400});
        object.scale = 200;
        object.enumFlags |= KGE::efVisibleInRefl;
        // A far plane at 100 metres; lit by the sky alone: the sun is black.
        realm.emplace();
        KGE::SceneParams& params = (*realm)->params;
        params.farZ = {10000, 10000, 0, 0};
        KGE::TimedColor::Set(params.skyColor, kSky, 0, 0);
        KGE::TimedColor::Set(params.sunColor, 0xFF000000u, 0, 0);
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
    }

    std::optional<krtest::CurrentRealm> realm;
    KR::Camera camera;
};

} // namespace

TEST_F(SceneObjectsGL, ObjectShowsInTheMainViewTheReflectionAndTheRefraction)
{
    vars.Set(KR::cv::kr_WaterReflection, 1);
    vars.Set(KR::cv::kr_WaterRefraction, 1);
    engine->m_pTerrain->SetVisibleWaterLevel(-1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Frame());
    const plat::Image shot = Shot("objects.png");
    // The quad spans 2 to 6 metres up and 4 across, 16 metres ahead of an eye 2 metres up.
    EXPECT_TRUE(Near(Pixel(shot, 48, 26), kSky)) << "the object";
    EXPECT_TRUE(Near(Pixel(shot, 48, 40), 0xFF000000u)) << "below it, the cleared background";
    EXPECT_TRUE(Near(Pixel(shot, 20, 26), 0xFF000000u)) << "beside it";

    // Mirrored in the water at -0.5 metres the eye stands 3 metres down and sees it upside down.
    ASSERT_TRUE(engine->GetDevice()->SaveRenderTarget(engine->m_nReflectionTarget, "shots/reflection.png"));
    const plat::Image reflection = ReadImage("shots/reflection.png");
    EXPECT_TRUE(Near(Pixel(reflection, 14, 16), kSky, 4)) << "28 x 20 pixels, the object below the middle";
    EXPECT_TRUE(Near(Pixel(reflection, 14, 4), 0xFF000000u, 4));

    ASSERT_TRUE(engine->GetDevice()->SaveRenderTarget(engine->m_nRefractionTarget, "shots/refraction.png"));
    const plat::Image refraction = ReadImage("shots/refraction.png");
    EXPECT_TRUE(Near(Pixel(refraction, 24, 13), kSky, 4)) << "the scene copied at half size";
    EXPECT_TRUE(Near(Pixel(refraction, 5, 13), 0xFF000000u, 4));
}
