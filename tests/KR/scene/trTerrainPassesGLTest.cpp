// The terrain's draw passes on the GL back end, seen through the engine's frames: splat layers over
// the base layer, a normal-mapped layer, a point light on the ground and the baked far terrain
// taking over from the near layers.
#include "EngineGLFixture.h"

#include "KGE/map/terrain/geHeightWriteLocks.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/terrain/geTerrainTypes.h"
#include "KGE/map/grids/geFloatGrid.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainInfluence.h"
#include "KR/terrain/trTerrainRenderer.h"
#include "KR/terrain/trTerrainVars.h"
#include "KR/dev/materials/krTransform.h"
#include "KR/dev/textures/krDynamicTextureManager.h"
#include "KR/dev/textures/krTextureManager.h"
#include "KR/world/lights/krPointLights.h"
#include "KR/scene/shadows/krShadowmap.h"
#include "KSL/core/crGameLock.h"
#include "SceneRealm.h"
#include "TraceRecorder.h"
#include "platform/image/imgDDS.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <tuple>

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu, kYellow = 0xFFFFFF00u;

class TerrainPassesGL : public EngineGL {
protected:
    void SetUp() override
    {
        EngineGL::SetUp();
        if (IsSkipped())
            return;
        CopySampleShaders();
        std::filesystem::create_directories("Terrain");
        SolidTexture("Terrain/red.tga", kRed);
        SolidTexture("Terrain/green.tga", kGreen);
        SolidTexture("Terrain/white.tga", kWhite);
        // A normal leaning towards +x, away from the sun's height.
        SolidTexture("Terrain/tilt.tga", 0xFFFF8080u);
        savedTypes = KGE::g_TerrainTypes;
        KGE::g_TerrainTypes.types = {Type("Red", "Terrain/red.tga"), Type("Green", "Terrain/green.tga"),
                                     Type("Bumped", "Terrain/white.tga")};
        KGE::g_TerrainTypes.types[2].normal = "Terrain/tilt.tga";
        KGE::g_TerrainTypes.types[2].normalMapImportance = 1;
        KGE::g_TerrainTypes.order = {0, 1, 2};
        // The ground from its layers, with near patch vertices for the whole map.
        vars.Set(KR::cv::kr_TerrainTexture, 1);
        vars.Set(KR::cv::kr_LOD2Distance, 250);
        // 8 x 8 patches, 256 metres a side, flat at 10 metres: the left half red, the right green.
        map.SetSize(129, 129);
        std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        std::fill(map.Water(), map.Water() + map.WaterCount(), uint16_t(0));
        PaintTypes([](int32_t column, int32_t across) { return column < across / 2 ? 0 : 1; });
        LookFrom({128, 60, 140}, {128, 128, 0});
    }
    void TearDown() override
    {
        if (engine) {
            engine->SetTerrain(nullptr, nullptr);
            engine->SetGameCamera(nullptr);
        }
        KGE::g_TerrainTypes = savedTypes;
        KR::g_ObjectLights.clear();
        for (KGE::LuaVar* variable :
             {static_cast<KGE::LuaVar*>(&KR::cv::kr_UseBakedTerrain),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_BuildTerrainLOD),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_TerrainNormalmapImportance),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_LOD2Distance),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_TerrainTexture),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_ShowInfluenceGrid),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_TerrainDebugDraw), static_cast<KGE::LuaVar*>(&KR::cv::kr_Shadowmap),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_ShadowmapSize),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_ShadowmapDepth),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_ShadowFromTerrain),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_Shadow_NoTerrain),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_ForceTerrainAmbientOcclusionOff),
              static_cast<KGE::LuaVar*>(&KR::cv::kr_TerrainBakedDetailNear)})
            vars.Set(*variable, 0);
        vars.Set(KR::cv::kr_TerrainTexturePriority, 2048);
        if (KR::g_pTextureManager)
            KR::g_pTextureManager->EnableDtm(false);
        for (KGE::LuaVar* variable : {static_cast<KGE::LuaVar*>(&KR::cv::kr_BakedBlendStart),
                                      static_cast<KGE::LuaVar*>(&KR::cv::kr_BakedBlendEnd)})
            vars.Set(*variable, variable == &KR::cv::kr_BakedBlendStart ? 200 : 250);
        EngineGL::TearDown();
    }

    static KGE::TerrainType Type(const char* name, const char* diffuse)
    {
        KGE::TerrainType type;
        type.name = name;
        type.diffuse = diffuse;
        type.tiles = 1;
        return type;
    }
    static void SolidTexture(const char* path, uint32_t colour)
    {
        plat::Image image(plat::GfxFormat::A8R8G8B8, 8, 8);
        std::fill_n(reinterpret_cast<uint32_t*>(image.Bits(0, 0)), 64, colour);
        ASSERT_TRUE(plat::SaveImageToFile(image, plat::ImageFileFormat::Tga, path));
    }
    template <class TypeOf>
    void PaintTypes(TypeOf typeOf)
    {
        for (int32_t row = 0; row < map.TypeCellsDown(); ++row)
            for (int32_t column = 0; column < map.TypeCellsAcross(); ++column)
                map.VisibleTypes()[size_t(row) * size_t(map.TypeCellsAcross()) + size_t(column)] =
                    uint8_t(typeOf(column, map.TypeCellsAcross()));
    }
    void LookFrom(KR::Vec3F eye, KR::Vec3F at)
    {
        camera.aspect = 96.0f / 64.0f;
        camera.frame.LookAt(at, eye, {0, 0, 1});
        camera.frame.SetPosition(eye);
        camera.UpdateMatrices();
        engine->SetGameCamera(&camera);
    }

    // The lit ground: ambient 0.35 and the sun at 0.84 above the horizon on a flat normal.
    static constexpr double kFlatLight = 0.35 + 0.65 * 0.84;
    static uint32_t Lit(uint32_t colour, double light)
    {
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= uint32_t(std::min(255.0, double((colour >> shift) & 0xFF) * light + 0.5)) << shift;
        return out;
    }

    KGE::Terrain map;
    KGE::TerrainTypeTable savedTypes;
    KR::Camera camera;
};

