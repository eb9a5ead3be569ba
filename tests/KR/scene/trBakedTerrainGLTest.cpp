// The far terrain baked on the GL back end through the terrain's own frame step: every patch's
// layers drawn from above into tiles, read back into the texture's levels, exported and reloaded.
#include "EngineGLFixture.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KR/terrain/trBakedTerrain.h"
#include "KR/terrain/trTerrain.h"
#include "platform/image/imgDDS.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

class BakedTerrainGL : public EngineGL {
protected:
    void SetUp() override
    {
        EngineGL::SetUp();
        if (IsSkipped())
            return;
        CopySampleShaders();
        // The views look at the map from above its middle.
        camera.aspect = 4.0f / 3.0f;
        camera.frame.LookAt({32, 16, 0}, {32, -20, 60}, {0, 0, 1});
        camera.frame.SetPosition({32, -20, 60});
        camera.UpdateMatrices();
        engine->SetGameCamera(&camera);
        std::filesystem::create_directories("Terrain");
        SolidTexture("Terrain/red.tga", 0xFFFF0000u);
        SolidTexture("Terrain/blue.tga", 0xFF0000FFu);
        savedTypes = KGE::g_TerrainTypes;
        KGE::g_TerrainTypes.types = {KGE::TerrainType(), KGE::TerrainType()};
        KGE::g_TerrainTypes.types[0].name = "Red";
        KGE::g_TerrainTypes.types[0].diffuse = "Terrain/red.tga";
        KGE::g_TerrainTypes.types[1].name = "Blue";
        KGE::g_TerrainTypes.types[1].diffuse = "Terrain/blue.tga";
        KGE::g_TerrainTypes.order = {0, 1};
        // Two patches across: the left one red, the right one blue.
        map.SetSize(33, 17);
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(0));
        for (int32_t row = 0; row < map.TypeCellsDown(); ++row)
            for (int32_t column = 0; column < map.TypeCellsAcross(); ++column)
                map.VisibleTypes()[size_t(row) * size_t(map.TypeCellsAcross()) + size_t(column)] =
                    column < map.TypeCellsAcross() / 2 ? 0 : 1;
    }
    void TearDown() override
    {
        if (engine) {
            engine->SetTerrain(nullptr, nullptr);
            engine->SetGameCamera(nullptr);
        }
        KGE::g_TerrainTypes = savedTypes;
        vars.Set(KR::cv::kr_UseBakedTerrain, 0);
        EngineGL::TearDown();
    }
    static void SolidTexture(const char* path, uint32_t colour)
    {
        plat::Image image(plat::GfxFormat::A8R8G8B8, 8, 8);
        std::fill_n(reinterpret_cast<uint32_t*>(image.Bits(0, 0)), 64, colour);
        ASSERT_TRUE(plat::SaveImageToFile(image, plat::ImageFileFormat::Tga, path));
    }
    const KR::BakedTexels& Texels() { return engine->m_pTerrain->GetBakedTerrain()->Texels(); }
    uint16_t Texel(int32_t x, int32_t y) { return Texels().Level(0)[size_t(y) * 2048 + size_t(x)]; }

    KGE::Terrain map;
    KGE::TerrainTypeTable savedTypes;
    KR::Camera camera;
};

TEST_F(BakedTerrainGL, TheFirstFrameWithBakingOnBakesEveryPatchsLayers)
{
    engine->SetTerrain(nullptr, &map);
    ASSERT_NE(engine->m_pTerrain->GetBakedTerrain(), nullptr);
    EXPECT_EQ(Texels().LevelCount(), 10) << "levels down to 4 x 4";
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Texel(100, 500), 0) << "nothing is baked while kr.UseBakedTerrain is off";

    vars.Set(KR::cv::kr_UseBakedTerrain, 1);
    ASSERT_TRUE(Frame());
    // The left patch is red and the right one blue (the blur of the weights blends them near the
    // border); the map's rows run down the picture.
    EXPECT_EQ(Texel(100, 500), 0xF800);
    EXPECT_EQ(Texel(100, 1500), 0xF800);
    EXPECT_EQ(Texel(1900, 500), 0x001F);
    EXPECT_EQ(Texel(1900, 2000), 0x001F);
    const uint16_t border = Texel(1024, 1024);
    EXPECT_TRUE((border >> 11) > 4 && (border & 0x1F) > 4) << std::hex << border << " blends the two";
    const std::vector<uint16_t>& level = Texels().Level(0);
    EXPECT_EQ(std::count(level.begin(), level.end(), uint16_t(0x07FF)), 0) << "no tile left at its clear colour";
    EXPECT_EQ(Texels().Level(9)[0], 0xF800) << "the levels follow";
}

} // namespace

