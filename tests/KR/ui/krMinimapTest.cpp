// The minimap over a world of the test's own: where its quad lies and turns, which areas are
// redrawn and which objects collected, and the layers drawn on OpenGL.
#include "InterfaceFixture.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/ui/krMinimap.h"

#include <cmath>
#include <deque>
#include <optional>
#include <utility>

namespace {

using namespace KR;

class FakeWorld final : public IMinimapWorld {
public:
    bool GetRealmBox(KSL::Box& box) override
    {
        box = realm;
        return hasRealm;
    }
    bool GetTerrainChangeCounter(uint32_t& counter) override
    {
        counter = terrainCounter;
        // The interface's update may run while the render thread redraws the objects.
        if (const auto change = std::exchange(changeWhileAsked, std::nullopt))
            Minimap::UpdateObjects(*change);
        return hasRealm;
    }
    bool NextChangedArea(KSL::Box& area) override
    {
        if (changed.empty())
            return false;
        area = changed.front();
        changed.pop_front();
        return true;
    }
    void DrainChangedAreas() override { changed.clear(); }
    void CollectObjects(const KSL::Box& area, std::vector<MinimapObject>& out) override
    {
        queried.push_back(area);
        for (const MinimapObject& object : objects)
            if (area.Contains2D({object.x, object.y}))
                out.push_back(object);
    }
    bool GetTerrainTextures(plat::GfxTexture*& colour_, plat::GfxTexture*& normals_) override
    {
        colour_ = colour, normals_ = normals;
        return hasRealm;
    }
    bool GetInfluence(plat::GfxTexture*&, plat::GfxTexture*&, float&) override { return false; }
    bool GetView(MinimapView& out) override
    {
        out = view;
        out.sunDirection[2] = -1.0f;
        return hasRealm;
    }
    int32_t GetTerrainHeight(int32_t, int32_t) override { return 0; }
    bool GetEditorFootprint(KSL::Point[4]) override { return false; }

    bool hasRealm = true;
    MinimapView view;
    KSL::Box realm{{0, 0}, {10000, 10000}};
    uint32_t terrainCounter = 1;
    std::deque<KSL::Box> changed;
    std::optional<KSL::Box> changeWhileAsked;
    std::vector<MinimapObject> objects;
    std::vector<KSL::Box> queried;
    plat::GfxTexture* colour = nullptr;
    plat::GfxTexture* normals = nullptr;
};

TEST(MinimapPlacement, TheQuadTurnsAboutItsCentre)
{
    const KSL::Box window{{10, 20}, {50, 60}};
    for (float rotation : {0.0f, 90.0f, 33.0f}) {
        float sr[4], t[4];
        Minimap::GetTransformParams(window, rotation, 160, 120, sr, t);
        const float cx = t[0] + (sr[2] * 0.5f + sr[3] * 0.5f) * sr[0];
        const float cy = t[1] + (-sr[3] * 0.5f + sr[2] * 0.5f) * sr[1];
        EXPECT_NEAR(cx, (30 - 0.5f) * 2 / 160 - 1, 1e-5f) << rotation;
        EXPECT_NEAR(cy, 1 - (40 - 0.5f) * 2 / 120, 1e-5f) << rotation;
    }
    float sr[4], t[4];
    Minimap::GetTransformParams(window, 90.0f, 160, 120, sr, t);
    EXPECT_FLOAT_EQ(sr[0], 0.5f);
    EXPECT_FLOAT_EQ(sr[1], -2.0f / 3.0f);
    EXPECT_NEAR(sr[2], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(sr[3], 1.0f);
}

TEST(MinimapPlacement, AWindowOverTheWholeCoordinateRangeKeepsItsSize)
{
    const KSL::Box window{{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}};
    float sr[4], t[4];
    Minimap::GetTransformParams(window, 0.0f, 160, 120, sr, t);
    EXPECT_FLOAT_EQ(sr[0], 2.0f * 4294967295.0f / 160);
    EXPECT_FLOAT_EQ(sr[1], -2.0f * 4294967295.0f / 120);
}

TEST(MinimapPlacement, GroundPointsAndTexelRectangles)
{
    const float left[4] = {1, 0, 0, 2500}, top[4] = {0, 1, 0, 5000}, parallel[4] = {2, 0, 0, 1};
    float point[2];
    ASSERT_TRUE(Minimap::IntersectGround(left, top, 0.0f, 10000.0f, point));
    EXPECT_FLOAT_EQ(point[0], 26.0f) << "x * 100 / map size + 1";
    EXPECT_FLOAT_EQ(point[1], -49.0f);
    EXPECT_FALSE(Minimap::IntersectGround(left, parallel, 0.0f, 10000.0f, point));
    // The camera's footprint on the ground lies where the minimap shows that ground: world (x, y) at
    // (1 - x / size, 1 - y / size) of the window's quad, inside it for a point over the map.
    const float atX[4] = {1, 0, 0, -25}, atY[4] = {0, 1, 0, -75};
    ASSERT_TRUE(Minimap::IntersectGround(atX, atY, 0.0f, 10000.0f, point));
    float onQuad[2];
    Minimap::QuadPosition(point, onQuad);
    EXPECT_FLOAT_EQ(onQuad[0], 0.75f);
    EXPECT_FLOAT_EQ(onQuad[1], 0.25f);
    EXPECT_EQ(Minimap::ScaleRect({{10, 10}, {1001, 999}}, 256, {10000, 10000}), (KSL::Box{{0, 0}, {26, 26}}));
    EXPECT_EQ(Minimap::ScaleRect({{0, 0}, {10000, 5000}}, 256, {10000, 10000}), (KSL::Box{{0, 0}, {256, 128}}));
}

class Minimaps : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        Minimap::Init(64);
        Minimap::SetWorld(&world);
    }
    void TearDown() override
    {
        Minimap::SetWorld(nullptr);
        Minimap::Shutdown();
        InterfaceTest::TearDown();
    }
    FakeWorld world;
};