TEST_F(TerrainPassesGL, TwoSplatLayersLieOverTheBaseLayerAndBlendWhereTheyMeet)
{
    engine->SetTerrain(nullptr, &map);
    // The first frame draws the green layer's patches whole; once the builder made the border
    // patches' index lists they are drawn from them, the patches the layer covers still whole.
    for (const char* name : {"splat.png", "listed.png"}) {
        const plat::Image shot = Shot(name);
        // The camera looks along +y: the map's left half (red) is on the right of the picture.
        EXPECT_TRUE(Near(Pixel(shot, 80, 40), Lit(kRed, kFlatLight), 3)) << name;
        EXPECT_TRUE(Near(Pixel(shot, 16, 40), Lit(kGreen, kFlatLight), 3)) << name;
        const uint32_t border = Pixel(shot, 48, 40);
        EXPECT_GT((border >> 16) & 0xFF, 40u) << std::hex << border;
        EXPECT_GT((border >> 8) & 0xFF, 40u) << std::hex << border;
        Frame();
        Frame();
    }
}

TEST_F(TerrainPassesGL, ANormalMapTurnsTheGroundFromTheSunWhileItsImportanceReachesTheSetting)
{
    PaintTypes([](int32_t, int32_t) { return 2; });
    map.baseLayer = 2;
    engine->SetTerrain(nullptr, &map);
    // The tilted normal (1, 0, 0.05) faces the sun at 0.45 x 1 + 0.84 x 0.05 over its length.
    const double tilted = 0.35 + 0.65 * (0.45 + 0.84 * 0.05) / std::sqrt(1.0 + 0.05 * 0.05);
    EXPECT_TRUE(Near(Pixel(Shot("bumped.png"), 48, 40), Lit(kWhite, tilted), 4));

    vars.Set(KR::cv::kr_TerrainNormalmapImportance, 2);
    EXPECT_TRUE(Near(Pixel(Shot("flat.png"), 48, 40), Lit(kWhite, kFlatLight), 3));
}

