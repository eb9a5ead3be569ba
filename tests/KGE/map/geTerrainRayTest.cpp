// Terrain ray intersection against a fine brute-force walk along the ray over seeded terrains.
#include "KGE/map/terrain/geTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using KGE::Terrain;

struct Field {
    Terrain terrain;
    explicit Field(uint32_t seed)
    {
        terrain.SetSize(33, 33);
        std::mt19937 random(seed);
        for (size_t k = 0; k < terrain.HeightCount(); ++k)
            terrain.Heights()[k] = terrain.VisibleHeights()[k] = static_cast<uint16_t>(500 + random() % 400);
        std::fill(terrain.Water(), terrain.Water() + terrain.WaterCount(), 0);
    }
};

// The first crossing along the ray (in 0.25-unit steps) from a point above the ground to one below
// it, inside the map, and how deep the ray goes under the ground before it comes out again.
struct Crossing {
    bool found = false;
    double distance = 0, depth = 0;
    double x = 0, y = 0;
};

Crossing BruteForce(const Terrain& t, const float o[3], const float v[3])
{
    const double length = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    Crossing crossing;
    bool above = false;
    for (double d = 0; d < 40000; d += 0.25) {
        const double p[3] = {o[0] + v[0] / length * d, o[1] + v[1] / length * d, o[2] + v[2] / length * d};
        if (p[0] < 0 || p[1] < 0 || p[0] >= t.Width() || p[1] >= t.Height() || p[2] > 70000)
            return crossing;
        const double under = t.GetHeight(KSL::Point(int32_t(p[0]), int32_t(p[1]))) - p[2];
        if (crossing.found) {
            if (under <= 0)
                return crossing;
            crossing.depth = std::max(crossing.depth, under);
        } else if (under > 0 && above) {
            crossing = {true, d, under, p[0], p[1]};
        }
        above = above || under <= 0;
    }
    return crossing;
}

// Rays from everywhere over the map, down to its edges, some starting under the ground with a short
// direction: the march finds the crossing the fine walk finds, except where the ray only grazes the
// ground by less than a unit.
TEST(TerrainRay, RaysMeetTheGroundWhereABruteForceWalkDoes)
{
    int compared = 0;
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        Field field(seed % 40);
        std::mt19937 random(seed * 77);
        const Terrain& t = field.terrain;
        const bool underground = seed % 5 == 0;
        const float o[3] = {float(random() % 6400), float(random() % 6400),
                            underground ? 300.0f : float(1000 + random() % 2000)};
        const float scale = underground ? 0.2f : 1.0f;
        const float v[3] = {scale * float(int(random() % 2001) - 1000), scale * float(int(random() % 2001) - 1000),
                            scale * float(int(random() % 1200) - 1000)};
        const Crossing reference = BruteForce(t, o, v);
        const KGE::RayHit hit = t.IntersectRay(o, v);
        const auto where = ::testing::Message() << "ray " << seed << " from " << o[0] << " " << o[1] << " " << o[2]
                                                << " along " << v[0] << " " << v[1] << " " << v[2];
        if (!hit.hit) {
            EXPECT_TRUE(!reference.found || reference.depth < 1) << where << " missed at " << reference.distance;
            continue;
        }
        const bool atTheEdge = hit.point[0] > t.Width() - 1 || hit.point[1] > t.Height() - 1;
        if (!reference.found) {
            EXPECT_TRUE(atTheEdge) << where << " hit nothing the walk finds";
            continue;
        }
        ++compared;
        if (std::hypot(hit.point[0] - reference.x, hit.point[1] - reference.y) > 2) {
            EXPECT_LT(reference.depth, 1) << where << ": at " << hit.point[0] << " " << hit.point[1] << ", the walk at "
                                          << reference.x << " " << reference.y;
        }
        EXPECT_NEAR(hit.point[2], t.GetHeight(KSL::Point(int32_t(hit.point[0]), int32_t(hit.point[1]))), 0.5) << where;
    }
    EXPECT_GT(compared, 500);
}

TEST(TerrainRay, EdgeCases)
{
    Terrain t;
    t.SetSize(33, 33);
    std::fill(t.Heights(), t.Heights() + t.HeightCount(), 500);
    std::fill(t.VisibleHeights(), t.VisibleHeights() + t.HeightCount(), 500);
    std::fill(t.Water(), t.Water() + t.WaterCount(), 0);
    const float above[3] = {3000, 3000, 2000};
    const float down[3] = {0, 0, -1};
    KGE::RayHit hit = t.IntersectRay(above, down);
    ASSERT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.point[2], 500);
    EXPECT_NEAR(hit.point[0], 3000, 0.01);

    const float up[3] = {100, 0, 100};
    EXPECT_FALSE(t.IntersectRay(above, up).hit);
    const float tiny[3] = {0.03f, 0, -0.04f};
    EXPECT_FALSE(t.IntersectRay(above, tiny).hit);

    // From under a raised ridge, the ray leaves it and reports the next entry.
    for (int32_t j = 0; j < 33; ++j)
        for (int32_t i = 14; i <= 16; ++i)
            t.VisibleHeights()[j * 33 + i] = 1500;
    const float under[3] = {3000, 3000, 1000};
    const float east[3] = {1000, 0, -300};
    hit = t.IntersectRay(under, east);
    ASSERT_TRUE(hit.hit);
    EXPECT_GT(hit.point[0], 3200);
    EXPECT_LT(hit.point[2], 1000);

    // Water raises the surface but not the ground; the coarse form reads base heights.
    std::fill(t.Water(), t.Water() + t.WaterCount(), 800);
    const float lake[3] = {1000, 1000, 2000};
    EXPECT_NEAR(t.IntersectRay(lake, down, 3).point[2], 800, 0.01);
    EXPECT_NEAR(t.IntersectRay(lake, down, 1).point[2], 500, 0.01);
    EXPECT_NEAR(t.IntersectRay(lake, down, 4).point[2], 500, 0.01);

    // Rays from far outside the map, as scripts and cameras may give them, are answered without an
    // undefined conversion (the sanitizers' build traps one); from below the ground nothing is met.
    const float far[3] = {3e30f, -3e30f, 2000};
    t.IntersectRay(far, down);
    const float nearlyDown[3] = {0.001f, 0, -1};
    const float farBelow[3] = {3e30f, 1000, -1e30f};
    EXPECT_FALSE(t.IntersectRay(farBelow, nearlyDown).hit);
}

} // namespace