TEST_F(Minimaps, ATerrainChangeRedrawsTheWholeRealmOnceThenChangedAreasFollow)
{
    world.changed.push_back({{1, 1}, {2, 2}});
    KSL::Box box;
    ASSERT_TRUE(Minimap::GetDirtyBox(box));
    EXPECT_EQ(box, world.realm);
    EXPECT_TRUE(world.changed.empty()) << "the map's areas are dropped";
    EXPECT_FALSE(Minimap::GetDirtyBox(box));
    world.changed.push_back({{100, 100}, {101, 101}});
    ASSERT_TRUE(Minimap::GetDirtyBox(box));
    EXPECT_EQ(box, (KSL::Box{{100, 100}, {101, 101}}));
    world.terrainCounter = 2;
    ASSERT_TRUE(Minimap::GetDirtyBox(box));
    EXPECT_EQ(box, world.realm);
}

TEST_F(Minimaps, AnObjectChangeCollectsAroundItAndNothingDrawsWithoutARealm)
{
    world.objects = {{2, 5000, 5000, 10, 0xFFFF0000u}, {1, 5100, 5000, 10, 0xFF00FF00u}, {1, 9000, 9000, 10, 0}};
    Minimap::UpdateObjects({{5000, 5000}, {5001, 5001}});
    ASSERT_EQ(world.queried.size(), 1u);
    EXPECT_EQ(world.queried[0], (KSL::Box{{1500, 1500}, {8501, 8501}})) << "2000 and then 1500 around the change";
    Minimap::UpdateObjects({});
    EXPECT_EQ(world.queried.size(), 1u) << "an empty area collects nothing";
    world.hasRealm = false;
    Minimap::DrawTerrainLayer();
    Minimap::RenderObjects();
}

class MinimapsGL : public InterfaceGLTest {
protected:
    void SetUp() override
    {
        InterfaceGLTest::SetUp();
        if (IsSkipped())
            return;
        vars.Set(cv::kr_RenderMinimapCameraFrustum, 0);
        // The ground of the map's cell (0, 0) faces along y, away from the sun overhead.
        world.colour = Texture(0xFF4080C0u, 0xFF4080C0u);
        world.normals = Texture(0xFF8080FFu, 0xFF80FF80u);
        Minimap::Init(64);
        Minimap::SetWorld(&world);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            Minimap::SetWorld(nullptr);
            Minimap::Shutdown();
            world.colour->Release();
            world.normals->Release();
            vars.Set(cv::kr_RenderMinimapCameraFrustum, 1);
        }
        InterfaceGLTest::TearDown();
    }
    static plat::GfxTexture* Texture(uint32_t colour, uint32_t firstTexel)
    {
        plat::GfxTexture* texture = nullptr;
        EXPECT_TRUE(plat::GfxOk(
            KR::s_pDevice->CreateTexture(4, 4, 1, 0, plat::GfxFormat::A8R8G8B8, plat::GfxPool::Managed, &texture)));
        plat::GfxLockedRect locked;
        texture->LockRect(0, &locked, nullptr, 0);
        for (int y = 0; y < 4; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.bits) + y * locked.pitch), 4, colour);
        *static_cast<uint32_t*>(locked.bits) = firstTexel;
        texture->UnlockRect(0);
        return texture;
    }
    FakeWorld world;
};