TEST_F(TerrainPassesGL, EachMapAndColourOfALayerChangesTheGroundItDraws)
{
    // The red layer alone, seen from above its middle; each case gives it one thing more.
    PaintTypes([](int32_t, int32_t) { return 0; });
    engine->SetTerrain(nullptr, &map);
    KGE::TerrainType& red = KGE::g_TerrainTypes.types[0];
    struct Case {
        const char* name;
        void (*change)(KGE::TerrainType&);
        int minGreen, maxGreen, minRed;
    };
    const Case cases[] = {
        {"plain", [](KGE::TerrainType&) {}, 0, 2, 0xE2},
        // The sun's highlight in white, sharp as a power of 16.
        {"specular colour", [](KGE::TerrainType& t) { t.specularColor = 0x00FFFFFF; }, 60, 255, 0xFD},
        // The same colour with its alpha the sharpness: a power of 64, a fainter highlight.
        {"specular power", [](KGE::TerrainType& t) { t.specularColor = 0xFFFFFFFF; }, 5, 59, 0xE8},
        {"gloss map", [](KGE::TerrainType& t) { t.specular = "Terrain/white.tga"; }, 60, 255, 0xFD},
        // A quarter of the green environment over it.
        {"environment map", [](KGE::TerrainType& t) { t.envmap = "Terrain/green.tga"; }, 0x38, 0x48, 0xE2},
        // The opaque diffuse shines unlit.
        {"self-illumination", [](KGE::TerrainType& t) { t.selfIllum = true; }, 0, 2, 0xFD},
    };
    for (const Case& c : cases) {
        const KGE::TerrainType saved = red;
        c.change(red);
        engine->m_pTerrain->MarkLayersChanged();
        Frame();
        const uint32_t pixel = Pixel(Shot("layer.png"), 48, 40);
        const int green = int((pixel >> 8) & 0xFF), redChannel = int((pixel >> 16) & 0xFF);
        EXPECT_GE(green, c.minGreen) << c.name << std::hex << " " << pixel;
        EXPECT_LE(green, c.maxGreen) << c.name << std::hex << " " << pixel;
        EXPECT_GE(redChannel, c.minRed) << c.name << std::hex << " " << pixel;
        red = saved;
    }
}

TEST_F(TerrainPassesGL, AVerticalLayerIsLaidFromTheSideNotFromAbove)
{
    // Rows of the texture red in one half and green in the other: from above the ground shows
    // bands across the map every 16 metres; laid from the side on flat ground, one colour.
    plat::Image bands(plat::GfxFormat::A8R8G8B8, 8, 8);
    for (uint32_t i = 0; i < 64; ++i)
        reinterpret_cast<uint32_t*>(bands.Bits(0, 0))[i] = i < 32 ? kRed : kGreen;
    ASSERT_TRUE(plat::SaveImageToFile(bands, plat::ImageFileFormat::Tga, "Terrain/bands.tga"));
    KGE::g_TerrainTypes.types[0].diffuse = "Terrain/bands.tga";
    PaintTypes([](int32_t, int32_t) { return 0; });
    LookFrom({128, 96, 40}, {128, 112, 10});
    engine->SetTerrain(nullptr, &map);
    const auto rows = [&](const char* name) {
        const plat::Image shot = Shot(name);
        return std::pair<uint32_t, uint32_t>{Pixel(shot, 48, 20), Pixel(shot, 48, 44)};
    };
    const auto [farAbove, nearAbove] = rows("above.png");
    EXPECT_NE(farAbove & 0xFFFF00, nearAbove & 0xFFFF00) << std::hex << farAbove << " " << nearAbove;
    KGE::g_TerrainTypes.types[0].vertical = true;
    engine->m_pTerrain->MarkLayersChanged();
    Frame();
    const auto [farSide, nearSide] = rows("side.png");
    EXPECT_TRUE(Near(farSide, nearSide, 3)) << std::hex << farSide << " " << nearSide;
}

