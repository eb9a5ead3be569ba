// The ground under screen pixels over a flat realm at height 0 (the walk surfaces before a realm
// sets them up read 0 everywhere), 64 m square.
#include "KR/world/picking/krCursorState.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KSL/term/crTerminal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using KR::Camera;
using KR::CursorState;

constexpr int kWidth = 800, kHeight = 600;

struct CursorFixture : ::testing::Test {
    CursorFixture()
    {
        KSL::Terminal::SetScreenSize(kWidth, kHeight, false);
        terrain.SetSize(33, 33);
        state.terrain = &terrain;
        camera.aspect = float(kWidth) / float(kHeight);
        camera.fovY = 2.0f * std::atan(std::tan(camera.fovX / 2.0f) / camera.aspect);
    }
    void Look(const KR::Vec3F& target, const KR::Vec3F& eye)
    {
        camera.frame.LookAt(target, eye, {0, 0, 1});
        camera.UpdateMatrices();
    }
    KSL::Point GroundAt(int x, int y)
    {
        KSL::Point ray, point;
        KR::GetTerrainPointAtScreenPos(ray, camera.frame, state, x, y, camera, point);
        return point;
    }

    KGE::Terrain terrain;
    CursorState state;
    Camera camera;
};

TEST_F(CursorFixture, TheGroundUnderAPixelProjectsBackOntoThatPixel)
{
    Look({32, 32, 0}, {20, 10, 25});
    const int pixels[][2] = {{400, 300}, {100, 500}, {700, 450}, {250, 200}};
    for (const auto& [x, y] : pixels) {
        const KSL::Point point = GroundAt(x, y);
        EXPECT_LE(std::abs(point.z), 1) << x << "," << y;
        int sx = 0, sy = 0;
        ASSERT_TRUE(Camera::GameToScreen(point, camera, sx, sy));
        EXPECT_LE(std::abs(sx - x), 2) << x << "," << y;
        EXPECT_LE(std::abs(sy - y), 2) << x << "," << y;
    }
    const KSL::Point centre = GroundAt(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(centre.x, 3200, 30);
    EXPECT_NEAR(centre.y, 3200, 30);
}

TEST_F(CursorFixture, TheRayReachesTheNearPlaneTimesFiveHundred)
{
    Look({32, 32, 0}, {32, 22, 20});
    KSL::Point ray, point;
    KR::GetTerrainPointAtScreenPos(ray, camera.frame, state, kWidth / 2, kHeight / 2, camera, point);
    // The view direction, 1 m long (the near distance), in world units, times 500.
    const KR::Vec3F& d = camera.frame.rows[2];
    EXPECT_NEAR(ray.x, d.x * 50000, 2);
    EXPECT_NEAR(ray.y, d.y * 50000, 2);
    EXPECT_NEAR(ray.z, d.z * 50000, 2);
}

TEST_F(CursorFixture, APixelAboveTheHorizonTakesTheMapRimNearestOnScreen)
{
    // Looking level along +y from the middle of the map: the sky pixel's ray never meets the ground,
    // so the ground point lies on the far rim, y = 6400.
    Look({32, 60, 2}, {32, 10, 2});
    const KSL::Point point = GroundAt(kWidth / 2, 100);
    EXPECT_EQ(point.y, 6400);
    EXPECT_NEAR(point.x, 3200, 2);
    EXPECT_EQ(point.z, 0);
}

TEST_F(CursorFixture, PixelsAtTheIntegerLimitsStillGiveAPointOnTheMap)
{
    Look({32, 60, 2}, {32, 10, 2});
    for (const int x : {INT32_MIN, INT32_MAX})
        for (const int y : {INT32_MIN, kHeight / 2, INT32_MAX}) {
            const KSL::Point point = GroundAt(x, y);
            EXPECT_TRUE(point.x >= 0 && point.x <= 6400 && point.y >= 0 && point.y <= 6400) << x << "," << y;
        }
}

TEST_F(CursorFixture, WithNoRimOnScreenTheViewsCentreLineLeavesTheMap)
{
    // Outside the map's corner looking steeply up along +y: the centre line meets the 655.35 m
    // ceiling 5.535 m further on, before the wall y = 0.
    Look({-10, -10, 700}, {-10, -20, 600});
    const KSL::Point point = GroundAt(kWidth / 2, 0);
    EXPECT_NEAR(point.x, -1000, 1);
    EXPECT_NEAR(point.y, -1446, 1);
    EXPECT_EQ(point.z, 0);
}

TEST_F(CursorFixture, TheFrameUpdateRefreshesTheEyeAndBothGroundPointsOnlyWhileActive)
{
    Look({32, 32, 0}, {20, 10, 25});
    KSL::Terminal::SetActive(true);
    KR::UpdateCursorState(state, camera.frame, camera);
    EXPECT_EQ(state.eye, KSL::Point(2000, 1000, 2500));
    EXPECT_EQ(state.cursorPoint, GroundAt(0, 0)) << "the last mouse position starts at the corner";
    EXPECT_EQ(state.centrePoint, GroundAt(kWidth / 2, kHeight / 2));

    KSL::Terminal::SetActive(false);
    Look({32, 32, 0}, {30, 10, 25});
    KR::UpdateCursorState(state, camera.frame, camera);
    EXPECT_EQ(state.cursorPoint, KSL::Point(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF));
    EXPECT_EQ(state.eye, KSL::Point(2000, 1000, 2500)) << "the other fields keep their values";
}

TEST_F(CursorFixture, NothingIsRefreshedBeforeARealmStarts)
{
    Look({32, 32, 0}, {20, 10, 25});
    state.terrain = nullptr;
    KSL::Terminal::SetActive(true);
    KR::UpdateCursorState(state, camera.frame, camera);
    EXPECT_FALSE(state.cursorPoint.HasHeight());
    EXPECT_EQ(state.eye, KSL::Point());
    KSL::Terminal::SetActive(false);
}

} // namespace