TEST_F(MinimapsGL, TheTerrainIsLitAndObjectsShowWhereTheMapPutsThem)
{
    world.objects = {{0, 2500, 2500, 500, 0xFFFF0000u}};
    KSL::Box area;
    ASSERT_TRUE(Minimap::GetDirtyBox(area));
    Minimap::UpdateObjects(area);
    Minimap::RenderObjects();
    UIL::DrawMinimap({{20, 20}, {100, 100}}, 0.0f);
    Frame();
    const plat::Image image = Screenshot();
    const auto near = [](uint32_t actual, uint32_t expected) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > 4)
                return false;
        return true;
    };
    EXPECT_TRUE(near(Pixel(image, 40, 40), 0xFF4080C0u)) << std::hex << Pixel(image, 40, 40);
    // The slope of the map's cell (0, 0) darkens it where the objects of world (0, 0) lie: in the
    // bottom right corner.
    EXPECT_TRUE(near(Pixel(image, 97, 97), 0xFF204060u)) << std::hex << Pixel(image, 97, 97);
    EXPECT_TRUE(near(Pixel(image, 22, 22), 0xFF4080C0u)) << std::hex << Pixel(image, 22, 22);
    // World (2500, 2500) lies at three quarters of the way right and down: column 0 is at the right.
    EXPECT_TRUE(near(Pixel(image, 80, 80), 0xFFFF0000u)) << std::hex << Pixel(image, 80, 80);
    EXPECT_EQ(Pixel(image, 19, 40), 0xFF000000u);
    EXPECT_EQ(Pixel(image, 100, 40), 0xFF000000u);
}

// An object change the interface's update collects while the render thread redraws another area is
// drawn by the next redraw: the redraw takes its area and objects together and does not empty
// what was added meanwhile.
TEST_F(MinimapsGL, AnAreaChangedDuringARedrawIsDrawnByTheNext)
{
    KSL::Box area;
    ASSERT_TRUE(Minimap::GetDirtyBox(area));
    Minimap::UpdateObjects(area);
    Minimap::RenderObjects();
    world.objects = {{0, 2500, 2500, 500, 0xFFFF0000u}};
    Minimap::UpdateObjects({{9000, 9000}, {9001, 9001}});
    world.changeWhileAsked = KSL::Box{{2500, 2500}, {2501, 2501}};
    Minimap::RenderObjects();
    Minimap::RenderObjects();
    UIL::DrawMinimap({{20, 20}, {100, 100}}, 0.0f);
    Frame();
    const uint32_t pixel = Pixel(Screenshot(), 80, 80);
    EXPECT_GT((pixel >> 16) & 0xFF, 0xF0u) << std::hex << pixel;
    EXPECT_LT((pixel >> 8) & 0xFF, 0x10u) << std::hex << pixel;
}

// Where water stands above the ground (the normal map's alpha clear) the minimap shows water.
TEST_F(MinimapsGL, WaterShowsOnTheMinimap)
{
    world.normals->Release();
    world.normals = Texture(0x008080FFu, 0x008080FFu);
    UIL::DrawMinimap({{20, 20}, {100, 100}}, 0.0f);
    Frame();
    const uint32_t wet = Pixel(Screenshot(), 40, 40);
    const int red = int((wet >> 16) & 0xFF), green = int((wet >> 8) & 0xFF), blue = int(wet & 0xFF);
    EXPECT_LT(red, 0x30) << std::hex << wet;
    EXPECT_GT(blue, green) << std::hex << wet;
    EXPECT_GT(blue, 0x60) << std::hex << wet;
}

// The outline of the camera's view lies over the ground it sees: a view of the square from 20 to 80
// metres of the 100-metre map, its near edge (y = 20) at 0.8 of the window's height from its top.
TEST_F(MinimapsGL, TheCameraFrameLiesOverTheGroundTheCameraSees)
{
    vars.Set(cv::kr_RenderMinimapCameraFrustum, 1);
    world.view.planes[0][0] = 1, world.view.planes[0][3] = -20; // left: x = 20
    world.view.planes[1][0] = 1, world.view.planes[1][3] = -80; // right: x = 80
    world.view.planes[2][1] = 1, world.view.planes[2][3] = -20; // bottom: y = 20
    world.view.planes[3][1] = 1, world.view.planes[3][3] = -80; // top: y = 80
    world.view.cameraDistance = 512;
    UIL::DrawMinimap({{20, 20}, {100, 100}}, 0.0f);
    Frame();
    const plat::Image image = Screenshot();
    // The lit terrain's red is 0x40; the frame's white raises it on the near edge's rows only.
    const auto brightest = [&](uint32_t x, uint32_t y0, uint32_t y1) {
        uint32_t red = 0;
        for (uint32_t y = y0; y < y1; ++y)
            red = std::max(red, (Pixel(image, x, y) >> 16) & 0xFF);
        return red;
    };
    EXPECT_GT(brightest(60, 80, 89), 0xA0u) << "the near edge is drawn";
    EXPECT_LT(brightest(60, 50, 78), 0x60u) << "the ground inside the frame is not covered";
    EXPECT_LT(brightest(28, 80, 89), 0x60u) << "nor the ground beside it";

    // A view whose near edge lies 10 metres before the map's: the outline ends at the minimap's border.
    world.view.planes[2][3] = 10;
    UIL::DrawMinimap({{20, 20}, {100, 100}}, 0.0f);
    Frame();
    const plat::Image beyond = Screenshot();
    uint32_t below = 0;
    for (uint32_t y = 100; y < 112; ++y)
        below = std::max(below, Pixel(beyond, 60, y) & 0xFFFFFFu);
    EXPECT_EQ(below, 0u) << std::hex << below << ": nothing is drawn past the minimap";
}

} // namespace