// A realm-textured layer shows its realm's own map once over the whole map instead of its tiled one,
// both where the layers are drawn and in the bake beyond them. Without a realm, its folder is the root.
TEST_F(TerrainPassesGL, ARealmTexturedLayerShowsTheRealmsOwnMapStretchedOverTheWholeMap)
{
    constexpr uint32_t kBlue = 0xFF0000FFu;
    // Blue over the map's lower half in x, yellow over the upper half.
    plat::Image halves(plat::GfxFormat::A8R8G8B8, 8, 8);
    for (uint32_t i = 0; i < 64; ++i)
        reinterpret_cast<uint32_t*>(halves.Bits(0, 0))[i] = i % 8 < 4 ? kBlue : kYellow;
    ASSERT_TRUE(plat::SaveImageToFile(halves, plat::ImageFileFormat::Tga, "terrain.diff.tga"));
    PaintTypes([](int32_t, int32_t) { return 0; });
    KGE::g_TerrainTypes.types[0].preDrawn = true;
    engine->SetTerrain(nullptr, &map);
    const plat::Image near = Shot("near.png");
    EXPECT_TRUE(Near(Pixel(near, 80, 40), Lit(kBlue, kFlatLight), 3)) << std::hex << Pixel(near, 80, 40);
    EXPECT_TRUE(Near(Pixel(near, 16, 40), Lit(kYellow, kFlatLight), 3)) << std::hex << Pixel(near, 16, 40);

    // The bake alone, drawn opaque everywhere.
    vars.Set(KR::cv::kr_UseBakedTerrain, 1);
    vars.Set(KR::cv::kr_BakedBlendStart, 0);
    vars.Set(KR::cv::kr_BakedBlendEnd, 0);
    ASSERT_TRUE(Frame());
    const plat::Image baked = Shot("baked.png");
    EXPECT_TRUE(Near(Pixel(baked, 80, 40), Lit(kBlue, kFlatLight), 12)) << std::hex << Pixel(baked, 80, 40);
    EXPECT_TRUE(Near(Pixel(baked, 16, 40), Lit(kYellow, kFlatLight), 12)) << std::hex << Pixel(baked, 16, 40);
}

TEST_F(TerrainPassesGL, LayersShownNearTheEyeAskTheTextureBudgetForTheSizeTheyAreSeenAt)
{
    // Managed maps: the left half red, the right half green, the third layer nowhere.
    for (auto [type, name, colour] : {std::tuple{0, "Terrain/red.dds", kRed}, std::tuple{1, "Terrain/green.dds", kGreen},
                                      std::tuple{2, "Terrain/white.dds", kWhite}}) {
        plat::Image image(plat::GfxFormat::A8R8G8B8, 8, 8);
        std::fill_n(reinterpret_cast<uint32_t*>(image.Bits(0, 0)), 64, colour);
        std::vector<uint8_t> file;
        ASSERT_TRUE(plat::WriteDDS(image, &file));
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        KGE::g_TerrainTypes.types[size_t(type)].diffuse = name;
    }
    KR::g_pTextureManager->EnableDtm(true);
    engine->SetTerrain(nullptr, &map);
    Frame();
    EXPECT_EQ(KR::TerrainRenderer::LoadedLayerTextures(), 4) << "three diffuse maps and one normal map";
    const auto request = [](const char* name) {
        return KR::g_pDtm->GetRequest(KR::g_pTextureManager->GetTextureId(KR::TextureLoadMode::Dynamic, name));
    };
    // 8 x 8 texels a repeat: the patch under the eye asks for the limit, the unused layer for nothing.
    EXPECT_EQ(request("Terrain/red.dds"), 2048.0f);
    EXPECT_EQ(request("Terrain/green.dds"), 2048.0f);
    EXPECT_LT(request("Terrain/white.dds"), 0.0f);
    vars.Set(KR::cv::kr_TerrainTexturePriority, 16);
    Frame();
    EXPECT_EQ(request("Terrain/red.dds"), 16.0f);
    // Beyond the near distance the baked terrain shows: nothing asks.
    vars.Set(KR::cv::kr_BakedBlendEnd, 1);
    LookFrom({128, -400, 300}, {128, 128, 0});
    Frame();
    EXPECT_LT(request("Terrain/red.dds"), 0.0f);
    engine->SetTerrain(nullptr, nullptr);
    EXPECT_EQ(KR::TerrainRenderer::LoadedLayerTextures(), 0) << "the terrain gave its layers' ids back";
}