namespace {

TEST_F(BakedTerrainGL, EditsRebakeTheirRectangleARequestOrAResetTheWholeMapWhichIsSavedAndLoadedBack)
{
    engine->SetTerrain(nullptr, &map);
    vars.Set(KR::cv::kr_UseBakedTerrain, 1);
    ASSERT_TRUE(Frame());
    ASSERT_EQ(Texel(1900, 100), 0x001F);
    ASSERT_EQ(Texel(1900, 1900), 0x001F);

    // Painting red into the blue patch's lower corner re-bakes the painted rectangle only.
    map.SetTypeInCircle(KSL::Point(6000, 2800), 800, 0);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Texel(1920, 1792), 0xF800);
    EXPECT_EQ(Texel(1900, 100), 0x001F);

    // The whole map is baked again when asked, a second after the last whole-map bake, and that
    // bake is kept as a DDS file.
    std::filesystem::create_directories("kept");
    engine->m_pTerrain->InvalidateBakedTerrain("kept/baked.dds");
    const std::vector<uint16_t> before = Texels().Level(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(std::filesystem::exists("kept/baked.dds"));
    // The same ground baked again; tiles cut at other corners sample the weights a little apart.
    const std::vector<uint16_t>& after = Texels().Level(0);
    size_t moved = 0;
    for (size_t i = 0; i < after.size(); ++i)
        moved += after[i] != before[i] ? 1 : 0;
    EXPECT_LT(moved, after.size() / 100);

    // Loaded back, the file gives level 0 within the compression's error.
    engine->m_pTerrain->SaveBakedDiffuseToTGA("kept/baked.tga");
    ASSERT_EQ(engine->m_pTerrain->LoadBakedTexture("kept/"), nullptr);
    EXPECT_EQ(Texel(100, 500), 0xF800);
    EXPECT_EQ(Texel(1900, 100), 0x001F);
    EXPECT_STRNE(engine->m_pTerrain->LoadBakedTexture("missing/"), nullptr);

    const plat::Image exported = ReadImage("kept/baked.tga");
    ASSERT_EQ(exported.Width(), 2048u);
    EXPECT_EQ(Pixel(exported, 100, 500) & 0xFFFFFF, 0xFF0000u) << "red expands to full";
    EXPECT_EQ(Pixel(exported, 1900, 100) & 0xFFFFFF, 0x0000FFu);

    // A green picture loaded over it is baked over again once a reset loses the target's contents.
    plat::Image green(plat::GfxFormat::A8R8G8B8, 64, 64);
    std::fill_n(reinterpret_cast<uint32_t*>(green.Bits(0, 0)), 64 * 64, 0xFF00FF00u);
    std::vector<uint8_t> file;
    ASSERT_TRUE(plat::WriteDDS(green, &file));
    std::filesystem::create_directories("green");
    std::ofstream("green/baked.dds", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_EQ(engine->m_pTerrain->LoadBakedTexture("green/"), nullptr);
    ASSERT_EQ(Texel(10, 10), 0x07E0);
    vars.Set(KR::cv::kr_ForceReset, KR::cv::kr_ForceReset + 1);
    ASSERT_TRUE(engine->GetDevice()->CheckDevice());
    Frame();
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Texel(10, 10), 0xF800);
}

} // namespace
