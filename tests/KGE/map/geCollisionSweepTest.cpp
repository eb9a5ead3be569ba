// The disc sweep against a brute-force reference over seeded scenes: wherever the disc stops, and
// everywhere on its way there, it overlaps no obstacle triangle.
#include "KGE/map/collision/geCollisionSweep.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using KGE::Obstacles;
using KGE::Vec2;

TEST(CollisionSweep, TheDiscNeverEntersATriangleOnItsWay)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(0.0f, 20000.0f), offset(-1500.0f, 1500.0f);
    int stopped = 0;
    for (int scene = 0; scene < 200; ++scene) {
        Obstacles obstacles;
        for (int i = 0; i < 30; ++i) {
            const float x = coordinate(random), y = coordinate(random);
            obstacles.triangles.push_back(
                {{x, x + offset(random), x + offset(random)}, {y, y + offset(random), y + offset(random)}, nullptr});
        }
        const float r = 100.0f;
        const Vec2 start{coordinate(random), coordinate(random)};
        if (!KGE::IsClearOfTriangles(start, r + 20.0f, obstacles.triangles))
            continue;
        Vec2 end{coordinate(random), coordinate(random)};
        const Vec2 target = end;
        const KGE::SweepResult result = KGE::SweepDisc(start, end, r, obstacles);
        stopped += result.hit;
        // The brute-force reference: the disc at every step along the way that was taken.
        for (int step = 0; step <= 200; ++step) {
            const float t = static_cast<float>(step) / 200.0f;
            const Vec2 at{start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t};
            ASSERT_TRUE(KGE::IsClearOfTriangles(at, r - 1.0f, obstacles.triangles))
                << "scene " << scene << " step " << step;
        }
        if (!result.hit) {
            EXPECT_FLOAT_EQ(end.x, target.x);
            EXPECT_FLOAT_EQ(end.y, target.y);
        }
    }
    EXPECT_GT(stopped, 20);
}

TEST(CollisionSweep, CirclesStopTheDiscAndShrinkAroundItsStart)
{
    Obstacles obstacles;
    obstacles.circles.push_back({1000.0f, 0.0f, 100.0f, nullptr});
    obstacles.circles.push_back({10.0f, 0.0f, 100.0f, nullptr});
    KGE::ShrinkCirclesAround({0, 0}, 50.0f, obstacles.circles);
    EXPECT_FLOAT_EQ(obstacles.circles[1].radius, 0.0f);
    // A unit stops a disc whose move would end in its reach; one passed over is not tested.
    Vec2 end{1050.0f, 0.0f};
    const KGE::SweepResult result = KGE::SweepDisc({0, 0}, end, 50.0f, obstacles);
    EXPECT_EQ(result.circle, 0);
    EXPECT_NEAR(end.x, 849.0f, 0.01f); // touching at 850, then a unit back
    Vec2 beyond{2000.0f, 0.0f};
    EXPECT_FALSE(KGE::SweepDisc({0, 0}, beyond, 50.0f, obstacles).hit);
}

} // namespace