TEST_F(TerrainPassesGL, TheAmbientOcclusionMapDarkensTheGroundUntilItIsForcedOff)
{
    PaintTypes([](int32_t, int32_t) { return 0; });
    engine->SetTerrain(nullptr, &map);
    plat::Image grey(plat::GfxFormat::A8R8G8B8, 4, 4);
    std::fill_n(reinterpret_cast<uint32_t*>(grey.Bits(0, 0)), 16, 0xFF808080u);
    std::vector<uint8_t> file;
    ASSERT_TRUE(plat::WriteDDS(grey, &file));
    std::filesystem::create_directories("occluded");
    std::ofstream("occluded/ao.dds", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EXPECT_TRUE(Near(Pixel(Shot("open.png"), 48, 40), Lit(kRed, kFlatLight), 3)) << "no map: nothing occluded";
    ASSERT_EQ(engine->m_pTerrain->LoadAO("occluded/"), nullptr);
    EXPECT_TRUE(Near(Pixel(Shot("occluded.png"), 48, 40), Lit(kRed, kFlatLight * 128 / 255), 3));
    // The switch is taken when the permutations are made again.
    vars.Set(KR::cv::kr_ForceTerrainAmbientOcclusionOff, 1);
    KR::TerrainRenderer::ReleaseShaders();
    EXPECT_TRUE(Near(Pixel(Shot("forced.png"), 48, 40), Lit(kRed, kFlatLight), 3));
}

TEST_F(TerrainPassesGL, APointLightLightsTheGroundWithinItsReach)
{
    PaintTypes([](int32_t, int32_t) { return 2; });
    map.baseLayer = 2;
    vars.Set(KR::cv::kr_TerrainNormalmapImportance, 2);
    // A red light 2 metres over the ground in front of the camera, reaching 12 metres.
    AddRedLight(128, 128, 12);
    engine->SetTerrain(nullptr, &map);
    const plat::Image shot = Shot("light.png");
    const uint32_t under = Pixel(shot, 48, 32), far = Pixel(shot, 48, 60);
    EXPECT_TRUE(Near(far, Lit(kWhite, kFlatLight), 3));
    EXPECT_EQ((under >> 16) & 0xFF, 255u) << std::hex << under;
    EXPECT_TRUE(Near(under & 0xFFFF, Lit(kWhite, kFlatLight) & 0xFFFF, 3)) << std::hex << under;
}

TEST_F(TerrainPassesGL, TheBakedTerrainTakesOverFromTheLayersBeyondTheBlendDistance)
{
    vars.Set(KR::cv::kr_BakedBlendStart, 150);
    vars.Set(KR::cv::kr_BakedBlendEnd, 200);
    LookFrom({128, -60, 120}, {128, 160, 0});
    // An even noise at its brightest: it lifts the fade a little and, near, the detail by a fifth.
    plat::Image noise(plat::GfxFormat::A8R8G8B8, 4, 4);
    std::fill_n(reinterpret_cast<uint32_t*>(noise.Bits(0, 0)), 16, kWhite);
    std::vector<uint8_t> noiseFile;
    ASSERT_TRUE(plat::WriteDDS(noise, &noiseFile));
    std::filesystem::create_directories("textures");
    std::ofstream("textures/noise128.dds", std::ios::binary)
        .write(reinterpret_cast<const char*>(noiseFile.data()), std::streamsize(noiseFile.size()));
    engine->SetTerrain(nullptr, &map);
    vars.Set(KR::cv::kr_UseBakedTerrain, 1);
    ASSERT_TRUE(Frame());
    // A yellow bake of the whole map loaded over the baked layers tells the baked passes from the
    // near one: DXT1 blocks of one colour, 0xFFE0.
    plat::Image yellow(plat::GfxFormat::DXT1, 2048, 2048);
    const uint8_t block[8] = {0xE0, 0xFF, 0xE0, 0xFF, 0, 0, 0, 0};
    for (uint32_t row = 0; row < 512; ++row)
        for (uint32_t column = 0; column < 512; ++column)
            std::memcpy(yellow.Bits(0, 0) + size_t(row) * yellow.Pitch(0) + column * 8, block, 8);
    std::vector<uint8_t> file;
    ASSERT_TRUE(plat::WriteDDS(yellow, &file));
    std::filesystem::create_directories("yellow");
    std::ofstream("yellow/baked.dds", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_EQ(engine->m_pTerrain->LoadBakedTexture("yellow/"), nullptr);

    const plat::Image shot = Shot("baked.png");
    // Near the camera the layers (red on the right, green on the left), far away the bake, and
    // between them the bake fading in over the layers.
    EXPECT_TRUE(Near(Pixel(shot, 80, 54), Lit(kRed, kFlatLight), 3));
    EXPECT_TRUE(Near(Pixel(shot, 16, 54), Lit(kGreen, kFlatLight), 3));
    EXPECT_TRUE(Near(Pixel(shot, 48, 28), Lit(kYellow, kFlatLight), 3));
    const uint32_t fading = Pixel(shot, 80, 42);
    EXPECT_TRUE(Near(fading & 0xFF00FF, Lit(kRed, kFlatLight) & 0xFF00FF, 3)) << std::hex << fading;
    EXPECT_GT((fading >> 8) & 0xFF, 0x20u) << std::hex << fading;
    EXPECT_LT((fading >> 8) & 0xFF, 0xC0u) << std::hex << fading;

    // Without a blend end the bake is drawn opaque everywhere, the layers not at all, whatever the
    // start: the near ground is the bake's, never left to a near pass that draws nothing.
    for (const int start : {150, 0}) {
        vars.Set(KR::cv::kr_BakedBlendStart, start);
        vars.Set(KR::cv::kr_BakedBlendEnd, 0);
        EXPECT_TRUE(Near(Pixel(Shot("opaque.png"), 80, 54), Lit(kYellow, kFlatLight), 3)) << "start " << start;
    }
    vars.Set(KR::cv::kr_TerrainBakedDetailNear, 1);
    EXPECT_TRUE(Near(Pixel(Shot("detail.png"), 80, 54), Lit(kYellow, kFlatLight * 1.2), 3));
}

// The script thread writes the heights under the game lock and the height write locks while the
// device thread builds the far terrain's detail levels for the first baked frame (a race the thread
// sanitizer reports when they are built from the heights without the grass lock).
TEST_F(TerrainPassesGL, TheFirstBakedFrameBuildsItsDetailLevelsUnderTheLockHeightWritersTake)
{
    vars.Set(KR::cv::kr_BuildTerrainLOD, 1);
    engine->SetTerrain(nullptr, &map);
    ASSERT_TRUE(Frame());
    vars.Set(KR::cv::kr_UseBakedTerrain, 1);
    std::atomic<bool> drawn = false;
    std::thread script([&] {
        while (!drawn) {
            KSL::ScopedLock game(KGE::g_GameLock);
            KGE::HeightWriteLocks heights;
            std::fill(map.VisibleHeights(), map.VisibleHeights() + map.HeightCount(), uint16_t(1000));
        }
    });
    const bool presented = Frame();
    drawn = true;
    script.join();
    EXPECT_TRUE(presented);
}

TEST_F(TerrainPassesGL, APillarOfGroundCastsItsShadowOnTheGround)
{
    // The realm's sun: 70 degrees up. A pillar 30 metres over the flat ground in the map's middle.
    krtest::CurrentRealm realm;
    realm->params.farZ = {100000, 100000, 0, 0};
    PaintTypes([](int32_t, int32_t) { return 2; });
    map.baseLayer = 2;
    vars.Set(KR::cv::kr_TerrainNormalmapImportance, 2);
    for (int32_t y = 62; y <= 66; ++y)
        for (int32_t x = 62; x <= 66; ++x)
            map.VisibleHeights()[size_t(y) * size_t(map.PointsAcross()) + size_t(x)] = 4000;
    LookFrom({128, 90, 110}, {128, 128, 10});
    engine->SetTerrain(nullptr, &map);
    float sun[4];
    KR::DirectionFromAngles(0.0f, 70.0f, sun);
    const float across = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1]);
    // Where a ground point (metres) lies on the screen.
    const auto screen = [&](float x, float y) {
        const KR::Matrix4 viewProjection = KR::Multiply(camera.view, camera.projection);
        const float* m = viewProjection.m;
        const float p[4] = {x, y, 10.0f, 1.0f};
        float clip[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                clip[c] += p[r] * m[r * 4 + c];
        return std::pair<uint32_t, uint32_t>{uint32_t((clip[0] / clip[3] * 0.5f + 0.5f) * 96.0f),
                                             uint32_t((0.5f - clip[1] / clip[3] * 0.5f) * 64.0f)};
    };
    // 9 metres down the sun's way from the pillar's middle, and open ground before it.
    const auto behind = screen(128 + sun[0] / across * 9, 128 + sun[1] / across * 9);
    const auto open = screen(128, 105);
    const plat::Image sunlit = Shot("unshadowed.png");
    EXPECT_TRUE(Near(Pixel(sunlit, behind.first, behind.second), Lit(kWhite, kFlatLight), 3));

    vars.Set(KR::cv::kr_Shadowmap, 1);
    vars.Set(KR::cv::kr_ShadowmapSize, 256);
    vars.Set(KR::cv::kr_ShadowmapDepth, 1);
    Frame();
    EXPECT_TRUE(Near(Pixel(Shot("objects-only.png"), behind.first, behind.second), Lit(kWhite, kFlatLight), 3))
        << "the ground casts no shadow unless asked to";
    vars.Set(KR::cv::kr_ShadowFromTerrain, 1);
    {
        krtest::TraceRecorder trace;
        Frame();
        EXPECT_TRUE(trace.InOrder({"Shadowmap::Render", "BillboardObjects::Render", "Shadowmap::BindShadowTexture"}));
    }
    EXPECT_FLOAT_EQ(engine->m_pRenderSlot.load()->MainView()->m_pParams->GetScalar(KR::ShaderScalar::ShadowBias), 0.01f)
        << "the ground is drawn with the built-in terrain set's receiver bias";
    char stats[128] = {};
    EXPECT_EQ(engine->m_pShadowmap->GetStats(1.0f, 0, 0, stats, int(sizeof stats)), 0) << "nothing below detail 1";
    EXPECT_GT(engine->m_pShadowmap->GetStats(1.0f, 0, 1, stats, int(sizeof stats)), 0);
    EXPECT_EQ(std::string(stats).rfind("SwMap: ", 0), 0u) << stats;
    const plat::Image shadowed = Shot("shadowed.png");
    EXPECT_TRUE(Near(Pixel(shadowed, behind.first, behind.second), Lit(kWhite, 0.35), 3)) << "only the ambient light";
    EXPECT_TRUE(Near(Pixel(shadowed, open.first, open.second), Lit(kWhite, kFlatLight), 3)) << "no shadow of its own";
    vars.Set(KR::cv::kr_Shadow_NoTerrain, 1);
    Frame();
    EXPECT_TRUE(Near(Pixel(Shot("no-terrain.png"), behind.first, behind.second), Lit(kWhite, kFlatLight), 3))
        << "the terrain left out of the shadow pass";
    vars.Set(KR::cv::kr_Shadowmap, 0);
    Frame();
    EXPECT_EQ(engine->m_pShadowmap->GetStats(1.0f, 0, 1, stats, int(sizeof stats)), 0)
        << "no statistics without shadows";
}

TEST_F(TerrainPassesGL, TheDebugPassLaysThePassabilityColoursOverTheGround)
{
    engine->SetTerrain(nullptr, &map);
    vars.Set(KR::cv::kr_TerrainDebugDraw, 1);
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(Near(Pixel(Shot("undrawn.png"), 16, 40), Lit(kGreen, kFlatLight), 3)) << "no passability texture yet";
    // A new map's cells pass on land and on water: their yellow, opaque and unlit.
    map.InvalidatePassRect(KSL::Box(KSL::Point(0, 0), KSL::Point(map.Width(), map.Height())));
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(Near(Pixel(Shot("debug.png"), 16, 40), kYellow, 3));
}

TEST_F(TerrainPassesGL, TheInfluenceGridIsLaidOverTheGroundInItsPalettesColours)
{
    // Low values clear, high ones blue; the grid high over the map's far half (y from 128 m).
    plat::Image palette(plat::GfxFormat::A8R8G8B8, 256, 1);
    for (uint32_t i = 0; i < 256; ++i)
        reinterpret_cast<uint32_t*>(palette.Bits(0, 0))[i] = i < 128 ? 0u : 0xFF0000FFu;
    ASSERT_TRUE(plat::SaveImageToFile(palette, plat::ImageFileFormat::Tga, "Terrain/palette.tga"));
    vars.Set(KR::cv::kr_ShowInfluenceGrid, 1);
    engine->SetTerrain(nullptr, &map);
    KGE::FloatGrid grid(16);
    for (int32_t i = 0; i < 16 * 16; ++i)
        grid.data[i] = i / 16 >= 8 ? 1.0f : 0.0f;
    KR::TerrainInfluence::RequestUpdate("Terrain/palette.tga", grid, 0, 1024, 0);
    Frame();
    const plat::Image shot = Shot("influence.png");
    // The far half under the palette's blue (no hatching pattern is loaded); the near half bare.
    EXPECT_TRUE(Near(Pixel(shot, 80, 24), 0xFF0000FFu, 3));
    EXPECT_TRUE(Near(Pixel(shot, 80, 44), Lit(kRed, kFlatLight), 3));
    KR::TerrainInfluence::Release();
}

} // namespace
